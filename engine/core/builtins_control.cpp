// Control built-ins: assignment, jumps, subroutines, delays, window messages,
// handler segments, library registration and the external-call family
// (library_call.cpp).  The feature, object and placement built-ins are the
// user interface's (ui/builtins_ui.cpp).
#include <windows.h>

#include <initializer_list>

#include "core/dll_registry.h"
#include "core/builtins.h"
#include "core/core_hooks.h"
#include "core/builtin_handler.h"
#include "core/executor.h"
#include "core/library_call.h"
#include "core/script_host.h"
#include "res/resource_ids.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "core/ui_features.h"

namespace {

constexpr int kCommandHandlerKind = 21;

int32_t Num(SlotReader& r) { return FetchNumberOperand(r.Number()); }

bool Silent() { return g_flags.silent; }

// ---- Handlers -------------------------------------------------------------

// Delays the next statement by the given seconds (the return value in ms).
BuiltinResult ScriptDelay(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int64_t ms = static_cast<int64_t>(Num(r)) * 1000;
    // A negative delay would read as a segment end; a huge one is capped.
    if (ms < 0) ms = 0;
    if (ms > 0x7FFFFFFF) ms = 0x7FFFFFFF;
    return Result(0, static_cast<int32_t>(ms));
}

// Stores a number in a number variable.
BuiltinResult NumberAssign(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    SetNumberVar(index, Num(r));
    return Unchanged();
}

// Jumps to the target segment when the signed comparison of a and b holds.
BuiltinResult JumpIfCompare(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    int target = r.Raw();
    int comparison = r.Raw();
    int32_t a = Num(r);
    int32_t b = Num(r);
    bool holds = CompareHolds(comparison, a, b);
    if (holds) JumpToSegment(context, target);
    return Unchanged();
}

// Jumps to a segment.
BuiltinResult JumpTo(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    JumpToSegment(context, r.Raw());
    return Unchanged();
}

// Sounds the default beep unless in silent mode.
BuiltinResult Beep(const Statement&, ScriptContext*)
{
    if (Silent()) return Unchanged();
    MessageBeep(0);
    return Result(0);
}

// Calls a subroutine: pushes a call frame and jumps to its segment.
BuiltinResult SubroutineCall(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    int segment = r.Raw();
    // A segment that does not exist pushes nothing, so the stack stays
    // balanced (the later return would otherwise pop the caller's frame).
    if (segment >= context->segmentCount) {
        return Result(-1);
    }
    PushCallFrame(context);
    if (!JumpToSegment(context, segment)) {
        PopCallFrame(context);
        return Result(-1);
    }
    return Result(0);
}

// Finds a top-level window by class and title (empty means any).
BuiltinResult WindowFind(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    const char* cls = StringOperandText(r.String());
    const char* title = StringOperandText(r.String());
    HWND found = FindWindowA(lstrcmpiA(cls, "") == 0 ? nullptr : cls, lstrcmpiA(title, "") == 0 ? nullptr : title);
    return Result(static_cast<int32_t>(reinterpret_cast<intptr_t>(found)));
}

// Sends a message to a window, as a library call would.
BuiltinResult WindowSendMessage(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    int32_t window = Num(r);
    int32_t message = Num(r);
    int32_t wParam = Num(r);
    int32_t lParam = Num(r);
    if (window == 0) {
        return Result(0);
    }
    // Handles widen with their sign; wParam and lParam (often addresses of
    // script data below 4 GiB) widen without it.
    HWND target = reinterpret_cast<HWND>(static_cast<intptr_t>(window));
    g_run.libraryCall = true;
    BusyEnter();
    LRESULT answer = SendMessageA(target, static_cast<UINT>(message), static_cast<WPARAM>(static_cast<uint32_t>(wParam)),
                                  static_cast<LPARAM>(static_cast<uint32_t>(lParam)));
    g_run.libraryCall = false;
    BusyLeave();
    AbortCheck(context);
    return Result(static_cast<int32_t>(answer));
}

// Binds a box handler (kinds 1 to 3) or the command handler (kind 21).
BuiltinResult HandlerSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int32_t kind = Num(r);
    int32_t segment = Num(r);
    if (kind >= kObjHelpBox && kind <= kObjPauseBox) {
        SetHandlerSegment(kind, segment < 0 ? -1 : segment);
    } else if (kind == kCommandHandlerKind) {
        if (segment >= -1) SetHandlerSegment(kind, segment);
    } else {
        return Result(-1);
    }
    return Result(0);
}

// Registers a library in the DLL registry.
BuiltinResult LibraryLoad(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    return Result(DllRegister(StringOperandText(r.String())) ? 0 : -1);
}

// Releases one use of a registered library.
BuiltinResult LibraryUnload(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    return Result(DllRelease(StringOperandText(r.String())) ? 0 : -1);
}

// Makes the help, exit or pause request, or runs the pending self-registrations.
BuiltinResult ActionRequest(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int32_t selector = Num(r);
    int kind = 0;
    switch (selector) {
    case 1: kind = kBoxKindHelp; break;
    case 2: kind = kBoxKindExit; break;
    case 3: kind = kBoxKindPause; break;
    case 64: return Result(g_coreHooks.selfRegisterPending());
    default: return Result(-1);
    }
    BoxAction(kind);
    return Result(0);
}

// Reserved operation: does nothing and fails.
BuiltinResult ReservedFail(const Statement&, ScriptContext*)
{
    return Result(-1);
}

// Reserved operation: does nothing.
BuiltinResult ReservedNoOp(const Statement&, ScriptContext*) { return Unchanged(); }

}  // namespace

// The control built-ins by operation.
constexpr BuiltinEntry kControlBuiltins[] = {
    {op::ScriptDelay, ScriptDelay},
    {op::NumberAssign, NumberAssign},
    {op::JumpIfCompare, JumpIfCompare},
    {op::JumpTo, JumpTo},
    {op::Beep, Beep},
    {op::SubroutineCall, SubroutineCall},
    {op::WindowFind, WindowFind},
    {op::WindowSendMessage, WindowSendMessage},
    {op::HandlerSet, HandlerSet},
    {op::LibraryLoad, LibraryLoad},
    {op::LibraryUnload, LibraryUnload},
    {op::LibraryCall, BuiltinLibraryCall},
    {op::FunctionCall, BuiltinFunctionCall},
    {op::FunctionEnter, BuiltinFunctionEnter},
    {op::FunctionReturnValue, BuiltinFunctionReturnValue},
    {op::FunctionReturn, BuiltinFunctionReturn},
    {op::ReservedFail, ReservedFail},
    {op::ReservedFail280, ReservedFail},
    {op::ActionRequest, ActionRequest},
    {op::ReservedNoOp, ReservedNoOp},
};

void RegisterControlBuiltins()
{
    DispatchRegister(kControlBuiltins);
}
