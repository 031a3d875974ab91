// The engine's one message loop.
#pragma once
#include <windows.h>

constexpr UINT SWM_FASTTICK = 1074;  // a statement is due as soon as the queue is empty
constexpr UINT_PTR kScriptTimerId = 100;

enum LoopMode { kLoopRun = 0, kLoopDrain = 1 };

// Mode 0 runs until WM_QUIT; mode 1 drains pending work and returns (after at
// most 2,000 ms, or 200 ms of back-to-back ticks with no other message).
// Returns -2 when it removed a WM_QUIT message (which it posts again), else 0.
int RunMessageLoop(int mode);

// Marks a fast tick pending for `scriptWindow` without a queue round trip;
// it is delivered as the window's WM_TIMER (kScriptTimerId).
void LoopRequestFastTick(HWND scriptWindow);
// The same, delivered by calling runner(argument) directly: no window
// lookup or window-procedure call per statement.  The owner clears the tick
// (LoopClearFastTick) before `argument` goes away.
using FastTickRunner = void (*)(void* argument);
void LoopRequestFastTickCall(HWND scriptWindow, FastTickRunner runner, void* argument);
// Forgets a pending fast tick.
void LoopClearFastTick();
// Runs the pending fast tick, if any, at once; false when none was pending.
// For the engine's other waiting loops, so that handler statements started
// while they wait still run.
bool LoopRunPendingTick();

// The window of the script debugger that gets first look at every message.
void LoopSetDebuggerWindow(HWND window);
// The active accelerator table and the window its commands go to.
void LoopSetAccelerators(HWND window, HACCEL table);
