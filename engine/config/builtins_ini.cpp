// Profile (INI) built-ins: plain reads and writes through the system's
// profile functions, and two editing built-ins that add a key=value line even
// when the key exists, or replace one particular line among several with the
// same key.  Every successful change is recorded in the uninstall log.
#include "config/builtins_ini.h"

#include <windows.h>
#include <cstring>

#include "config/uninstall_log.h"
#include "formats/ini_lines.h"
#include "core/engine_list.h"
#include "core/executor.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "core/ui_features.h"

namespace {

constexpr int kValueSize = 1024;     // one profile value
constexpr int kSectionSize = 32000;  // a whole section
constexpr int32_t kWholeValue = kvfmt::kIniWholeValue;

bool g_ownEditor = false;

bool IsWinIni(const char* file) { return lstrcmpiA(file, "WIN.INI") == 0; }

const char* OrNull(const char* text) { return text && *text ? text : nullptr; }

BOOL WriteProfile(const char* file, const char* section, const char* key, const char* value)
{
    if (IsWinIni(file)) return WriteProfileStringA(section, key, value);
    return WritePrivateProfileStringA(section, key, value, file);
}

DWORD ReadProfile(const char* file, const char* section, const char* key, char* out, DWORD size)
{
    if (IsWinIni(file)) return GetProfileStringA(section, key, "", out, size);
    return GetPrivateProfileStringA(section, key, "", out, size, file);
}

DWORD ReadSection(const char* file, const char* section, char* out, DWORD size)
{
    if (IsWinIni(file)) return GetProfileSectionA(section, out, size);
    return GetPrivateProfileSectionA(section, out, size, file);
}

BOOL WriteSection(const char* file, const char* section, const char* entries)
{
    if (IsWinIni(file)) return WriteProfileSectionA(section, entries);
    return WritePrivateProfileSectionA(section, entries, file);
}

// Records INI [section, key, value] with `number` while both logging
// switches allow it.
void RecordIni(const char* file, const char* section, const char* key, const char* value, int32_t number)
{
    if (!UiFeatureState().logSwitch[kLogProfile]) return;
    EngineList* list = ListCreate(0);
    if (!list) return;
    ListInsertAfter(list, section);
    ListInsertAfter(list, key);
    ListInsertAfter(list, value);
    LogAddChange(kLogIniChange, file, nullptr, number, 0, list);
    ListDestroy(list);
}

bool SameNoCase(const char* a, size_t an, const char* b, size_t bn)
{
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a, static_cast<int>(an), b, static_cast<int>(bn)) ==
           CSTR_EQUAL;
}

// The system's case and double-byte rules for the line rules.
const kvfmt::IniTextRules kRules{TextIsLeadByte, SameNoCase};

// Reads a whole section; false when it does not fit the buffer (writing a
// cut section back would lose entries).
bool ReadWholeSection(const char* file, const char* section, char* buffer, DWORD size, bool* hasEntries)
{
    buffer[0] = buffer[1] = '\0';
    DWORD n = ReadSection(file, section, buffer, size);
    if (n >= size - 2) return false;
    *hasEntries = n > 0;
    return true;
}

// --- The own line editor -------------------------------------------------

void FullIniPath(const char* file, char* out, size_t size)
{
    bool hasDirectory = false;
    for (const char* p = file; *p; p = TextNext(p)) {
        if (*p == '\\' || *p == ':') hasDirectory = true;
    }
    out[0] = '\0';
    if (!hasDirectory) {
        char win[MAX_PATH + 1];
        UINT n = GetWindowsDirectoryA(win, MAX_PATH - 1);
        if (n && n < MAX_PATH - 1) {
            SafeCopy(out, size, win);
            if (out[std::strlen(out) - 1] != '\\') SafeAppend(out, size, "\\");
        }
    }
    SafeAppend(out, size, file);
}

bool WriteBytes(void* context, const char* bytes, size_t count)
{
    DWORD put = 0;
    DWORD len = static_cast<DWORD>(count);
    return WriteFile(static_cast<HANDLE>(context), bytes, len, &put, nullptr) && put == len;
}

// The whole of an open file in a buffer of the process heap (null when it is
// larger than an initialization file can sensibly be, or cannot be read).
char* ReadWhole(HANDLE file, DWORD* size)
{
    constexpr DWORD kLargest = 64u << 20;
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE || high || low > kLargest) return nullptr;
    char* buffer = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, low + 1));
    if (!buffer) return nullptr;
    DWORD got = 0;
    if (low && (!ReadFile(file, buffer, low, &got, nullptr) || got != low)) {
        HeapFree(GetProcessHeap(), 0, buffer);
        return nullptr;
    }
    *size = low;
    return buffer;
}

// Adds (oldValue null) or replaces a line with the own editor.  Returns 0 on
// success, -1 on failure (the file is left as it was), 1 when the section
// was not found (nothing changed; the caller writes the profile string).
int EditLines(const char* file, const char* section, const char* key, const char* oldValue, const char* newValue,
              bool* lineRemoved)
{
    char path[MAX_PATH + 1];
    FullIniPath(file, path, sizeof path);
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path);
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return -1;
    if (attributes == INVALID_FILE_ATTRIBUTES) return oldValue ? -1 : 1;

    // A backup beside the file: base name and a free three-digit extension.
    char base[MAX_PATH + 1];
    SafeCopy(base, sizeof base, path);
    char* dot = nullptr;
    for (char* p = base; *p; p = const_cast<char*>(TextNext(p))) {
        if (*p == '.') dot = p;
        if (*p == '\\') dot = nullptr;
    }
    if (dot) *dot = '\0';
    char backup[MAX_PATH + 8] = "";
    for (int n = 1; n <= 999 && !backup[0]; ++n) {
        char candidate[MAX_PATH + 8];
        wsprintfA(candidate, "%s.%1d%1d%1d", base, n / 100, n / 10 % 10, n % 10);
        if (GetFileAttributesA(candidate) == INVALID_FILE_ATTRIBUTES) SafeCopy(backup, sizeof backup, candidate);
    }
    if (!backup[0] || !MoveFileA(path, backup)) return -1;
    HANDLE out = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE in = CreateFileA(backup, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    auto undo = [&](int result) {
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
        DeleteFileA(path);
        MoveFileA(backup, path);
        return result;
    };
    if (out == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE) return undo(-1);

    DWORD size = 0;
    char* text = ReadWhole(in, &size);
    if (!text) return undo(-1);
    kvfmt::IniEdit edit{section, key, oldValue, newValue};
    int r = kvfmt::IniEditLines(text, size, edit, WriteBytes, out, lineRemoved, kRules);
    HeapFree(GetProcessHeap(), 0, text);
    if (r == kvfmt::kIniNoSection) return undo(1);
    if (r != kvfmt::kIniEdited) return undo(-1);
    CloseHandle(out);
    CloseHandle(in);
    DeleteFileA(backup);
    return 0;
}

// --- Line add and replace -------------------------------------------------

int LineAdd(const char* file, const char* section, const char* key, const char* value)
{
    bool ok;
    if (g_ownEditor) {
        bool removed = false;
        int r = EditLines(file, section, key, nullptr, value, &removed);
        ok = r == 0 || (r == 1 && WriteProfile(file, section, key, value));
    } else {
        char entries[kSectionSize];
        bool hasEntries = false;
        if (!ReadWholeSection(file, section, entries, sizeof entries, &hasEntries)) return -1;
        if (hasEntries)
            ok = kvfmt::IniEntriesAppend(entries, sizeof entries, key, value) && WriteSection(file, section, entries);
        else ok = WriteProfile(file, section, key, value) != 0;
    }
    if (ok) RecordIni(file, section, key, value, kWholeValue);
    return ok ? 0 : -1;
}

int LineReplace(const char* file, const char* section, const char* key, const char* oldValue, const char* newValue)
{
    bool ok = false;
    bool removed = false;
    if (g_ownEditor) {
        int r = EditLines(file, section, key, oldValue, newValue, &removed);
        ok = r == 0;
    } else {
        char entries[kSectionSize];
        char rebuilt[kSectionSize];
        bool hasEntries = false;
        if (ReadWholeSection(file, section, entries, sizeof entries, &hasEntries)) {
            if (hasEntries) {
                bool fits = kvfmt::IniEntriesReplace(entries, rebuilt, sizeof rebuilt, key, oldValue, newValue,
                                                     &removed, kRules);
                ok = fits && WriteSection(file, section, rebuilt);
            } else {
                ok = WriteProfile(file, section, key, newValue) != 0;
            }
        }
    }
    if (ok && (*newValue || !g_ownEditor)) {
        char recorded[kValueSize];
        int32_t number = kWholeValue;
        kvfmt::IniReplacementRecord(newValue, oldValue, removed, recorded, sizeof recorded, &number, kRules);
        RecordIni(file, section, key, recorded, number);
    }
    if (!ok && *newValue) return LineAdd(file, section, key, newValue);
    return ok ? 0 : -1;
}

struct Operands {
    char text[5][kValueSize];
};

void FetchStrings(const uint8_t* slots, int count, Operands* o)
{
    SlotReader r{slots};
    for (int i = 0; i < count; ++i) FetchStringOperand(r.String(), o->text[i], kValueSize);
}

// --- Handlers ---------------------------------------------------------------

// Writes (or with empty parts deletes or flushes) a profile string.
BuiltinResult IniStringWrite(const Statement& statement, ScriptContext*)
{
    Operands o;
    FetchStrings(statement.slots, 4, &o);
    const char* file = o.text[0];
    const char* section = o.text[1];
    const char* key = o.text[2];
    const char* value = o.text[3];
    bool allEmpty = !*section && !*key && !*value;
    BOOL ok = allEmpty ? WriteProfile(file, nullptr, nullptr, nullptr)
                       : WriteProfile(file, OrNull(section), OrNull(key), OrNull(value));
    if (!ok && !allEmpty) {
        return Result(-1);
    }
    if (*key && *value) RecordIni(file, section, key, value, kWholeValue);
    return Result(0);
}

// Reads a profile string (or, with an empty key, the section's key names).
BuiltinResult IniStringGet(const Statement& statement, ScriptContext*)
{
    Operands o;
    FetchStrings(statement.slots, 3, &o);
    SlotReader r{statement.slots + 12};
    int target = r.VarIndex();
    if (!o.text[1][0]) {
        return Result(-1);
    }
    TrySetStringVar(target, "");
    char value[kSectionSize];
    DWORD n = ReadProfile(o.text[0], o.text[1], OrNull(o.text[2]), value, sizeof value);
    if (n == 0) {
        return Result(-1);
    }
    // A list of key names keeps its zero separators: copy the bytes.
    int32_t capacity = 0;
    char* buffer = StringVarBuffer(target, &capacity);
    size_t length = o.text[2][0] ? std::strlen(value) : n;
    bool cut = capacity <= 0 || length >= static_cast<size_t>(capacity);
    if (capacity > 0) {
        size_t copy = cut ? static_cast<size_t>(capacity - 1) : length;
        // Never leave half of a double-byte character at the end.
        if (cut && copy > 0 && o.text[2][0]) {
            const char* end = value;
            while (static_cast<size_t>(TextNext(end) - value) <= copy && *end) end = TextNext(end);
            copy = static_cast<size_t>(end - value);
        }
        std::memcpy(buffer, value, copy);
        buffer[copy] = '\0';
    }
    return Result(cut ? -2 : 0);
}

// Reads a profile integer (default 0).
BuiltinResult IniIntGet(const Statement& statement, ScriptContext*)
{
    Operands o;
    FetchStrings(statement.slots, 3, &o);
    SlotReader r{statement.slots + 12};
    int target = r.VarIndex();
    UINT v = IsWinIni(o.text[0]) ? GetProfileIntA(o.text[1], o.text[2], 0)
                                 : GetPrivateProfileIntA(o.text[1], o.text[2], 0, o.text[0]);
    SetNumberVar(target, static_cast<int32_t>(v));
    return Result(0);
}

// Adds a key=value line even when the key exists.
BuiltinResult IniLineAdd(const Statement& statement, ScriptContext*)
{
    Operands o;
    FetchStrings(statement.slots, 4, &o);
    if (!o.text[0][0] || !o.text[1][0] || !o.text[2][0]) {
        return Result(-1);
    }
    return Result(LineAdd(o.text[0], o.text[1], o.text[2], o.text[3]));
}

// Replaces the first line matching key and old value by key=new value.
BuiltinResult IniLineReplace(const Statement& statement, ScriptContext*)
{
    Operands o;
    FetchStrings(statement.slots, 5, &o);
    if (!o.text[0][0] || !o.text[1][0] || !o.text[2][0]) {
        return Result(-1);
    }
    return Result(LineReplace(o.text[0], o.text[1], o.text[2], o.text[3], o.text[4]));
}

}  // namespace

void IniUseOwnLineEditor(bool on) { g_ownEditor = on; }

void IniRecordedValue(const char* newValue, const char* oldValue, bool lineRemoved, char* out, size_t size, int* number)
{
    int32_t n = kWholeValue;
    kvfmt::IniReplacementRecord(newValue, oldValue, lineRemoved, out, size, &n, kRules);
    *number = n;
}

// The profile (INI) built-ins by operation.
constexpr BuiltinEntry kIniBuiltins[] = {
    {op::IniStringWrite, IniStringWrite},
    {op::IniStringGet, IniStringGet},
    {op::IniIntGet, IniIntGet},
    {op::IniLineAdd, IniLineAdd},
    {op::IniLineReplace, IniLineReplace},
};

void RegisterIniBuiltins()
{
    DispatchRegister(kIniBuiltins);
}
