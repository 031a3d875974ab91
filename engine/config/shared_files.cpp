// Shared-file counters, the core-component list and self-registration.
#include "config/shared_files.h"

#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/registry.h"
#include "config/uninstall_log.h"
#include "core/engine_list.h"
#include "core/predefined_vars.h"
#include "core/startup_settings.h"
#include "core/string_hash.h"
#include "core/text_dbcs.h"
#include "core/ui_features.h"
#include "core/variables.h"

namespace {

constexpr char kSharedKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
constexpr unsigned kCoreBuckets = 191;
// The joined failures of the deferred registrations stay under this length.
constexpr size_t kFailedPathsMax = 509;

StringHash* g_coreComponents = nullptr;
EngineList* g_pending = nullptr;  // paths collected while registration is deferred

void NameFailedFile(const char* path)
{
    if (StringIndexValid(kStrErrorFileName)) TrySetStringVar(kStrErrorFileName, path);
}

// The counter's current value: a REG_DWORD, the first four bytes of a
// REG_BINARY, or decimal text.  False when there is none.
bool ReadCount(HKEY key, const char* name, long* count)
{
    BYTE data[kRegReadBuffer + 1];
    DWORD size = kRegReadBuffer, type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS) return false;
    DWORD v = 0;
    if ((type == REG_DWORD || type == REG_BINARY) && size >= 4) {
        std::memcpy(&v, data, 4);
        *count = static_cast<long>(static_cast<int32_t>(v));
        return true;
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        data[size < kRegReadBuffer ? size : kRegReadBuffer] = 0;
        *count = std::strtol(reinterpret_cast<char*>(data), nullptr, 10);
        return true;
    }
    return false;
}

// The system directory with a trailing backslash.
void SystemDirectory(char* out, size_t size)
{
    char dir[MAX_PATH + 2];
    UINT n = GetSystemDirectoryA(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) dir[0] = '\0';
    SafeCopy(out, size, dir);
    size_t length = std::strlen(out);
    if (length && out[length - 1] != '\\') SafeAppend(out, size, "\\");
}

// Reads one section of "CoreComp.Ini" into the table: the entries added, or
// a negative code (-3 the section has none or is missing, -4 malformed, -2
// the table refused a name).
int ReadSection(const char* text, const char* section)
{
    const char* p = text;
    bool inside = false;
    int added = 0;
    while (*p) {
        const char* end = p;
        while (*end && *end != '\r' && *end != '\n') ++end;
        char line[1024];
        size_t n = static_cast<size_t>(end - p) < sizeof line - 1 ? static_cast<size_t>(end - p) : sizeof line - 1;
        std::memcpy(line, p, n);
        line[n] = '\0';
        p = end;
        while (*p == '\r' || *p == '\n') ++p;
        if (!inside) {
            if (lstrcmpiA(line, section) == 0) inside = true;
            continue;
        }
        const char* s = line;
        while (*s == ' ' || *s == '\t') ++s;
        if (!*s || *s == ';') continue;
        if (*s == '[') break;
        const char* eq = std::strchr(s, '=');
        if (!eq || eq == s || eq[1] == ' ' || std::strlen(eq + 1) <= 9) return -4;
        char name[MAX_PATH + 1];
        size_t nameLength = static_cast<size_t>(eq - s);
        if (nameLength > MAX_PATH) return -4;
        std::memcpy(name, s, nameLength);
        name[nameLength] = '\0';
        CharUpperA(name);
        void* number = reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(TextParseHex(eq + 1))));
        if (StringHashInsert(g_coreComponents, name, number, true) < 0) return -2;
        ++added;
    }
    return added > 0 ? added : -3;
}

using CoInitializeFn = HRESULT(WINAPI*)(LPVOID);
using CoUninitializeFn = void(WINAPI*)();
using CoLoadLibraryFn = HINSTANCE(WINAPI*)(WCHAR*, BOOL);
using CoFreeLibraryFn = void(WINAPI*)(HINSTANCE);
using RegisterFn = HRESULT(WINAPI*)();

// Calls the file's `exportName` with OLE initialised and the file's
// directory current: true when it returned a success code.
bool CallRegistrationExport(const char* path, const char* exportName)
{
    char system[MAX_PATH + 16];
    SystemDirectory(system, sizeof system);
    SafeAppend(system, sizeof system, "OLE32.DLL");
    UINT oldMode = SetErrorMode(0x8001);
    HMODULE ole = LoadLibraryA(system);
    SetErrorMode(oldMode);
    if (!ole) return false;
    auto coInitialize = reinterpret_cast<CoInitializeFn>(reinterpret_cast<void*>(GetProcAddress(ole, "CoInitialize")));
    auto coUninitialize =
        reinterpret_cast<CoUninitializeFn>(reinterpret_cast<void*>(GetProcAddress(ole, "CoUninitialize")));
    auto coLoadLibrary = reinterpret_cast<CoLoadLibraryFn>(reinterpret_cast<void*>(GetProcAddress(ole, "CoLoadLibrary")));
    auto coFreeLibrary = reinterpret_cast<CoFreeLibraryFn>(reinterpret_cast<void*>(GetProcAddress(ole, "CoFreeLibrary")));
    bool ok = false;
    if (coInitialize && coUninitialize && coLoadLibrary && coFreeLibrary) {
        HRESULT init = coInitialize(nullptr);
        if (init == S_OK || init == S_FALSE) {
            char previous[MAX_PATH + 1];
            DWORD had = GetCurrentDirectoryA(sizeof previous, previous);
            char directory[MAX_PATH + 1];
            SafeCopy(directory, sizeof directory, path);
            char* slash = std::strrchr(directory, '\\');
            if (slash) {
                slash[slash == directory + 2 && directory[1] == ':' ? 1 : 0] = '\0';
                SetCurrentDirectoryA(directory);
            }
            WCHAR wide[MAX_PATH + 1];
            if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH + 1) > 0) {
                HINSTANCE library = coLoadLibrary(wide, TRUE);
                if (library) {
                    auto fn = reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(library, exportName)));
                    if (fn) ok = SUCCEEDED(fn());
                    coFreeLibrary(library);
                }
            }
            if (had > 0 && had < sizeof previous) SetCurrentDirectoryA(previous);
            coUninitialize();
        }
    }
    FreeLibrary(ole);
    return ok;
}

// Starts an executable with "/REGSERVER" from its own directory.
bool RegisterExecutable(const char* path)
{
    char command[2 * MAX_PATH];
    if (std::strchr(path, ' ')) std::snprintf(command, sizeof command, "\"%s\" /REGSERVER", path);
    else std::snprintf(command, sizeof command, "%s /REGSERVER", path);
    char directory[MAX_PATH + 1];
    SafeCopy(directory, sizeof directory, path);
    char* slash = std::strrchr(directory, '\\');
    if (slash) slash[1] = '\0';
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(path, command, nullptr, nullptr, FALSE, 0, nullptr, slash ? directory : nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

bool IsExecutable(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '\\');
    return dot && (!slash || dot > slash) && lstrcmpiA(dot, ".EXE") == 0;
}

}  // namespace

// Returns before touching the registry: -1 for a null or empty path, 0 for a core component, and
// -1 when LogHasEarlierRecord gives 0. The key is then created if missing, even when the call goes
// on to fail for a decrement without a counter.
int SharedCountAdjust(const char* path, int delta, bool fileWasNew, bool keepZero, int32_t logNumber)
{
    if (!path || !*path) return -1;
    if (IsCoreComponent(path)) return 0;
    if (LogHasEarlierRecord(path, logNumber) == 0) return -1;
    HKEY key = RegPathCreate(HKEY_LOCAL_MACHINE, kSharedKey, "");
    if (!key) return -1;
    long count = 0;
    // A missing value, or one ReadCount cannot use, is a counter of 0. With a non-negative delta,
    // a file that existed before gets one extra: an existing file with delta 1 gives 0 + 2 = 2, a
    // new file gives 1.
    if (!ReadCount(key, path, &count)) {
        if (delta < 0) {
            RegCloseKey(key);
            return -1;
        }
        count = 0;
        if (!fileWasNew) ++delta;
    }
    long updated = count + delta;
    // Clamped at zero: count 1 with delta -3 gives 0, which deletes the value unless keepZero is
    // set.
    if (updated < 0) updated = 0;
    LONG r;
    if (updated != 0 || keepZero) {
        DWORD v = static_cast<DWORD>(updated);
        // Always written back as a REG_DWORD, so a counter read as REG_SZ or REG_BINARY changes
        // type here.
        r = RegSetValueExA(key, path, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    } else {
        r = RegDeleteValueA(key, path);
    }
    RegCloseKey(key);
    // A deleted value returns 0, the clamped count.
    return r == ERROR_SUCCESS ? static_cast<int>(updated) : -1;
}

int SharedFileCountRaiseForTransfer(const char* path, bool existedBefore, int32_t logNumber)
{
    // A zero from LogHasEarlierRecord is success with the counter untouched. A core component also
    // succeeds, since SharedCountAdjust returns 0 for it; `existedBefore` is passed inverted as
    // `fileWasNew`.
    if (LogHasEarlierRecord(path, logNumber) == 0) return 0;  // the earlier installation counted it
    return SharedCountAdjust(path, 1, !existedBefore, false, logNumber) >= 0 ? 0 : -1;
}

int CoreComponentsLoad()
{
    // A second load is refused while a list is loaded; CoreComponentsUnload must run first.
    if (g_coreComponents) return -1;
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    // If GetVersionExA fails, the version test is skipped and loading goes on.
    if (g_flags.platformNT && GetVersionExA(&version) && version.dwMajorVersion < 4) return -1;
    if (!g_settings) return -5;
    char path[MAX_PATH + 20];
    SafeCopy(path, sizeof path, g_settings->supportDirectory);
    size_t n = std::strlen(path);
    if (n && path[n - 1] != '\\') SafeAppend(path, sizeof path, "\\");
    SafeAppend(path, sizeof path, "CoreComp.Ini");
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -5;
    DWORD size = GetFileSize(file, nullptr);
    // Files over 4 MiB are refused before size + 1 bytes are allocated, so the addition cannot
    // wrap.
    if (size == INVALID_FILE_SIZE || size > 4u * 1024 * 1024) {
        CloseHandle(file);
        return -5;
    }
    char* text = static_cast<char*>(std::malloc(size + 1));
    DWORD got = 0;
    bool read = text && ReadFile(file, text, size, &got, nullptr) && got == size;
    CloseHandle(file);
    if (!read) {
        std::free(text);
        // The pointer is only tested here, not dereferenced: a null text means the allocation
        // failed (-2); otherwise the read was short or failed (-5).
        return text ? -5 : -2;
    }
    // The terminator lets ReadSection scan the file as one C string.
    text[size] = '\0';
    g_coreComponents = StringHashCreate(kCoreBuckets);
    if (!g_coreComponents) {
        std::free(text);
        return -2;
    }
    // The platform section is read only when "[WIN32]" added entries or was merely empty or
    // absent. A -4 or -2 there leaves `own` at -3.
    int common = ReadSection(text, "[WIN32]");
    int own = -3;
    if (common > 0 || common == -3) own = ReadSection(text, g_flags.platformWin95 ? "[WIN95]" : "[WIN40]");
    std::free(text);
    // Success needs entries in some section and no -4 or -2 from either. Example: common 5, own -4
    // gives unload and -4; common -3, own -3 gives unload and -3.
    if (common > 0 || own > 0) {
        if (common == -4 || common == -2 || own == -4 || own == -2) {
            CoreComponentsUnload();
            // An error in the common section wins over one in the platform section.
            return common < 0 && common != -3 ? common : own;
        }
        return 0;
    }
    CoreComponentsUnload();
    // Neither section had entries: the common section's code, unless it was -3, in which case the
    // platform section's.
    return common != -3 ? common : own;
}

int CoreComponentsUnload()
{
    if (!g_coreComponents) return -1;
    StringHashDestroy(g_coreComponents);
    g_coreComponents = nullptr;
    return 0;
}

bool IsCoreComponent(const char* path)
{
    if (!g_coreComponents || !path) return false;
    const char* slash = std::strrchr(path, '\\');
    if (!slash) return false;
    char directory[MAX_PATH + 2];
    // The directory keeps its backslash so it compares with SystemDirectory's form. For example,
    // "C:\WINDOWS\SYSTEM\A.DLL" gives "C:\WINDOWS\SYSTEM\". The comparison ignores case but does
    // not normalise the path.
    size_t length = static_cast<size_t>(slash - path) + 1;
    if (length >= sizeof directory) return false;
    std::memcpy(directory, path, length);
    directory[length] = '\0';
    char system[MAX_PATH + 2];
    SystemDirectory(system, sizeof system);
    if (lstrcmpiA(directory, system) != 0) return false;
    char name[MAX_PATH + 1];
    SafeCopy(name, sizeof name, slash + 1);
    // Upper-cased to match the keys ReadSection stored.
    CharUpperA(name);
    return StringHashFind(g_coreComponents, name, nullptr);
}

int SelfRegister(const char* path)
{
    if (!path || !*path) return 0;
    // Deferral is checked on every call, so it applies only while the switch is on.
    if (UiFeatureState().logSwitch[kLogDeferredSelfRegister]) {
        if (!g_pending) g_pending = ListCreate(0);
        // Moving to the last element makes ListInsertAfter append, keeping paths in call order. If
        // ListCreate failed, `g_pending` stays null and the file is named as failed.
        ListLast(g_pending);
        if (g_pending && ListInsertAfter(g_pending, path)) return 1;
        NameFailedFile(path);
        return 0;
    }
    // A file counts as an executable only by a ".EXE" extension, tested by IsExecutable.
    bool ok = IsExecutable(path) ? RegisterExecutable(path) : CallRegistrationExport(path, "DllRegisterServer");
    if (ok) return 1;
    NameFailedFile(path);
    return 0;
}

int SelfUnregister(const char* path)
{
    // Every file goes through DllUnregisterServer, executables included.
    return path && *path && CallRegistrationExport(path, "DllUnregisterServer") ? 1 : 0;
}

int SelfRegisterPending()
{
    // With the switch off, the collected list is left as it is.
    if (!UiFeatureState().logSwitch[kLogDeferredSelfRegister]) return 0;
    if (!g_pending || g_pending->count == 0) return 1;
    char failed[kFailedPathsMax + 1] = "";
    int failures = 0;
    for (char* p = static_cast<char*>(ListFirst(g_pending)); p; p = static_cast<char*>(ListNext(g_pending))) {
        // Deferred paths always go through DllRegisterServer, whatever their extension.
        if (CallRegistrationExport(p, "DllRegisterServer")) continue;
        ++failures;
        size_t have = std::strlen(failed);
        size_t add = std::strlen(p) + (have ? 1 : 0);
        // A path that would bring the joined text to kFailedPathsMax or beyond is left out but
        // still counted. Example: 500 bytes held plus ";" and a 10-byte path makes 511, so it is
        // skipped; a shorter later path may still fit.
        if (have + add < kFailedPathsMax) {
            if (have) SafeAppend(failed, sizeof failed, ";");
            SafeAppend(failed, sizeof failed, p);
        }
    }
    // The list is destroyed whatever the outcome, so failed files are not retried by a later call.
    ListDestroy(g_pending);
    g_pending = nullptr;
    if (failures == 0) return 1;
    NameFailedFile(failed);
    // For example, three failures return -3.
    return -failures;
}

// Only a negative result, any failure, maps to -1; 1 and 0 both give 0.
int SelfRegisterPendingResult() { return SelfRegisterPending() < 0 ? -1 : 0; }

// Both a registered and a collected file give 0.
int SelfRegisterForTransfer(const char* path) { return SelfRegister(path) == 1 ? 0 : -1; }
