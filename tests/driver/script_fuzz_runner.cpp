// script_fuzz_runner.exe: puts every compiled script of a folder through the
// engine's real loader and, when one loads, runs its first statements through
// the real executor, one script after the other in one process.  Every box
// or dialog a script shows is answered at once with its default button.
//
// usage: script_fuzz_runner FOLDER [TICKS]     (TICKS: statements per script, 64)
//        script_fuzz_runner -selfcheck         (crashes on purpose inside a statement)
//
// Output, one line per script in file-name order: "CASE name LOADED n t ms"
// (n statements ran, in t milliseconds) or "CASE name REFUSED t ms"; then
// "DONE count" and exit code 0.
// A crash prints "CRASH name code" and exits with 3; a script that runs for
// more than 20 s prints "HANG name" and exits with 4.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/engine_setup.h"
#include "core/dll_registry.h"
#include "core/executor.h"
#include "core/script_loader.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "core/resource_lookup.h"
#include "core/variables.h"

namespace {

char g_case[MAX_PATH] = "(none)";
volatile LONG g_progress = 0;  // raised at every step, watched for hangs

// Prints the script that was running and ends the process: nothing after a
// crash can be trusted, and Wine's debugger must not be left waiting.
LONG WINAPI OnCrash(EXCEPTION_POINTERS* info)
{
    std::printf("CRASH %s 0x%08lX\n", g_case, static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

// The program's own image, which holds the whole engine (linked statically).
uintptr_t g_imageStart = 0, g_imageEnd = 0;

// A fault raised by an instruction of the engine is a crash even where the
// system would swallow it: Wine, like 64-bit Windows, ignores exceptions
// that escape a window procedure called back from the system, so the
// unhandled-exception filter alone would miss a crash inside a tick.
LONG CALLBACK OnFault(EXCEPTION_POINTERS* info)
{
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    const bool fault = code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_ILLEGAL_INSTRUCTION ||
                       code == EXCEPTION_INT_DIVIDE_BY_ZERO || code == EXCEPTION_INT_OVERFLOW ||
                       code == EXCEPTION_STACK_OVERFLOW || code == EXCEPTION_ARRAY_BOUNDS_EXCEEDED ||
                       code == EXCEPTION_PRIV_INSTRUCTION;
    const auto at = reinterpret_cast<uintptr_t>(info->ExceptionRecord->ExceptionAddress);
    if (fault && at >= g_imageStart && at < g_imageEnd) OnCrash(info);
    return EXCEPTION_CONTINUE_SEARCH;
}

DWORD WINAPI Watchdog(LPVOID)
{
    LONG seen = -1;
    DWORD since = GetTickCount();
    for (;;) {
        Sleep(500);
        LONG now = g_progress;
        if (now != seen) {
            seen = now;
            since = GetTickCount();
        } else if (GetTickCount() - since > 20000) {
            std::printf("HANG %s\n", g_case);
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 4);
        }
    }
}

// Answers every dialog of this thread (message boxes included) with its
// default button as soon as it has initialised, before it is shown: a
// modal dialog ended during WM_INITDIALOG never reaches the screen.
void Answer(HWND window)
{
    char cls[16] = "";
    GetClassNameA(window, cls, sizeof cls);
    if (std::strcmp(cls, "#32770") != 0) return;
    LRESULT def = SendMessageA(window, DM_GETDEFID, 0, 0);
    EndDialog(window, HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK);
}

LRESULT CALLBACK AnswerAfterInit(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION) {
        const auto* r = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
        if (r->message == WM_INITDIALOG) Answer(r->hwnd);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// A dialog that was shown all the same is answered when it is activated.
LRESULT CALLBACK AnswerOnActivate(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE) Answer(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK CrashingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER) {
        volatile int* nowhere = reinterpret_cast<int*>(static_cast<uintptr_t>(lParam));
        *nowhere = 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Dispatches what the statements posted, without the fast tick (the driver
// runs each statement itself).
void Drain()
{
    MSG msg;
    for (int i = 0; i < 200 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (msg.message == WM_QUIT) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Runs one script; the number of statements that ran, or -1 when it was refused.
long RunOne(HWND main, const char* path, int ticks, const RunControl& fresh)
{
    g_run = fresh;
    ScriptContext* c = LoadScript(main, path, g_instance);
    if (!c) return -1;
    HWND script = c->scriptWindow;
    SendMessageA(script, SWM_START, 0, 0);
    for (int i = 0; i < ticks && g_script == c; ++i) {
        InterlockedIncrement(&g_progress);
        if (c->runState == kRunStopped || c->runState == kRunEnded) break;
        SendMessageA(script, WM_TIMER, 100, 0);
        Drain();
    }
    long ran = g_script == c ? static_cast<long>(c->statementCount) : 0;
    if (IsWindow(script)) DestroyWindow(script);
    Drain();
    return ran;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: script_fuzz_runner FOLDER [TICKS] | -selfcheck\n");
        return 2;
    }
    SetUnhandledExceptionFilter(OnCrash);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(instance);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const uint8_t*>(instance) + dos->e_lfanew);
    g_imageStart = reinterpret_cast<uintptr_t>(instance);
    g_imageEnd = g_imageStart + nt->OptionalHeader.SizeOfImage;
    AddVectoredExceptionHandler(1, OnFault);
    g_instance = instance;

    if (!std::strcmp(argv[1], "-selfcheck")) {
        // Shows that a crash inside a window procedure is caught and reported.
        SafeCopy(g_case, sizeof g_case, "selfcheck");
        WNDCLASSA wc = {};
        wc.lpfnWndProc = CrashingWindowProc;
        wc.hInstance = instance;
        wc.lpszClassName = "KvFuzzCrash";
        RegisterClassA(&wc);
        HWND w = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
        // Through the queue, as the engine's own messages arrive.
        PostMessageA(w, WM_USER, 0, 16);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        SendMessageA(w, WM_USER, 0, 16);
        std::printf("NOT CAUGHT\n");
        return 0;
    }

    const std::string folder = argv[1];
    const int ticks = argc > 2 ? std::atoi(argv[2]) : 64;
    static StartupSettings settings;
    g_settings = &settings;
    GetWindowsDirectoryA(settings.windowsDirectory, MAX_PATH - 1);
    SafeAppend(settings.windowsDirectory, sizeof settings.windowsDirectory, "\\");
    GetFullPathNameA(folder.c_str(), sizeof settings.scriptDirectory, settings.scriptDirectory, nullptr);
    SafeAppend(settings.scriptDirectory, sizeof settings.scriptDirectory, "\\");
    SafeCopy(settings.supportDirectory, sizeof settings.supportDirectory, settings.scriptDirectory);
    SafeCopy(settings.sourceDirectory, sizeof settings.sourceDirectory, settings.scriptDirectory);
    g_flags.platformNT = g_flags.newShell = true;
    g_flags.noAutoShow = true;  // the first statement does not show the main window

    char res[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, res, sizeof res);
    while (n > 0 && res[n - 1] != '\\') --n;
    res[n] = '\0';
    SafeAppend(res, sizeof res, "_KVRES.DLL");
    ResourceLookupBind(LoadLibraryExA(res, nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    SafeCopy(settings.resourceLibraryPath, sizeof settings.resourceLibraryPath, res);
    DllRegister("GDI32");
    DllRegister("KERNEL32");
    DllRegister("USER32");

    // Operations that reach outside the engine with values the script
    // chooses (native functions, libraries by name, other programs' windows)
    // are taken out: a mutated script may crash those by design.
    EngineInstallHooks();
    EngineRegisterAll();
    for (int op : {116, 178, 179, 180}) DispatchUnregister(op);

    WNDCLASSA wc = {};
    wc.lpfnWndProc = PlainWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = "KvFuzzMain";
    RegisterClassA(&wc);
    HWND main = CreateWindowExA(0, wc.lpszClassName, "Setup", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                instance, nullptr);
    g_mainWindow = main;
    SetWindowsHookExA(WH_CALLWNDPROCRET, AnswerAfterInit, nullptr, GetCurrentThreadId());
    SetWindowsHookExA(WH_CBT, AnswerOnActivate, nullptr, GetCurrentThreadId());
    CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);

    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\*.INS").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do names.push_back(found.cFileName);
        while (FindNextFileA(find, &found));
        FindClose(find);
    }
    std::sort(names.begin(), names.end());

    const RunControl fresh = g_run;
    for (const std::string& name : names) {
        SafeCopy(g_case, sizeof g_case, name.c_str());
        InterlockedIncrement(&g_progress);
        const std::string path = std::string(settings.scriptDirectory) + name;
        SafeCopy(settings.scriptPath, sizeof settings.scriptPath, path.c_str());
        LARGE_INTEGER t0, t1, f;
        QueryPerformanceCounter(&t0);
        long ran = RunOne(main, path.c_str(), ticks, fresh);
        QueryPerformanceCounter(&t1);
        QueryPerformanceFrequency(&f);
        const long ms = static_cast<long>((t1.QuadPart - t0.QuadPart) * 1000 / f.QuadPart);
        if (ran < 0) std::printf("CASE %s REFUSED %ld ms\n", name.c_str(), ms);
        else std::printf("CASE %s LOADED %ld %ld ms\n", name.c_str(), ran, ms);
        std::fflush(stdout);
    }
    std::printf("DONE %u\n", static_cast<unsigned>(names.size()));
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 0);  // no exit clean-up after hundreds of runs
    return 0;
}
