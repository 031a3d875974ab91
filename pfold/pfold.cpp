// _PFOLD.DLL: program folders for the Windows 95 shell.  A program folder is
// a directory under the Start menu's Programs folder (personal or common), an
// item is a shell link written through the shell's link object, an Internet
// shortcut is a ".url" file.  The library keeps no state beyond what
// PfoldSetup and PfoldDefGroupType give it; lists, logging, directories and
// the predefined variables belong to the engine and are reached through the
// engine service table.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlguid.h>

#include <cstdio>
#include <cstring>

#include "formats/hotkey_text.h"
#include "pfold/pfold_interface.h"

namespace {

PfoldServices g_svc;
bool g_ready = false;
int g_systemKind = 0;
int g_allUsers = 0;
bool g_rootFound = false;
char g_root[kPfoldPathSize];  // the Programs folder, with a trailing backslash
void* g_names = nullptr;      // folder names for PfoldGetGroupNames

// The Internet shortcut class and its URL interface.
const GUID kClsidInternetShortcut = {0xFBF23B40, 0xE3F0, 0x101B, {0x84, 0x88, 0x00, 0xAA, 0x00, 0x3E, 0x56, 0xF8}};
const GUID kIidUniformResourceLocatorA = {0xFBF23B80, 0xE3F0, 0x101B, {0x84, 0x88, 0x00, 0xAA, 0x00, 0x3E, 0x56, 0xF8}};

constexpr size_t kPath = kPfoldPathSize;

bool Copy(char* out, size_t size, const char* text)
{
    size_t n = std::strlen(text);
    if (n >= size) return false;
    std::memcpy(out, text, n + 1);
    return true;
}

bool Append(char* out, size_t size, const char* text)
{
    size_t used = std::strlen(out);
    return used < size && Copy(out + used, size - used, text);
}

bool Common() { return g_allUsers && g_systemKind == kPfoldSystemNT; }

// A special folder with a trailing backslash.
bool SpecialFolder(int csidl, char* out)
{
    char path[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, 0, path)) || !path[0]) return false;
    if (!Copy(out, kPath, path)) return false;
    return g_svc.pathEnsureSlash(out, 1) != 0;
}

// First use: the program-files variables and the Programs root.
bool Ready()
{
    if (!g_ready) return false;
    if (g_rootFound) return true;
    if (g_systemKind != kPfoldSystemWin95 && g_systemKind != kPfoldSystemNT) return false;
    static const struct {
        const char* value;
        int variable;
    } kDirs[] = {{"ProgramFilesDir", kPfoldStrProgramFiles}, {"CommonFilesDir", kPfoldStrCommonFiles}};
    for (const auto& d : kDirs) {
        char text[kPath] = "";
        DWORD type = 0, size = sizeof text - 1;
        if (g_svc.registryQuery(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", d.value, &type, text,
                                &size) &&
            type == REG_SZ && text[0] && g_svc.pathEnsureSlash(text, 1))
            g_svc.predefinedStringSet(d.variable, text);
    }
    if (!SpecialFolder(Common() ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS, g_root)) return false;
    g_svc.predefinedStringSet(kPfoldStrFolderPrograms, g_root);
    g_rootFound = true;
    return true;
}

// The last component of the Programs root ("Programs").
void RootName(char* out)
{
    char trimmed[kPath];
    Copy(trimmed, sizeof trimmed, g_root);
    g_svc.pathTrimSlash(trimmed);
    g_svc.pathNamePart(trimmed, out);
}

bool IsRootName(const char* name)
{
    char own[kPath];
    RootName(own);
    return !name[0] || lstrcmpiA(name, own) == 0;
}

// True when `path` (with a trailing backslash) lies inside one of the shell's
// folders where program folders and shortcuts belong, personal or common.
bool InsideShellFolders(const char* path)
{
    static const int kFolders[] = {CSIDL_PROGRAMS,         CSIDL_COMMON_PROGRAMS, CSIDL_STARTMENU,
                                   CSIDL_COMMON_STARTMENU, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY,
                                   CSIDL_STARTUP,          CSIDL_COMMON_STARTUP};
    for (int csidl : kFolders) {
        char base[kPath];
        if (!SpecialFolder(csidl, base)) continue;
        size_t n = std::strlen(base);
        if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path, static_cast<int>(n), base, static_cast<int>(n)) ==
            CSTR_EQUAL)
            return true;
    }
    return false;
}

// A folder name is a relative path of plain names, or a full path inside
// the shell's folders; ".." and empty parts never pass.
bool FolderNameSafe(const char* name)
{
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || std::strchr("<>|*?/\"", c)) return false;
        if (c == ':' && p != name + 1) return false;
    }
    const char* part = name;
    if (g_svc.pathIsDrivePath(name)) part = name + 3;
    else if (name[0] == '\\') part = name + 1;
    while (*part) {
        const char* end = std::strchr(part, '\\');
        size_t n = end ? static_cast<size_t>(end - part) : std::strlen(part);
        if (n == 0 && end) return false;
        if ((n == 1 && part[0] == '.') || (n == 2 && part[0] == '.' && part[1] == '.')) return false;
        if (!end) break;
        part = end + 1;
    }
    return true;
}

// The folder path of a folder name, with a trailing backslash; false when
// it does not fit or would lie outside the shell's folders.
bool FolderPath(const char* name, char* out)
{
    if (!FolderNameSafe(name)) return false;
    if (g_svc.pathIsDrivePath(name) || name[0] == '\\') {
        if (!Copy(out, kPath, name)) return false;
    } else if (IsRootName(name)) {
        Copy(out, kPath, g_root);
    } else if (!g_svc.pathJoinName(out, g_root, name)) {
        return false;
    }
    if (!g_svc.pathEnsureSlash(out, 1)) return false;
    return InsideShellFolders(out);
}

// An item name is one plain name.
bool ItemNameSafe(const char* name)
{
    if (!name[0] || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return false;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || std::strchr("<>|*?/\\:\"", c)) return false;
    }
    return true;
}

// The link file of an item: folder path + name + ".lnk" (or ".url").
bool LinkFile(const char* folderPath, const char* item, const char* ext, char* out)
{
    if (!ItemNameSafe(item) || !g_svc.pathJoinName(out, folderPath, item)) return false;
    char own[kPath] = "";
    g_svc.pathExtPart(item, own);
    if (lstrcmpiA(own, ext) == 0) return true;
    return Append(out, kPath, ".") && Append(out, kPath, ext);
}

// Splits a command line into target and arguments: a quoted target ends at
// the next quote, an unquoted one at the first blank.
void SplitCommand(const char* command, char* target, char* arguments)
{
    const char* rest;
    if (command[0] == '"') {
        const char* close = std::strchr(command + 1, '"');
        size_t n = close ? static_cast<size_t>(close - command - 1) : std::strlen(command + 1);
        if (n >= kPfoldCommandSize) n = kPfoldCommandSize - 1;
        std::memcpy(target, command + 1, n);
        target[n] = '\0';
        rest = close ? close + 1 : "";
    } else {
        const char* blank = std::strchr(command, ' ');
        size_t n = blank ? static_cast<size_t>(blank - command) : std::strlen(command);
        if (n >= kPfoldCommandSize) n = kPfoldCommandSize - 1;
        std::memcpy(target, command, n);
        target[n] = '\0';
        rest = blank ? blank + 1 : "";
    }
    while (*rest == ' ' || *rest == '\t') ++rest;
    Copy(arguments, kPfoldCommandSize, rest);
    g_svc.pathTrimBlanks(target);
}

bool Wide(const char* text, WCHAR* out, int size)
{
    return MultiByteToWideChar(CP_ACP, 0, text, -1, out, size) > 0;
}

// COM is brought up around every use of the shell's objects.
struct ComScope {
    HRESULT hr;
    ComScope() : hr(CoInitialize(nullptr)) {}
    ~ComScope()
    {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
};

IShellLinkA* NewLink()
{
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return nullptr;
    return link;
}

bool SaveLink(IShellLinkA* link, const char* file)
{
    IPersistFile* persist = nullptr;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) return false;
    WCHAR wide[MAX_PATH + 1];
    bool ok = Wide(file, wide, MAX_PATH + 1) && SUCCEEDED(persist->Save(wide, TRUE));
    persist->Release();
    return ok;
}

// Loads a link file and resolves it without any user interface.
bool LoadLink(IShellLinkA* link, const char* file, HWND window)
{
    IPersistFile* persist = nullptr;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) return false;
    WCHAR wide[MAX_PATH + 1];
    bool ok = Wide(file, wide, MAX_PATH + 1) && SUCCEEDED(persist->Load(wide, STGM_READ));
    persist->Release();
    // A link whose target has moved still loads; resolving only refreshes it.
    if (ok) link->Resolve(window, SLR_NO_UI | (3000 << 16));
    return ok;
}

bool SetLink(IShellLinkA* link, const char* commandLine, const char* workingDir, const char* iconFile, int iconIndex,
             const char* hotKey, int show)
{
    static char target[kPfoldCommandSize], arguments[kPfoldCommandSize];
    SplitCommand(commandLine, target, arguments);
    if (FAILED(link->SetPath(target)) || FAILED(link->SetArguments(arguments)) ||
        FAILED(link->SetWorkingDirectory(workingDir ? workingDir : "")) || FAILED(link->SetShowCmd(show)) ||
        FAILED(link->SetIconLocation(iconFile ? iconFile : "", iconIndex)))
        return false;
    if (hotKey && hotKey[0]) {
        int number = kvfmt::HotKeyParse(hotKey);
        if (number >= 0 && FAILED(link->SetHotkey(static_cast<WORD>(number)))) return false;
    }
    return true;
}

HWND MainWindow(void* context) { return context && g_svc.mainWindow ? g_svc.mainWindow(context) : nullptr; }

// The target of a link file, or false.
bool LinkTarget(const char* file, char* target, HWND window)
{
    ComScope com;
    IShellLinkA* link = NewLink();
    if (!link) return false;
    bool ok = LoadLink(link, file, window) && SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, 0));
    link->Release();
    return ok;
}

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool CreateFolder(const char* name, const char* folderPath)
{
    void* previous = g_svc.dirObserverSet(1, nullptr);
    char bare[kPath];
    Copy(bare, sizeof bare, folderPath);
    g_svc.pathTrimSlash(bare);
    bool existed = g_svc.pathIsDir(bare) != 0;
    bool made = g_svc.dirCreateTree(bare) != 0;
    g_svc.dirObserverSet(1, previous);
    if (made && !existed) g_svc.logAddChange(kPfoldLogCreatedGroup, name, nullptr, g_allUsers, g_allUsers);
    return made;
}

// Lists the items (links to files) and folders (subdirectories, links to
// directories) of a folder into the given lists, names without extension.
bool Enumerate(void* context, const char* folder, void* items, void* folders)
{
    char path[kPath];
    if (!FolderPath(folder, path)) return false;
    HWND window = MainWindow(context);
    char bare[kPath];
    Copy(bare, sizeof bare, path);
    g_svc.pathTrimSlash(bare);
    char asLink[kPath + 4];
    std::snprintf(asLink, sizeof asLink, "%s.lnk", bare);
    char target[MAX_PATH] = "";
    if (Exists(asLink) && LinkTarget(asLink, target, window) && target[0]) {
        Copy(path, sizeof path, target);
        if (!g_svc.pathEnsureSlash(path, 1)) return false;
    }
    char pattern[kPath + 4];
    std::snprintf(pattern, sizeof pattern, "%s*.*", path);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return g_svc.pathIsDir(bare) != 0;
    do {
        const char* n = found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (std::strspn(n, ".") == std::strlen(n)) continue;
            if (folders) g_svc.listAppend(folders, n);
            continue;
        }
        char ext[kPath] = "";
        g_svc.pathExtPart(n, ext);
        if (lstrcmpiA(ext, "lnk") != 0) continue;
        char file[kPath], name[kPath];
        if (!g_svc.pathJoinName(file, path, n)) continue;
        Copy(name, sizeof name, n);
        g_svc.pathDropExt(name);
        char linked[MAX_PATH] = "";
        bool toDirectory = LinkTarget(file, linked, window) && linked[0] && g_svc.pathIsDir(linked);
        void* list = toDirectory ? folders : items;
        if (list) g_svc.listAppend(list, name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return true;
}

}  // namespace

extern "C" {

// Takes the engine's service table and the system kind; 1.
int WINAPI PfoldSetup(const PfoldServices* services, int systemKind)
{
    if (!services) return 0;
    g_svc = *services;
    g_systemKind = systemKind;
    g_ready = true;
    g_rootFound = false;
    return 1;
}

// Personal (0) or common (1) folders: fills the four shell-folder variables.
int WINAPI PfoldDefGroupType(int allUsers)
{
    if (!g_ready) return 0;
    g_allUsers = allUsers > 0 ? 1 : 0;
    bool common = Common();
    static const struct {
        int personal, common, variable;
    } kFolders[] = {
        {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY, kPfoldStrFolderDesktop},
        {CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU, kPfoldStrFolderStartMenu},
        {CSIDL_STARTUP, CSIDL_COMMON_STARTUP, kPfoldStrFolderStartup},
        {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS, kPfoldStrFolderPrograms},
    };
    int found = 0;
    for (const auto& f : kFolders) {
        char path[kPath];
        if (!SpecialFolder(common ? f.common : f.personal, path)) continue;
        g_svc.predefinedStringSet(f.variable, path);
        if (f.variable == kPfoldStrFolderPrograms) {
            Copy(g_root, sizeof g_root, path);
            g_rootFound = true;
        }
        ++found;
    }
    return found == 4 ? 1 : 0;
}

// Creates a program folder (all missing levels); "CPG" when it is new.
int WINAPI PfoldCreateGroupEx(void*, const char* folder, const char*)
{
    if (!Ready() || !folder) return 0;
    if (IsRootName(folder)) return 1;
    char path[kPath];
    if (!FolderPath(folder, path)) return 0;
    return CreateFolder(folder, path) ? 1 : 0;
}

// Creates a shell link in a folder; "API".
int WINAPI PfoldAddItemEx(void*, const char* folder, const char* item, const char* commandLine, const char* workingDir,
                          const char* iconFile, int iconIndex, const char* hotKey, int show, int)
{
    if (!Ready() || !folder || !item || !commandLine) return 0;
    char path[kPath], file[kPath];
    if (!FolderPath(folder, path) || !LinkFile(path, item, "lnk", file)) return 0;
    if (!IsRootName(folder)) CreateFolder(folder, path);
    ComScope com;
    IShellLinkA* link = NewLink();
    if (!link) return 0;
    bool ok = SetLink(link, commandLine, workingDir, iconFile, iconIndex, hotKey, show) && SaveLink(link, file);
    link->Release();
    if (!ok) return 0;
    g_svc.logAddChange(kPfoldLogAddedItem, folder, item, g_allUsers, g_allUsers);
    return 1;
}

// Rewrites an existing link, renaming it when the new name differs; "RPI".
int WINAPI PfoldReplaceItem(void* context, const char* folder, const char* oldItem, const char* newItem,
                            const char* commandLine, const char* workingDir, const char* iconFile, int iconIndex,
                            const char* hotKey, int show, int)
{
    if (!Ready() || !folder || !oldItem || !newItem || !commandLine) return 0;
    char path[kPath], oldFile[kPath], newFile[kPath];
    if (!FolderPath(folder, path) || !LinkFile(path, oldItem, "lnk", oldFile) ||
        !LinkFile(path, newItem, "lnk", newFile) || !Exists(oldFile))
        return 0;
    ComScope com;
    IShellLinkA* link = NewLink();
    if (!link) return 0;
    bool ok = LoadLink(link, oldFile, MainWindow(context)) &&
              SetLink(link, commandLine, workingDir, iconFile, iconIndex, hotKey, show);
    if (ok && lstrcmpiA(oldItem, newItem) != 0) DeleteFileA(oldFile);
    ok = ok && SaveLink(link, newFile);
    link->Release();
    if (!ok) return 0;
    g_svc.logAddChange(kPfoldLogReplacedItem, folder, oldItem, g_allUsers, g_allUsers);
    return 1;
}

// Removes a folder with everything in it; the Programs root never.
int WINAPI PfoldDeleteGroup(void*, const char* folder)
{
    if (!Ready() || !folder || IsRootName(folder) || g_svc.pathIsRootDir(folder)) return 0;
    char path[kPath];
    if (!FolderPath(folder, path) || lstrcmpiA(path, g_root) == 0) return 0;
    char bare[kPath];
    Copy(bare, sizeof bare, path);
    g_svc.pathTrimSlash(bare);
    if (!g_svc.pathIsDir(bare)) return 0;
    if (g_svc.dirIsEmpty(bare)) return g_svc.dirRemove(bare) ? 1 : 0;
    if (g_svc.pathIsRootDir(path)) return 0;
    return g_svc.deleteTree(bare, 1) == 0 ? 1 : 0;
}

// Deletes an item's link file.
int WINAPI PfoldDeleteItem(void*, const char* folder, const char* item, const char*)
{
    if (!Ready() || !folder || !item) return 0;
    char path[kPath], file[kPath];
    if (!FolderPath(folder, path) || !LinkFile(path, item, "lnk", file)) return 0;
    return DeleteFileA(file) ? 1 : 0;
}

// Shows a folder's Explorer window, opening one when none is open.
int WINAPI PfoldShow(void*, const char* folder, int show)
{
    if (!Ready() || !folder) return 0;
    int how;
    switch (show) {
    case 1: how = SW_SHOW; break;
    case 3: how = SW_SHOWMAXIMIZED; break;
    case 5: how = SW_SHOWNORMAL; break;
    case 6: how = SW_SHOWMINIMIZED; break;
    case 9: how = SW_RESTORE; break;
    default: return 0;
    }
    char path[kPath];
    if (!FolderPath(folder, path)) return 0;
    g_svc.pathTrimSlash(path);
    if (!g_svc.pathIsDir(path)) return 0;
    char title[kPath];
    g_svc.pathNamePart(path, title);
    HWND window = FindWindowA("CabinetWClass", title);
    if (window) {
        if (show == 9) SendMessageA(window, WM_SYSCOMMAND, SC_RESTORE, 0);
        else ShowWindow(window, how);
        return 1;
    }
    char quoted[kPath + 2];
    Copy(quoted, sizeof quoted, path);
    if (g_svc.pathQuoteIfSpaced(quoted) < 0) return 0;
    char command[kPath + 16];
    std::snprintf(command, sizeof command, "explorer.exe %s", quoted);
    return WinExec(command, show == 9 ? SW_SHOWNORMAL : how) >= 32 ? 1 : 0;
}

// Reads an item back: 1 for a shortcut, 2 for a folder, 0 on failure.
int WINAPI PfoldQueryItem(void* context, const char* folder, const char* item, char* commandLine, char* workingDir,
                          char* iconFile, int* iconIndex, char* hotKeyText, int* show, int* separate)
{
    if (!Ready() || !folder || !item || !commandLine || !workingDir || !iconFile || !iconIndex || !hotKeyText ||
        !show || !separate)
        return 0;
    workingDir[0] = iconFile[0] = hotKeyText[0] = '\0';
    *iconIndex = *show = *separate = 0;
    char path[kPath], itemPath[kPath];
    if (!FolderPath(folder, path) || !ItemNameSafe(item) || !g_svc.pathJoinName(itemPath, path, item)) return 0;
    if (g_svc.pathIsDir(itemPath)) {
        Copy(commandLine, kPfoldCommandSize, itemPath);
        return 2;
    }
    char file[kPath];
    if (!LinkFile(path, item, "lnk", file) || !Exists(file)) return 0;
    ComScope com;
    IShellLinkA* link = NewLink();
    if (!link) return 0;
    char target[MAX_PATH] = "", arguments[kPfoldCommandSize] = "";
    WORD hot = 0;
    int shown = 0;
    bool ok = LoadLink(link, file, MainWindow(context)) &&
              SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, 0)) &&
              SUCCEEDED(link->GetArguments(arguments, sizeof arguments)) &&
              SUCCEEDED(link->GetWorkingDirectory(workingDir, kPfoldPathSize)) &&
              SUCCEEDED(link->GetIconLocation(iconFile, kPfoldPathSize, iconIndex)) &&
              SUCCEEDED(link->GetHotkey(&hot)) && SUCCEEDED(link->GetShowCmd(&shown));
    link->Release();
    if (!ok) return 0;
    if (hot) kvfmt::HotKeyDisplay(hot, hotKeyText, kPfoldHotKeyTextSize);
    *show = shown;
    if (target[0] && g_svc.pathIsDir(target)) {
        Copy(commandLine, kPfoldCommandSize, target);
        return 2;
    }
    std::snprintf(commandLine, kPfoldCommandSize, arguments[0] ? "%s %s" : "%s", target, arguments);
    return 1;
}

// The program folders under the Programs root, one name per call.
int WINAPI PfoldGetGroupNames(void* context, char* name, int first)
{
    if (!Ready() || !name) return 0;
    const char* next = nullptr;
    if (first == 1) {
        if (g_names) g_svc.listDestroy(g_names);
        g_names = g_svc.listCreate(0);
        if (!g_names || !Enumerate(context, "", nullptr, g_names)) return 0;
        next = static_cast<const char*>(g_svc.listFirst(g_names));
    } else {
        if (!g_names) return 0;
        next = static_cast<const char*>(g_svc.listNext(g_names));
    }
    if (!next) return 0;
    return Copy(name, kPfoldPathSize, next) ? 1 : 0;
}

// Appends a folder's item names to the list.
int WINAPI PfoldGetGroupItemNames(void* context, const char* folder, void* itemList)
{
    if (!Ready() || !folder || !itemList) return 0;
    return Enumerate(context, folder, itemList, nullptr) ? 1 : 0;
}

// Appends a folder's item names and subfolder names to the two lists.
int WINAPI PfoldGetFolderNameList(void* context, const char* folder, void* itemList, void* folderList)
{
    if (!Ready() || !folder || !itemList || !folderList) return 0;
    return Enumerate(context, folder, itemList, folderList) ? 1 : 0;
}

// Writes an Internet shortcut (".url"); an existing one stays unless asked.
int WINAPI PfoldAddInternetShortcut(void*, const char* folder, const char* name, const char* url,
                                    const char* workingDir, const char* iconFile, int iconIndex, const char* hotKey,
                                    int show, int overwrite)
{
    if (!Ready() || !folder || !name || !url) return 0;
    char path[kPath], file[kPath];
    if (!FolderPath(folder, path) || !LinkFile(path, name, "url", file)) return 0;
    if (!IsRootName(folder)) CreateFolder(folder, path);
    char showText[16], indexText[16], hotText[16] = "";
    std::snprintf(showText, sizeof showText, "%d", show);
    std::snprintf(indexText, sizeof indexText, "%d", iconIndex);
    if (hotKey && hotKey[0]) {
        int number = kvfmt::HotKeyParse(hotKey);
        if (number >= 0) std::snprintf(hotText, sizeof hotText, "%d", number);
    }
    {
        ComScope com;
        IUnknown* object = nullptr;
        if (FAILED(CoCreateInstance(kClsidInternetShortcut, nullptr, CLSCTX_INPROC_SERVER, kIidUniformResourceLocatorA,
                                    reinterpret_cast<void**>(&object))))
            return 0;
        object->Release();
    }
    if (!overwrite && Exists(file)) return 1;
    const char* keys[6][2] = {{"URL", url},       {"WorkingDirectory", workingDir ? workingDir : ""},
                              {"Hotkey", hotText}, {"ShowCommand", showText},
                              {"IconFile", iconFile ? iconFile : ""}, {"IconIndex", indexText}};
    for (const auto& k : keys)
        if (!WritePrivateProfileStringA("InternetShortcut", k[0], k[1], file)) return 0;
    g_svc.logAddChange(kPfoldLogAddedItem, folder, name, g_allUsers, g_allUsers);
    return 1;
}

}  // extern "C"
