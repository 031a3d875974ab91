// The statement executor.  The hidden script window owns the running
// script; each tick runs one statement.  With the base interval of 25 ms the
// next tick is kept pending inside the process (the message loop runs it as
// soon as its queue is empty) instead of going through the system timer.
#include "core/debugger.h"
#include "core/executor.h"

#include <cstdio>
#include <cstring>

#include "core/core_hooks.h"
#include "core/error_box.h"
#include "core/message_loader.h"
#include "core/message_loop.h"
#include "core/registered_messages.h"
#include "res/resource_ids.h"
#include "core/resource_lookup.h"
#include "core/script_host.h"
#include "core/script_loader.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "formats/op_table.h"

// The values are positional, so reordering RunControl's fields changes which one starts true or at
// -1. The code below treats a negative handler depth, second depth or command handler segment as
// "none".
RunControl g_run = {false, false, false, true, false, 0, 0, false, false, false, false, false, -1, 0, -1, -1,
                    false, false, false, false};

namespace {

constexpr int kMeterEvery = 500;
constexpr DWORD kMeterIntervalMs = 250;

void (*g_endObserver)(ScriptContext*) = nullptr;
int g_boxSegment[5] = {-1, -1, -1, -1, -1};  // by box kind: 1 exit, 2 pause, 4 help (index 3 unused)
// Counts pushes made past depth 50, so the warning shows on the 1st, 51st, 101st… such push rather
// than on every one.
int g_overDepthPushes = 0;
// One flag for all contexts; it lets DisarmTimer call KillTimer only when a SetTimer actually
// succeeded.
bool g_systemTimerSet = false;
int g_meterCountdown = 0;
DWORD g_meterRefreshedAt = 0;

// Kind 4 is stored at index 3; kinds 1 and 2 index the array directly.
int BoxIndex(int kind) { return kind == 4 ? 3 : kind; }

// The script window's first extra slot holds its ScriptContext; WM_DESTROY zeroes it, after which
// this returns null.
ScriptContext* ContextOf(HWND window) { return reinterpret_cast<ScriptContext*>(GetWindowLongPtrA(window, 0)); }

void MessageBoxWithIds(unsigned textId, unsigned captionId, UINT style)
{
    const char* text = LoadMessage(textId);
    const char* caption = LoadMessage(captionId);
    // While the box is up, exitAllowed is false, so BoxAction refuses an exit request made from
    // inside this modal loop.
    g_run.exitAllowed = false;
    MessageBoxA(g_mainWindow, text ? text : "", caption ? caption : "", style | (g_settings ? g_settings->messageBoxFlags : 0));
    g_run.exitAllowed = true;
}

// Operations that never write an error trace line: the control flow, the
// comparisons and the number built-ins, whose negative results are values.
bool Untraced(int n)
{
    static const uint16_t kList[] = {
        op::ScriptDelay, op::NumberAssign, op::JumpIfCompare, op::StringCompareNoCase, op::ScriptExit,
        op::JumpTo, op::NumberAdd, op::Beep, op::SubroutineCall, op::SubroutineReturn,
        op::NumberSubtract, op::NumberMultiply, op::NumberDivide, op::NumberNot, op::NumberAndResult,
        op::NumberOrResult, op::FunctionCall, op::FunctionEnter, op::FunctionReturn, op::NumberShiftLeft,
        op::NumberShiftRight, op::ScriptAbort};
    for (uint16_t v : kList)
        if (v == n) return true;
    // Besides the listed operations, every op number from NumberSum to NumberCompare inclusive is
    // untraced.
    return n >= op::NumberSum && n <= op::NumberCompare;
}

void WriteTrace(int op)
{
    // A line is written only with the errorTrace flag, for a traced op, and only when the result
    // register is negative. For example, result -3 after op 40 writes "-3 error code, 40 function
    // index".
    if (!g_flags.errorTrace || Untraced(op)) return;
    int32_t result = GetNumberVar(kNumResult);
    if (result >= 0) return;
    char line[128];
    wsprintfA(line, "(info) Corvane: %ld error code, %d function index\n", static_cast<long>(result), op);
    OutputDebugStringA(line);
}

void FirstStatement(const Statement* s)
{
    // Set first, so this runs once per run, before the first statement executes.
    g_run.firstStatementDone = true;
    g_coreHooks.logCreatedDirectories();
    BroadcastLogoClose();
    if (g_flags.platformWin32s) {
        DWORD start = GetTickCount();
        MSG msg;
        // On Win32s the messages are pumped for 300 ms before going on; the unsigned tick
        // difference stays correct across a tick-count wrap.
        while (GetTickCount() - start < 300) {
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
    // A silent run never shows the main window here.
    if (g_flags.silent) return;
    // A script that starts by hiding the main window or choosing its layout
    // decides itself when it appears.
    bool hide = g_flags.noAutoShow;
    // Only a statement whose first operand has this form and holds a number of kind 1 is
    // inspected; any other statement leaves hide as the flag set it.
    if (s->operandCount >= 1 && s->forms[0] == 0x40 && (s->op == op::FeatureEnable || s->op == op::FeatureDisable)) {
        SlotReader r{s->slots};
        const NumberOperand* n = r.Number();
        if (n && n->kind == 1) {
            if (s->op == op::FeatureDisable && n->value == kObjMainWindow) hide = true;
            if (s->op == op::FeatureEnable && (n->value == 25 || n->value == 29)) hide = true;
        }
    }
    if (hide) return;
    // The billboards are laid out before the window is first shown.
    g_coreHooks.layoutBillboards();
    ShowWindow(g_mainWindow, SW_SHOW);
    UpdateWindow(g_mainWindow);
}

// The meters follow the target drive's free space: after every statement
// that may change it, and otherwise every kMeterEvery statements but no more
// often than every kMeterIntervalMs (asking for the free space is a
// file-system query, far dearer than a statement).
void RefreshAfter(bool refresh)
{
    // For example, after a forced refresh the countdown is 500. Then 500 ordinary statements
    // later, the meter refreshes only if at least 250 ms have passed; otherwise it waits another
    // 500 statements.
    if (refresh) {
        g_coreHooks.refreshMeter();
        g_meterCountdown = kMeterEvery;
        g_meterRefreshedAt = GetTickCount();
    } else if (--g_meterCountdown <= 0) {
        g_meterCountdown = kMeterEvery;
        DWORD now = GetTickCount();
        if (now - g_meterRefreshedAt >= kMeterIntervalMs) {
            g_coreHooks.refreshMeter();
            g_meterRefreshedAt = now;
        }
    }
}

void StartRollback()
{
    // Runs at most once per run. It does nothing unless the uninstaller target and the rollback
    // log both exist as files.
    if (g_run.rollbackStarted) return;
    g_run.rollbackStarted = true;
    char logPath[MAX_PATH + 1] = "";
    g_coreHooks.rollbackLog(logPath, sizeof logPath);
    if (!g_settings || !g_settings->uninstallerTarget[0] || !logPath[0]) return;
    if (GetFileAttributesA(g_settings->uninstallerTarget) == INVALID_FILE_ATTRIBUTES ||
        GetFileAttributesA(logPath) == INVALID_FILE_ATTRIBUTES)
        return;
    char command[3 * MAX_PATH];
    // Paths containing spaces are quoted. A silent run gives `<exe> -a -y -f<log>`, and other runs
    // give `<exe> -a -f<log>`.
    bool quoteLog = std::strchr(logPath, ' ') != nullptr;
    bool quoteExe = std::strchr(g_settings->uninstallerTarget, ' ') != nullptr;
    // A silent run has nobody to answer the uninstaller either: it rolls back
    // silently too (-y), so no summary or question waits on the screen.
    std::snprintf(command, sizeof command, "%s%s%s -a%s -f%s%s%s", quoteExe ? "\"" : "", g_settings->uninstallerTarget,
                  quoteExe ? "\"" : "", g_flags.silent ? " -y" : "", quoteLog ? "\"" : "", logPath,
                  quoteLog ? "\"" : "");
    // WinExec starts the uninstaller and does not wait for it.
    WinExec(command, SW_SHOWNORMAL);
}

void MarkAborted()
{
    g_run.aborted = true;
    g_coreHooks.reportAborted();
}

// Handler bookkeeping on push (after the frame is appended) and on pop
// (before the frame is taken).
void HandlerOnPush(ScriptContext* c)
{
    int depth = CallDepth(c);
    // The first handler to push records the depth after its frame is appended and its kind (1
    // command, 2 box). If a busy operation is on the stack, the script is waiting inside it, so
    // statementRunning is cleared and SWM_START re-arms the timer. Without this, the handler
    // segment would not run until the busy call returns.
    if ((g_run.commandHandlerActive || g_run.boxHandlerActive) && g_run.handlerDepth < 0) {
        g_run.handlerDepth = depth;
        g_run.handlerKind = g_run.commandHandlerActive ? 1 : 2;
        g_run.restartedForHandler = false;
        if (g_run.busyCount) {
            c->statementRunning = false;
            SendMessageA(c->scriptWindow, SWM_START, 0, 0);
            g_run.restartedForHandler = true;
        }
    } else if (g_run.boxHandlerActive && g_run.handlerKind == 1 && g_run.secondDepth < 0) {
        g_run.secondDepth = depth;
        g_run.handlerKind |= 2;
        g_run.restoreSecond = !g_run.restartedForHandler || g_run.busyCount > 1;
        if (g_run.busyCount) {
            c->statementRunning = false;
            SendMessageA(c->scriptWindow, SWM_START, 0, 0);
        }
    }
}

void HandlerOnPop(ScriptContext* c)
{
    int depth = CallDepth(c);
    // The depth is taken before the frame is removed, so it equals the depth recorded on push. For
    // example, a push onto an empty stack records 1, and the pop with one frame left sees 1.
    if (g_run.secondDepth >= 0 && depth == g_run.secondDepth) {
        if (g_run.restoreSecond) {
            // keepRunning stops Tick from clearing statementRunning after this return statement.
            // The busy statement still on the stack stays marked running, and no new tick starts
            // until it finishes.
            c->statementRunning = true;
            c->keepRunning = true;
        }
        g_run.secondDepth = -1;
        g_run.handlerKind &= ~2;
        g_run.boxHandlerActive = false;
        g_run.modalOpen = false;
    } else if (g_run.handlerDepth >= 0 && depth == g_run.handlerDepth) {
        if (g_run.busyCount) {
            c->statementRunning = true;
            c->keepRunning = true;
        }
        g_run.handlerDepth = -1;
        g_run.handlerKind = 0;
        g_run.commandHandlerActive = false;
        g_run.boxHandlerActive = false;
        g_run.modalOpen = false;
    }
}

INT_PTR CALLBACK ExitConfirmProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    bool handled = false;
    // The palette hook sees every message first and may answer it alone.
    LRESULT palette = g_coreHooks.paletteMessage(dialog, message, wParam, lParam, &handled);
    if (handled) return palette;
    switch (message) {
    case WM_INITDIALOG: {
        // Centre on the main window.
        RECT main, self;
        // Centres on the main window, or on the desktop when there is none. For example, a main
        // window spanning 0..800 and a dialog 300 wide give a left edge of 250.
        GetWindowRect(g_mainWindow ? g_mainWindow : GetDesktopWindow(), &main);
        GetWindowRect(dialog, &self);
        int w = self.right - self.left, h = self.bottom - self.top;
        SetWindowPos(dialog, HWND_TOP, main.left + (main.right - main.left - w) / 2,
                     main.top + (main.bottom - main.top - h) / 2, 0, 0, SWP_NOSIZE);
        SetFocus(GetDlgItem(dialog, 1));
        // FALSE because focus was already set to control 1.
        return FALSE;
    }
    case WM_COMMAND:
        // Control 1 ends with 2 and control 2 ends with 1. ExitConfirmation treats 1 as the answer
        // that aborts.
        if (LOWORD(wParam) == 1) EndDialog(dialog, 2);
        else if (LOWORD(wParam) == 2) EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

void ExitConfirmation(ScriptContext* c)
{
    g_run.exitDialogOpen = true;
    bool wasRunning = c && c->runState == kRunRunning;
    // A running script is stopped while the question is open and restarted if the answer is no.
    if (wasRunning) SendMessageA(c->scriptWindow, SWM_STOP, 0, 0);
    g_run.modalOpen = true;
    if (g_mainWindow && IsIconic(g_mainWindow)) ShowWindow(g_mainWindow, SW_RESTORE);
    HWND focus = GetFocus();
    HMODULE module = ResourceLookup(ResourceKind::Dialog, IDD_EXIT_CONFIRM);
    // The dialog has no owner, so the main window is disabled and re-enabled by hand, and focus is
    // restored afterwards.
    EnableWindow(g_mainWindow, FALSE);
    INT_PTR answer = DialogBoxParamA(module, MAKEINTRESOURCEA(IDD_EXIT_CONFIRM), nullptr, ExitConfirmProc, 0);
    EnableWindow(g_mainWindow, TRUE);
    g_coreHooks.reenableCustomDialogs();
    if (focus && IsWindow(focus)) SetFocus(focus);
    g_run.modalOpen = false;
    g_run.exitDialogOpen = false;
    if (answer == 1) {
        MarkAborted();
        g_coreHooks.destroyWaitingDialog();
        StartRollback();
        // When busy operations other than dialog waits are on the stack, ending is deferred
        // through abortPending; otherwise the script ends now.
        if (g_run.busyCount && g_run.busyCount != g_run.dialogWaitCount) RequestAbort();
        else if (c) EndScriptNormally(c);
    } else if (wasRunning && c) {
        SendMessageA(c->scriptWindow, SWM_START, 0, 0);
    }
}

bool NextSegment(ScriptContext* c)
{
    // There is no next segment after the last one, and a stopped or ended script is not advanced.
    if (c->currentSegment + 1 >= c->segmentCount || c->runState == kRunStopped || c->runState == kRunEnded)
        return false;
    DisarmTimer(c);
    ++c->currentSegment;
    // The next Tick starts the new segment at statement 0.
    c->atSegmentStart = true;
    ArmTimer(c);
    c->runState = kRunRunning;
    return true;
}

void Tick(ScriptContext* c)
{
    // statementRunning blocks re-entry from message loops pumped inside a statement. A library
    // call also holds ticks back.
    if (c->runState != kRunRunning || c->statementRunning || g_run.libraryCall) return;
    if (g_run.abortPending) {
        EndScriptNormally(c);
        return;
    }
    // No timer is armed while the statement runs; it is armed again below from the result.
    DisarmTimer(c);
    c->statementRunning = true;
    ++c->statementCount;
    CodeSegment* seg = c->currentSegment < c->segmentCount ? &c->segments[c->currentSegment] : nullptr;
    // The debugger is asked about the statement about to run: 0 at a segment start, otherwise the
    // position after the current one.
    if (seg && g_flags.debug &&
        !DebuggerAllowsStatement(c, c->currentSegment, c->atSegmentStart ? 0 : seg->position + 1)) {
        // Held back by the debugger: the script waits, stopped, until the
        // debugger starts it again; the statement runs then.
        c->statementRunning = false;
        --c->statementCount;
        if (c->runState == kRunRunning) c->runState = kRunStopped;
        return;
    }
    const Statement* s = nullptr;
    if (seg) {
        if (c->atSegmentStart) {
            c->atSegmentStart = false;
            seg->position = 0;
            s = SegmentStatement(seg, 0);
        } else {
            ++seg->position;
            s = SegmentStatement(seg, seg->position);
        }
    }
    // A missing segment or statement counts as -1, which ends the segment.
    int r = s ? ExecuteStatement(c, s) : -1;
    if (!c->keepRunning) c->statementRunning = false;
    c->keepRunning = false;
    // Once ending has begun, no timer is armed again.
    if (g_run.runEnding || c->runState == kRunEnded) return;
    // A result of 0 re-arms at nextInterval, and a negative one moves to the next segment. A
    // positive one is a one-off delay: r = 1000 arms a 1000 ms timer, then nextInterval returns to
    // baseInterval.
    if (r == 0) {
        ArmTimer(c);
    } else if (r < 0) {
        c->runState = kRunSegmentEnd;
        NextSegment(c);
    } else {
        c->nextInterval = static_cast<uint32_t>(r);
        ArmTimer(c);
        c->nextInterval = c->baseInterval;
    }
}

// The fast tick's direct path: the loop calls this instead of sending the
// script window a WM_TIMER.
void RunTick(void* context) { Tick(static_cast<ScriptContext*>(context)); }

}  // namespace

void SetScriptEndObserver(void (*observer)(ScriptContext*)) { g_endObserver = observer; }

// A context without a call stack has depth 0.
int CallDepth(const ScriptContext* c) { return c && c->callStack ? ListCount(c->callStack) : 0; }

// Only a real system timer costs a call into the window system; the fast
// tick is a flag, so arming and disarming it per statement is free.
void ArmTimer(ScriptContext* c)
{
    // Tick arms the timer only after clearing statementRunning, so this guard keeps a statement's
    // own calls from arming it early.
    if (c->statementRunning) return;
    // Only exactly 25 ms takes the in-process fast tick; any other interval uses a system timer,
    // and g_systemTimerSet is set only when SetTimer succeeds.
    if (c->nextInterval == 25) {
        LoopRequestFastTickCall(c->scriptWindow, RunTick, c);
    } else if (SetTimer(c->scriptWindow, kScriptTimerId, c->nextInterval, nullptr)) {
        g_systemTimerSet = true;
    }
}

void DisarmTimer(ScriptContext* c)
{
    // Both kinds are cleared, whichever one was armed.
    if (g_systemTimerSet) {
        KillTimer(c->scriptWindow, kScriptTimerId);
        g_systemTimerSet = false;
    }
    LoopClearFastTick();
}

// The one place the result register is written for a statement: after its
// handler, from what the handler returned.
int CallBuiltin(const Statement& statement, ScriptContext* c)
{
    BuiltinResult result = DispatchHandler(statement.op)(statement, c);
    // A handler that asks to keep the result leaves the result register as it set it. The returned
    // next value becomes the statement's result in Tick: 0, negative or a delay.
    if (!result.keep) SetResult(result.value);
    return result.next;
}

int ExecuteStatement(ScriptContext* c, const Statement* s)
{
    if (!g_run.firstStatementDone) FirstStatement(s);
    int n = s->op;
    // An op number out of range shows a box and returns 0, so the script goes on with the next
    // statement.
    if (n <= 0 || n >= kvfmt::kOpCount) {
        MessageBoxWithIds(MSG_BAD_OPERATION, MSG_PRODUCT_TITLE, MB_ICONHAND);
        return 0;
    }
    const kvfmt::OpInfo* info = kvfmt::OpLookup(n);
    BuiltinHandler handler = DispatchHandler(n);
    bool refresh = false;
    int r = 0;
    auto call = [&]() { return CallBuiltin(*s, c); };
    switch (n) {
    case op::ScriptExit:
        // Ending is deferred through abortPending while a busy operation is on the stack. The -1
        // also ends the segment in Tick unless ending has already begun.
        if (g_run.busyCount) RequestAbort();
        else EndScriptNormally(c);
        g_run.exitAllowed = true;
        return -1;
    case op::SubroutineReturn:
        // The result is 0 after a return, or -1 when there was no frame to return to.
        SetResult(PopCallFrame(c) ? 0 : -1);
        break;
    case op::ScriptAbort:
        MarkAborted();
        StartRollback();
        if (g_run.busyCount) RequestAbort();
        else EndScriptNormally(c);
        g_run.exitAllowed = true;
        return -1;
    default:
        if (!handler) {
            SetResult(-1);
            break;
        }
        // These two skip the trace, the abort check and the meter refresh. BackdropTitleSet always
        // yields 0, and SystemRestart yields its handler's value.
        if (n == op::BackdropTitleSet) {
            call();
            return 0;
        }
        if (n == op::SystemRestart) return call();
        // A delay always forces a meter refresh.
        if (n == op::ScriptDelay) {
            r = call();
            refresh = true;
            break;
        }
        uint8_t flags = info ? info->flags : 0;
        // Media are prepared once per run, before the first op whose table flags ask for it.
        if ((flags & kvfmt::kOpPrepareMedia) && !g_run.mediaPrepared) {
            g_run.mediaPrepared = true;
            g_coreHooks.prepareDialogMedia();
        }
        // Exit is refused while such a handler runs, unless the flags are exactly kOpOwnLayout,
        // which likewise disables the refresh below.
        bool refuse = (flags & kvfmt::kOpRefuseExit) != 0 && flags != kvfmt::kOpOwnLayout;
        if (refuse) g_run.exitAllowed = false;
        r = call();
        if (refuse) g_run.exitAllowed = true;
        WriteTrace(n);
        refresh = flags != kvfmt::kOpOwnLayout && (flags & kvfmt::kOpRefreshMeter) != 0;
        break;
    }
    // An abort requested during the handler ends the script now, without the meter refresh.
    if (g_run.abortPending) {
        EndScriptNormally(c);
        return r;
    }
    RefreshAfter(refresh);
    return r;
}

bool JumpToSegment(ScriptContext* c, int segment)
{
    // The range and run state are checked before anything changes; a failed jump leaves the
    // context untouched.
    if (segment < 0 || segment >= c->segmentCount || c->runState == kRunStopped || c->runState == kRunEnded)
        return false;
    DisarmTimer(c);
    c->currentSegment = static_cast<uint16_t>(segment);
    c->atSegmentStart = true;
    ArmTimer(c);
    c->runState = kRunRunning;
    return true;
}

void PushCallFrame(ScriptContext* c)
{
    // Deeper than 50 frames the push is still made; only a warning box is shown, and not on every
    // push.
    if (CallDepth(c) > 50) {
        if (g_overDepthPushes++ % 50 == 0) MessageBoxWithIds(MSG_CALL_DEPTH, MSG_CALL_DEPTH_CAPTION, MB_OK);
    }
    CallFrame f = {};
    f.segment = c->currentSegment;
    f.position = c->currentSegment < c->segmentCount ? c->segments[c->currentSegment].position : 0;
    f.atSegmentStart = c->atSegmentStart;
    f.runState = c->runState;
    // The caller's arguments and locals move into the frame. If the frame cannot be stored, they
    // are restored and no handler bookkeeping happens.
    f.arguments = TakeArguments();
    f.locals = TakeLocals();
    // Moving the cursor to the last frame makes ListInsertAfter append, keeping the stack ordered.
    ListLast(c->callStack);
    if (!ListInsertAfter(c->callStack, &f)) {
        RestoreArguments(f.arguments);
        RestoreLocals(f.locals);
        return;
    }
    HandlerOnPush(c);
}

bool PopCallFrame(ScriptContext* c)
{
    // Handler bookkeeping runs before the frame is removed, while the depth still matches the
    // push.
    HandlerOnPop(c);
    CallFrame* last = c->callStack ? static_cast<CallFrame*>(ListLast(c->callStack)) : nullptr;
    if (!last) {
        MessageBoxWithIds(MSG_RETURN_WITHOUT_CALL, MSG_PRODUCT_TITLE, MB_ICONWARNING);
        return false;
    }
    // The frame is copied out before ListRemove frees the list's copy.
    CallFrame f = *last;
    ListRemove(c->callStack);
    c->currentSegment = f.segment;
    c->atSegmentStart = f.atSegmentStart;
    c->runState = f.runState;
    RestoreArguments(f.arguments);
    RestoreLocals(f.locals);
    // The saved position is restored so the next Tick's ++position resumes after the call
    // statement.
    if (f.segment < c->segmentCount) c->segments[f.segment].position = f.position;
    return true;
}

void EndScriptNormally(ScriptContext* c)
{
    // Runs once per run. SWM_END is posted rather than sent, so the window ends the script after
    // the current statement unwinds.
    if (g_run.runEnding) return;
    g_run.runEnding = true;
    g_coreHooks.abortTransfer();
    c->runState = kRunStopped;
    DisarmTimer(c);
    PostMessageA(c->scriptWindow, SWM_END, 0, 0);
}

void AbortScript(ScriptContext* c)
{
    MarkAborted();
    StartRollback();
    if (g_run.busyCount) RequestAbort();
    else EndScriptNormally(c);
}

void RequestAbort()
{
    // Only sets the flag and stops transfers; Tick, ExecuteStatement and AbortCheck end the script
    // when they next see it.
    g_run.abortPending = true;
    g_coreHooks.abortTransfer();
}

bool AbortCheck(ScriptContext* c)
{
    if (!g_run.abortPending) return false;
    // Returns true whenever an abort is pending, even with no context to end.
    if (c) EndScriptNormally(c);
    return true;
}

void BusyEnter() { ++g_run.busyCount; }
void BusyLeave()
{
    // The count never drops below zero.
    if (g_run.busyCount > 0) --g_run.busyCount;
}

void WaitLoop(int kind, const bool* watch)
{
    for (;;) {
        // Returns when handlerKind equals kind and the watched flag, if any, is false. It also
        // returns when the loop reports -2 or an abort or end begins.
        if (g_run.handlerKind == kind && !(watch && *watch)) return;
        if (RunMessageLoop(kLoopDrain) == -2) return;
        if (g_run.abortPending || g_run.runEnding) return;
    }
}

void BoxAction(int kind)
{
    // No box action is taken while a box handler is already running.
    if (g_run.boxHandlerActive) return;
    ScriptContext* c = g_script;
    int segment = g_boxSegment[BoxIndex(kind)];
    if (segment >= 0 && c) {
        // A handler segment replaces the box's own action.
        g_run.boxHandlerActive = true;
        if (kind == 1 || kind == 2) g_run.modalOpen = true;
        SendMessageA(c->scriptWindow, SWM_START, 0, 0);
        PushCallFrame(c);
        JumpToSegment(c, segment);
        return;
    }
    // Without a handler segment, only the exit box (kind 1) acts, and not while its dialog is open
    // or exit is refused.
    if (kind != 1) return;
    if (g_run.exitDialogOpen || !g_run.exitAllowed) return;
    ExitConfirmation(c);
}

void RunCommandHandler(WPARAM command)
{
    ScriptContext* c = g_script;
    // At most one command handler runs at a time, and none starts while a box handler runs.
    if (!c || g_run.commandHandlerSegment < 0 || g_run.boxHandlerActive || g_run.commandHandlerActive) return;
    g_run.commandHandlerActive = true;
    // The command id is stored before the call so the handler segment can read it.
    SetNumberVar(kNumCommandId, static_cast<int32_t>(command));
    PushCallFrame(c);
    JumpToSegment(c, g_run.commandHandlerSegment);
}

bool SetHandlerSegment(int kind, int segment)
{
    switch (kind) {
    // Kind 1 sets the help box, 2 the exit box and 3 the pause box. A negative segment clears the
    // handler to -1.
    case 1: g_boxSegment[BoxIndex(4)] = segment < 0 ? -1 : segment; return true;
    case 2: g_boxSegment[BoxIndex(1)] = segment < 0 ? -1 : segment; return true;
    case 3: g_boxSegment[BoxIndex(2)] = segment < 0 ? -1 : segment; return true;
    case 21:
        // Values below -1 are ignored but still answered true.
        if (segment >= -1) g_run.commandHandlerSegment = segment;
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK ScriptWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ScriptContext* c = ContextOf(window);
    if (!c) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case SWM_START:
        // Start acts only on a stopped script that is not ending.
        if (c->runState == kRunStopped && !g_run.runEnding) {
            c->runState = kRunRunning;
            ArmTimer(c);
        }
        return 0;
    case SWM_STOP:
        DisarmTimer(c);
        c->runState = kRunStopped;
        return 0;
    case SWM_NEXTSEGMENT:
        NextSegment(c);
        return 0;
    case SWM_END:
        DisarmTimer(c);
        c->runState = kRunEnded;
        if (c->mainWindow) PostMessageA(c->mainWindow, SWM_CLOSEMAIN, 0, 0);
        return 0;
    case SWM_GOTO:
        JumpToSegment(c, static_cast<int>(wParam));
        return 0;
    case SWM_CALL:
        // The call is refused for a segment out of range or a stopped or ended script. It answers
        // 1 only when the jump succeeded.
        if (wParam >= c->segmentCount || c->runState == kRunStopped || c->runState == kRunEnded) return 0;
        PushCallFrame(c);
        return JumpToSegment(c, static_cast<int>(wParam)) ? 1 : 0;
    case WM_TIMER:
        if (wParam == kScriptTimerId) Tick(c);
        return 0;
    // The fast tick's statement runs through RunTick from the message loop, so this message needs
    // no work here.
    case SWM_FASTTICK:
        return 0;
    case WM_ACTIVATE:
    case WM_SETFOCUS:
        return 1;
    case WM_DESTROY:
        if (g_flags.debug) g_coreHooks.unloadDebugger();
        DisarmTimer(c);
        // The slot is cleared before the observer and FreeScript, so messages arriving later go to
        // DefWindowProc instead of a freed context.
        SetWindowLongPtrA(window, 0, 0);
        if (g_endObserver) g_endObserver(c);
        FreeScript(c);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
