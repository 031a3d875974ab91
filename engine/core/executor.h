// Running the loaded script: the script window, the tick, the call stack,
// the run-control flags, the exit/pause/help boxes and the end of the run.
#pragma once
#include <windows.h>
#include <cstdint>

#include "core/builtin_handler.h"
#include "core/script_context.h"

// Script window messages.
constexpr UINT SWM_START = 1034;
constexpr UINT SWM_STOP = 1035;
constexpr UINT SWM_NEXTSEGMENT = 1036;
constexpr UINT SWM_END = 1038;
constexpr UINT SWM_GOTO = 1039;
constexpr UINT SWM_CALL = 1040;

// The 411-entry dispatch table (handlers; flags come from the operation table).
BuiltinHandler DispatchHandler(int op);
// The operation numbers of the rows DispatchRegister refused, in order
// (count in *count); empty when every family agrees with the operation table.
const uint16_t* DispatchRefusedRows(int* count);
// Takes an operation's handler out of the table (a test harness keeping a
// script away from operations that reach outside the engine).
void DispatchUnregister(int op);

LRESULT CALLBACK ScriptWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Run-control flags shared with the waiting built-ins and the dialogs.
struct RunControl {
    bool boxHandlerActive;
    bool commandHandlerActive;
    bool modalOpen;
    bool exitAllowed;
    bool libraryCall;
    int busyCount;
    int dialogWaitCount;
    bool abortPending;
    bool runEnding;
    bool rollbackStarted;
    bool exitDialogOpen;
    bool aborted;          // the run was aborted (MIF status "Failed")
    int commandHandlerSegment;  // -1: none
    int handlerKind;       // 1 command handler, 2 box handler, 3 both
    int handlerDepth, secondDepth;
    bool restartedForHandler, restoreSecond;
    bool firstStatementDone;
    bool mediaPrepared;
};
extern RunControl g_run;

// Calls the handler of `statement` and writes the result register from what
// it returned (the one write per statement); returns the handler's `next`
// value.  The operation must have a handler.
int CallBuiltin(const Statement& statement, ScriptContext* context);

// Executes the statement `index` of the current segment (the tick's work);
// returns the statement's value (0 go on, > 0 a delay in ms, < 0 segment end).
int ExecuteStatement(ScriptContext* context, const Statement* statement);

// Arming and disarming the timer with the next interval.
void ArmTimer(ScriptContext* context);
void DisarmTimer(ScriptContext* context);

// Jumps to segment `segment` (SWM_GOTO).  False when it does not exist.
bool JumpToSegment(ScriptContext* context, int segment);
// Pushes a call frame (the current position is saved).
void PushCallFrame(ScriptContext* context);
// Pops a call frame; false (after message 11133) when the stack is empty.
bool PopCallFrame(ScriptContext* context);
int CallDepth(const ScriptContext* context);

// Ends the script normally (once): state 2, then SWM_END closes the main window.
void EndScriptNormally(ScriptContext* context);
// Aborts with rollback (operation 345, or a confirmed exit).
void AbortScript(ScriptContext* context);
// Sets abort pending (a running transfer stops).
void RequestAbort();
// The abort check of long-running built-ins: ends the script when an abort is
// pending; true when it did.
bool AbortCheck(ScriptContext* context);
// Raises and lowers the busy count around waits and library calls.
void BusyEnter();
void BusyLeave();
// Waits in the message loop while the handler kind differs from `kind` or
// `*watch` is set; stops at WM_QUIT, a pending abort or the end of the run.
void WaitLoop(int kind, const bool* watch);

// The exit, help and pause requests (boxes, F3/F1/F6, SC_CLOSE, ActionRequest).
void BoxAction(int boxKind);  // 1 exit, 2 pause, 4 help
// The script's command handler for a main-window command.
void RunCommandHandler(WPARAM command);
// Binds a handler segment to a box (kind 1 help, 2 exit, 3 pause) or the
// command handler (21).  False for any other kind.
bool SetHandlerSegment(int kind, int segment);

// The loaded script's window procedure needs the main window shown on the
// first statement unless the no-automatic-show switch or the statement says
// otherwise.

// Called with the script context just before the script window frees the
// script, so a host (the test runner) can look at the final variables.
void SetScriptEndObserver(void (*observer)(ScriptContext*));

// The comparison codes scripts use: 1 a < b, 2 a > b, 3 a <= b, 4 a >= b,
// 5 a = b, 6 a != b (signed); any other code never holds.
inline bool CompareHolds(int comparison, int32_t a, int32_t b)
{
    switch (comparison) {
    case 1: return a < b;
    case 2: return a > b;
    case 3: return a <= b;
    case 4: return a >= b;
    case 5: return a == b;
    case 6: return a != b;
    default: return false;
    }
}
