// Library and script-function calls.
#include "core/library_call.h"

#include <windows.h>
#include <cstring>
#include <utility>

#include "core/dll_registry.h"
#include "core/executor.h"
#include "core/heap.h"
#include "core/script_heap.h"
#include "core/text_dbcs.h"
#include "core/variables.h"

namespace {

// Parameter kinds of a prototype.
constexpr uint16_t kParamStringRef = 2;
constexpr uint16_t kParamNumberRef = 3;
constexpr uint16_t kParamString = 4;
constexpr uint16_t kParamNumber = 5;
// Parameters of a type at or above this are read but not passed.
constexpr uint16_t kFirstUnpassedType = 8;

#if defined(__i386__)
template <size_t>
using Word = uint32_t;

// One typed call per argument count: the callee removes exactly what it
// was given.
template <size_t... I>
int32_t CallStd(void* function, const uint32_t* a, std::index_sequence<I...>)
{
    using Fn = int32_t(__stdcall*)(Word<I>...);
    return reinterpret_cast<Fn>(function)(a[I]...);
}

template <size_t N>
int32_t CallN(void* function, const uint32_t* a)
{
    return CallStd(function, a, std::make_index_sequence<N>{});
}
#endif

// The 32-bit form of an address a library may be handed; false when the
// address lies above 4 GiB and so cannot be passed as a 32-bit value.
bool LowAddress(const void* p, uint32_t* out)
{
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
#if defined(__x86_64__)
    if (a > 0xFFFFFFFFull) return false;
#endif
    *out = static_cast<uint32_t>(a);
    return true;
}

// Forms the argument of one parameter from its slot (steps 2 and 5 of a
// library call); false when its storage cannot be passed.
bool FormArgument(const PrototypeParameter& p, SlotReader* r, uint32_t* value, bool* signExtend)
{
    *signExtend = false;
    switch (p.kind) {
    case kParamStringRef:
        if (!LowAddress(StringVarRef(r->VarIndex(), nullptr), value)) return false;
        break;
    case kParamNumberRef:
        // Always the storage address, whatever the declared type.
        return LowAddress(NumberVarRef(r->VarIndex()), value);
    case kParamString:
        if (!LowAddress(StringOperandText(r->String()), value)) return false;
        break;
    case kParamNumber:
        *value = static_cast<uint32_t>(*NumberOperandRef(r->Number()));
        *signExtend = true;
        break;
    default:
        return false;
    }
    if (p.type == 1) {
        *value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*value & 0xFF)));
        *signExtend = true;
    } else if (p.type == 2) {
        *value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(*value & 0xFFFF)));
        *signExtend = true;
    }
    return true;
}

// Forms one entry of a script function's argument list.
bool FormCallArgument(const PrototypeParameter& p, SlotReader* r, CallArgument* a)
{
    *a = CallArgument{};
    a->kind = p.kind;
    a->type = p.type;
    switch (p.kind) {
    case kParamStringRef: {
        int32_t capacity = 0;
        a->storage = StringVarRef(r->VarIndex(), &capacity);
        a->size = capacity;
        return true;
    }
    case kParamNumberRef:
        a->storage = NumberVarRef(r->VarIndex());
        return true;
    case kParamString: {
        const StringOperand* s = r->String();
        a->storage = const_cast<char*>(StringOperandText(s));
        a->size = StringOperandSize(s);
        return true;
    }
    case kParamNumber: {
        int32_t* storage = NumberOperandRef(r->Number());
        a->storage = storage;
        a->value = *storage;
        return true;
    }
    }
    return false;
}

bool SegmentExists(const ScriptContext* context, int segment)
{
    return context && segment >= 0 && segment < context->segmentCount;
}

// The local variable a declared local index names: local k is -101 - k.
int LocalVariableIndex(int16_t index) { return index >= 0 ? kLocalBase - index : index; }

}  // namespace

int32_t CallNativeFunction(void* function, const uint32_t* arguments, int count, uint32_t signExtendMask)
{
    if (!function || count < 0 || count > kMaxNativeArguments || (count > 0 && !arguments)) return -1;
#if defined(__i386__)
    (void)signExtendMask;
    switch (count) {
    case 0: return CallN<0>(function, arguments);
    case 1: return CallN<1>(function, arguments);
    case 2: return CallN<2>(function, arguments);
    case 3: return CallN<3>(function, arguments);
    case 4: return CallN<4>(function, arguments);
    case 5: return CallN<5>(function, arguments);
    case 6: return CallN<6>(function, arguments);
    case 7: return CallN<7>(function, arguments);
    case 8: return CallN<8>(function, arguments);
    case 9: return CallN<9>(function, arguments);
    case 10: return CallN<10>(function, arguments);
    case 11: return CallN<11>(function, arguments);
    case 12: return CallN<12>(function, arguments);
    case 13: return CallN<13>(function, arguments);
    case 14: return CallN<14>(function, arguments);
    case 15: return CallN<15>(function, arguments);
    default: return CallN<16>(function, arguments);
    }
#elif defined(__x86_64__)
    // The caller owns the stack in the x64 convention, so handing every
    // function sixteen values is safe: it reads the ones it declares.
    uint64_t w[kMaxNativeArguments] = {};
    for (int i = 0; i < count; ++i) {
        bool extend = (signExtendMask >> i) & 1u;
        w[i] = extend ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(arguments[i])))
                      : static_cast<uint64_t>(arguments[i]);
    }
    using Fn = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                            uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
    uint64_t r = reinterpret_cast<Fn>(function)(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10],
                                                w[11], w[12], w[13], w[14], w[15]);
    return static_cast<int32_t>(static_cast<uint32_t>(r));
#else
#error "library calls need a calling path for this architecture"
#endif
}

// Calls a function of a registered library with the statement's operands.
BuiltinResult BuiltinLibraryCall(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    const FunctionPrototype* proto = FindPrototype(r.Raw());
    HMODULE module = proto ? DllModuleOfKey(proto->library) : nullptr;
    if (!module) {
        return Result(-1);
    }
    uint32_t arguments[kMaxNativeArguments];
    uint32_t signMask = 0;
    int count = 0;
    for (int i = 0; i < proto->parameterCount; ++i) {
        const PrototypeParameter& p = proto->parameters[i];
        uint32_t value = 0;
        bool extend = false;
        if (!FormArgument(p, &r, &value, &extend) ||
            (p.type < kFirstUnpassedType && count == kMaxNativeArguments)) {
            return Result(-1);
        }
        if (p.type >= kFirstUnpassedType) continue;
        if (extend) signMask |= 1u << count;
        arguments[count++] = value;
    }
    FARPROC function = GetProcAddress(module, proto->function);
    if (!function && DllIsSystem(proto->library)) {
        char ansiName[sizeof proto->function + 1];
        SafeCopy(ansiName, sizeof ansiName, proto->function);
        SafeAppend(ansiName, sizeof ansiName, "A");
        function = GetProcAddress(module, ansiName);
    }
    if (!function) {
        return Result(-1);
    }
    g_run.libraryCall = true;
    BusyEnter();
    int32_t answer = CallNativeFunction(reinterpret_cast<void*>(function), arguments, count, signMask);
    g_run.libraryCall = false;
    BusyLeave();
    AbortCheck(context);
    if (proto->returnType == 1) answer &= 0xFF;
    else if (proto->returnType == 2) answer &= 0xFFFF;
    return Result(answer);
}

// Calls a script function: records its arguments and jumps to its body.
BuiltinResult BuiltinFunctionCall(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    const FunctionPrototype* proto = FindPrototype(r.Raw());
    int body = r.Raw();
    if (!proto || !SegmentExists(context, body)) {
        return Result(-1);
    }
    ArgumentList list = {};
    if (proto->parameterCount > 0) {
        size_t bytes = sizeof(CallArgument) * proto->parameterCount;
        list.items = static_cast<CallArgument*>(EngHeapAlloc(ScriptHeap(), bytes));
        if (!list.items) {
            return Result(-1);
        }
        std::memset(list.items, 0, bytes);
    }
    for (int i = 0; i < proto->parameterCount; ++i) {
        if (!FormCallArgument(proto->parameters[i], &r, &list.items[list.count])) {
            FreeArguments(&list);
            return Result(-1);
        }
        ++list.count;
    }
    PushCallFrame(context);
    SetPendingArguments(list);
    if (!JumpToSegment(context, body)) {
        // The frame just pushed goes again (freeing the list with it), so a
        // call that could not be made leaves the stack as it was.
        PopCallFrame(context);
        return Result(-1);
    }
    return Result(0);
}

// First statement of a function body: creates its locals, binds the
// arguments and names the locals.
BuiltinResult BuiltinFunctionEnter(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    uint32_t address = 0;
    std::memcpy(&address, r.p, 4);
    const FunctionEntryDecl* decl = reinterpret_cast<const FunctionEntryDecl*>(static_cast<uintptr_t>(address));
    if (!decl || !LocalsCreate(decl->stringCount, decl->capacities, decl->numberCount) || !BindArguments()) {
        return Result(-1);
    }
    for (int i = 0; i < decl->stringNameCount; ++i) {
        const NameEntry& n = decl->stringNames[i];
        if (n.name) SetStringVarName(LocalVariableIndex(n.index), n.name, std::strlen(n.name));
    }
    for (int i = 0; i < decl->numberNameCount; ++i) {
        const NameEntry& n = decl->numberNames[i];
        if (n.name) SetNumberVarName(LocalVariableIndex(n.index), n.name, std::strlen(n.name));
    }
    return Result(0);
}

// Returns from a script function with a value (read before the function's
// locals are freed).
BuiltinResult BuiltinFunctionReturnValue(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    int32_t value = FetchNumberOperand(r.Number());
    return Result(PopCallFrame(context) ? value : -1);
}

// Returns from a script function.
BuiltinResult BuiltinFunctionReturn(const Statement&, ScriptContext* context)
{
    PopCallFrame(context);
    return Unchanged();
}
