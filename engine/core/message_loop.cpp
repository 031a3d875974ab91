// The message loop polls with PeekMessage so that a pending fast tick runs
// the next statement the moment the queue is empty.  Looking at the queue
// costs far more than a statement (a server round trip under some hosts), so
// pending ticks run back to back for up to kTickBurstMicros before the queue
// is looked at again: input is still handled within a few milliseconds.
// When there is neither a message nor a tick the loop waits for the next
// message instead of spinning.
#include "core/message_loop.h"

#include <cstdint>

#include "core/core_hooks.h"

namespace {

constexpr int64_t kTickBurstMicros = 2000;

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
    HWND debuggerWindow;
    HWND acceleratorWindow;
    HACCEL accelerators;
} g_loop;

void RunFastTick()
{
    HWND window = g_loop.tickWindow;
    g_loop.tickPending = false;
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

}  // namespace

void LoopRequestFastTick(HWND scriptWindow)
{
    g_loop.tickPending = true;
    g_loop.tickWindow = scriptWindow;
}

void LoopClearFastTick()
{
    g_loop.tickPending = false;
    g_loop.tickWindow = nullptr;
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
                int64_t burstStart = NowMicros();
                do {
                    RunFastTick();
                } while (g_loop.tickPending && NowMicros() - burstStart < kTickBurstMicros);
            } else {
                MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            }
            continue;
        }
        if (!g_loop.tickPending) {
            if (g_coreHooks.modelessDialogOpen()) Sleep(1);
            return 0;
        }
        int64_t burstStart = NowMicros();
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
        } while (g_loop.tickPending && NowMicros() - burstStart < kTickBurstMicros);
    }
}
