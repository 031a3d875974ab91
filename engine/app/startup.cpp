// Startup, main loop and teardown of the engine process.
#include "app/startup.h"

#include <cstdio>
#include <cstring>

#include "app/engine_setup.h"
#include "app/main_window.h"
#include "app/support_directory.h"
#include "app/uninstaller_copy.h"
#include "config/status_mif.h"
#include "config/system_bindings.h"
#include "core/dll_registry.h"
#include "core/error_box.h"
#include "core/heap.h"
#include "core/message_loader.h"
#include "core/message_loop.h"
#include "core/registered_messages.h"
#include "res/resource_ids.h"
#include "core/resource_lookup.h"
#include "core/script_host.h"
#include "core/startup_settings.h"
#include "core/string_table.h"
#include "core/text_dbcs.h"
#include "files/media_db.h"
#include "files/plain_copy.h"
#include "files/reboot_service.h"
#include "files/support_files.h"
#include "ui/modeless_windows.h"
#include "ui/silent_mode.h"
#include "ui/transfer_callbacks.h"
#include "ui/ui_shell.h"

namespace {

int g_startupHeap = -1;
int g_mainHeap = -1;
char* g_commandLine = nullptr;  // 4,192 bytes in the startup heap
HMODULE g_ctl3d = nullptr;
bool g_screenSaverWasActive = false;

bool FileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// The transfer asks its read-only and free-space questions through the media
// hooks; the engine's dialogs answer them.
void InstallTransferQueries()
{
    // The inner cast checks that the function matches the hook's query signature before the
    // pointer is widened to the integer the media hook slots take; the copy hooks below get the
    // same two functions.
    MediaSetHook(kMediaHookReadOnlyQuery, reinterpret_cast<uintptr_t>(static_cast<MediaReadOnlyQuery>(TransferTargetCheck)));
    MediaSetHook(kMediaHookFreeSpaceQuery, reinterpret_cast<uintptr_t>(static_cast<MediaFreeSpaceQuery>(TransferDiskSpace)));
    // The plain copy asks the same questions.
    CopySetHook(kCopyHookReadOnlyQuery, reinterpret_cast<uintptr_t>(static_cast<MediaReadOnlyQuery>(TransferTargetCheck)));
    CopySetHook(kCopyHookFreeSpaceQuery, reinterpret_cast<uintptr_t>(static_cast<MediaFreeSpaceQuery>(TransferDiskSpace)));
}

// Adds one backslash only when the path is non-empty and its last byte is not already one:
// "C:\WIN" becomes "C:\WIN\", "C:\WIN\" stays as it is, and an empty path stays empty.
void AddTrailingBackslash(char* path, size_t size)
{
    size_t n = std::strlen(path);
    if (n && path[n - 1] != '\\') SafeAppend(path, size, "\\");
}

// GetVersion's high bit clear means NT, and the low byte of its low word is the major version. A
// non-NT major above 3 sets platformWin95. Win32s also requires GetVersionExA to exist and
// succeed. newShell additionally requires GetVersionExA to report a major above 3. Example: non-NT
// major 4, with GetVersionExA reporting 4, sets platformWin95 and newShell and leaves
// platformWin32s false.
void DeterminePlatform()
{
    DWORD version = GetVersion();
    bool nt = (version & 0x80000000u) == 0;
    unsigned major = LOBYTE(LOWORD(version));
    g_flags.platformNT = nt;
    g_flags.platformWin95 = !nt && major > 3;
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    using GetVersionExFn = BOOL(WINAPI*)(OSVERSIONINFOA*);
    // GetVersionExA is looked up at run time, so a kernel without it leaves haveEx false.
    auto getVersionEx = reinterpret_cast<GetVersionExFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("Kernel32"), "GetVersionExA")));
    bool haveEx = getVersionEx && getVersionEx(&info);
    g_flags.platformWin32s = !nt && major <= 3 && haveEx;
    g_flags.newShell = (nt || g_flags.platformWin95) && haveEx && info.dwMajorVersion > 3;
}

// The override file's whole content replaces the command line; a file longer
// than the buffer is cut at the buffer's size.
void ReadCommandLineOverride(const char* programDirectory)
{
    char path[MAX_PATH + 1];
    SafeCopy(path, sizeof path, programDirectory);
    SafeAppend(path, sizeof path, "_INS0432.INI");
    // A missing override file is not an error: the command line given to the process stays in use.
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD got = 0;
    // At most one byte less than the buffer is read, so the terminator always fits. If ReadFile
    // fails, the buffer keeps the original command line. The file is deleted either way, so an
    // override applies to one start only.
    if (ReadFile(h, g_commandLine, kCommandLineBufferSize - 1, &got, nullptr)) g_commandLine[got] = '\0';
    CloseHandle(h);
    DeleteFileA(path);
}

// The cleanup every failed startup step ends with.
void CleanUp()
{
    // Removal is tried only for a directory this run created; clearing the flag keeps Teardown
    // from trying again.
    if (g_flags.supportDirectoryCreated) {
        RemoveRunSupportDirectory(g_settings->supportDirectory, g_settings->windowsDirectory);
        g_flags.supportDirectoryCreated = false;
    }
    BroadcastLogoClose();
    DllFreeAll();
}

// A failed step after the support directory exists: report it in the MIF,
// close the media and clean up.
int FailStep(const char* mifText, bool closeMedia)
{
    // FailStep always returns 0, which callers pass straight on as RunEngine's exit code.
    // closeMedia is false only for the silent-mode step, which runs before support files are
    // extracted.
    MifSetField(kMifFieldFailure, mifText);
    MifWrite(true);
    if (closeMedia) MediaDatabaseClose();
    CleanUp();
    return 0;
}

void ApplyCommandLine(const CommandLineOptions& o)
{
    // Settings already hold the defaults RunEngine set from the program directory; only options
    // the command line gave replace them.
    StartupSettings& s = *g_settings;
    g_flags.silent = o.silent;
    g_flags.record = o.record;
    g_flags.debug = o.debug;
    g_flags.noAutoShow = o.noAutoShow;
    g_flags.trialRun = o.trialRun;
    g_flags.errorTrace = o.errorTrace;
    g_flags.cleanupCopy = o.cleanupCopy;
    g_flags.webMode = o.webMode;
    g_flags.mifWanted = o.mifWanted;
    SafeCopy(s.debuggerArgument, sizeof s.debuggerArgument, o.debuggerArgument);
    SafeCopy(s.mifSerial, sizeof s.mifSerial, o.mifSerial);
    SafeCopy(s.mifLocale, sizeof s.mifLocale, o.mifLocale);
    if (o.scriptPathGiven) {
        SafeCopy(s.scriptPath, sizeof s.scriptPath, o.scriptPath);
        char dir[kPathBufferSize];
        DirectoryOf(o.scriptPath, SystemLeadByte, dir, sizeof dir);
        // A script path with no directory part, such as "SETUP.INS" alone, yields an empty
        // directory, so the program directory is kept as the script directory.
        SafeCopy(s.scriptDirectory, sizeof s.scriptDirectory, dir[0] ? dir : s.programDirectory);
    }
    if (o.resourceOverrideGiven) SafeCopy(s.resourceOverride, sizeof s.resourceOverride, o.resourceOverride);
    // The selector comes from a hex text; whatever TextParseHex returns is narrowed to 32 bits.
    if (o.selectorGiven) s.selectorValue = static_cast<uint32_t>(TextParseHex(o.selectorHex));
    if (o.supportDirectoryGiven) SafeCopy(s.supportDirectory, sizeof s.supportDirectory, o.supportDirectory);
    if (o.sourceDirectoryGiven) {
        SafeCopy(s.sourceDirectory, sizeof s.sourceDirectory, o.sourceDirectory);
        AddTrailingBackslash(s.sourceDirectory, sizeof s.sourceDirectory);
    }
    // A response or log path whose directory does not exist is dropped.
    const char* given[2] = {o.responsePathGiven ? o.responsePath : nullptr, o.logPathGiven ? o.logPath : nullptr};
    char* field[2] = {s.responsePath, s.logPath};
    for (int i = 0; i < 2; ++i) {
        if (!given[i]) continue;
        char dir[kPathBufferSize];
        DirectoryOf(given[i], SystemLeadByte, dir, sizeof dir);
        // A path with no directory part counts as valid, because an empty directory is treated as
        // a directory. A rejected path only beeps, and the setting keeps its previous value.
        DWORD a = dir[0] ? GetFileAttributesA(dir) : FILE_ATTRIBUTE_DIRECTORY;
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
            MessageBeep(0);
            continue;
        }
        // Both fields are copied with kPathBufferSize as their size.
        SafeCopy(field[i], kPathBufferSize, given[i]);
    }
    if (o.mifWanted) {
        // The MIF file name keeps its base name and gets the extension MIF.
        char name[kPathBufferSize];
        SafeCopy(name, sizeof name, o.mifName);
        char* dot = nullptr;
        // CharNextA steps by characters, so a double-byte trail byte equal to '.' or '\' is not
        // taken for one. Only a dot after the last separator counts. For example, "run.v1.txt"
        // loses ".txt" and becomes the Windows directory plus "run.v1.MIF".
        for (char* p = name; *p; p = CharNextA(p)) {
            if (*p == '.') dot = p;
            if (*p == '\\' || *p == '/') dot = nullptr;
        }
        if (dot) *dot = '\0';
        SafeCopy(s.mifPath, sizeof s.mifPath, s.windowsDirectory);
        SafeAppend(s.mifPath, sizeof s.mifPath, name);
        SafeAppend(s.mifPath, sizeof s.mifPath, ".MIF");
        MifInit(s.mifPath);
    }
    // ApplyCommandLine's pass-through is replaced in RunEngine once FinishPassThrough has
    // completed the options.
    SafeCopy(s.passThrough, sizeof s.passThrough, o.passThrough);
}

void ComputeBootPaths()
{
    StartupSettings& s = *g_settings;
    if (g_flags.cleanupCopy) {
        // The program's own name with its fourth character made 'j' (16-bit)
        // or 'k' (32-bit).
        const char* base = s.programPath;
        // The base name starts after the last backslash or colon. For "C:\SRC\SETUP.EXE", the base
        // is "SETUP.EXE", so boot16 is "C:\SRC\SETjP.EXE" and boot32 is "C:\SRC\SETkP.EXE".
        for (const char* p = s.programPath; *p; p = CharNextA(p)) {
            if (*p == '\\' || *p == ':') base = p + 1;
        }
        char name[kPathBufferSize];
        SafeCopy(name, sizeof name, base);
        SafeCopy(s.boot16Path, sizeof s.boot16Path, s.programDirectory);
        SafeCopy(s.boot32Path, sizeof s.boot32Path, s.programDirectory);
        // Names shorter than four bytes are left unchanged, so both boot paths then name the
        // program itself.
        if (std::strlen(name) >= 4) name[3] = 'j';
        SafeAppend(s.boot16Path, sizeof s.boot16Path, name);
        if (std::strlen(name) >= 4) name[3] = 'k';
        SafeAppend(s.boot32Path, sizeof s.boot32Path, name);
    } else {
        SafeCopy(s.boot16Path, sizeof s.boot16Path, s.programDirectory);
        SafeAppend(s.boot16Path, sizeof s.boot16Path, "boot16.exe");
        SafeCopy(s.boot32Path, sizeof s.boot32Path, s.programDirectory);
        SafeAppend(s.boot32Path, sizeof s.boot32Path, "boot32.exe");
    }
    // The restart cleanup file is always in the Windows directory, whatever the mode.
    SafeCopy(s.restartCleanupIni, sizeof s.restartCleanupIni, s.windowsDirectory);
    SafeAppend(s.restartCleanupIni, sizeof s.restartCleanupIni, "_delkv43.ini");
}

// The 3-D controls library is only wanted on old shells.
void LoadCtl3d()
{
    StartupSettings& s = *g_settings;
    // Nothing is loaded when NOCTL3D.TXT exists in the source directory.
    if (g_flags.platformWin95 || g_flags.newShell) return;
    char marker[MAX_PATH + 1];
    SafeCopy(marker, sizeof marker, s.sourceDirectory);
    SafeAppend(marker, sizeof marker, "NOCTL3D.TXT");
    if (FileExists(marker)) return;
    char system[MAX_PATH + 1];
    // Sixteen bytes of the buffer are held back for the backslash and the library name; a failed
    // or too-long answer skips the library.
    UINT n = GetSystemDirectoryA(system, sizeof system - 16);
    if (n == 0 || n >= sizeof system - 16) return;
    AddTrailingBackslash(system, sizeof system);
    char target[MAX_PATH + 1];
    SafeCopy(target, sizeof target, system);
    SafeAppend(target, sizeof target, "ctl3d32.dll");
    // A missing library is copied first from the support directory, then from the source
    // directory, with the Win32s variant name on Win32s. CopyFileA is told not to overwrite. The
    // first copy that succeeds ends the search.
    if (!FileExists(target)) {
        const char* sourceName = g_flags.platformWin32s ? "ctl3d32s.dll" : "ctl3d32.dll";
        const char* dirs[2] = {s.supportDirectory, s.sourceDirectory};
        for (const char* dir : dirs) {
            char from[MAX_PATH + 1];
            SafeCopy(from, sizeof from, dir);
            SafeAppend(from, sizeof from, sourceName);
            if (FileExists(from) && CopyFileA(from, target, TRUE)) break;
        }
    }
    // The load is tried even when no copy succeeded, with the error mode changed only around the
    // load and then restored.
    UINT old = SetErrorMode(0x8001);
    HMODULE lib = LoadLibraryA(target);
    SetErrorMode(old);
    if (!lib) return;
    using Ctl3dFn = BOOL(WINAPI*)(HINSTANCE);
    auto reg = reinterpret_cast<Ctl3dFn>(reinterpret_cast<void*>(GetProcAddress(lib, "Ctl3dRegister")));
    auto sub = reinterpret_cast<Ctl3dFn>(reinterpret_cast<void*>(GetProcAddress(lib, "Ctl3dAutoSubclass")));
    auto unreg = GetProcAddress(lib, "Ctl3dUnregister");
    // All three exports must exist; otherwise the library is freed and g_ctl3d stays null, so
    // UnloadCtl3d does nothing.
    if (!reg || !sub || !unreg) {
        FreeLibrary(lib);
        return;
    }
    reg(g_instance);
    sub(g_instance);
    g_ctl3d = lib;
    // The loaded path is recorded in the settings only after registration.
    SafeCopy(s.ctl3dPath, sizeof s.ctl3dPath, target);
}

void UnloadCtl3d()
{
    if (!g_ctl3d) return;
    using Ctl3dFn = BOOL(WINAPI*)(HINSTANCE);
    // Unregistration looks the export up again from the module kept at load time.
    auto unreg = reinterpret_cast<Ctl3dFn>(reinterpret_cast<void*>(GetProcAddress(g_ctl3d, "Ctl3dUnregister")));
    if (unreg) unreg(g_instance);
    FreeLibrary(g_ctl3d);
    g_ctl3d = nullptr;
}

// In cleanup-copy mode a library is loaded from a copy beside itself named
// after the tick count, so the original can be removed while it runs.
bool CopyBesideItself(const char* path, char* copy, size_t copySize)
{
    char dir[kPathBufferSize];
    DirectoryOf(path, SystemLeadByte, dir, sizeof dir);
    DWORD tick = GetTickCount();
    // Names are the path's directory plus the tick in lowercase hex plus ".DLL", so tick 0x1A2B
    // gives "1a2b.DLL". Retries use the current tick plus the try count. Up to 1000 names are
    // tried. The first unused name is copied without overwriting, and that copy's result is
    // returned.
    for (int tries = 0; tries < 1000; ++tries, tick = GetTickCount() + tries) {
        // A name that would not fit the buffer ends the attempt with false instead of using a
        // cut-off path.
        if (std::snprintf(copy, copySize, "%s%lx.DLL", dir, static_cast<unsigned long>(tick)) >= static_cast<int>(copySize))
            return false;
        if (!FileExists(copy)) return CopyFileA(path, copy, TRUE) != 0;
    }
    return false;
}

bool LoadResourceLibraries()
{
    StartupSettings& s = *g_settings;
    char engineLib[kPathBufferSize];
    char userLib[kPathBufferSize];
    // An override names the engine library directly, and the user library is looked for in its
    // directory. Otherwise the support directory is used, falling back to the source directory
    // when _KVRES.DLL is not there. The user library always comes from the same directory as the
    // engine library.
    if (s.resourceOverride[0]) {
        SafeCopy(engineLib, sizeof engineLib, s.resourceOverride);
        DirectoryOf(s.resourceOverride, SystemLeadByte, userLib, sizeof userLib);
    } else {
        SafeCopy(engineLib, sizeof engineLib, s.supportDirectory);
        SafeAppend(engineLib, sizeof engineLib, "_KVRES.DLL");
        SafeCopy(userLib, sizeof userLib, s.supportDirectory);
        if (!FileExists(engineLib)) {
            SafeCopy(engineLib, sizeof engineLib, s.sourceDirectory);
            SafeAppend(engineLib, sizeof engineLib, "_KVRES.DLL");
            SafeCopy(userLib, sizeof userLib, s.sourceDirectory);
        }
    }
    SafeAppend(userLib, sizeof userLib, "_KVUSER.DLL");
    if (!FileExists(engineLib)) {
        ShowErrorBox(nullptr, MSG_RESOURCE_LIBRARY, nullptr);
        return false;
    }
    if (g_flags.cleanupCopy) {
        char copy[kPathBufferSize];
        // Each path is switched to its copy only when the copy succeeded; otherwise the original
        // is registered.
        if (CopyBesideItself(engineLib, copy, sizeof copy)) SafeCopy(engineLib, sizeof engineLib, copy);
        if (FileExists(userLib) && CopyBesideItself(userLib, copy, sizeof copy)) SafeCopy(userLib, sizeof userLib, copy);
    }
    if (!DllRegister(engineLib)) {
        ShowErrorBox(nullptr, MSG_RESOURCE_LIBRARY, nullptr);
        return false;
    }
    HMODULE user = nullptr;
    // The user library is optional: when it is absent or fails to register, its path is not
    // recorded and the lookup is bound with a null user module.
    if (FileExists(userLib) && DllRegister(userLib)) user = DllModuleOf(userLib);
    SafeCopy(s.resourceLibraryPath, sizeof s.resourceLibraryPath, engineLib);
    if (user) SafeCopy(s.userResourceLibraryPath, sizeof s.userResourceLibraryPath, userLib);
    HMODULE engine = DllModuleOf(engineLib);
    ResourceLookupBind(engine, user);

    // Arabic and Hebrew resource libraries read right to left.
    LANGID language = 0;
    char module[MAX_PATH + 1];
    if (GetModuleFileNameA(engine, module, sizeof module)) {
        DWORD ignored;
        DWORD size = GetFileVersionInfoSizeA(module, &ignored);
        // The size test rejects zero and any version block of 64 KiB or more. The language is the
        // first word of the first translation entry. Any failure leaves the language at 0, which
        // gives left-to-right text and the default font.
        if (size && size < 65536) {
            HANDLE heap = GetProcessHeap();
            void* data = HeapAlloc(heap, 0, size);
            WORD* translation = nullptr;
            UINT len = 0;
            if (data && GetFileVersionInfoA(module, 0, size, data) &&
                VerQueryValueA(data, "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len) &&
                translation && len >= 4)
                language = translation[0];
            if (data) HeapFree(heap, 0, data);
        }
    }
    s.rightToLeft = language == 1025 || language == 1037;
    s.messageBoxFlags = s.rightToLeft ? (MB_RIGHT | MB_RTLREADING) : 0;
    // The interface font: a Japanese face on a Japanese system with English resources.
    if (language == 1033 && GetSystemDefaultLCID() == 1041) {
        const char* face = LoadMessage(MSG_JAPANESE_FONT_FACE);
        const char* charset = LoadMessage(MSG_JAPANESE_FONT_CHARSET);
        // When the message table has no face, a built-in face name is used; a missing charset
        // gives 0.
        UiSetInterfaceFont(face ? face : "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E",
                           charset ? TextParseDecimal(charset) : 0);
    } else {
        // Every other language pairing resets the interface font to an empty face with charset 0.
        UiSetInterfaceFont("", 0);
    }
    return true;
}

void Teardown()
{
    // The screen saver is turned back on only if it was active before RunEngine switched it off.
    if (g_screenSaverWasActive) SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, 0);
    BillboardFree();
    UiDestroyModelessWindows();
    ProgramFoldersRelease();
    SilentModeFinish();
    BroadcastTerminate();
    DllFreeAll();
    UnloadCtl3d();
    // A failed removal is queued for deletion at restart only if the directory still exists.
    if (g_flags.supportDirectoryCreated) {
        // What cannot be removed now (a file still in use) goes at restart.
        if (!RemoveRunSupportDirectory(g_settings->supportDirectory, g_settings->windowsDirectory) &&
            GetFileAttributesA(g_settings->supportDirectory) != INVALID_FILE_ATTRIBUTES)
            RebootDeleteDir(g_settings->supportDirectory);
        g_flags.supportDirectoryCreated = false;
    }
    UiFreeGdiObjects();
    if (g_flags.debug) DebuggerUnload();
    BackdropDestroy();
    UninstallLogClose();
    MifUnload();
    // The success fields are written only when the script was not aborted and no failure was
    // recorded. Otherwise the fields set by the abort report or by a failed step are kept for the
    // final write.
    if (!ScriptWasAborted() && !MifRunFailed()) {
        MifSetField(kMifFieldStatus, "Success");
        MifSetField(kMifFieldDescription, "Installation Successful.");
    }
    MifWrite(true);
    if (g_flags.webMode) WebNotifyEnd();
}

int RunEngine(HINSTANCE instance, const char* commandLine)
{
    g_instance = instance;
    // Hooks and built-in handlers come first, because every later step may call through them.
    EngineInstallHooks();
    EngineRegisterAll();
    MSG msg;
    // PeekMessageA gives the thread its message queue before any window is created; PM_NOREMOVE
    // leaves any message in place.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    DeterminePlatform();
    if (g_flags.platformNT && g_flags.newShell) PeekMessageA(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE);
    // No start-up step needs the folder layer: it binds while they run, and
    // the start waits for it where it would have bound it.
    ProgramFoldersBindBegin();

    char windowsDirectory[MAX_PATH + 1] = "";
    // A failed or too-long answer leaves the directory empty. RunEngine treats that as fatal
    // below, once the startup texts are read.
    UINT wlen = GetWindowsDirectoryA(windowsDirectory, MAX_PATH - 1);
    if (wlen == 0 || wlen >= MAX_PATH - 1) windowsDirectory[0] = '\0';
    AddTrailingBackslash(windowsDirectory, sizeof windowsDirectory);

    // Startup heap and the command line.
    g_startupHeap = EngHeapCreate(16384, kEngineHeapFlags);
    // The startup texts are read just before the error box, so the low-memory message can be
    // shown.
    if (g_startupHeap == -1) {
        ReadStartupTexts(windowsDirectory);
        ShowErrorBox(nullptr, ERR_LOW_MEMORY, nullptr);
        return 0;
    }
    g_commandLine = static_cast<char*>(EngHeapAlloc(g_startupHeap, kCommandLineBufferSize));
    if (!g_commandLine) {
        ReadStartupTexts(windowsDirectory);
        ShowErrorBox(nullptr, ERR_LOW_MEMORY, nullptr);
        return 0;
    }
    // A null command line is treated as empty.
    SafeCopy(g_commandLine, kCommandLineBufferSize, commandLine ? commandLine : "");

    char programPath[MAX_PATH + 1];
    DWORD plen = GetModuleFileNameA(nullptr, programPath, sizeof programPath);
    // A failed or truncated module path is emptied, which is also fatal below.
    if (plen == 0 || plen >= sizeof programPath) programPath[0] = '\0';
    char programDirectory[kPathBufferSize];
    DirectoryOf(programPath, SystemLeadByte, programDirectory, sizeof programDirectory);
    // The override is read after the command line is copied into the buffer, so the override's
    // content replaces it.
    ReadCommandLineOverride(programDirectory);

    // Registered messages, the main heap, the startup texts and the settings.
    RegisterEngineMessages();
    g_mainHeap = EngHeapCreate(16384, kEngineHeapFlags);
    ReadStartupTexts(windowsDirectory);
    // The settings live in the startup heap, but they are allocated only when the main heap
    // exists.
    if (g_mainHeap != -1) g_settings = static_cast<StartupSettings*>(EngHeapAlloc(g_startupHeap, sizeof(StartupSettings)));
    if (g_mainHeap == -1 || !g_settings || !windowsDirectory[0] || !programPath[0]) {
        ShowErrorBox(nullptr, ERR_LOW_MEMORY, nullptr);
        BroadcastLogoClose();
        DllFreeAll();
        return 0;
    }
    StartupSettings& s = *g_settings;
    SafeCopy(s.windowsDirectory, sizeof s.windowsDirectory, windowsDirectory);
    InstallTransferQueries();
    SafeCopy(s.programPath, sizeof s.programPath, programPath);
    SafeCopy(s.programDirectory, sizeof s.programDirectory, programDirectory);
    // By default, the script is SETUP.INS in the program directory, and the script, source and
    // support directories are all the program directory.
    SafeCopy(s.scriptPath, sizeof s.scriptPath, programDirectory);
    SafeAppend(s.scriptPath, sizeof s.scriptPath, "SETUP.INS");
    SafeCopy(s.scriptDirectory, sizeof s.scriptDirectory, programDirectory);
    SafeCopy(s.sourceDirectory, sizeof s.sourceDirectory, programDirectory);
    SafeCopy(s.supportDirectory, sizeof s.supportDirectory, programDirectory);
    s.selectorValue = 0;
    EnvironmentHandOffLoad(s.windowsDirectory);

    // The command line.
    static CommandLineOptions options;
    ParseCommandLine(g_commandLine, SystemLeadByte, &options);
    ApplyCommandLine(options);

    // The per-run support directory.
    char runDirectory[kPathBufferSize];
    // The run directory is made under the support directory from the command line, if given. The
    // settings then point at it, and the flag makes CleanUp and Teardown remove it.
    if (!CreateRunSupportDirectory(s.supportDirectory, runDirectory, sizeof runDirectory)) {
        ShowErrorBox(nullptr, ERR_SUPPORT_DIR, nullptr);
        return 0;
    }
    SafeCopy(s.supportDirectory, sizeof s.supportDirectory, runDirectory);
    g_flags.supportDirectoryCreated = true;
    FinishPassThrough(&options);
    SafeCopy(s.passThrough, sizeof s.passThrough, options.passThrough);

    ComputeBootPaths();
    if (!g_flags.cleanupCopy) SetBuiltinStartupTexts();

    // Serial and locale are written before any step that can fail, so a failed step's report
    // carries them.
    MifSetField(kMifFieldSerial, s.mifSerial);
    MifSetField(kMifFieldLocale, s.mifLocale);
    MifWrite(false);

    if (SilentModeStart() != 0)
        return FailStep("Failed silent installation. May be failed to allocate Memory.", false);

    // Order matters. Support files are extracted into the run directory, and the string table is
    // read from there. The resource libraries are then looked for in that directory before the
    // source directory. Each failure records its own MIF text and closes the media.
    if (!ExtractSupportFiles()) return FailStep("Failed to decompress compressed lib file.", true);
    StringTableLoad(s.supportDirectory);
    LoadCtl3d();
    if (!LoadResourceLibraries()) return FailStep("Failed to load redirector.", true);
    if (CopyUninstaller() != 0) return FailStep("Failed to move uninstaller. May be in use.", true);

    if (g_flags.webMode) WebModeStart();
    // The bitmap may be null; both later deletions check it.
    HMODULE bitmapModule = ResourceLookup(ResourceKind::Bitmap, 10780);
    HBITMAP sideBitmap = LoadBitmapA(bitmapModule, MAKEINTRESOURCEA(10780));
    UiInstallDialogProcedures();
    ProgramFoldersBind();
    BroadcastLogoStatus(1000000);

    const char* title = LoadMessage(MSG_PRODUCT_TITLE);
    HWND main = nullptr;
    // Creating the window runs WM_CREATE, which loads and starts the script, so
    // MainWindowScriptLoadFailed is already known when the call returns.
    if (MainWindowRegisterClass(instance)) main = MainWindowCreate(instance, title ? title : "");
    bool backdrop = false;
    if (main && !MainWindowScriptLoadFailed()) {
        const char* face = LoadMessage(MSG_TITLE_FONT);
        backdrop = BackdropCreate(main, RGB(0, 128, 128), face && *face ? face : "Times New Roman");
    }
    if (!main || !backdrop || MainWindowScriptLoadFailed()) {
        // A failed script load has already reported itself, so the error box is shown only for the
        // other causes.
        if (!MainWindowScriptLoadFailed()) ShowErrorBox(nullptr, MSG_MAIN_WINDOW, nullptr);
        if (main) DestroyWindow(main);
        if (sideBitmap) DeleteObject(sideBitmap);
        ScriptUnload();
        return FailStep("Failed to create main Installation Window.", true);
    }

    UiCreateGhostBackButton(main);
    HACCEL accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDA_MAIN));
    LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDA_MAIN_ALT));
    // The loop translates keys through the first accelerator table for the main window.
    LoopSetAccelerators(main, accelerators);
    LoopClearFastTick();
    // The script started while its window was created; its first tick was
    // just cleared with any stale one, so ask for it again.
    ScriptRearm();
    // The system libraries are registered by name alongside the resource libraries, which are
    // released by DllFreeAll in Teardown.
    DllRegister("GDI32");
    DllRegister("KERNEL32");
    DllRegister("USER32");
    UiPrepareBuiltinDialogs();
    UninstallLogLibraryLoad(s.supportDirectory, s.sourceDirectory);
    BillboardSetup(s.supportDirectory);

    BOOL active = FALSE;
    SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    g_screenSaverWasActive = active != 0;
    // The screen saver stays off for the whole message loop.
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0);

    // After the loop ends, Teardown runs before ScriptUnload, so every teardown step still sees
    // the loaded script.
    RunMessageLoop(kLoopRun);

    Teardown();
    ScriptUnload();
    if (sideBitmap) DeleteObject(sideBitmap);
    return 0;
}

}  // namespace

int EngineRun(HINSTANCE instance, const char* commandLine)
{
    int result = RunEngine(instance, commandLine);
    // A start that ended before the folder layer was needed still lets its
    // binding finish before the process goes.
    ProgramFoldersBindWait();
    return result;
}
