// Text substitution: "<TOKEN>" references in media texts replaced by the
// values of the media's substitution table, expanded again recursively.
// Values are texts, registry references (local or on a remote computer),
// environment references, or the built-in tokens naming the predefined
// string variables and the registry roots.
#include "config/text_subst.h"

#include <windows.h>

#include <cstring>

#include "core/engine_list.h"
#include "core/heap.h"
#include "core/predefined_vars.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "files/environment.h"

namespace {

// Result codes.
constexpr int kTsOk = 0;
constexpr int kTsMalformed = -2;      // missing ">", bad registry reference or root
constexpr int kTsTooDeep = -4;
constexpr int kTsNoEntry = -5;
constexpr int kTsBadType = -6;        // entry type out of range, or not a built-in token
constexpr int kTsRemote = -7;
constexpr int kTsRegistryValue = -8;
constexpr int kTsMemory = -10;
constexpr int kTsFixedValue = -11;    // an entry type whose value cannot be replaced
constexpr int kTsEmptyTable = -12;
constexpr int kTsArgument = -13;

constexpr int kMaxNesting = 20;
constexpr size_t kTokenSize = 100;
constexpr unsigned kHeapSize = 10240;

enum EntryType : uint32_t { kRegistryRef = 1, kEnvironmentRef = 2, kLiteral = 3, kBuiltIn = 4 };

int g_nesting = 0;
int g_heap = -1;

// The working heap of the expansion, created on first use.
int WorkHeap()
{
    if (g_heap < 0) g_heap = EngHeapCreate(kHeapSize, kEngineHeapFlags);
    return g_heap;
}

const char* Text(TextAddr text) { return text ? text.get() : ""; }

MdTextSubstEntry* FindEntry(const MdTextSubstSection* table, const char* name)
{
    for (const MdHashNode* node = table->buckets[kvfmt::MediaNameBucket(name)].get(); node; node = node->next.get()) {
        if (std::strcmp(Text(node->name), name) == 0) return static_cast<MdTextSubstEntry*>(node->record.get());
    }
    return nullptr;
}

// The built-in token names that stand for predefined string variables, by
// the variable's index.
struct BuiltInVariable {
    const char* token;
    int index;
};
constexpr BuiltInVariable kBuiltInVariables[] = {
    {"<SRCDIR>", kStrSrcDir},
    {"<SRCDISK>", kStrSrcDisk},
    {"<TARGETDISK>", kStrTargetDisk},
    {"<TARGETDIR>", kStrTargetDir},
    {"<WINDIR>", kStrWinDir},
    {"<WINDISK>", kStrWinDisk},
    {"<WINSYSDIR>", kStrWinSysDir},
    {"<WINSYSDISK>", kStrWinSysDisk},
    {"<ERRORFILENAME>", kStrErrorFileName},
    {"<INFOFILENAME>", kStrInfoFileName},
    {"<SUPPORTDIR>", kStrSupportDir},
    {"<CMDLINE>", kStrCmdLine},
    {"<KVVERSION>", kStrVersion},
    {"<SHARED>", kStrShared},
    {"<UNINST>", kStrUninst},
    {"<KVRES>", kStrKvRes},
    {"<KVUSER>", kStrKvUser},
    {"<FOLDER_DESKTOP>", kStrFolderDesktop},
    {"<FOLDER_STARTMENU>", kStrFolderStartMenu},
    {"<FOLDER_STARTUP>", kStrFolderStartup},
    {"<PROGRAMFILES>", kStrProgramFiles},
    {"<COMMONFILES>", kStrCommonFiles},
    {"<MEDIA>", kStrMedia},
    {"<FOLDER_PROGRAMS>", kStrFolderPrograms},
    {"<SHELL_OBJECT_FOLDER>", kStrShellObjectFolder},
};

struct BuiltInRoot {
    const char* token;
    const char* name;
};
constexpr BuiltInRoot kBuiltInRoots[] = {
    {"<HKLM>", "HKEY_LOCAL_MACHINE"}, {"<HKCC>", "HKEY_CURRENT_CONFIG"}, {"<HKCU>", "HKEY_CURRENT_USER"},
    {"<HKDD>", "HKEY_DYN_DATA"},      {"<HKUS>", "HKEY_USERS"},          {"<HKCR>", "HKEY_CLASSES_ROOT"},
};

int ExpandBuiltIn(const char* token, char* out)
{
    for (const BuiltInVariable& v : kBuiltInVariables) {
        if (lstrcmpiA(v.token, token) == 0) {
            SafeCopy(out, kTextExpandSize, StringVarText(v.index));
            return kTsOk;
        }
    }
    for (const BuiltInRoot& r : kBuiltInRoots) {
        if (lstrcmpiA(r.token, token) == 0) {
            SafeCopy(out, kTextExpandSize, r.name);
            return kTsOk;
        }
    }
    return kTsBadType;
}

// The registry roots a reference may name; the last two are also accepted
// on a remote computer.
struct RegistryRoot {
    const char* name;
    HKEY key;
    bool remote;
};
const RegistryRoot kRegistryRoots[] = {
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, true}, {"HKEY_USERS", HKEY_USERS, true},
    {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG, false}, {"HKEY_CURRENT_USER", HKEY_CURRENT_USER, false},
    {"HKEY_DYN_DATA", HKEY_DYN_DATA, false},           {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT, false},
};

// The first single-byte "\" at or after `p`, or null.
const char* NextSeparator(const char* p)
{
    for (; *p; p = TextNext(p))
        if (*p == '\\' && TextNext(p) == p + 1) return p;
    return nullptr;
}

const char* LastSeparator(const char* p)
{
    const char* last = nullptr;
    for (const char* s = NextSeparator(p); s; s = NextSeparator(s + 1)) last = s;
    return last;
}

// Reads value `valueName` of `key` into `out`, with its type; false when
// it is missing or longer than the output.
bool QueryValue(HKEY key, const char* valueName, char* out, DWORD* type)
{
    DWORD size = kTextExpandSize - 1;
    if (RegQueryValueExA(key, valueName, nullptr, type, reinterpret_cast<BYTE*>(out), &size) != ERROR_SUCCESS)
        return false;
    out[size < kTextExpandSize ? size : kTextExpandSize - 1] = '\0';
    return true;
}

// Reads the registry value a reference names: ["\\" computer "\"] root "\"
// key path "\" value name; a root and a single key part mean the key's
// default value.  `reference` is an expansion buffer and is cut into parts.
int ReadRegistryReference(char* reference, char* out)
{
    char* p = reference;
    const char* computer = nullptr;   // "\\computer"
    if (p[0] == '\\' && p[1] == '\\') {
        char* sep = const_cast<char*>(NextSeparator(p + 2));
        if (!sep) return kTsMalformed;
        *sep = '\0';
        computer = p;
        p = sep + 1;
    } else if (p[0] == '\\') {
        ++p;
    }
    char* rootEnd = const_cast<char*>(NextSeparator(p));
    if (!rootEnd) return kTsMalformed;
    *rootEnd = '\0';
    const RegistryRoot* root = nullptr;
    for (const RegistryRoot& r : kRegistryRoots)
        if (lstrcmpiA(r.name, p) == 0 && (r.remote || !computer)) root = &r;
    if (!root) return kTsMalformed;

    char* keyPath = rootEnd + 1;
    const char* valueName = "";
    if (char* last = const_cast<char*>(LastSeparator(keyPath))) {
        *last = '\0';
        valueName = last + 1;
    }

    HKEY base = root->key;
    if (computer) {
        HKEY remote = nullptr;
        if (RegConnectRegistryA(computer, root->key, &remote) != ERROR_SUCCESS) return kTsRemote;
        base = remote;
    }
    int rc = kTsRegistryValue;
    HKEY key = nullptr;
    if (RegOpenKeyExA(base, keyPath, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        // The named value, else the key's default value; either must be text.
        DWORD type = REG_NONE;
        if ((QueryValue(key, valueName, out, &type) || (valueName[0] && QueryValue(key, "", out, &type))) &&
            type == REG_SZ)
            rc = kTsOk;
        RegCloseKey(key);
    }
    if (computer) RegCloseKey(base);
    if (rc != kTsOk) out[0] = '\0';
    return rc;
}

// Scratch memory of one expansion level.
struct Scratch {
    char* buffer;
    Scratch() : buffer(WorkHeap() >= 0 ? static_cast<char*>(EngHeapAlloc(g_heap, kTextExpandSize)) : nullptr) {}
    ~Scratch()
    {
        if (buffer) EngHeapFree(g_heap, buffer);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

int Expand(const MdTextSubstSection* table, const char* text, char* out, char* error);

// Expands one token (with its brackets) into `out`.
int ExpandToken(const MdTextSubstSection* table, const char* token, char* out, char* error)
{
    if (error) SafeCopy(error, kTextExpandSize, token);
    const MdTextSubstEntry* entry = FindEntry(table, token);
    if (!entry) return kTsNoEntry;
    const char* value = Text(entry->value);
    switch (entry->type) {
    case kRegistryRef: {
        Scratch reference;
        if (!reference.buffer) return kTsMemory;
        const int rc = TextExpand(table, value, reference.buffer, error);
        if (rc != kTsOk) return rc;
        return ReadRegistryReference(reference.buffer, out);
    }
    case kEnvironmentRef: {
        // The value names the variable between two marks ("%PATH%").
        Scratch name;
        Scratch content;
        if (!name.buffer || !content.buffer) return kTsMemory;
        name.buffer[0] = '\0';
        if (*value) {
            const char* start = TextNext(value);
            const char* end = TextPrev(value, value + std::strlen(value));
            if (end > start) {
                if (static_cast<size_t>(end - start) >= kTextExpandSize) return kTsMemory;
                std::memcpy(name.buffer, start, static_cast<size_t>(end - start));
                name.buffer[end - start] = '\0';
            }
        }
        // A variable that is not set stands for an empty text.
        const int length = EnvVarGet(name.buffer, content.buffer, static_cast<int>(kTextExpandSize));
        if (length == -3) return kTsMemory;
        if (length < 0) content.buffer[0] = '\0';
        return TextExpand(table, content.buffer, out, error);
    }
    case kLiteral: return TextExpand(table, value, out, error);
    case kBuiltIn: return ExpandBuiltIn(token, out);
    default: return kTsBadType;
    }
}

// Appends `piece` to the level's output; false when it does not fit.
bool Put(char* out, size_t* length, const char* piece, size_t pieceLength)
{
    if (*length + pieceLength >= kTextExpandSize) return false;
    std::memcpy(out + *length, piece, pieceLength);
    *length += pieceLength;
    out[*length] = '\0';
    return true;
}

int Expand(const MdTextSubstSection* table, const char* text, char* out, char* error)
{
    Scratch result;
    Scratch value;
    if (!result.buffer || !value.buffer) return kTsMemory;
    char* token = static_cast<char*>(EngHeapAlloc(g_heap, kTokenSize));
    if (!token) return kTsMemory;
    size_t length = 0;
    result.buffer[0] = '\0';
    int rc = kTsOk;
    const char* p = text;
    while (*p && rc == kTsOk) {
        const char* open = p;
        while (*open && !(*open == '<' && TextNext(open) == open + 1)) open = TextNext(open);
        if (!Put(result.buffer, &length, p, static_cast<size_t>(open - p))) {
            rc = kTsMemory;
            break;
        }
        if (!*open) break;
        const char* close = open;
        while (*close && !(*close == '>' && TextNext(close) == close + 1)) close = TextNext(close);
        if (!*close) {
            // The error names the text after the last "<".
            const char* last = open;
            for (const char* s = open; *s; s = TextNext(s))
                if (*s == '<' && TextNext(s) == s + 1) last = s;
            if (error) SafeCopy(error, kTextExpandSize, last + 1);
            rc = kTsMalformed;
            break;
        }
        const size_t tokenLength = static_cast<size_t>(close - open) + 1;
        if (tokenLength >= kTokenSize) {
            // No table name is this long.
            if (error) {
                const size_t n = tokenLength < kTextExpandSize ? tokenLength : kTextExpandSize - 1;
                std::memcpy(error, open, n);
                error[n] = '\0';
            }
            rc = kTsNoEntry;
            break;
        }
        std::memcpy(token, open, tokenLength);
        token[tokenLength] = '\0';
        value.buffer[0] = '\0';
        rc = ExpandToken(table, token, value.buffer, error);
        if (rc == kTsOk && !Put(result.buffer, &length, value.buffer, std::strlen(value.buffer))) rc = kTsMemory;
        p = close + 1;
    }
    EngHeapFree(g_heap, token);
    if (rc == kTsOk) std::memcpy(out, result.buffer, length + 1);
    return rc;
}

}  // namespace

int TextExpand(const MdTextSubstSection* table, const char* text, char* out, char* error)
{
    if (!table || !text || !out) return kTsArgument;
    if (g_nesting > kMaxNesting) return kTsTooDeep;
    ++g_nesting;
    const int rc = Expand(table, text, out, error);
    --g_nesting;
    return rc;
}

int TextSubEntryGet(const MdTextSubstSection* table, const char* name, int* type, char* value, size_t valueSize)
{
    if (!table || !name || !type || !value || valueSize == 0) return kTsArgument;
    if (std::strlen(name) + 2 >= kTokenSize) return kTsNoEntry;
    char token[kTokenSize];
    if (name[0] == '<') {
        SafeCopy(token, sizeof token, name);
    } else {
        token[0] = '<';
        SafeCopy(token + 1, sizeof token - 1, name);
        SafeAppend(token, sizeof token, ">");
    }
    const MdTextSubstEntry* entry = FindEntry(table, token);
    if (!entry) return kTsNoEntry;
    *type = static_cast<int>(entry->type);
    SafeCopy(value, valueSize, Text(entry->value));
    return kTsOk;
}

int TextSubEntrySet(const MdTextSubstSection* table, const char* name, int mode, const char* value)
{
    if (!table || !name) return kTsArgument;
    MdTextSubstEntry* entry = FindEntry(table, name);
    if (!entry) return kTsNoEntry;
    if (mode == 2) return kTsArgument;
    if (mode != 1) return kTsOk;
    if (entry->type == kEnvironmentRef || entry->type == kBuiltIn) return kTsFixedValue;
    if (entry->type != kRegistryRef && entry->type != kLiteral) return kTsBadType;
    if (!value) return kTsArgument;
    const char* copy = MediaPoolString(value);
    if (!copy) return kTsMemory;
    entry->value.set(copy);
    return kTsOk;
}

int TextSubEntryList(const MdTextSubstSection* table, EngineList* list)
{
    if (!table || !list) return kTsArgument;
    bool any = false;
    for (unsigned b = 0; b < kvfmt::kMediaHashBuckets; ++b) {
        for (const MdHashNode* node = table->buckets[b].get(); node; node = node->next.get()) {
            any = true;
            if (!ListAppend(list, Text(node->name))) return kTsMemory;
        }
    }
    return any ? kTsOk : kTsEmptyTable;
}
