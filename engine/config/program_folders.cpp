// Binding the folder layer at start: the shell-folder library in shell mode,
// the Program Manager client otherwise, and the engine services the library
// calls back through.
#include "config/program_folders.h"

#include <cstring>

#include "config/progman_client.h"
#include "config/registry.h"
#include "config/system_bindings.h"
#include "config/uninstall_log.h"
#include "core/dll_registry.h"
#include "core/engine_list.h"
#include "core/heap.h"
#include "core/predefined_vars.h"
#include "core/script_context.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "files/directory_ops.h"
#include "files/directory_walker.h"
#include "files/path_string.h"
#include "files/plain_copy.h"

namespace {

// The one table every caller reads through FolderTable; BindLibrary or ProgmanClientStart fills
// it, and ProgramFoldersRelease empties it.
FolderOps g_ops;
// The loaded _PFOLD.DLL; null when the Program Manager client is in use or loading failed.
HMODULE g_library = nullptr;
bool g_progman = false;
bool g_forceProgman = false;
// Last mode given to FolderAllUsersModeSet; reset to 1 at every bind.
int g_allUsers = 1;
// The binding thread of ProgramFoldersBindBegin.
HANDLE g_binder = nullptr;
// SetThreadErrorMode from KERNEL32, looked up at run time; BindOnThread calls it, so it is set
// before that thread starts.
BOOL(WINAPI* g_setThreadErrorMode)(DWORD, DWORD*) = nullptr;

// ---- Engine services in the library's calling convention -------------------

int WINAPI SvcDeleteTree(const char* directory, int) { return DeleteTree(directory, true); }
void* WINAPI SvcWalkOpen(int heap, const char* pattern, int flags) { return DirWalkOpen(heap, pattern, flags); }
int WINAPI SvcWalkClose(void* walker) { return DirWalkClose(static_cast<DirWalker*>(walker)); }
const char* WINAPI SvcWalkFirst(void* walker, void* entry)
{
    return DirWalkFirst(static_cast<DirWalker*>(walker), static_cast<DirWalkEntry*>(entry));
}
const char* WINAPI SvcWalkNext(void* walker, void* entry)
{
    return DirWalkNext(static_cast<DirWalker*>(walker), static_cast<DirWalkEntry*>(entry));
}
HMODULE WINAPI SvcLibraryHandle(const char* name) { return DllModuleOf(name); }
// Loads a library from the engine's own directory, as name.DLL, then name.EXE.
HMODULE WINAPI SvcLibraryLoad(const char* name)
{
    // A name holding a path separator or a drive colon is refused, so only files beside the engine
    // can load.
    if (!name || std::strpbrk(name, "\\/:")) return nullptr;
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    while (n > 0 && path[n - 1] != '\\') --n;
    path[n] = '\0';
    static const char* const kExts[] = {".DLL", ".EXE"};
    for (const char* ext : kExts) {
        char full[MAX_PATH + 1];
        // A combination too long for the buffer is skipped, not cut.
        if (std::strlen(path) + std::strlen(name) + std::strlen(ext) >= sizeof full) continue;
        SafeCopy(full, sizeof full, path);
        SafeAppend(full, sizeof full, name);
        SafeAppend(full, sizeof full, ext);
        // The previous error mode is restored right after each load attempt.
        UINT old = SetErrorMode(0x8001);
        HMODULE m = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        SetErrorMode(old);
        if (m) return m;
    }
    return nullptr;
}
HWND WINAPI SvcMainWindow(void* context)
{
    // A null context falls back to the engine's main window.
    return context ? static_cast<ScriptContext*>(context)->mainWindow : g_mainWindow;
}
void* WINAPI SvcListCreate(int elementSize) { return ListCreate(elementSize); }
void* WINAPI SvcListCurrent(void* list) { return ListCurrent(static_cast<EngineList*>(list)); }
int WINAPI SvcListDestroy(void* list) { return ListDestroy(static_cast<EngineList*>(list)) ? 1 : 0; }
void* WINAPI SvcListFirst(void* list) { return ListFirst(static_cast<EngineList*>(list)); }
int WINAPI SvcListAppend(void* list, const void* element)
{
    return ListAppend(static_cast<EngineList*>(list), element) ? 1 : 0;
}
void* WINAPI SvcListNext(void* list) { return ListNext(static_cast<EngineList*>(list)); }
int WINAPI SvcLogAddChange(int kind, const char* a, const char* b, int32_t number, uint32_t flags)
{
    return LogAddChange(kind, a, b, number, flags);
}
void* WINAPI SvcDirObserverSet(int selector, void* observer)
{
    return reinterpret_cast<void*>(DirObserverSet(selector, reinterpret_cast<DirObserverFn>(observer)));
}
// Reads a registry value into the caller's buffer of *size bytes.
int WINAPI SvcRegistryQuery(HKEY root, const char* key, const char* name, DWORD* type, char* out, DWORD* size)
{
    // *size holds the caller's capacity on entry and the value's byte count on exit.
    if (!out || !size || !type || *size == 0) return 0;
    static char value[kRegReadBuffer + 1];
    DWORD got = 0;
    if (!RegValueRead(root, key, name, type, value, &got)) return 0;
    // The value and its terminator must both fit: with *size 8, an 8-byte value fails and a 7-byte
    // value succeeds.
    if (got >= *size) return 0;
    std::memcpy(out, value, got);
    out[got] = '\0';
    *size = got;
    return 1;
}
// Returns 1 only when both pointers are non-null.
int WINAPI SvcServicesPresent(const void* a, const void* b) { return a && b ? 1 : 0; }
int WINAPI SvcHeapCreate(unsigned blockSize) { return EngHeapCreate(blockSize, 0); }
int WINAPI SvcHeapDestroy(int heap) { return EngHeapDestroy(heap) ? 1 : 0; }

// The table is initialised by position, so its entries must follow the field order of
// PfoldServices exactly.
const PfoldServices kServices = {
    SvcDeleteTree,    SvcWalkOpen,      SvcWalkClose,    SvcWalkFirst,       SvcWalkNext,
    SvcLibraryHandle, SvcLibraryLoad,   SvcMainWindow,   SvcListCreate,      SvcListCurrent,
    SvcListDestroy,   SvcListFirst,     SvcListAppend,   SvcListNext,        SvcLogAddChange,
    PathSetExt,       PathJoinName,     DirCreateTree,   PathNamePart,       PathEnsureSlash,
    PathNextPart,     PathExtPart,      PathHasExt,      PathIsDrivePath,    DirIsEmpty,
    PathIsDir,        PathIsRootDir,    PathQuoteIfSpaced, DirRemove,        PathTrimSlash,
    PathTrimBlanks,   PathDropExt,      SvcDirObserverSet, SvcRegistryQuery, SvcServicesPresent,
    PredefinedStringKeep, SvcHeapCreate, SvcHeapDestroy,
};

// The shell program's file name: Explorer on Windows NT in shell mode, else
// the "Shell" of system.ini's [Boot] section (ProgMan.exe by default).
int WINAPI EngineShellName(char* name)
{
    if (!name) return 0;
    // Only NT outside Program Manager mode reports Explorer without reading system.ini.
    if (!g_progman && g_flags.platformNT) {
        SafeCopy(name, kPfoldPathSize, "Explorer.exe");
        return 1;
    }
    char shell[MAX_PATH + 1] = "";
    GetPrivateProfileStringA("Boot", "Shell", "ProgMan.exe", shell, sizeof shell, "system.ini");
    char part[MAX_PATH + 1] = "";
    PathNamePart(shell, part);
    // An empty file name falls back to ProgMan.exe.
    SafeCopy(name, kPfoldPathSize, part[0] ? part : "ProgMan.exe");
    return 1;
}

// Fills one slot from the library export of that name; a missing export leaves the slot null,
// which callers read as an operation not offered.
template <typename T>
void Resolve(T* slot, const char* name)
{
    *slot = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(g_library, name)));
}

// Loads _PFOLD.DLL from the engine's directory and fills the slots; the
// binding thread has set its own error mode already.
void BindLibrary(bool threadErrorModeSet)
{
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // Zero means failure and MAX_PATH means the path may be cut, so in both cases no load is
    // tried.
    if (n == 0 || n >= MAX_PATH) return;
    while (n > 0 && path[n - 1] != '\\') --n;
    path[n] = '\0';
    if (n + std::strlen("_PFOLD.DLL") >= sizeof path) return;
    SafeAppend(path, sizeof path, "_PFOLD.DLL");
    // On the binding thread the error mode is already set for that thread; otherwise the process
    // mode is changed around the load and restored afterwards.
    if (threadErrorModeSet) {
        g_library = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    } else {
        UINT old = SetErrorMode(0x8001);
        g_library = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        SetErrorMode(old);
    }
    if (!g_library) return;
    Resolve(&g_ops.addItem, "PfoldAddItemEx");
    Resolve(&g_ops.createFolder, "PfoldCreateGroupEx");
    Resolve(&g_ops.folderType, "PfoldDefGroupType");
    Resolve(&g_ops.deleteFolder, "PfoldDeleteGroup");
    Resolve(&g_ops.deleteItem, "PfoldDeleteItem");
    Resolve(&g_ops.itemNames, "PfoldGetGroupItemNames");
    Resolve(&g_ops.nextFolderName, "PfoldGetGroupNames");
    Resolve(&g_ops.queryItem, "PfoldQueryItem");
    Resolve(&g_ops.replaceItem, "PfoldReplaceItem");
    Resolve(&g_ops.setup, "PfoldSetup");
    Resolve(&g_ops.showFolder, "PfoldShow");
    Resolve(&g_ops.folderTree, "PfoldGetFolderNameList");
    Resolve(&g_ops.internetShortcut, "PfoldAddInternetShortcut");
    g_ops.shellName = EngineShellName;
    // The platform kind passed to setup is Win95, NT, or 0 for any other platform.
    int kind = g_flags.platformWin95 ? kPfoldSystemWin95 : g_flags.platformNT ? kPfoldSystemNT : 0;
    // Setup receives the engine service table before any other library slot is called.
    if (g_ops.setup) g_ops.setup(&kServices, kind);
}

// The shell mode's binding: the library, then the special-folder variables
// for the common folders.
void BindShellLibrary(bool threadErrorModeSet)
{
    BindLibrary(threadErrorModeSet);
    // Passes 1 when the library offers the slot, matching g_allUsers being reset to 1.
    if (g_ops.folderType) g_ops.folderType(1);
}

DWORD WINAPI BindOnThread(void*)
{
    // Sets the error mode for this thread only, so the main thread keeps its own mode while the
    // library loads.
    g_setThreadErrorMode(0x8001, nullptr);
    BindShellLibrary(true);
    return 0;
}

}  // namespace

const FolderOps& FolderTable() { return g_ops; }
bool FolderProgmanMode() { return g_progman; }
void ProgramFoldersForceProgman(bool on) { g_forceProgman = on; }
int FolderAllUsersMode() { return g_allUsers; }
const PfoldServices& FolderEngineServices() { return kServices; }

bool FolderAllUsersModeSet(int mode)
{
    // Without a folder type slot, neither the mode nor the table changes.
    if (!g_ops.folderType) return false;
    // The mode is recorded before the slot is called, so it stays even when the slot refuses.
    g_allUsers = mode;
    return g_ops.folderType(mode) != 0;
}

void ProgramFoldersBindBegin()
{
    // No thread starts when one is already running, when the client is forced, or when the shell
    // has no program folders; ProgramFoldersBind then does the work.
    if (g_binder || g_forceProgman || !g_flags.newShell) return;
    // The error mode the library is loaded under stays with the binding
    // thread, so the start's own steps keep theirs; without a per-thread
    // error mode the binding is done in place.
    using SetThreadErrorModeFn = BOOL(WINAPI*)(DWORD, DWORD*);
    auto setThreadErrorMode = reinterpret_cast<SetThreadErrorModeFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("KERNEL32"), "SetThreadErrorMode")));
    // Without SetThreadErrorMode no thread is started, and the binding happens later in place.
    if (!setThreadErrorMode) return;
    g_setThreadErrorMode = setThreadErrorMode;
    // The table is emptied here and filled only by the new thread, so it must not be read until
    // ProgramFoldersBindWait or ProgramFoldersBind has run.
    ProgramFoldersRelease();
    g_allUsers = 1;
    g_binder = CreateThread(nullptr, 0, BindOnThread, nullptr, 0, nullptr);
}

void ProgramFoldersBindWait()
{
    if (!g_binder) return;
    // Blocks until the binding thread ends, then drops its handle so that a later
    // ProgramFoldersBindBegin can start another.
    WaitForSingleObject(g_binder, INFINITE);
    CloseHandle(g_binder);
    g_binder = nullptr;
}

void ProgramFoldersBind()
{
    // A pending background bind is only waited for; the table it filled is kept.
    if (g_binder) {
        ProgramFoldersBindWait();
        return;
    }
    ProgramFoldersRelease();
    g_allUsers = 1;
    if (!g_forceProgman && g_flags.newShell) {
        BindShellLibrary(false);
        return;
    }
    // When the DDE client cannot start, the table stays empty and g_progman stays false.
    if (ProgmanClientStart(&g_ops, g_flags.platformNT, g_flags.platformWin32s)) {
        g_progman = true;
        g_ops.shellName = EngineShellName;
    }
}

void ProgramFoldersRelease()
{
    // Undoes whichever binding is active and sets every slot to null.
    if (g_progman) ProgmanClientStop();
    if (g_library) FreeLibrary(g_library);
    g_library = nullptr;
    g_progman = false;
    g_ops = FolderOps{};
}
