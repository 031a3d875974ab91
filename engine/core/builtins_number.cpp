// Number built-ins: arithmetic, bitwise, shift, logical and comparison
// operations on the script's signed 32-bit numbers.
//
// Every operation wraps as 32-bit two's-complement hardware does: the
// arithmetic is carried out on uint32_t (where overflow is defined) and the
// bits are read back as int32_t.  So INT_MAX + 1 gives INT_MIN, INT_MIN * -1
// gives INT_MIN, INT_MIN / -1 gives INT_MIN with remainder 0, and a shift
// count is always taken modulo 32 (its low five bits), never shifting by 32
// or more.
#include <windows.h>

#include <cstdint>

#include "core/builtins.h"
#include "core/executor.h"
#include "core/message_loader.h"
#include "res/resource_ids.h"
#include "core/startup_settings.h"
#include "core/variables.h"

namespace {

int32_t Num(SlotReader& r) { return FetchNumberOperand(r.Number()); }

int32_t Wrap(uint32_t bits) { return static_cast<int32_t>(bits); }
int32_t Add(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t Sub(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t Mul(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

// Quotient truncated toward zero; b must not be 0.  INT_MIN / -1 overflows
// the hardware's range and wraps to INT_MIN.
int32_t Quot(int32_t a, int32_t b)
{
    if (b == -1) return Wrap(0u - static_cast<uint32_t>(a));
    return a / b;
}

// Remainder with the sign of a; b must not be 0.  INT_MIN % -1 is 0.
int32_t Rem(int32_t a, int32_t b)
{
    if (b == -1) return 0;
    return a % b;
}

unsigned ShiftCount(int32_t n) { return static_cast<uint32_t>(n) & 31u; }
int32_t Shl(int32_t a, int32_t n) { return Wrap(static_cast<uint32_t>(a) << ShiftCount(n)); }
// Zeros shifted in.
int32_t ShrLogical(int32_t a, int32_t n) { return Wrap(static_cast<uint32_t>(a) >> ShiftCount(n)); }
// The sign bit repeated (arithmetic shift, defined for negative values in C++20).
int32_t ShrArithmetic(int32_t a, int32_t n) { return a >> ShiftCount(n); }

// The division-by-zero warning: message 11221 captioned with the product title.
void DivideByZeroBox(UINT style)
{
    const char* text = LoadMessage(MSG_DIVIDE_BY_ZERO);
    const char* caption = LoadMessage(MSG_PRODUCT_TITLE);
    UINT extra = g_settings ? g_settings->messageBoxFlags : 0;
    MessageBoxA(g_mainWindow, text ? text : "Division by zero.", caption ? caption : "", style | extra);
}

// The two-operand form: var := var (op) a, result 0.
template <int32_t (*Op)(int32_t, int32_t)>
BuiltinResult UpdateVar(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    int32_t a = Num(r);
    SetNumberVar(index, Op(GetNumberVar(index), a));
    return Result(0);
}

// The three-operand form: var := a (op) b, result unchanged.
template <int32_t (*Op)(int32_t, int32_t)>
BuiltinResult StoreVar(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    int32_t a = Num(r);
    int32_t b = Num(r);
    SetNumberVar(index, Op(a, b));
    return Unchanged();
}

int32_t BitAnd(int32_t a, int32_t b) { return a & b; }
int32_t BitOr(int32_t a, int32_t b) { return a | b; }
int32_t BitXor(int32_t a, int32_t b) { return a ^ b; }
int32_t BitNotFirst(int32_t a, int32_t) { return ~a; }
int32_t LogicalOr(int32_t a, int32_t b) { return (a != 0 || b != 0) ? 1 : 0; }
int32_t LogicalAnd(int32_t a, int32_t b) { return (a != 0 && b != 0) ? 1 : 0; }

// ---- Handlers -------------------------------------------------------------

// var := var + a.
BuiltinResult NumberAdd(const Statement& s, ScriptContext* c) { return UpdateVar<Add>(s, c); }
// var := var - a.
BuiltinResult NumberSubtract(const Statement& s, ScriptContext* c) { return UpdateVar<Sub>(s, c); }
// var := var * a.
BuiltinResult NumberMultiply(const Statement& s, ScriptContext* c) { return UpdateVar<Mul>(s, c); }
// var := var << (a mod 32).
BuiltinResult NumberShiftLeft(const Statement& s, ScriptContext* c) { return UpdateVar<Shl>(s, c); }
// var := var >> (a mod 32) with zeros shifted in.
BuiltinResult NumberShiftRight(const Statement& s, ScriptContext* c) { return UpdateVar<ShrLogical>(s, c); }

// var := var / a truncated toward zero, the remainder in the result; a = 0 warns, stores 0, result -1.
BuiltinResult NumberDivide(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    int32_t a = Num(r);
    int32_t v = GetNumberVar(index);
    if (a == 0) {
        SetNumberVar(index, 0);
        DivideByZeroBox(MB_ICONWARNING);
        return Result(-1);
    }
    SetNumberVar(index, Quot(v, a));
    return Result(Rem(v, a));
}

// Result := NOT a.
BuiltinResult NumberNot(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    return Result(~Num(r));
}

// Result := a AND b.
BuiltinResult NumberAndResult(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int32_t a = Num(r);
    return Result(a & Num(r));
}

// Result := a OR b.
BuiltinResult NumberOrResult(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int32_t a = Num(r);
    return Result(a | Num(r));
}

// var := a + b.
BuiltinResult NumberSum(const Statement& s, ScriptContext* c) { return StoreVar<Add>(s, c); }
// var := a - b.
BuiltinResult NumberDifference(const Statement& s, ScriptContext* c) { return StoreVar<Sub>(s, c); }
// var := a * b.
BuiltinResult NumberProduct(const Statement& s, ScriptContext* c) { return StoreVar<Mul>(s, c); }

// var := a / b truncated toward zero; b = 0 warns and stores 0.
BuiltinResult NumberQuotient(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    int32_t a = Num(r);
    int32_t b = Num(r);
    if (b == 0) {
        SetNumberVar(index, 0);
        DivideByZeroBox(MB_OK);
        return Unchanged();
    }
    SetNumberVar(index, Quot(a, b));
    return Unchanged();
}

// var := remainder of a / b with the sign of a; b = 0 stores 0 quietly.
BuiltinResult NumberModulo(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    int32_t a = Num(r);
    int32_t b = Num(r);
    SetNumberVar(index, b == 0 ? 0 : Rem(a, b));
    return Unchanged();
}

// var := a AND b.
BuiltinResult NumberBitAnd(const Statement& s, ScriptContext* c) { return StoreVar<BitAnd>(s, c); }
// var := a OR b.
BuiltinResult NumberBitOr(const Statement& s, ScriptContext* c) { return StoreVar<BitOr>(s, c); }
// var := a XOR b.
BuiltinResult NumberBitXor(const Statement& s, ScriptContext* c) { return StoreVar<BitXor>(s, c); }
// var := NOT a (b is read and ignored).
BuiltinResult NumberBitNot(const Statement& s, ScriptContext* c) { return StoreVar<BitNotFirst>(s, c); }
// var := a << (b mod 32).
BuiltinResult NumberShl(const Statement& s, ScriptContext* c) { return StoreVar<Shl>(s, c); }
// var := a >> (b mod 32) with the sign bit repeated.
BuiltinResult NumberShr(const Statement& s, ScriptContext* c) { return StoreVar<ShrArithmetic>(s, c); }
// var := 1 when a or b is nonzero, else 0.
BuiltinResult NumberLogicalOr(const Statement& s, ScriptContext* c) { return StoreVar<LogicalOr>(s, c); }
// var := 1 when a and b are both nonzero, else 0.
BuiltinResult NumberLogicalAnd(const Statement& s, ScriptContext* c) { return StoreVar<LogicalAnd>(s, c); }

// var := 1 when comparison c (1 <, 2 >, 3 <=, 4 >=, 5 =, 6 <>) holds between a and b, else 0.
BuiltinResult NumberCompare(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    int32_t a = Num(r);
    int32_t comparison = Num(r);
    int32_t b = Num(r);
    bool holds = CompareHolds(comparison, a, b);
    SetNumberVar(index, holds ? 1 : 0);
    return Unchanged();
}

}  // namespace

// The number built-ins by operation.
constexpr BuiltinEntry kNumberBuiltins[] = {
    {op::NumberAdd, NumberAdd},
    {op::NumberSubtract, NumberSubtract},
    {op::NumberMultiply, NumberMultiply},
    {op::NumberDivide, NumberDivide},
    {op::NumberNot, NumberNot},
    {op::NumberAndResult, NumberAndResult},
    {op::NumberOrResult, NumberOrResult},
    {op::NumberShiftLeft, NumberShiftLeft},
    {op::NumberShiftRight, NumberShiftRight},
    {op::NumberSum, NumberSum},
    {op::NumberDifference, NumberDifference},
    {op::NumberProduct, NumberProduct},
    {op::NumberQuotient, NumberQuotient},
    {op::NumberBitAnd, NumberBitAnd},
    {op::NumberBitOr, NumberBitOr},
    {op::NumberBitXor, NumberBitXor},
    {op::NumberBitNot, NumberBitNot},
    {op::NumberShl, NumberShl},
    {op::NumberShr, NumberShr},
    {op::NumberModulo, NumberModulo},
    {op::NumberLogicalOr, NumberLogicalOr},
    {op::NumberLogicalAnd, NumberLogicalAnd},
    {op::NumberCompare, NumberCompare},
};

void RegisterNumberBuiltins()
{
    DispatchRegister(kNumberBuiltins);
}
