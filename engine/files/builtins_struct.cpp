// Structure and address built-ins: members of the script's structure types
// read and written inside a string variable's buffer or at an address a
// number variable holds, addresses of variables and members, and 32-bit
// numbers in buffers and at addresses.
//
// Inside a variable every access stays within the variable's buffer: a
// member that reaches past its capacity is refused.  At an address every
// byte is checked with the system first, so an address that cannot be read
// or written gives -1 instead of a fault.
#include <windows.h>
#include <cstring>

#include "files/builtins_struct.h"

#include "core/builtin_handler.h"
#include "core/executor.h"
#include "core/memory_probe.h"
#include "core/message_loader.h"
#include "core/script_context.h"
#include "core/startup_settings.h"
#include "core/variables.h"
#include "res/resource_ids.h"

namespace {

// Member kinds.
constexpr uint16_t kKindArray = 0;
constexpr uint16_t kKindByte = 1;
constexpr uint16_t kKindWord = 2;
constexpr uint16_t kKindLastLong = 6;
// An array length that means a NUL-terminated text.
constexpr int32_t kTextToNul = -1;
// The longest text an array member gives.
constexpr size_t kMaxMemberText = 1023;

int32_t Num(SlotReader& r) { return FetchNumberOperand(r.Number()); }

// A member found in its type: its offset and kind, and its size in bytes
// (the array length; -1 for a NUL-terminated text).
struct MemberAt {
    int32_t offset;
    uint16_t kind;
    int32_t size;
};

int32_t KindSize(const StructMember* m)
{
    switch (m->type) {
    case kKindArray: return m->size;
    case kKindByte: return 1;
    case kKindWord: return 2;
    default: return m->type <= kKindLastLong ? 4 : -1;
    }
}

// Looks `name` up in `type`.  False when the member is absent, or when a
// member before it has a kind outside 0 to 6 or a length that leaves the
// following offsets undefined (a NUL-terminated text).
bool FindMember(const StructType* type, const char* name, MemberAt* out)
{
    if (type == nullptr || type->members == nullptr)
        return false;
    int32_t offset = 0;
    for (ListNode* node = type->members->first; node != nullptr; node = node->next) {
        const auto* m = static_cast<const StructMember*>(node->element);
        int32_t size = KindSize(m);
        if (std::strcmp(m->name, name) == 0) {
            if (m->type > kKindLastLong || (m->type == kKindArray && size < kTextToNul))
                return false;
            *out = MemberAt{offset, m->type, size};
            return true;
        }
        if (size < 0)
            return false;
        offset += size;
    }
    return false;
}

// The type operand: a name, or for the "by id" variants a type identifier.
const StructType* ReadType(SlotReader& r, bool byId)
{
    if (byId)
        return FindStructByNumber(Num(r));
    char name[kStringBufferSize];
    FetchStringOperand(r.String(), name, sizeof name);
    return FindStructByName(name);
}

bool ReadMember(SlotReader& r, const StructType* type, MemberAt* member)
{
    char name[kStringBufferSize];
    FetchStringOperand(r.String(), name, sizeof name);
    return FindMember(type, name, member);
}

// Where a member lives: a variable's buffer of `limit` bytes, or memory at an
// address (limit -1) that is checked before each access.
struct Place {
    char* base;
    int32_t limit;
};

bool InVariable(const Place& p) { return p.limit >= 0; }

// True when `size` bytes at `offset` of the place may be read (or written).
bool Reachable(const Place& p, int32_t offset, int32_t size, bool write)
{
    if (p.base == nullptr || offset < 0 || size < 0)
        return false;
    if (InVariable(p))
        return static_cast<int64_t>(offset) + size <= p.limit;
    char* at = p.base + offset;
    return write ? MemoryWritable(at, static_cast<size_t>(size)) : MemoryReadable(at, static_cast<size_t>(size));
}

// A string variable's buffer as a place; base null for no variable.
Place VariablePlace(int index)
{
    if (!StringIndexValid(index))
        return Place{nullptr, 0};
    int32_t capacity = 0;
    char* buffer = StringVarBuffer(index, &capacity);
    return Place{buffer, capacity > 0 ? capacity : 0};
}

Place AddressPlace(int index)
{
    return Place{static_cast<char*>(MemoryFromScript(GetNumberVar(index))), -1};
}

// Reads a member: numbers give (number, ""), arrays give (0, text).
bool GetMember(const Place& p, const MemberAt& m, int32_t* number, char* text)
{
    *number = 0;
    text[0] = '\0';
    if (m.kind != kKindArray) {
        int32_t size = m.kind == kKindByte ? 1 : m.kind == kKindWord ? 2 : 4;
        if (!Reachable(p, m.offset, size, false))
            return false;
        const char* at = p.base + m.offset;
        if (size == 1) {
            *number = static_cast<unsigned char>(*at);
        } else if (size == 2) {
            int16_t v;
            std::memcpy(&v, at, 2);
            *number = v;
        } else {
            std::memcpy(number, at, 4);
        }
        return true;
    }
    // A text: up to the array's length or the NUL, at most 1023 characters;
    // at an address each new page is checked before it is read.
    size_t most = m.size == kTextToNul ? kMaxMemberText
                                       : (static_cast<size_t>(m.size) < kMaxMemberText ? m.size : kMaxMemberText);
    if (InVariable(p)) {
        if (m.size != kTextToNul && !Reachable(p, m.offset, m.size, false))
            return false;
        if (m.offset > p.limit)
            return false;
        size_t room = static_cast<size_t>(p.limit - m.offset);
        if (most > room)
            most = room;
    }
    const char* at = p.base + m.offset;
    size_t n = 0;
    for (; n < most; ++n) {
        const char* c = at + n;
        if (!InVariable(p) && (n == 0 || (reinterpret_cast<uintptr_t>(c) & 0xFFF) == 0) && !MemoryReadable(c, 1))
            return n > 0 ? (text[n] = '\0', true) : false;
        if (*c == '\0')
            break;
        text[n] = *c;
    }
    text[n] = '\0';
    return true;
}

// Writes a member: numbers their 1, 2 or 4 low bytes; a text array exactly
// its length (the text, its NUL, then zeros); a NUL-terminated text the
// whole text with its NUL.
bool SetMember(const Place& p, const MemberAt& m, int32_t number, const char* text)
{
    if (m.kind != kKindArray) {
        int32_t size = m.kind == kKindByte ? 1 : m.kind == kKindWord ? 2 : 4;
        if (!Reachable(p, m.offset, size, true))
            return false;
        std::memcpy(p.base + m.offset, &number, static_cast<size_t>(size));
        return true;
    }
    size_t length = std::strlen(text);
    int32_t size = m.size == kTextToNul ? static_cast<int32_t>(length + 1) : m.size;
    if (!Reachable(p, m.offset, size, true))
        return false;
    char* at = p.base + m.offset;
    size_t copy = length + 1 < static_cast<size_t>(size) ? length + 1 : static_cast<size_t>(size);
    std::memcpy(at, text, copy);
    if (static_cast<size_t>(size) > copy)
        std::memset(at + copy, 0, static_cast<size_t>(size) - copy);
    return true;
}

// ---- handlers -------------------------------------------------------------------

// The address of a number variable's value (of its target when bound).
BuiltinResult OpVarAddressNumber(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    if (!NumberIndexValid(index))
        return Result(0);
    return Result(static_cast<int32_t>(reinterpret_cast<uintptr_t>(NumberVarRef(index))));
}

// The address of a string variable's buffer; the variable stays bound to
// that buffer so the address keeps its meaning.
BuiltinResult OpVarAddressString(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    if (!StringIndexValid(index))
        return Result(0);
    return Result(static_cast<int32_t>(reinterpret_cast<uintptr_t>(StringVarRef(index, nullptr))));
}

// StructGet and StructGetAt, by name or by id.
template <bool AtAddress, bool ById>
BuiltinResult OpStructGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int holder = r.VarIndex();
    const StructType* type = ReadType(r, ById);
    MemberAt member{};
    bool found = ReadMember(r, type, &member);
    int numberOut = r.VarIndex();
    int textOut = r.VarIndex();
    Place place = AtAddress ? AddressPlace(holder) : VariablePlace(holder);
    int32_t number = 0;
    char text[kMaxMemberText + 1];
    if (AtAddress && place.base == nullptr) {
        SetNumberVar(numberOut, 0);
        SetStringVar(textOut, "");
        return Result(-1);
    }
    if (!found || !GetMember(place, member, &number, text))
        return Result(-1);
    SetNumberVar(numberOut, number);
    SetStringVar(textOut, text);
    return Result(0);
}

// The box StructSetAtById shows for an address it cannot write, before the
// engine is asked to stop.
void UnwritableAddressBox()
{
    const char* text = LoadMessage(MSG_STRUCT_ADDRESS_BAD);
    const char* caption = LoadMessage(MSG_FORMAT_BOX_CAPTION);
    UINT extra = g_settings ? g_settings->messageBoxFlags : 0;
    MessageBoxA(g_mainWindow, text ? text : "", caption ? caption : "", MB_ICONERROR | extra);
}

// StructSet and StructSetAt, by name or by id.
template <bool AtAddress, bool ById>
BuiltinResult OpStructSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int holder = r.VarIndex();
    const StructType* type = ReadType(r, ById);
    MemberAt member{};
    bool found = ReadMember(r, type, &member);
    int32_t number = Num(r);
    char text[kStringBufferSize];
    FetchStringOperand(r.String(), text, sizeof text);
    Place place = AtAddress ? AddressPlace(holder) : VariablePlace(holder);
    if (AtAddress && ById && found) {
        // The by-id form at an address first checks the structure's bytes
        // can be read and written; when not, it reports and stops the run.
        int32_t size = member.kind == kKindArray ? (member.size == kTextToNul ? 1 : member.size)
                                                 : (member.kind == kKindByte ? 1 : member.kind == kKindWord ? 2 : 4);
        if (!MemoryReadable(place.base + member.offset, static_cast<size_t>(size)) ||
            !MemoryWritable(place.base + member.offset, static_cast<size_t>(size))) {
            UnwritableAddressBox();
            RequestAbort();
            return Unchanged();
        }
    }
    if (!found || !SetMember(place, member, number, text))
        return Result(-1);
    return Result(0);
}

// StructMemberAddress and StructMemberAddressAt: base + offset + extra into
// the address variable, 0 when not found; the result register stays.
template <bool AtAddress, bool ById>
BuiltinResult OpStructMemberAddress(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int holder = r.VarIndex();
    const StructType* type = ReadType(r, ById);
    MemberAt member{};
    bool found = ReadMember(r, type, &member);
    int32_t extra = Num(r);
    int addressOut = r.VarIndex();
    uint32_t base = 0;
    if (AtAddress)
        base = static_cast<uint32_t>(GetNumberVar(holder));
    else if (StringIndexValid(holder))
        base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(StringVarRef(holder, nullptr)));
    SetNumberVar(addressOut, found && base != 0
                                 ? static_cast<int32_t>(base + static_cast<uint32_t>(member.offset) +
                                                        static_cast<uint32_t>(extra))
                                 : 0);
    return Unchanged();
}

BuiltinResult OpStructUnavailable(const Statement&, ScriptContext*)
{
    return Result(-1);
}

// The index-th 32-bit number of a string variable's buffer, within its capacity.
bool BufferSlot(int index, int32_t slot, char** at)
{
    if (!StringIndexValid(index) || slot < 0)
        return false;
    int32_t capacity = 0;
    char* buffer = StringVarBuffer(index, &capacity);
    if (buffer == nullptr || 4 * (static_cast<int64_t>(slot) + 1) > capacity)
        return false;
    *at = buffer + 4 * static_cast<size_t>(slot);
    return true;
}

BuiltinResult OpBufferGetLong(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int numberOut = r.VarIndex();
    int holder = r.VarIndex();
    int32_t slot = Num(r);
    char* at = nullptr;
    if (!BufferSlot(holder, slot, &at))
        return Result(-1);
    int32_t value;
    std::memcpy(&value, at, 4);
    SetNumberVar(numberOut, value);
    return Result(0);
}

BuiltinResult OpBufferSetLong(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int holder = r.VarIndex();
    int32_t slot = Num(r);
    int32_t value = Num(r);
    char* at = nullptr;
    if (!BufferSlot(holder, slot, &at))
        return Result(-1);
    std::memcpy(at, &value, 4);
    return Result(0);
}

// The 32-bit number at the address a variable holds; -1 when it cannot be read.
BuiltinResult OpAddressRead(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int holder = r.VarIndex();
    int32_t value = -1;
    if (!MemoryRead(MemoryFromScript(GetNumberVar(holder)), &value, sizeof value))
        return Result(-1);
    return Result(value);
}

const BuiltinEntry kStructBuiltins[] = {
    {op::VarAddressNumber, OpVarAddressNumber},
    {op::VarAddressString, OpVarAddressString},
    {op::VarAddressString187, OpVarAddressString},
    {op::StructGet, OpStructGet<false, false>},
    {op::StructGetAt, OpStructGet<true, false>},
    {op::StructSet, OpStructSet<false, false>},
    {op::StructSetAt, OpStructSet<true, false>},
    {op::StructMemberAddress, OpStructMemberAddress<false, false>},
    {op::StructMemberAddressAt, OpStructMemberAddress<true, false>},
    {op::BufferGetLong, OpBufferGetLong},
    {op::BufferSetLong, OpBufferSetLong},
    {op::AddressRead, OpAddressRead},
    {op::StructMemberAddressById, OpStructMemberAddress<false, true>},
    {op::StructMemberAddressAtById, OpStructMemberAddress<true, true>},
    {op::StructGetById, OpStructGet<false, true>},
    {op::StructGetAtById, OpStructGet<true, true>},
    {op::StructSetById, OpStructSet<false, true>},
    {op::StructSetAtById, OpStructSet<true, true>},
    {op::StructUnavailable, OpStructUnavailable},
};

}  // namespace

void RegisterStructBuiltins()
{
    DispatchRegister(kStructBuiltins);
}
