// script_runner.exe: runs one compiled script with the engine's real main
// window, loader, script window, executor and message loop, but without the
// media start-up of engine.exe.  At the end of the run it prints every global
// number variable ("N index value") and string variable ("S index text") and
// the debug lines the run wrote ("T text"), so end-to-end tests can check
// what a script computed.
//
// usage: script_runner SCRIPT [-td] [-so] [-s] [-r] [-resp PATH] [-log PATH] [-ini-own]
//                      [-host-kind N] [-restart-refused] [-folders-progman]
//
// The runner never restarts, shuts down or logs off the machine: the restart
// service's system call is replaced by one that prints "RESTART <flags>"
// and reports success (or failure with -restart-refused), and the restart
// files ("wininit.ini", "winstart.bat", ...) are written to the script's
// folder instead of the Windows directory.  -host-kind N runs the restart
// service as host kind N (1 Windows 95, 2 NT, 6 a 16-bit host).
// The folder layer binds _PFOLD.DLL from the runner's folder, as the engine
// does; -folders-progman binds the Program Manager client instead.
//
// With -resp the response-file layer starts and finishes as in engine.exe:
// -s plays PATH back (result file from -log, or beside it), -r records to
// PATH.  When playback cannot start the runner prints "SILENT START FAILED"
// and exits with 4 without running the script.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/engine_setup.h"
#include "app/main_window.h"
#include "config/builtins_ini.h"
#include "config/program_folders.h"
#include "config/system_bindings.h"
#include "core/dll_registry.h"
#include "core/executor.h"
#include "core/heap.h"
#include "core/message_loop.h"
#include "core/resource_lookup.h"
#include "core/startup_settings.h"
#include "core/string_table.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "files/reboot_service.h"
#include "files/support_files.h"
#include "ui/silent_mode.h"

namespace {

LARGE_INTEGER g_runStart;
bool g_restartRefused = false;

// Stands for the system's restart call: prints what was asked.
BOOL RecordRestart(UINT flags, DWORD)
{
    std::printf("RESTART %u\n", flags);
    std::fflush(stdout);
    if (g_restartRefused) SetLastError(ERROR_ACCESS_DENIED);
    return g_restartRefused ? FALSE : TRUE;
}

void PrintEscaped(const char* text)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '\\') std::fputs("\\\\", stdout);
        else if (*p == '\n') std::fputs("\\n", stdout);
        else if (*p == '\r') std::fputs("\\r", stdout);
        else if (*p == '\t') std::fputs("\\t", stdout);
        else if (*p < 0x20 || *p >= 0x7F) std::printf("\\x%02X", *p);
        else std::fputc(*p, stdout);
    }
}

void PrintVariables(ScriptContext*)
{
    for (int i = 0; i < GlobalNumberCount(); ++i) std::printf("N %d %ld\n", i, static_cast<long>(GetNumberVar(i)));
    int declared = GlobalStringCount() - kReservedStrings;
    for (int i = 0; i < declared; ++i) {
        std::printf("S %d ", i);
        PrintEscaped(StringVarText(i));
        std::printf("\n");
    }
    for (int i = 1; i <= kReservedStrings; ++i) {
        std::printf("S %d ", -i);
        PrintEscaped(StringVarText(-i));
        std::printf("\n");
    }
    std::printf("STATEMENTS %lu\n", g_script ? static_cast<unsigned long>(g_script->statementCount) : 0ul);
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    std::printf("ELAPSED_US %lld\n", (now.QuadPart - g_runStart.QuadPart) * 1000000 / frequency.QuadPart);
    std::fflush(stdout);
}

// Debug output is an exception the system raises; catch it to print the line.
LONG CALLBACK CatchDebugOutput(EXCEPTION_POINTERS* info)
{
    const DWORD kPrint = 0x40010006;  // DBG_PRINTEXCEPTION_C
    if (info->ExceptionRecord->ExceptionCode != kPrint || info->ExceptionRecord->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    const char* text = reinterpret_cast<const char*>(info->ExceptionRecord->ExceptionInformation[1]);
    std::printf("T ");
    PrintEscaped(text);
    std::printf("\n");
    std::fflush(stdout);
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: script_runner SCRIPT [-td] [-so] [-s]\n");
        return 2;
    }
    AddVectoredExceptionHandler(1, CatchDebugOutput);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    g_instance = instance;
    static StartupSettings settings;
    g_settings = &settings;
    GetWindowsDirectoryA(settings.windowsDirectory, MAX_PATH - 1);
    SafeAppend(settings.windowsDirectory, sizeof settings.windowsDirectory, "\\");
    GetFullPathNameA(argv[1], sizeof settings.scriptPath, settings.scriptPath, nullptr);
    SafeCopy(settings.scriptDirectory, sizeof settings.scriptDirectory, settings.scriptPath);
    char* slash = std::strrchr(settings.scriptDirectory, '\\');
    if (slash) slash[1] = '\0';
    SafeCopy(settings.supportDirectory, sizeof settings.supportDirectory, settings.scriptDirectory);
    SafeCopy(settings.sourceDirectory, sizeof settings.sourceDirectory, settings.scriptDirectory);
    bool responseLayer = false;
    int hostKind = 0;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-td")) g_flags.errorTrace = true;
        if (!std::strcmp(argv[i], "-so")) g_flags.noAutoShow = true;
        if (!std::strcmp(argv[i], "-s")) g_flags.silent = true;
        if (!std::strcmp(argv[i], "-r")) g_flags.record = true;
        // The response file (turns the response-file layer on) and the result file.
        if (!std::strcmp(argv[i], "-resp") && i + 1 < argc) {
            responseLayer = true;
            SafeCopy(settings.responsePath, sizeof settings.responsePath, argv[++i]);
        }
        if (!std::strcmp(argv[i], "-log") && i + 1 < argc)
            SafeCopy(settings.logPath, sizeof settings.logPath, argv[++i]);
        // Edit INI lines with the engine's own line editor.
        if (!std::strcmp(argv[i], "-ini-own")) IniUseOwnLineEditor(true);
        if (!std::strcmp(argv[i], "-host-kind") && i + 1 < argc) hostKind = std::atoi(argv[++i]);
        if (!std::strcmp(argv[i], "-restart-refused")) g_restartRefused = true;
        if (!std::strcmp(argv[i], "-folders-progman")) ProgramFoldersForceProgman(true);
    }
    g_flags.platformNT = g_flags.newShell = true;
    // As the engine's start-up: the layers joined and every built-in registered.
    EngineInstallHooks();
    EngineRegisterAll();

    // The engine resource library beside this program.
    char res[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, res, sizeof res);
    while (n > 0 && res[n - 1] != '\\') --n;
    res[n] = '\0';
    SafeAppend(res, sizeof res, "_KVRES.DLL");
    ResourceLookupBind(LoadLibraryExA(res, nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    SafeCopy(settings.resourceLibraryPath, sizeof settings.resourceLibraryPath, res);
    // As the engine's start-up: the response-file layer, before the script loads.
    if (responseLayer && SilentModeStart() != 0) {
        std::printf("SILENT START FAILED\n");
        std::fflush(stdout);
        return 4;
    }

    // As the engine does once its main window exists: the system libraries
    // scripts may call without loading them.
    DllRegister("GDI32");
    DllRegister("KERNEL32");
    DllRegister("USER32");
    // As the engine's start-up: the "value.shl" string table of the support
    // directory (the script's folder here), when there is one.
    StringTableLoad(settings.supportDirectory);
    // The outside log library, when the script's folder holds one.
    UninstallLogLibraryLoad(settings.scriptDirectory, settings.sourceDirectory);
    SetScriptEndObserver(PrintVariables);
    // As the engine's start-up: the folder layer.
    ProgramFoldersBind();
    // The restart service, kept away from the machine (see the top).
    RebootSetSystemCall(RecordRestart);
    RebootSetFilesDirectory(settings.scriptDirectory);
    if (hostKind) RebootServiceInit(hostKind, nullptr, "", "");
    if (!MainWindowRegisterClass(instance)) return 3;
    HWND main = MainWindowCreate(instance, "Setup");
    if (!main || MainWindowScriptLoadFailed()) {
        std::printf("LOAD FAILED\n");
        std::fflush(stdout);
        if (main) DestroyWindow(main);
        return 1;
    }
    std::printf("LOADED\n");
    std::fflush(stdout);
    QueryPerformanceCounter(&g_runStart);
    RunMessageLoop(kLoopRun);
    // As the engine's teardown: the uninstall log is saved and released.
    UninstallLogClose();
    ProgramFoldersRelease();
    if (responseLayer) SilentModeFinish();
    std::printf("ENDED\n");
    return 0;
}
