// The registry of loaded libraries.  Entries live in a small array in the
// process heap: they are engine bookkeeping, never handed to scripts, so they
// need no address below 4 GiB.
#include "core/dll_registry.h"

#include <string.h>

#include "core/text_dbcs.h"

namespace {

// One registered library; entries sit next to each other in g_entries in the order they were
// registered.
struct LibraryEntry {
    char name[kDllNameMax + 1];  // as the caller wrote it
    char key[kDllNameMax + 1];   // file name without directory and extension, upper case
    HMODULE module;
    // Set for the KERNEL, USER and GDI names; such a module was found with GetModuleHandleA, so it
    // is never freed.
    bool system;                 // found already loaded: never freed
    int uses;
};

// Grown by ReserveEntry; g_count entries are in use out of g_capacity.
LibraryEntry* g_entries = nullptr;
int g_count = 0;
int g_capacity = 0;

// Critical-error and open-file boxes stay hidden while a library loads.
constexpr UINT kQuietErrorMode = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;

struct LibraryName {
    char key[kDllNameMax + 1];
    bool hasExtension;
    bool system;
};

// Works out the key of `name`; false for no name, an empty file name or a
// name longer than kDllNameMax.
bool ParseLibraryName(const char* name, LibraryName* out, bool systemAliases = true)
{
    if (name == nullptr || *name == '\0')
        return false;
    size_t length = 0;
    // Counting stops one past kDllNameMax, so a longer name is refused without scanning to its
    // end.
    while (length <= static_cast<size_t>(kDllNameMax) && name[length] != '\0')
        ++length;
    if (length > static_cast<size_t>(kDllNameMax))
        return false;

    // Step by characters so that a trail byte equal to '\\' or '.' is not
    // taken for a separator.
    const char* file = name;
    const char* dot = nullptr;
    for (const char* p = name; *p != '\0'; p = TextNext(p)) {
        // The file part starts after the last backslash, slash or colon, and a dot before it is
        // forgotten; for C:\lib.d\Foo.Bar.dll the key is FOO.BAR.
        if (*p == '\\' || *p == '/' || *p == ':') {
            file = p + 1;
            dot = nullptr;
        } else if (*p == '.') {
            dot = p;
        }
    }
    const char* keyEnd = dot != nullptr ? dot : name + length;
    size_t keyLength = static_cast<size_t>(keyEnd - file);
    // Refuses names such as ".dll" or "tools\", whose key would be empty.
    if (keyLength == 0)
        return false;
    memcpy(out->key, file, keyLength);
    out->key[keyLength] = '\0';
    CharUpperBuffA(out->key, static_cast<DWORD>(keyLength));
    out->hasExtension = dot != nullptr;

    // The short names map to their 32-bit keys, so USER and USER32.DLL share one entry.
    static const char* const kSystemKeys[][2] = {
        {"KERNEL", "KERNEL32"}, {"KERNEL32", "KERNEL32"},
        {"USER", "USER32"},     {"USER32", "USER32"},
        {"GDI", "GDI32"},       {"GDI32", "GDI32"},
    };
    out->system = false;
    // Without aliases the key stays as written and system stays false.
    if (!systemAliases) return true;
    for (const auto& system : kSystemKeys) {
        if (strcmp(out->key, system[0]) == 0) {
            SafeCopy(out->key, sizeof out->key, system[1]);
            out->system = true;
            break;
        }
    }
    return true;
}

int FindKey(const char* key)
{
    // Keys are stored in upper case, so an exact compare ignores the case of the name.
    for (int i = 0; i < g_count; ++i)
        if (strcmp(g_entries[i].key, key) == 0)
            return i;
    return -1;
}

LibraryEntry* FindName(const char* name, bool systemAliases = true)
{
    LibraryName parsed;
    if (!ParseLibraryName(name, &parsed, systemAliases))
        return nullptr;
    int index = FindKey(parsed.key);
    return index < 0 ? nullptr : &g_entries[index];
}

// Makes room for one more entry.
bool ReserveEntry()
{
    if (g_count < g_capacity)
        return true;
    // Capacity doubles (8, 16, 32 and so on); when the heap refuses, the old array and its entries
    // stay as they were.
    int capacity = g_capacity == 0 ? 8 : g_capacity * 2;
    size_t bytes = static_cast<size_t>(capacity) * sizeof(LibraryEntry);
    void* grown = g_entries == nullptr
        ? HeapAlloc(GetProcessHeap(), 0, bytes)
        : HeapReAlloc(GetProcessHeap(), 0, g_entries, bytes);
    if (grown == nullptr)
        return false;
    g_entries = static_cast<LibraryEntry*>(grown);
    g_capacity = capacity;
    return true;
}

HMODULE LoadWithExtension(const char* name, const char* extension)
{
    // Has room for a name of kDllNameMax characters plus a four-character extension.
    char path[kDllNameMax + 8];
    SafeCopy(path, sizeof path, name);
    SafeAppend(path, sizeof path, extension);
    return LoadLibraryA(path);
}

} // namespace

bool DllRegister(const char* name)
{
    LibraryName parsed;
    if (!ParseLibraryName(name, &parsed))
        return false;
    int index = FindKey(parsed.key);
    // A registered key only counts one more use; the library is not loaded again.
    if (index >= 0) {
        ++g_entries[index].uses;
        return true;
    }
    // Room is made before loading, so a module that loads always has an entry to go into.
    if (!ReserveEntry())
        return false;

    UINT oldMode = SetErrorMode(kQuietErrorMode);
    HMODULE module;
    if (parsed.system) {
        // Holds the longest system name, KERNEL32.DLL, with its terminator.
        char systemName[16];
        SafeCopy(systemName, sizeof systemName, parsed.key);
        SafeAppend(systemName, sizeof systemName, ".DLL");
        module = GetModuleHandleA(systemName);
    } else if (parsed.hasExtension) {
        // An explicit extension is loaded as written, directory included.
        module = LoadLibraryA(name);
    } else {
        // "Tools" tries Tools.DLL first and then Tools.EXE.
        module = LoadWithExtension(name, ".DLL");
        if (module == nullptr)
            module = LoadWithExtension(name, ".EXE");
    }
    SetErrorMode(oldMode);
    if (module == nullptr)
        return false;

    LibraryEntry& entry = g_entries[g_count++];
    SafeCopy(entry.name, sizeof entry.name, name);
    SafeCopy(entry.key, sizeof entry.key, parsed.key);
    entry.module = module;
    entry.system = parsed.system;
    entry.uses = 1;
    return true;
}

bool DllRelease(const char* name)
{
    // The name goes through the same aliases as DllRegister, so USER releases a use of USER32.
    LibraryEntry* entry = FindName(name);
    if (entry == nullptr)
        return false;
    if (--entry->uses > 0)
        return true;
    if (!entry->system)
        FreeLibrary(entry->module);
    int index = static_cast<int>(entry - g_entries);
    // Later entries move down one place, so entry order is kept, but entry pointers taken earlier
    // no longer hold.
    memmove(entry, entry + 1, static_cast<size_t>(g_count - index - 1) * sizeof(LibraryEntry));
    --g_count;
    return true;
}

HMODULE DllModuleOf(const char* name)
{
    LibraryEntry* entry = FindName(name);
    return entry == nullptr ? nullptr : entry->module;
}

HMODULE DllModuleOfKey(const char* name)
{
    // Without aliases, "user" gives the key USER, which no entry has.
    LibraryEntry* entry = FindName(name, false);
    return entry == nullptr ? nullptr : entry->module;
}

bool DllIsSystem(const char* name)
{
    LibraryEntry* entry = FindName(name);
    return entry != nullptr && entry->system;
}

int DllUseCount(const char* name)
{
    LibraryEntry* entry = FindName(name);
    return entry == nullptr ? 0 : entry->uses;
}

int DllEntryCount() { return g_count; }

void DllFreeAll()
{
    for (int i = 0; i < g_count; ++i)
        if (!g_entries[i].system)
            FreeLibrary(g_entries[i].module);
    if (g_entries != nullptr)
        HeapFree(GetProcessHeap(), 0, g_entries);
    // The registry goes back to empty, so a later DllRegister starts a fresh array.
    g_entries = nullptr;
    g_count = 0;
    g_capacity = 0;
}
