// Runs an uninstaller plan: files, directories, INI entries, registry keys
// and values, program folders, shared files and the product's registration,
// each undone only when the safety rules and the machine's state allow it.
#include "uninst/undo_apply.h"

#include <shlobj.h>

#include <cstring>

#include "files/reboot_service.h"

namespace kvun {
namespace {

// State shared by the handlers during one ApplyPlan call: the caller's plan, context and options,
// the Outcome that collects removed, kept, restart and refused entries, and the directories a
// first attempt could not remove.
struct Runner {
    const Plan& plan;
    const PlanContext& ctx;
    const ApplyOptions& options;
    Outcome* out;
    std::vector<std::string> laterDirectories;   // not empty yet: tried again after the log is gone
};

// Maps the plan's root numbers to the predefined keys; an unknown number gives null, so the
// registry calls that receive it fail and the action is skipped or kept.
HKEY RootHandle(int32_t root)
{
    switch (root) {
    case kRootClassesRoot: return HKEY_CLASSES_ROOT;
    case kRootCurrentUser: return HKEY_CURRENT_USER;
    case kRootLocalMachine: return HKEY_LOCAL_MACHINE;
    case kRootUsers: return HKEY_USERS;
    default: return nullptr;
    }
}

std::string LastError(DWORD code)
{
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                   nullptr);
    size_t n = std::strlen(text);
    while (n && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) text[--n] = 0;
    return "error " + std::to_string(code) + (n ? " (" + std::string(text) + ")" : std::string());
}

// Each entry reads "what: why" in the summary, and any entry makes ExitCodeOf add kExitKept.
void Kept(Runner& r, const std::string& what, const std::string& why) { r.out->kept.push_back(what + ": " + why); }

bool RestartReady()
{
    // A non-zero host kind is taken as the service being ready; otherwise RebootServiceInit is
    // called, and only a zero return counts as ready.
    if (RebootServiceHostKind() != 0) return true;
    return RebootServiceInit(RebootDetectHostKind(), nullptr, nullptr, nullptr) == 0;
}

// Unregisters a self-registering file before it goes: DllUnregisterServer
// for a library, "/UNREGSERVER" for a program.  A failure is reported and
// the file is still removed.
void Unregister(Runner& r, const std::string& path)
{
    const size_t n = path.size();
    // The test ignores case and needs at least one character before ".exe"; any other file,
    // whatever its extension, takes the library route.
    if (n > 4 && lstrcmpiA(path.c_str() + n - 4, ".exe") == 0) {
        std::string command = "\"" + path + "\" /UNREGSERVER";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            // The wait is capped at 30 seconds and the program's exit code is not read, so only a
            // failure to start it is reported.
            WaitForSingleObject(pi.hProcess, 30000);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        } else {
            Kept(r, path, "could not be unregistered: " + LastError(GetLastError()));
        }
        return;
    }
    // ole32 is loaded only here, for the few logs that self-register: a
    // start-up without it is markedly faster under Wine.
    HMODULE ole = LoadLibraryA("ole32.dll");
    typedef HRESULT(WINAPI * CoInit)(void*);
    typedef void(WINAPI * CoUninit)();
    CoInit coInitialize = ole ? reinterpret_cast<CoInit>(reinterpret_cast<void*>(GetProcAddress(ole, "CoInitialize"))) : nullptr;
    CoUninit coUninitialize =
        ole ? reinterpret_cast<CoUninit>(reinterpret_cast<void*>(GetProcAddress(ole, "CoUninitialize"))) : nullptr;
    // COM is initialised for the library's entry point; any succeeded result, S_FALSE included, is
    // paired with CoUninitialize below.
    HRESULT init = coInitialize ? coInitialize(nullptr) : E_FAIL;
    // Critical-error boxes are suppressed while the library loads, so a missing dependency fails
    // the load instead of waiting for a user; the old mode is restored at once.
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // LOAD_WITH_ALTERED_SEARCH_PATH makes the library's own directory the first place searched for
    // its dependencies.
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    SetErrorMode(oldMode);
    bool ok = false;
    if (module) {
        typedef HRESULT(STDAPICALLTYPE * Entry)();
        Entry entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "DllUnregisterServer")));
        ok = entry && SUCCEEDED(entry());
        FreeLibrary(module);
    }
    if (SUCCEEDED(init) && coUninitialize) coUninitialize();
    if (ole) FreeLibrary(ole);
    // A library that cannot be loaded, lacks the entry point or returns a failure is listed under
    // refused, which adds kExitRefused.
    if (!ok) r.out->refused.push_back(path + ": DllUnregisterServer failed; the file is removed all the same");
}

// Deletes a file; one in use is handed to the restart service.
void RemoveFile(Runner& r, const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    // The read-only attribute is cleared first because DeleteFileA fails on a read-only file.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (DeleteFileA(path.c_str())) {
        r.out->removed.push_back(path);
        return;
    }
    // The error is saved before the restart calls can change the thread's last error.
    DWORD error = GetLastError();
    // Only errors that mean the file is held open or locked are handed to the restart service; the
    // path then goes to restart, which adds kExitRestart.
    if ((error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION) &&
        RestartReady() && RebootDeleteFile(path.c_str()) == 0) {
        r.out->restart.push_back(path);
        return;
    }
    // When the file stays, its read-only attribute is put back so the kept file is left as found.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(path.c_str(), attributes);
    Kept(r, path, "cannot be deleted: " + LastError(error));
}

bool Exists(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA* data)
{
    return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, data) != 0;
}

void DoFile(Runner& r, const Action& a)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Exists(a.path, &data)) return;   // gone already: nothing to undo
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        Kept(r, a.path, "the log names a file but this is a directory");
        return;
    }
    // Only DeleteFile compares times: a file written after installTime, the log's last write, is
    // kept as changed; DeleteExtraFile removes it regardless.
    if (a.step == Step::DeleteFile && CompareFileTime(&data.ftLastWriteTime, &r.options.installTime) > 0) {
        Kept(r, a.path, "changed since the install");
        return;
    }
    // Unregistering must come first, since it loads or runs the file that RemoveFile then deletes.
    if (a.selfRegistered) Unregister(r, a.path);
    RemoveFile(r, a.path);
}

// True when a path already queued for restart lies inside dir; only the prefix length is compared,
// ignoring case, and the trailing backslash makes C:\App match C:\app\x.dll but not
// C:\Apple\x.dll.
bool UnderPendingRestart(Runner& r, const std::string& dir)
{
    std::string prefix = dir;
    if (prefix.back() != '\\') prefix += '\\';
    for (const std::string& p : r.out->restart)
        if (p.size() > prefix.size() && CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, p.c_str(),
                                                       static_cast<int>(prefix.size()), prefix.c_str(),
                                                       static_cast<int>(prefix.size())) == CSTR_EQUAL)
            return true;
    return false;
}

// Removes a directory when it is empty; true when done or gone.
bool TryRemoveDirectory(Runner& r, const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    // A missing path counts as done, and a file where a directory was expected is reported and
    // also counted as done, so neither is queued for a later attempt.
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Kept(r, path, "the log names a directory but this is a file");
        return true;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (RemoveDirectoryA(path.c_str())) {
        r.out->removed.push_back(path);
        return true;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path.c_str(), attributes);
    // On failure the read-only attribute is restored so the directory stays as found.
    return false;
}

// Called after the final attempt: when a file inside is waiting for the restart service, the
// directory is queued for restart as well; otherwise it is kept as holding foreign files.
void DirectoryLeft(Runner& r, const std::string& path)
{
    if (UnderPendingRestart(r, path) && RestartReady() && RebootDeleteDir(path.c_str()) == 0) {
        r.out->restart.push_back(path);
        return;
    }
    Kept(r, path, "holds files the install did not put there");
}

void DoDirectory(Runner& r, const Action& a)
{
    // A directory that cannot go yet is retried after all other actions, once the files and the
    // log inside it may be gone.
    if (!TryRemoveDirectory(r, a.path)) r.laterDirectories.push_back(a.path);
}

// Removes whatever is at the path now, file or directory; a missing path is nothing to do.
void DoUserPath(Runner& r, const Action& a)
{
    DWORD attributes = GetFileAttributesA(a.path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) DoDirectory(r, a);
    else RemoveFile(r, a.path);
}

// ---- INI ----

std::string IniFilePath(Runner& r, const std::string& file)
{
    // WIN.INI always means the one in the Windows directory and a bare name is taken relative to
    // it; a name with a slash or backslash is used as given.
    if (lstrcmpiA(file.c_str(), "WIN.INI") == 0) return r.ctx.windowsDir + "\\win.ini";
    if (file.find_first_of("\\/") == std::string::npos) return r.ctx.windowsDir + "\\" + file;
    return file;
}

bool IsSystemIni(const std::string& file)
{
    const char* name = file.c_str();
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    // Only the final name is compared, so any path ending in win.ini or system.ini counts.
    return lstrcmpiA(name, "win.ini") == 0 || lstrcmpiA(name, "system.ini") == 0;
}

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool NoCaseEqual(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

// The recorded part taken out of a value: the whole value, or the part the
// install added at the start or the end (with its "," or ";").  False when
// the value no longer carries it.
bool StripRecorded(const std::string& value, const std::string& recorded, std::string* rest)
{
    if (NoCaseEqual(value, recorded)) {
        rest->clear();
        return true;
    }
    const size_t n = recorded.size();
    // A value no longer than the record cannot carry it plus something more, and an empty record
    // never matches part of a value.
    if (n == 0 || value.size() <= n) return false;
    // Example: value "a.dll,b.dll" with record "a.dll" matches at the start, the comma is skipped
    // and rest is "b.dll"; value "b.dll;a.dll" matches at the end and also leaves "b.dll".
    if (NoCaseEqual(value.substr(0, n), recorded)) {
        size_t from = n;
        if (value[from] == ',' || value[from] == ';') ++from;
        *rest = value.substr(from);
        return true;
    }
    if (NoCaseEqual(value.substr(value.size() - n), recorded)) {
        size_t to = value.size() - n;
        if (to && (value[to - 1] == ',' || value[to - 1] == ';')) --to;
        *rest = value.substr(0, to);
        return true;
    }
    return false;
}

void DoIni(Runner& r, const Action& a)
{
    const std::string file = IniFilePath(r, a.path);
    // WIN.INI goes through the profile functions rather than the private ones taking a file name.
    const bool win = lstrcmpiA(a.path.c_str(), "WIN.INI") == 0;
    if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    std::vector<char> section(32000);
    DWORD got = win ? GetProfileSectionA(a.section.c_str(), section.data(), 32000)
                    : GetPrivateProfileSectionA(a.section.c_str(), section.data(), 32000, file.c_str());
    // A return near the buffer size means the section text was cut, and writing a cut section back
    // would lose entries, so it is kept.
    if (got >= 32000 - 2) {
        Kept(r, file + " [" + a.section + "]", "the section is too large to edit safely");
        return;
    }
    std::vector<std::string> entries;
    // The section arrives as "key=value" strings each ended by a NUL, with an empty string after
    // the last.
    for (const char* p = section.data(); *p; p += std::strlen(p) + 1) entries.emplace_back(p);
    // The exact entry first, then one that carries the recorded part.
    int hit = -1;
    std::string rest;
    for (int pass = 0; pass < 2 && hit < 0; ++pass) {
        for (size_t i = 0; i < entries.size() && hit < 0; ++i) {
            size_t eq = entries[i].find('=');
            if (eq == std::string::npos || !NoCaseEqual(Trim(entries[i].substr(0, eq)), a.name)) continue;
            std::string value = Trim(entries[i].substr(eq + 1));
            // Pass 0 wants the whole value equal to the record; pass 1 runs only when no exact hit
            // was found and accepts a value carrying the record at its start or end.
            if (pass == 0 ? NoCaseEqual(value, a.value) : StripRecorded(value, a.value, &rest)) {
                hit = static_cast<int>(i);
                // An exact match removes the whole entry.
                if (pass == 0) rest.clear();
            }
        }
    }
    const std::string what = file + " [" + a.section + "] " + a.name;
    if (hit < 0) {
        Kept(r, what, "the entry was changed since the install");
        return;
    }
    // With rest empty the entry goes; otherwise it keeps only what remained, e.g. name "Drivers"
    // and rest "b.dll" give "Drivers=b.dll".
    if (rest.empty()) entries.erase(entries.begin() + hit);
    else entries[hit] = a.name + "=" + rest;
    std::string block;
    // The rebuilt block has the layout that was read: each entry NUL-ended, plus one more NUL.
    for (const std::string& e : entries) block += e + '\0';
    block += '\0';
    BOOL ok;
    // With no entries left the section itself is deleted rather than written empty.
    if (entries.empty())
        ok = win ? WriteProfileStringA(a.section.c_str(), nullptr, nullptr)
                 : WritePrivateProfileStringA(a.section.c_str(), nullptr, nullptr, file.c_str());
    else
        ok = win ? WriteProfileSectionA(a.section.c_str(), block.data())
                 : WritePrivateProfileSectionA(a.section.c_str(), block.data(), file.c_str());
    // Passing null for everything flushes the cached private profile to disk, so the section check
    // below reads the new content.
    if (!win) WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    if (!ok) {
        Kept(r, what, "cannot be written: " + LastError(GetLastError()));
        return;
    }
    r.out->removed.push_back(what);
    // A file the undo left without any section goes (never WIN.INI or SYSTEM.INI).
    if (!IsSystemIni(file)) {
        std::vector<char> names(4096);
        // A file with no section left is deleted only when it holds nothing but blanks and line
        // ends; any other text keeps it.
        if (GetPrivateProfileSectionNamesA(names.data(), 4096, file.c_str()) == 0) {
            HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            bool blank = h != INVALID_HANDLE_VALUE;
            if (blank) {
                char buf[512];
                DWORD n = 0;
                while (blank && ReadFile(h, buf, sizeof buf, &n, nullptr) && n)
                    for (DWORD i = 0; i < n; ++i)
                        if (buf[i] != ' ' && buf[i] != '\r' && buf[i] != '\n' && buf[i] != '\t') blank = false;
                CloseHandle(h);
            }
            if (blank && DeleteFileA(file.c_str())) r.out->removed.push_back(file);
        }
    }
}

// ---- Registry ----

// Keys an empty-parent walk never removes: the roots' first level and the
// system's own trees under Software.
bool ProtectedParent(const std::string& subkey)
{
    size_t slash = subkey.find('\\');
    // A top-level key and anything outside Software is protected. Walking up from
    // Software\Acme\Tool\1.0 may remove Tool and Acme when empty and then stops, since Software
    // alone has no backslash.
    if (slash == std::string::npos) return true;
    if (lstrcmpiA(subkey.substr(0, slash).c_str(), "Software") != 0) return true;
    std::string vendor = subkey.substr(slash + 1);
    vendor = vendor.substr(0, vendor.find('\\'));
    for (const char* p : {"Microsoft", "Classes", "Policies", "Wow6432Node", "Wine"})
        if (lstrcmpiA(vendor.c_str(), p) == 0) return true;
    return false;
}

// 1 removed, 0 gone already, -1 holds something, -2 failed.
int RemoveEmptyKey(HKEY root, const std::string& subkey)
{
    HKEY key;
    // Any failure to open counts as gone already (0).
    if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD subkeys = 0, values = 0;
    LONG q = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                              nullptr, nullptr);
    RegCloseKey(key);
    if (q != ERROR_SUCCESS) return -2;
    // Only a key with no subkeys and no values is deleted, so nothing written into it after the
    // install is lost.
    if (subkeys || values) return -1;
    return RegDeleteKeyA(root, subkey.c_str()) == ERROR_SUCCESS ? 1 : -2;
}

// quiet suppresses the kept reports, for keys the log never claimed; removals are still recorded.
void RemoveKeyAndEmptyParents(Runner& r, int32_t rootValue, const std::string& subkey, bool walk,
                               bool quiet = false)
{
    HKEY root = RootHandle(rootValue);
    const std::string what = std::string(RootName(rootValue)) + "\\" + subkey;
    int rc = RemoveEmptyKey(root, subkey);
    if (rc == -1 && !quiet) Kept(r, what, "holds values or keys the install did not write");
    if (rc == -2 && !quiet) Kept(r, what, "cannot be removed");
    // Only an actual removal goes on to the parents; a key that was gone already leaves them
    // alone.
    if (rc != 1) return;
    r.out->removed.push_back(what);
    // Parents are never walked under HKEY_CLASSES_ROOT or when walk is false.
    if (!walk || root == HKEY_CLASSES_ROOT) return;
    // The install made the path down to this key; an empty key left above
    // it is removed too, up to the vendor's key under Software.
    std::string parent = subkey;
    for (;;) {
        size_t slash = parent.rfind('\\');
        if (slash == std::string::npos) return;
        parent.resize(slash);
        if (ProtectedParent(parent)) return;
        // The walk stops at the first parent that is protected, not empty or not removable.
        if (RemoveEmptyKey(root, parent) != 1) return;
        r.out->removed.push_back(std::string(RootName(rootValue)) + "\\" + parent);
    }
}

void DoRegValue(Runner& r, const Action& a)
{
    HKEY key;
    // A key that cannot be opened means the value is gone with it: nothing to do and nothing
    // reported.
    if (RegOpenKeyExA(RootHandle(a.root), a.path.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return;
    LONG rc = RegDeleteValueA(key, a.name.c_str());
    RegCloseKey(key);
    const std::string what = std::string(RootName(a.root)) + "\\" + a.path + " \"" + a.name + "\"";
    if (rc == ERROR_SUCCESS) r.out->removed.push_back(what);
    else if (rc != ERROR_FILE_NOT_FOUND) Kept(r, what, "cannot be deleted: " + LastError(rc));
    // The product's own key was made by setting this value (no record of
    // the key): it goes when nothing is left in it.  Something left there
    // (another value, a setting the program wrote) keeps it, unreported: the
    // log never claimed the key.
    if (a.productKey && KeyRefusal(a.root, a.path).empty() && !ProtectedParent(a.path))
        RemoveKeyAndEmptyParents(r, a.root, a.path, true, true);
}

// Reads a REG_SZ / REG_EXPAND_SZ value; false when missing or of another type.
bool ReadText(HKEY key, const char* name, std::string* out)
{
    DWORD type = 0, size = 0;
    // The first query asks only for the type and size.
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        *out = std::string();
        return true;   // present, but not a path: it cannot point into the product
    }
    // The extra NUL-filled byte ends the text even when the stored value lacks its terminator.
    std::vector<char> data(size + 1, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return false;
    *out = data.data();
    return true;
}

void DoAppPath(Runner& r, const Action& a)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, a.path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    AppPathValues v;
    DWORD subkeys = 0, values = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS) {
        RegCloseKey(key);
        Kept(r, std::string(RootName(a.root)) + "\\" + a.path, "cannot be read");
        return;
    }
    v.hasSubkeys = subkeys != 0;
    v.hasDefault = ReadText(key, "", &v.defaultValue);
    v.hasPath = ReadText(key, "Path", &v.pathValue);
    // hasOther counts values beyond the default and Path ones ReadText found: three values with
    // both present leave one other, so it is true.
    v.hasOther = values > static_cast<DWORD>(v.hasDefault) + static_cast<DWORD>(v.hasPath);
    RegCloseKey(key);
    // AppPathRefusal decides from these facts and the recorded places; any reason it returns keeps
    // the key.
    const std::string why = AppPathRefusal(v, a.places);
    if (!why.empty()) {
        Kept(r, std::string(RootName(a.root)) + "\\" + a.path, why);
        return;
    }
    HKEY parent;
    // The key is deleted through its parent, split at the last backslash.
    const size_t slash = a.path.rfind('\\');
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, a.path.substr(0, slash).c_str(), 0, KEY_WRITE, &parent) != ERROR_SUCCESS) {
        Kept(r, std::string(RootName(a.root)) + "\\" + a.path, "cannot be removed");
        return;
    }
    LONG rc = RegDeleteKeyA(parent, a.path.substr(slash + 1).c_str());
    RegCloseKey(parent);
    if (rc == ERROR_SUCCESS) r.out->removed.push_back(std::string(RootName(a.root)) + "\\" + a.path);
    else Kept(r, std::string(RootName(a.root)) + "\\" + a.path, "cannot be removed: " + LastError(rc));
}

void DoUninstallKey(Runner& r, const Action& a)
{
    HKEY key;
    if (RegOpenKeyExA(RootHandle(a.root), a.path.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        // The registration is the command and the name shown in the list of
        // installed programs (written by the engine beside it, unlogged): both
        // go, or the list would keep an entry that cannot be removed.
        RegDeleteValueA(key, "UninstallString");
        RegDeleteValueA(key, "DisplayName");
        RegCloseKey(key);
    }
    // walk is false, so the parents of the uninstall entry are never removed here.
    RemoveKeyAndEmptyParents(r, a.root, a.path, false);
}

// ---- Program folders ----

bool ProgramsFolder(bool common, std::string* out)
{
    char path[MAX_PATH] = "";
    // shell32 is loaded only for logs with program folders (see ole32 above).
    static HMODULE shell = LoadLibraryA("shell32.dll");
    typedef HRESULT(WINAPI * GetFolder)(HWND, int, HANDLE, DWORD, LPSTR);
    GetFolder getFolder =
        shell ? reinterpret_cast<GetFolder>(reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathA"))) : nullptr;
    // CSIDL_COMMON_PROGRAMS is the all-users Programs folder, CSIDL_PROGRAMS the current user's.
    if (!getFolder || FAILED(getFolder(nullptr, common ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS, nullptr, 0, path)) ||
        !path[0])
        return false;
    *out = path;
    return true;
}

void DoItem(Runner& r, const Action& a)
{
    std::string programs;
    if (!ProgramsFolder(a.common, &programs)) {
        Kept(r, a.path + "\\" + a.name, "the Programs folder cannot be found");
        return;
    }
    const std::string base = programs + "\\" + a.path + "\\" + a.name;
    // The item may exist as a shortcut, a PIF, an internet shortcut or a file with no extension;
    // the first existing file in that order is removed and the loop ends.
    for (const char* ext : {".lnk", ".pif", ".url", ""}) {
        const std::string file = base + ext;
        DWORD attributes = GetFileAttributesA(file.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        RemoveFile(r, file);
        return;
    }
}

void DoGroup(Runner& r, const Action& a)
{
    std::string programs;
    if (!ProgramsFolder(a.common, &programs)) {
        Kept(r, a.path, "the Programs folder cannot be found");
        return;
    }
    const std::string dir = programs + "\\" + a.path;
    // Unlike DoDirectory, a group is tried once, and what blocks it is kept at once.
    if (!TryRemoveDirectory(r, dir)) Kept(r, dir, "holds items the install did not add");
}

// ---- Shared files ----

constexpr char kSharedKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// The count of a shared file's users is a value under kSharedKey named by the file's path; without
// the key or a readable count the file is kept untouched.
void DoShared(Runner& r, const Action& a)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSharedKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        Kept(r, a.path, "shared, and no count of its users is recorded");
        return;
    }
    BYTE data[64] = {};
    // One byte is held back so a string value keeps a NUL after it for strtol.
    DWORD type = 0, size = sizeof data - 1;
    LONG q = RegQueryValueExA(key, a.path.c_str(), nullptr, &type, data, &size);
    long count = -1;
    if (q == ERROR_SUCCESS) {
        // A DWORD or binary count is read little-endian from its first four bytes (03 00 00 00
        // gives 3); a string is parsed as decimal; a missing value or any other type leaves -1.
        if ((type == REG_DWORD || type == REG_BINARY) && size >= 4) count = static_cast<long>(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24);
        else if (type == REG_SZ) count = std::strtol(reinterpret_cast<char*>(data), nullptr, 10);
    }
    if (count < 0) {
        RegCloseKey(key);
        Kept(r, a.path, "shared, and no count of its users is recorded");
        return;
    }
    // The count drops by one for this installation, never below 0: 3 becomes 2 and is written
    // back, while 1 or 0 becomes 0 and the value is deleted.
    count = count > 0 ? count - 1 : 0;
    if (count > 0) {
        DWORD v = static_cast<DWORD>(count);
        RegSetValueExA(key, a.path.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), sizeof v);
        RegCloseKey(key);
        Kept(r, a.path, "shared, still used by " + std::to_string(count) + " other installation(s)");
        return;
    }
    RegDeleteValueA(key, a.path.c_str());
    RegCloseKey(key);
    // A shared file already gone needs no question.
    if (GetFileAttributesA(a.path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    // In silent mode nobody is asked, so a shared file no longer used is kept; otherwise only a
    // Yes from the callback removes it.
    bool remove = !r.options.silent && r.options.askRemoveShared &&
                  r.options.askRemoveShared(r.options.context, a.path.c_str());
    if (!remove) {
        Kept(r, a.path, r.options.silent ? "shared, no longer used; kept because nobody was asked (silent mode)"
                                         : "shared, no longer used; kept as the user chose");
        return;
    }
    if (a.selfRegistered) Unregister(r, a.path);
    RemoveFile(r, a.path);
}

}  // namespace

void ApplyPlan(const Plan& plan, const PlanContext& ctx, const ApplyOptions& options, Outcome* outcome)
{
    // laterDirectories starts empty and is filled by DoDirectory during the loop.
    Runner r{plan, ctx, options, outcome, {}};
    const size_t total = plan.actions.size();
    for (size_t i = 0; i < total; ++i) {
        const Action& a = plan.actions[i];
        // Progress is reported before each action with its index, so the bar shows i of total
        // while action i runs.
        if (options.progress) options.progress(options.context, i, total, Describe(a).c_str());
        switch (a.step) {
        case Step::DeleteFile:
        case Step::DeleteExtraFile: DoFile(r, a); break;
        case Step::SharedFile: DoShared(r, a); break;
        case Step::RemoveDirectory: DoDirectory(r, a); break;
        case Step::RemoveUserPath: DoUserPath(r, a); break;
        case Step::UndoIni: DoIni(r, a); break;
        case Step::DeleteRegValue: DoRegValue(r, a); break;
        // Both key steps remove only an empty key and then walk up its empty parents.
        case Step::DeleteRegKey: RemoveKeyAndEmptyParents(r, a.root, a.path, true); break;
        case Step::RemoveMainKey: RemoveKeyAndEmptyParents(r, a.root, a.path, true); break;
        case Step::RemoveGroup: DoGroup(r, a); break;
        case Step::RemoveItem: DoItem(r, a); break;
        case Step::RemoveAppPath: DoAppPath(r, a); break;
        case Step::RemoveUninstallKey: DoUninstallKey(r, a); break;
        case Step::DeleteLog: {
            // The attributes are reset first so a read-only log can still be deleted.
            SetFileAttributesA(a.path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (DeleteFileA(a.path.c_str())) outcome->removed.push_back(a.path);
            else Kept(r, a.path, "the log cannot be deleted: " + LastError(GetLastError()));
            break;
        }
        // Keep and Refuse were decided when the plan was built; here they are only copied into the
        // outcome.
        case Step::Keep: outcome->kept.push_back(a.record + ": " + a.reason); break;
        case Step::Refuse: outcome->refused.push_back(a.record + ": " + a.reason); break;
        }
    }
    // Directories that held the log (or a later-removed directory) are tried
    // once more, innermost first as they were met.
    for (const std::string& dir : r.laterDirectories)
        if (!TryRemoveDirectory(r, dir)) DirectoryLeft(r, dir);
    // The last call, with index equal to total and no text, fills the bar and clears the item
    // line.
    if (options.progress) options.progress(options.context, total, total, "");
}

int ExitCodeOf(const Outcome& outcome)
{
    // The flags are OR-ed, so one code can report kept, restart and refused at once, and 0 means
    // all three lists are empty.
    return (outcome.kept.empty() ? 0 : kExitKept) | (outcome.restart.empty() ? 0 : kExitRestart) |
           (outcome.refused.empty() ? 0 : kExitRefused);
}

std::string SummaryText(const Plan& plan, const Outcome& outcome)
{
    // The heading uses the product and version, or "Uninstall" when the plan names no product.
    std::string s = plan.product.empty() ? std::string("Uninstall") : plan.product + " " + plan.version;
    // Lines end with \r\n for the summary dialog; WriteOut drops the \r for standard output.
    s += ": " + std::to_string(outcome.removed.size()) + " change(s) undone.\r\n";
    if (outcome.kept.empty() && outcome.restart.empty() && outcome.refused.empty())
        s += "Everything the installation changed was removed.\r\n";
    if (!outcome.kept.empty()) {
        s += "\r\nKept:\r\n";
        for (const std::string& k : outcome.kept) s += "  " + k + "\r\n";
    }
    if (!outcome.restart.empty()) {
        s += "\r\nRemoved when Windows restarts (in use now):\r\n";
        for (const std::string& k : outcome.restart) s += "  " + k + "\r\n";
    }
    if (!outcome.refused.empty()) {
        s += "\r\nRefused (unsafe or unreadable log records):\r\n";
        for (const std::string& k : outcome.refused) s += "  " + k + "\r\n";
    }
    return s;
}

}  // namespace kvun
