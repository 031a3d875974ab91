// The registry helpers every registry user of the engine shares, and the
// current root with its remote connection.
#include "config/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/app_info.h"
#include "config/uninstall_log.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"

namespace {

// State of the single remote registry connection; while it is connected, its root replaces the
// local current root.
struct RemoteConnection {
    bool connected = false;
    HKEY root = nullptr;
    int32_t rootValue = 0;
    char computer[MAX_PATH + 1] = "";
};

// The current root for operations and, below, its numeric value; both start at the classes root.
HKEY g_root = HKEY_CLASSES_ROOT;
int32_t g_rootValue = kRootClassesRoot;
RemoteConnection g_remote;

// Decimal text to a 32-bit value: an optional sign and digits, nothing else,
// within the range of a signed or an unsigned 32-bit number.
bool ParseDecimal(const char* text, DWORD* out)
{
    // strtoll also accepts leading whitespace, but any trailing character fails. Example: "-1"
    // stores 0xFFFFFFFF, while "4294967296" and "12x" fail.
    if (!text || !*text) return false;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (*end != '\0' || v < -2147483648LL || v > 4294967295LL) return false;
    *out = static_cast<DWORD>(v);
    return true;
}

DWORD SwapBytes(DWORD v)
{
    // Reverses the byte order: 0x11223344 becomes 0x44332211.
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// One name of a key path, copied out; the position after it (past its
// backslash), or null at the end.
const char* NextName(const char* p, char* name)
{
    // Example: "A\\B" copies "A" and returns "B"; then "B" copies "B" and returns the terminator.
    // `name` must hold a whole component, because nothing here limits its length.
    size_t n = 0;
    while (p[n] && p[n] != '\\') ++n;
    std::memcpy(name, p, n);
    name[n] = '\0';
    return p[n] ? p + n + 1 : p + n;
}

// Makes the Administrators group the owner of a newly created key.
void OwnByAdministrators(HKEY key)
{
    // Builds the SID of the built-in Administrators group.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &admins))
        return;
    SECURITY_DESCRIPTOR sd;
    if (InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
        SetSecurityDescriptorOwner(&sd, admins, FALSE))
        RegSetKeySecurity(key, OWNER_SECURITY_INFORMATION, &sd);
    FreeSid(admins);
}

LONG DeleteTree(HKEY parent, const char* name)
{
    HKEY key = nullptr;
    LONG r = RegOpenKeyExA(parent, name, 0, KEY_ALL_ACCESS, &key);
    if (r != ERROR_SUCCESS) return r;
    char sub[kRegKeyNameMax + 2];
    for (;;) {
        DWORD size = sizeof sub;
        // Always the first subkey: each one found is gone before the next look.
        if (RegEnumKeyExA(key, 0, sub, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // Recursion clears each subkey's own subtree first, because RegDeleteKeyA removes only
        // keys that have no subkeys.
        r = DeleteTree(key, sub);
        // The first failure stops the walk; keys already deleted stay deleted.
        if (r != ERROR_SUCCESS) {
            RegCloseKey(key);
            return r;
        }
    }
    RegCloseKey(key);
    return RegDeleteKeyA(parent, name);
}

}  // namespace

HKEY RegRootHandle(int32_t rootValue)
{
    // Each known predefined key value maps to its handle; any other value gives null.
    switch (static_cast<uint32_t>(rootValue)) {
    case 0x80000000u: return HKEY_CLASSES_ROOT;
    case 0x80000001u: return HKEY_CURRENT_USER;
    case 0x80000002u: return HKEY_LOCAL_MACHINE;
    case 0x80000003u: return HKEY_USERS;
    case 0x80000004u: return HKEY_PERFORMANCE_DATA;
    case 0x80000005u: return HKEY_CURRENT_CONFIG;
    case 0x80000006u: return HKEY_DYN_DATA;
    }
    return nullptr;
}

const char* RegKeyPathCheck(const char* path, bool allowEmpty)
{
    if (!path) return nullptr;
    // One leading backslash is dropped, and the returned pointer points past it.
    if (*path == '\\') ++path;
    size_t length = std::strlen(path);
    if (length == 0) return allowEmpty ? path : nullptr;
    // Limits both the whole length and each component's length; a trailing backslash passes, but
    // an empty component between two backslashes does not.
    if (length > kRegKeyPathMax) return nullptr;
    size_t name = 0;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\') {
            if (name == 0) return nullptr;  // a leading backslash left, or "\\"
            name = 0;
        } else if (++name > kRegKeyNameMax) {
            return nullptr;
        }
    }
    return path;
}

HKEY RegPathOpen(HKEY root, const char* path, REGSAM access)
{
    if (!root || !path) return nullptr;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, access, &key) != ERROR_SUCCESS) return nullptr;
    return key;
}

HKEY RegPathCreate(HKEY root, const char* path, const char* className)
{
    if (!root || !path || !*path) return nullptr;
    // Ownership is changed only on NT and only when the user is an administrator.
    bool setOwner = g_flags.platformNT && RegUserIsAdministrator();
    HKEY current = root;
    char name[kRegKeyNameMax + 1];
    const char* p = path;
    while (*p) {
        p = NextName(p, name);
        HKEY next = nullptr;
        DWORD disposition = 0;
        LONG r = RegCreateKeyExA(current, name, 0, const_cast<char*>(className ? className : ""),
                                 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &next, &disposition);
        // Each intermediate handle is closed once its child is open; the caller's root is never
        // closed.
        if (current != root) RegCloseKey(current);
        if (r != ERROR_SUCCESS) return nullptr;
        if (setOwner && disposition == REG_CREATED_NEW_KEY) OwnByAdministrators(next);
        current = next;
    }
    // The caller owns the returned handle and must close it.
    return current == root ? nullptr : current;
}

bool RegValueWrite(HKEY root, const char* path, const char* name, DWORD type, const char* data, int32_t size,
                   size_t dataCapacity)
{
    BYTE number[4];
    const BYTE* bytes = reinterpret_cast<const BYTE*>(data);
    DWORD count = 0;
    switch (type) {
    case REG_SZ:
    // String types are stored with their terminator.
    case REG_EXPAND_SZ: count = static_cast<DWORD>(std::strlen(data) + 1); break;
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN: {
        DWORD v = 0;
        // Number types must be decimal text; big-endian values are stored with their bytes
        // reversed.
        if (!ParseDecimal(data, &v)) return false;
        if (type == REG_DWORD_BIG_ENDIAN) v = SwapBytes(v);
        std::memcpy(number, &v, 4);
        bytes = number;
        count = 4;
        break;
    }
    default:
        // For other types, a size of -1 means text with its terminator; any other size must lie
        // between 0 and dataCapacity.
        if (size == -1) count = static_cast<DWORD>(std::strlen(data) + 1);
        else if (size < 0 || static_cast<size_t>(size) > dataCapacity) return false;
        else count = static_cast<DWORD>(size);
        break;
    }
    // An empty path writes straight to the root; otherwise an existing key is opened, and a
    // missing one is created.
    HKEY key = *path ? RegPathOpen(root, path, KEY_SET_VALUE) : nullptr;
    if (!key && *path) key = RegPathCreate(root, path, "");
    if (!key && *path) return false;
    LONG r = RegSetValueExA(key ? key : root, name, 0, type, bytes, count);
    if (key) RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

bool RegValueRead(HKEY root, const char* path, const char* name, DWORD* type, char* out, DWORD* size)
{
    out[0] = '\0';
    HKEY key = RegPathOpen(root, path, KEY_QUERY_VALUE);
    if (!key) return false;
    BYTE buffer[kRegReadBuffer + 1];
    // A value larger than kRegReadBuffer bytes makes the query fail, and the call returns false.
    DWORD count = kRegReadBuffer;
    DWORD t = REG_NONE;
    LONG r = RegQueryValueExA(key, name, nullptr, &t, buffer, &count);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) return false;
    *type = t;
    *size = count;
    // Numbers come back as unsigned decimal text, with big-endian ones swapped back first; *size
    // still gives the raw byte count.
    if ((t == REG_DWORD || t == REG_DWORD_BIG_ENDIAN) && count == 4) {
        DWORD v;
        std::memcpy(&v, buffer, 4);
        if (t == REG_DWORD_BIG_ENDIAN) v = SwapBytes(v);
        std::snprintf(out, kRegReadBuffer + 1, "%lu", static_cast<unsigned long>(v));
    } else if (t == REG_SZ || t == REG_EXPAND_SZ) {
        // A stored string may lack a terminator, so one is set at the byte count.
        buffer[count < kRegReadBuffer ? count : kRegReadBuffer] = 0;
        SafeCopy(out, kRegReadBuffer + 1, reinterpret_cast<char*>(buffer));
    } else {
        std::memcpy(out, buffer, count);
        out[count] = '\0';
    }
    return true;
}

bool RegValueRemove(HKEY root, const char* path, const char* name)
{
    HKEY key = RegPathOpen(root, path, KEY_SET_VALUE);
    if (!key) return false;
    LONG r = RegDeleteValueA(key, name);
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

bool RegKeyRemove(HKEY root, const char* path)
{
    if (!*path) return false;  // never the root itself
    char trimmed[kRegKeyPathMax + 1];
    SafeCopy(trimmed, sizeof trimmed, path);
    size_t n = std::strlen(trimmed);
    // Only one trailing backslash is removed before the recursive delete.
    if (n && trimmed[n - 1] == '\\') trimmed[n - 1] = '\0';
    return DeleteTree(root, trimmed) == ERROR_SUCCESS;
}

bool RegNamesList(HKEY root, const char* path, int which, EngineList* list)
{
    // An empty path lists the root itself, which is then not closed.
    HKEY key = *path ? RegPathOpen(root, path, KEY_READ) : root;
    if (!key) return false;
    char name[16384];
    bool ok = true;
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        // which == 1 lists subkey names; any other value lists value names.
        LONG r = which == 1 ? RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr)
                            : RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS) {
            ok = false;
            break;
        }
        // Moves to the end first, so each name goes after the last one and the list keeps registry
        // order.
        ListLast(list);
        if (!ListInsertAfter(list, name)) {
            ok = false;
            break;
        }
    }
    if (key != root) RegCloseKey(key);
    return ok;
}

bool RegUserIsAdministrator()
{
    // Without NT there is no group to check, and every user counts as an administrator.
    if (!g_flags.platformNT) return true;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &admins))
        return false;
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, admins, &member)) member = FALSE;
    FreeSid(admins);
    return member != FALSE;
}

HKEY RegCurrentRoot() { return g_root; }
// While a remote connection is open, its root value is reported.
int32_t RegCurrentRootValue() { return g_remote.connected ? g_remote.rootValue : g_rootValue; }

int RegRootSelect(int32_t rootValue)
{
    HKEY root = RegRootHandle(rootValue);
    // Returns -1 on Win32s, during a remote connection, or for an unknown root value, and the
    // current root stays unchanged.
    if (g_flags.platformWin32s || g_remote.connected || !root) return -1;
    g_root = root;
    g_rootValue = rootValue;
    return 0;
}

int RegRemoteOpen(const char* computer, int32_t rootValue)
{
    if (g_flags.platformWin32s) return -1;
    // Only one remote connection may be open at a time; a second attempt gives -6.
    if (g_remote.connected) return -6;
    if (!computer || !*computer || std::strlen(computer) > MAX_PATH) return -1;
    // Only the local machine, users and performance data roots can be opened remotely.
    if (rootValue != kRootLocalMachine && rootValue != kRootUsers && rootValue != kRootPerformanceData) return -1;
    // Shows the wait cursor while connecting, then restores the earlier cursor.
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    HKEY remote = nullptr;
    LONG r = RegConnectRegistryA(computer, RegRootHandle(rootValue), &remote);
    SetCursor(previous);
    switch (r) {
    case ERROR_SUCCESS: break;
    case ERROR_INVALID_NAME: return -3;
    case ERROR_BADDB: return -4;
    case ERROR_DLL_INIT_FAILED: return -2;
    default: return -1;
    }
    g_remote.connected = true;
    g_remote.root = remote;
    g_remote.rootValue = rootValue;
    SafeCopy(g_remote.computer, sizeof g_remote.computer, computer);
    // The remote root stays the current root until RegRemoteClose.
    g_root = remote;
    g_rootValue = rootValue;
    return 0;
}

int RegRemoteClose()
{
    if (g_flags.platformWin32s || !g_remote.connected) return -1;
    LONG r = RegCloseKey(g_remote.root);
    // State resets to the local classes root even when closing the handle failed; only the return
    // value reports that.
    g_remote = RemoteConnection{};
    g_root = HKEY_CLASSES_ROOT;
    g_rootValue = kRootClassesRoot;
    return r == ERROR_SUCCESS ? 0 : -1;
}

const char* RegRemoteComputer() { return g_remote.connected ? g_remote.computer : ""; }

bool RegistryRemoteConnected() { return g_remote.connected; }

void RegRecordChange(int32_t rootValue, const char* path, const char* valueName, const char* computer)
{
    // An empty computer name logs nothing; null stands for the local registry.
    if (computer && !*computer) return;
    char keyText[kRegKeyPathMax + 32];
    // The key text is the root value in signed decimal, a semicolon, then the path.
    std::snprintf(keyText, sizeof keyText, "%ld;%s", static_cast<long>(rootValue), path);
    LogAddRegistryChange(keyText, valueName, computer);
}

void RegRecordCurrent(const char* path, const char* valueName)
{
    RegRecordChange(RegCurrentRootValue(), path, valueName, g_remote.connected ? g_remote.computer : nullptr);
}
