// Launching programs and restarting (operations 51, 111, 129, 227, 228,
// 315) and the commit of the restart replacement list (335).  Each raises the
// modal state and the busy count while the outside work runs and keeps the
// interface answering while it waits.
#include "ui/builtins_launch.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "config/system_bindings.h"
#include "core/builtin_handler.h"
#include "core/executor.h"
#include "core/message_loop.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "files/file_io.h"
#include "files/path_string.h"
#include "files/reboot_service.h"
#include "formats/op_numbers.h"
#include "ui/response_file.h"

namespace {

constexpr size_t kCommandLineSize = 2 * kStringBufferSize + 16;
constexpr DWORD kWaitStepMs = 10;
constexpr DWORD kIdleWaitMs = 1000;
constexpr DWORD kAfterRestartMs = 3000;

int32_t Num(SlotReader& r) { return FetchNumberOperand(r.Number()); }

// Whether a path needs quotes on a command line: it holds a blank and is not
// quoted already.
bool NeedsQuotes(const char* path) { return path[0] != '"' && std::strchr(path, ' ') != nullptr; }

// Appends `text` whole; false (and `out` unchanged in length) when it does
// not fit.
bool Append(char* out, size_t size, const char* text)
{
    size_t before = std::strlen(out);
    size_t length = std::strlen(text);
    if (before + length >= size) return false;
    SafeAppend(out, size, text);
    return std::strlen(out) == before + length;
}

// Appends `path`, in double quotes when it needs them.
bool AppendPath(char* out, size_t size, const char* path)
{
    bool quote = NeedsQuotes(path);
    return (!quote || Append(out, size, "\"")) && Append(out, size, path) && (!quote || Append(out, size, "\""));
}

// The modal state and the busy count around outside work; leaving lowers
// both and runs the pending-work check.
class OutsideWork {
public:
    explicit OutsideWork(ScriptContext* context) : context_(context), wasModal_(g_run.modalOpen)
    {
        g_run.modalOpen = true;
        BusyEnter();
    }
    ~OutsideWork()
    {
        g_run.modalOpen = wasModal_;
        AbortCheck(context_);
        BusyLeave();
    }
    OutsideWork(const OutsideWork&) = delete;
    OutsideWork& operator=(const OutsideWork&) = delete;

private:
    ScriptContext* context_;
    bool wasModal_;
};

// Waits for a started process: 1 it ended, 2 the timeout passed (-1: none),
// 0 the engine is quitting or the run is stopping.  The message loop runs
// between steps, so the window keeps answering.
int32_t WaitForProcess(HANDLE process, int32_t timeout)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (WaitForSingleObject(process, kWaitStepMs) == WAIT_OBJECT_0) return 1;
        if (RunMessageLoop(kLoopDrain) == -2) return 0;
        if (g_run.abortPending || g_run.runEnding) return 0;
        if (timeout != -1 && static_cast<int64_t>(GetTickCount() - start) >= static_cast<int64_t>(timeout)) return 2;
    }
}

// Starts a command line with no inherited handles and default start-up
// information; the process handle, or null.
HANDLE StartProcess(char* commandLine, DWORD flags)
{
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    QuietErrors quiet;
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Starts a program shown normally: 0, or -(code + 1) with the system's code.
BuiltinResult ProgramStart(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    const char* program = StringOperandText(r.String());
    const char* arguments = StringOperandText(r.String());
    char commandLine[kCommandLineSize];
    if (!LaunchCommandLine(program, arguments, commandLine, sizeof commandLine)) return Result(-1);
    UINT code;
    {
        OutsideWork work(context);
        QuietErrors quiet;
        code = WinExec(commandLine, SW_SHOWNORMAL);
    }
    return Result(code > 31 ? 0 : -static_cast<int32_t>(code + 1));
}

// Starts a program and waits for it up to a timeout in milliseconds.
BuiltinResult ProgramRunWait(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    const char* program = StringOperandText(r.String());
    const char* arguments = StringOperandText(r.String());
    int32_t timeout = Num(r);
    char commandLine[kCommandLineSize];
    if (!LaunchCommandLine(program, arguments, commandLine, sizeof commandLine)) return Result(-1);
    OutsideWork work(context);
    HANDLE process = StartProcess(commandLine, CREATE_SEPARATE_WOW_VDM);
    if (!process) return Result(-1);
    int32_t result = WaitForProcess(process, timeout);
    CloseHandle(process);
    return Result(result);
}

// Runs another compiled script through a second engine and waits for it.
BuiltinResult ScriptRunWait(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    const char* script = StringOperandText(r.String());
    const char* arguments = StringOperandText(r.String());
    int32_t timeout = Num(r);
    DWORD attributes = script[0] ? GetFileAttributesA(script) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return Result(-2);
    // The second engine runs from the script's folder, or from ours when
    // the path names no folder.
    char directory[MAX_PATH] = "";
    bool hasFolder = std::strchr(script, '\\') || std::strchr(script, ':');
    if (hasFolder) PathDirPart(script, directory);
    else if (g_settings) SafeCopy(directory, sizeof directory, g_settings->programDirectory);
    char program[MAX_PATH] = "";
    if (g_settings && g_settings->programPath[0]) SafeCopy(program, sizeof program, g_settings->programPath);
    else GetModuleFileNameA(nullptr, program, sizeof program);
    // engine arguments -f<script> -x1<directory> -ci
    char commandLine[kCommandLineSize] = "";
    bool fits = AppendPath(commandLine, sizeof commandLine, program) && Append(commandLine, sizeof commandLine, " ") &&
                Append(commandLine, sizeof commandLine, arguments) && Append(commandLine, sizeof commandLine, " -f") &&
                AppendPath(commandLine, sizeof commandLine, script) && Append(commandLine, sizeof commandLine, "  -x1") &&
                AppendPath(commandLine, sizeof commandLine, directory) && Append(commandLine, sizeof commandLine, "  -ci");
    if (!fits) return Result(-1);
    int32_t result;
    {
        OutsideWork work(context);
        HANDLE process = StartProcess(commandLine, 0);
        if (!process) return Result(-1);
        WaitForInputIdle(process, kIdleWaitMs);
        result = WaitForProcess(process, timeout);
        CloseHandle(process);
    }
    RunMessageLoop(kLoopDrain);
    AbortCheck(context);
    return Result(result);
}

// Calls function(main window, &number, text) in a library the script names;
// -1 when the library does not load or lacks the function.
BuiltinResult LibraryFunctionCall(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    const char* library = StringOperandText(r.String());
    const char* function = StringOperandText(r.String());
    int numberIndex = r.VarIndex();
    int textIndex = r.VarIndex();
    if (!library[0] || !function[0]) return Result(-1);
    HMODULE module;
    {
        QuietErrors quiet;
        // A full path also lets the library's own dependencies be found beside it.
        bool full = std::strchr(library, '\\') != nullptr;
        module = LoadLibraryExA(library, nullptr, full ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
    }
    if (reinterpret_cast<uintptr_t>(module) <= 32) return Result(-1);
    using Function = LONG(WINAPI*)(HWND, LONG*, LPSTR);
    auto call = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, function)));
    if (!call) {
        FreeLibrary(module);
        return Result(-1);
    }
    int32_t* number = NumberVarRef(numberIndex);
    char* text = StringVarRef(textIndex, nullptr);
    LONG answer;
    {
        OutsideWork work(context);
        g_run.libraryCall = true;
        answer = call(g_mainWindow, reinterpret_cast<LONG*>(number), text);
        g_run.libraryCall = false;
    }
    FreeLibrary(module);
    return Result(static_cast<int32_t>(answer));
}

// Minimizes, maximizes, restores, closes or lowers the Program Manager window.
BuiltinResult ProgramManagerShow(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int32_t window = Num(r);
    int32_t action = Num(r);
    if (window != 100 || action < 1 || action > 5) return Result(-1);
    HWND progman = FindWindowA("Progman", nullptr);
    if (!progman) return Result(-1);
    switch (action) {
    case 1:
        if (!IsIconic(progman)) PostMessageA(progman, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        break;
    case 2: PostMessageA(progman, WM_SYSCOMMAND, SC_MAXIMIZE, 0); break;
    case 3: PostMessageA(progman, WM_SYSCOMMAND, SC_RESTORE, 0); break;
    case 4: PostMessageA(progman, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    case 5:
        if (!IsIconic(progman)) {
            SetWindowPos(progman, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            if (g_mainWindow) SetFocus(g_mainWindow);
        }
        break;
    }
    return Result(0);
}

// Restarts or shuts down the computer (see SystemRestartRun).
BuiltinResult SystemRestart(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    return Result(SystemRestartRun(Num(r)));
}

// Hands the restart replacement list to the restart; -1 the second time.
BuiltinResult RebootListCommitOp(const Statement&, ScriptContext*) { return Result(RebootListCommit()); }

}  // namespace

bool LaunchCommandLine(const char* program, const char* arguments, char* out, size_t size)
{
    if (!out || size == 0) return false;
    out[0] = '\0';
    if (!program || !*program) return false;
    return AppendPath(out, size, program) && Append(out, size, " ") && Append(out, size, arguments ? arguments : "");
}

int32_t SystemRestartRun(int32_t kind)
{
    int option;
    switch (kind) {
    case 2:
    case 3: option = kRebootOptionRestart; break;
    case 5: option = kRebootOptionShutdown; break;
    default: return -1;
    }
    // What must survive the restart is handed over before the request.
    RebootListCommit();
    UninstallLogClose();
    if (g_flags.silent) ResponseFileFinish();
    if (g_settings && g_settings->supportDirectory[0]) RebootDeleteDir(g_settings->supportDirectory);
    int32_t result = RebootRequest(option);
    if (result == 0 && RebootServiceHostKind() != kHostWin95) {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < kAfterRestartMs) {
            if (RunMessageLoop(kLoopDrain) == -2) break;
            Sleep(kWaitStepMs);
        }
    }
    return result;
}

constexpr BuiltinEntry kLaunchBuiltins[] = {
    {op::ProgramStart, ProgramStart},
    {op::SystemRestart, SystemRestart},
    {op::ProgramManagerShow, ProgramManagerShow},
    {op::ProgramRunWait, ProgramRunWait},
    {op::ScriptRunWait, ScriptRunWait},
    {op::LibraryFunctionCall, LibraryFunctionCall},
    {op::RebootListCommit, RebootListCommitOp},
};

void RegisterLaunchBuiltins() { DispatchRegister(kLaunchBuiltins); }
