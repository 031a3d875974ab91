// Registry built-ins: keys and values under the current root (local or on a
// remote computer), the product key's values, the App Paths and uninstall
// display entries, and the media's registry entries for its components.
// Every key and value the general-purpose built-ins create or set is
// recorded in the uninstall log before the change.
#include "config/builtins_registry.h"

#include <cstdint>
#include <cstring>

#include "config/app_info.h"
#include "config/registry.h"
#include "config/uninstall_log.h"
#include "core/engine_list.h"
#include "core/executor.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "core/variables.h"

namespace {

constexpr char kAppPathsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

int32_t Num(SlotReader& r) { return FetchNumberOperand(r.Number()); }

// A string operand's text, or null when it is longer than `max` bytes: a
// text that does not fit is refused, never cut.
const char* In(SlotReader& r, size_t max)
{
    const char* text = StringOperandText(r.String());
    return std::strlen(text) <= max ? text : nullptr;
}

// The key operand of the built-ins that work under the current root: the
// checked path, or null for an empty path, one naming HKEY_CLASSES_ROOT
// inside it, or one the check refuses.
const char* KeyOperand(SlotReader& r)
{
    const char* text = StringOperandText(r.String());
    if (std::strstr(text, "HKEY_CLASSES_ROOT")) return nullptr;
    return RegKeyPathCheck(text, false);
}

// The value types a script may name: text, expandable text, binary, the two
// number types and multiple texts.
bool KnownType(int32_t type)
{
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_BINARY:
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
    case REG_MULTI_SZ: return true;
    }
    return false;
}

// The script's list behind a number: a live list of strings, or null.  (A
// local reading of the handle: the script list-handle table is not shared
// yet.)
EngineList* StringList(int32_t handle)
{
    EngineList* list = reinterpret_cast<EngineList*>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
    return handle && ListIsValid(list, 0) ? list : nullptr;
}

// Stores a value read into the out operands: its type, its data (raw bytes
// and a zero byte for REG_BINARY and REG_MULTI_SZ, else text) and its size.
bool StoreValue(int typeVar, int dataVar, int sizeVar, DWORD type, const char* data, DWORD size)
{
    if (type == REG_BINARY || type == REG_MULTI_SZ) {
        int32_t capacity = 0;
        char* buffer = StringVarBuffer(dataVar, &capacity);
        if (!buffer || capacity < 0 || static_cast<DWORD>(capacity) < size + 1) return false;
        std::memcpy(buffer, data, size);
        buffer[size] = '\0';
    } else if (!SetStringVar(dataVar, data)) {
        return false;
    }
    SetNumberVar(typeVar, static_cast<int32_t>(type));
    SetNumberVar(sizeVar, static_cast<int32_t>(size));
    return true;
}

// Creates a key under the current root with a class, recording it first.
BuiltinResult CreateWithClass(const char* key, const char* className)
{
    if (!key || !className) return Result(-1);
    RegRecordCurrent(key, nullptr);
    HKEY h = RegPathCreate(RegCurrentRoot(), key, className);
    if (!h) return Result(-1);
    RegCloseKey(h);
    return Result(0);
}

// ---- Keys and values under the current root ---------------------------------

// Creates a key (all missing levels) under the current root.
BuiltinResult RegKeyCreate(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    return CreateWithClass(KeyOperand(r), "");
}

// Creates a key with a class string.
BuiltinResult RegKeyCreateWithClass(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    const char* key = KeyOperand(r);
    return CreateWithClass(key, In(r, kRegValueTextMax));
}

BuiltinResult DefaultValueSet(const Statement& statement, bool record)
{
    SlotReader r{statement.slots};
    const char* key = KeyOperand(r);
    const char* text = In(r, kRegValueTextMax);
    if (!key || !text) return Result(-1);
    if (record) RegRecordCurrent(key, nullptr);
    return Result(RegValueWrite(RegCurrentRoot(), key, nullptr, REG_SZ, text, -1, 0) ? 0 : -1);
}

// Sets a key's default value as text, recording the key.
BuiltinResult RegDefaultValueSet(const Statement& statement, ScriptContext*)
{
    return DefaultValueSet(statement, true);
}

// Sets a key's default value as text without recording.
BuiltinResult RegDefaultValueSetQuiet(const Statement& statement, ScriptContext*)
{
    return DefaultValueSet(statement, false);
}

// Reads a key's default value as text.
BuiltinResult RegDefaultValueGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    const char* key = KeyOperand(r);
    int out = r.VarIndex();
    if (!key) return Result(-1);
    char data[kRegReadBuffer + 1];
    DWORD type = 0, size = 0;
    if (!RegValueRead(RegCurrentRoot(), key, nullptr, &type, data, &size)) return Result(-1);
    if (type != REG_SZ && type != REG_EXPAND_SZ) return Result(-1);
    return Result(SetStringVar(out, data) ? 0 : -1);
}

// Sets a typed value (creating its key), recording it when it has a name.
BuiltinResult RegValueSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    const char* key = KeyOperand(r);
    const char* name = In(r, kRegValueNameMax);
    int32_t type = Num(r);
    StringOperand* dataOperand = r.String();
    int32_t size = Num(r);
    const char* data = StringOperandText(dataOperand);
    if (!key || !name || !KnownType(type)) return Result(-1);
    size_t capacity = static_cast<size_t>(StringOperandSize(dataOperand));
    bool raw = type == REG_BINARY || type == REG_MULTI_SZ;
    if (!raw || size == -1) {
        if (std::strlen(data) > kRegValueTextMax) return Result(-1);
    }
    if (*name) RegRecordCurrent(key, name);
    return Result(RegValueWrite(RegCurrentRoot(), key, name, static_cast<DWORD>(type), data, size, capacity) ? 0 : -1);
}

// Reads a typed value: its type, data and size.
BuiltinResult RegValueGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    const char* key = KeyOperand(r);
    const char* name = In(r, kRegValueNameMax);
    int typeVar = r.VarIndex(), dataVar = r.VarIndex(), sizeVar = r.VarIndex();
    if (!key || !name) return Result(-1);
    char data[kRegReadBuffer + 1];
    DWORD type = 0, size = 0;
    if (!RegValueRead(RegCurrentRoot(), key, name, &type, data, &size)) return Result(-1);
    return Result(StoreValue(typeVar, dataVar, sizeVar, type, data, size) ? 0 : -1);
}

// Deletes a named value.
BuiltinResult RegValueDelete(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    const char* key = KeyOperand(r);
    const char* name = In(r, kRegValueNameMax);
    if (!key || !name || !*name) return Result(-1);
    return Result(RegValueRemove(RegCurrentRoot(), key, name) ? 0 : -1);
}

// Deletes a key with all its subkeys.
BuiltinResult RegKeyDelete(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    const char* key = KeyOperand(r);
    if (!key) return Result(-1);
    return Result(RegKeyRemove(RegCurrentRoot(), key) ? 0 : -1);
}

// 1 when the key exists, else -1.
BuiltinResult RegKeyExists(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    const char* key = KeyOperand(r);
    if (!key) return Result(-1);
    HKEY h = RegPathOpen(RegCurrentRoot(), key, KEY_READ);
    if (!h) return Result(-1);
    RegCloseKey(h);
    return Result(1);
}

// Appends the key's subkey names (1) or value names (2) to a string list.
BuiltinResult RegKeyList(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    const char* text = StringOperandText(r.String());
    int32_t selector = Num(r);
    EngineList* list = StringList(Num(r));
    const char* key = RegKeyPathCheck(text, true);
    if (!key || !list || (selector != 1 && selector != 2)) return Result(-1);
    return Result(RegNamesList(RegCurrentRoot(), key, selector, list) ? 0 : -1);
}

// Selects the current root.
BuiltinResult RegRootSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    return Result(RegRootSelect(Num(r)));
}

// Connects to a remote computer's registry root.
BuiltinResult RegRemoteConnect(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    const char* computer = In(r, MAX_PATH);
    int32_t root = Num(r);
    return Result(computer ? RegRemoteOpen(computer, root) : -1);
}

// Closes the remote connection; the current root is HKEY_CLASSES_ROOT again.
BuiltinResult RegRemoteDisconnect(const Statement&, ScriptContext*) { return Result(RegRemoteClose()); }

// Does nothing.
BuiltinResult RegNoOp(const Statement&, ScriptContext*) { return Result(-1); }

// ---- The product key and the application's entries ----------------------------

bool ProductKeyUsable() { return CurrentAppInfo().set && !RegistryRemoteConnected() && CurrentAppInfo().productKeyPath[0]; }

// Sets a value of the product key (not recorded: the uninstaller removes the
// product key as a whole).
BuiltinResult AppValueSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    const char* name = In(r, kRegValueNameMax);
    int32_t type = Num(r);
    StringOperand* dataOperand = r.String();
    int32_t size = Num(r);
    const char* data = StringOperandText(dataOperand);
    if (!ProductKeyUsable() || !name || !KnownType(type)) return Result(-1);
    bool raw = type == REG_BINARY || type == REG_MULTI_SZ;
    if ((!raw || size == -1) && std::strlen(data) > kRegValueTextMax) return Result(-1);
    size_t capacity = static_cast<size_t>(StringOperandSize(dataOperand));
    return Result(RegValueWrite(HKEY_LOCAL_MACHINE, CurrentAppInfo().productKeyPath, name, static_cast<DWORD>(type),
                                data, size, capacity)
                      ? 0
                      : -1);
}

// Reads a value of the product key.
BuiltinResult AppValueGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    const char* name = In(r, kRegValueNameMax);
    int typeVar = r.VarIndex(), dataVar = r.VarIndex(), sizeVar = r.VarIndex();
    if (!ProductKeyUsable() || !name) return Result(-1);
    char data[kRegReadBuffer + 1];
    DWORD type = 0, size = 0;
    if (!RegValueRead(HKEY_LOCAL_MACHINE, CurrentAppInfo().productKeyPath, name, &type, data, &size))
        return Result(-1);
    return Result(StoreValue(typeVar, dataVar, sizeVar, type, data, size) ? 0 : -1);
}

// Where an App Paths or uninstall entry lives: root, key and value name.
struct AppEntry {
    HKEY root;
    char key[2200];
    const char* value;  // null: the default value
};

// The entry of `selector` for the program `program` (selectors 1 and 2).
bool AppEntryFor(int32_t selector, const char* program, AppEntry* entry)
{
    entry->root = HKEY_LOCAL_MACHINE;
    if (selector == 1 || selector == 2) {
        if (!*program || std::strlen(program) > kRegKeyNameMax) return false;
        SafeCopy(entry->key, sizeof entry->key, kAppPathsKey);
        SafeAppend(entry->key, sizeof entry->key, program);
        entry->value = selector == 1 ? "Path" : nullptr;
        return RegKeyPathCheck(entry->key, false) != nullptr;
    }
    if (selector == 3) {
        const char* name = UninstallKeyName();
        if (!*name) return false;
        if (g_flags.platformNT && AllUsersMode() == 0) entry->root = HKEY_CURRENT_USER;
        SafeCopy(entry->key, sizeof entry->key, kUninstallKey);
        SafeAppend(entry->key, sizeof entry->key, name);
        entry->value = "DisplayName";
        return RegKeyPathCheck(entry->key, false) != nullptr;
    }
    return false;
}

// The next name of a ";" list into `name`; the position after it.
const char* NextProgram(const char* p, char* name, size_t size)
{
    size_t n = 0;
    while (p[n] && p[n] != ';') ++n;
    size_t copy = n < size - 1 ? n : size - 1;
    std::memcpy(name, p, copy);
    name[copy] = '\0';
    return p[n] ? p + n + 1 : p + n;
}

// Writes the application's App Paths "Path" (1) or default value (2), or its
// uninstall display name (3).
BuiltinResult AppPathSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int32_t selector = Num(r);
    const char* text = In(r, kRegValueTextMax);
    if (!ProductKeyUsable() || !text) return Result(-1);
    AppEntry entry;
    if (selector == 3) {
        if (!AppEntryFor(3, "", &entry)) return Result(-1);
        return Result(RegValueWrite(entry.root, entry.key, entry.value, REG_SZ, text, -1, 0) ? 0 : -1);
    }
    const char* programs = CurrentAppInfo().productKeyName;
    if (selector != 1 && selector != 2) return Result(-1);
    if (!std::strchr(programs, ';')) {
        if (!AppEntryFor(selector, programs, &entry)) return Result(-1);
        return Result(RegValueWrite(entry.root, entry.key, entry.value, REG_SZ, text, -1, 0) ? 0 : -1);
    }
    // A list of programs: each gets the text (1), or its own full path in the
    // text's directory (2).
    char directory[kRegValueTextMax + 1];
    SafeCopy(directory, sizeof directory, text);
    char* slash = std::strrchr(directory, '\\');
    if (slash) slash[1] = '\0';
    else directory[0] = '\0';
    for (const char* p = programs; *p;) {
        char program[kRegKeyNameMax + 2];
        p = NextProgram(p, program, sizeof program);
        if (!program[0]) continue;
        if (!AppEntryFor(selector, program, &entry)) return Result(-1);
        char value[2 * kRegValueTextMax];
        SafeCopy(value, sizeof value, selector == 2 ? directory : text);
        if (selector == 2) SafeAppend(value, sizeof value, program);
        if (std::strlen(value) > kRegValueTextMax) return Result(-1);
        if (!RegValueWrite(entry.root, entry.key, entry.value, REG_SZ, value, -1, 0)) return Result(-1);
    }
    return Result(0);
}

// Reads the entry AppPathSet writes (the first program of a ";" list).
BuiltinResult AppPathGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int32_t selector = Num(r);
    int out = r.VarIndex();
    if (!ProductKeyUsable()) return Result(-1);
    char program[kRegKeyNameMax + 2];
    NextProgram(CurrentAppInfo().productKeyName, program, sizeof program);
    AppEntry entry;
    if (!AppEntryFor(selector, program, &entry)) return Result(-1);
    char data[kRegReadBuffer + 1];
    DWORD type = 0, size = 0;
    if (!RegValueRead(entry.root, entry.key, entry.value, &type, data, &size)) return Result(-1);
    if (type != REG_SZ && type != REG_EXPAND_SZ) return Result(-1);
    return Result(SetStringVar(out, data) ? 0 : -1);
}

}  // namespace

// The registry built-ins by operation.
constexpr BuiltinEntry kRegistryBuiltins[] = {
    {op::RegKeyCreate, RegKeyCreate},
    {op::RegDefaultValueSet, RegDefaultValueSet},
    {op::RegKeyDelete, RegKeyDelete},
    {op::RegKeyExists, RegKeyExists},
    {op::RegDefaultValueGet, RegDefaultValueGet},
    {op::RegDefaultValueSetQuiet, RegDefaultValueSetQuiet},
    {op::RegRootSet, RegRootSet},
    {op::AppValueSet, AppValueSet},
    {op::AppValueGet, AppValueGet},
    {op::AppPathSet, AppPathSet},
    {op::AppPathGet, AppPathGet},
    {op::RegKeyCreateWithClass, RegKeyCreateWithClass},
    {op::RegValueSet, RegValueSet},
    {op::RegValueGet, RegValueGet},
    {op::RegKeyList, RegKeyList},
    {op::RegValueDelete, RegValueDelete},
    {op::RegRemoteConnect, RegRemoteConnect},
    {op::RegRemoteDisconnect, RegRemoteDisconnect},
    {op::RegNoOp, RegNoOp},
    {op::RegApplyComponentEntries, RegApplyComponentEntries},
};

void RegisterRegistryBuiltins()
{
    DispatchRegister(kRegistryBuiltins);
}
