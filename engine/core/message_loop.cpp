// The message loop polls with PeekMessage so that a pending fast tick runs
// the next statement the moment the queue is empty.  Looking at the queue
// costs far more than a statement (a server round trip under some hosts), so
// pending ticks run back to back for up to kTickBurstMicros before the queue
// is looked at again: input is still handled within a few milliseconds.
// Reading the high-resolution clock is itself a system call under Wine
// (about as dear as a statement), so within a burst it is read every
// kClockEvery ticks; the cheap millisecond tick count is read after every
// tick and ends the burst early when statements are slow.
// When there is neither a message nor a tick the loop waits for the next
// message instead of spinning.
#include "core/message_loop.h"

#include <cstdint>

#include "core/core_hooks.h"

namespace {

constexpr int64_t kTickBurstMicros = 2000;
constexpr int kClockEvery = 8;
constexpr DWORD kBurstTickCountMs = 2;

int64_t NowMicros()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart * 1000000 / frequency.QuadPart;
}

struct LoopState {
    bool tickPending;
    HWND tickWindow;
    FastTickRunner tickRunner;
    void* tickArgument;
    HWND debuggerWindow;
    HWND acceleratorWindow;
    HACCEL accelerators;
} g_loop;

void RunFastTick()
{
    HWND window = g_loop.tickWindow;
    g_loop.tickPending = false;
    if (g_loop.tickRunner) {
        g_loop.tickRunner(g_loop.tickArgument);
        return;
    }
    if (!window || !IsWindow(window)) return;
    WNDPROC proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
    if (proc) CallWindowProcA(proc, window, WM_TIMER, kScriptTimerId, 0);
}

// Gives `msg` to whoever claims it first; false when nobody did.
bool OfferMessage(MSG* msg)
{
    if (g_loop.debuggerWindow && IsWindow(g_loop.debuggerWindow) && IsDialogMessageA(g_loop.debuggerWindow, msg))
        return true;
    if (g_loop.accelerators && g_loop.acceleratorWindow &&
        TranslateAcceleratorA(g_loop.acceleratorWindow, g_loop.accelerators, msg))
        return true;
    return g_coreHooks.routeModelessMessage(msg);
}

// The length of a burst of ticks: ended by the clock read every few ticks,
// or by the millisecond count moving on.
struct Burst {
    int64_t start = NowMicros();
    DWORD startCount = GetTickCount();
    int ticks = 0;
    bool Over()
    {
        if (GetTickCount() - startCount >= kBurstTickCountMs) return true;
        if (++ticks % kClockEvery != 0) return false;
        return NowMicros() - start >= kTickBurstMicros;
    }
};

}  // namespace

void LoopRequestFastTick(HWND scriptWindow) { LoopRequestFastTickCall(scriptWindow, nullptr, nullptr); }

void LoopRequestFastTickCall(HWND scriptWindow, FastTickRunner runner, void* argument)
{
    g_loop.tickPending = true;
    g_loop.tickWindow = scriptWindow;
    g_loop.tickRunner = runner;
    g_loop.tickArgument = argument;
}

void LoopClearFastTick()
{
    g_loop.tickPending = false;
    g_loop.tickWindow = nullptr;
    g_loop.tickRunner = nullptr;
    g_loop.tickArgument = nullptr;
}

bool LoopRunPendingTick()
{
    if (!g_loop.tickPending) return false;
    RunFastTick();
    return true;
}

void LoopSetDebuggerWindow(HWND window) { g_loop.debuggerWindow = window; }

void LoopSetAccelerators(HWND window, HACCEL table)
{
    g_loop.acceleratorWindow = window;
    g_loop.accelerators = table;
}

int RunMessageLoop(int mode)
{
    DWORD start = GetTickCount();
    DWORD lastCount = start;
    bool dispatched = true;
    MSG msg;
    for (;;) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                return -2;
            }
            if (msg.message == SWM_FASTTICK) {
                LoopRequestFastTick(msg.hwnd);
                continue;
            }
            if (!OfferMessage(&msg)) {
                dispatched = true;
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            continue;
        }
        if (mode == kLoopRun) {
            if (g_loop.tickPending) {
                Burst burst;
                do {
                    RunFastTick();
                } while (g_loop.tickPending && !burst.Over());
            } else {
                MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            }
            continue;
        }
        if (!g_loop.tickPending) {
            if (g_coreHooks.modelessDialogOpen()) Sleep(1);
            return 0;
        }
        Burst burst;
        do {
            RunFastTick();
            DWORD now = GetTickCount();
            if (now - start > 2000) return 0;
            if (dispatched) {
                lastCount = now;
                dispatched = false;
            } else if (now - lastCount > 200) {
                return 0;
            }
        } while (g_loop.tickPending && !burst.Over());
    }
}
