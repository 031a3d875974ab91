// Control built-ins: assignment, jumps, subroutines, delays, window messages,
// handler segments, library registration and the external-call family
// (library_call.cpp).  The feature, object and placement built-ins are the
// user interface's (ui/builtins_ui.cpp).
#include <windows.h>

#include <initializer_list>

#include "core/dll_registry.h"
#include "core/builtins.h"
#include "core/executor.h"
#include "core/library_call.h"
#include "core/script_host.h"
#include "core/resource_ids.h"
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
int ScriptDelay(const uint8_t* slots, ScriptContext*)
{
    SlotReader r{slots};
    int64_t ms = static_cast<int64_t>(Num(r)) * 1000;
    // A negative delay would read as a segment end; a huge one is capped.
    if (ms < 0) ms = 0;
    if (ms > 0x7FFFFFFF) ms = 0x7FFFFFFF;
    SetResult(0);
    return static_cast<int>(ms);
}

// Stores a number in a number variable.
int NumberAssign(const uint8_t* slots, ScriptContext*)
{
    SlotReader r{slots};
    int index = r.VarIndex();
    SetNumberVar(index, Num(r));
    return 0;
}

// Jumps to the target segment when the signed comparison of a and b holds.
int JumpIfCompare(const uint8_t* slots, ScriptContext* context)
{
    SlotReader r{slots};
    int target = r.Raw();
    int comparison = r.Raw();
    int32_t a = Num(r);
    int32_t b = Num(r);
    bool holds = CompareHolds(comparison, a, b);
    if (holds) JumpToSegment(context, target);
    return 0;
}

// Jumps to a segment.
int JumpTo(const uint8_t* slots, ScriptContext* context)
{
    SlotReader r{slots};
    JumpToSegment(context, r.Raw());
    return 0;
}

// Sounds the default beep unless in silent mode.
int Beep(const uint8_t*, ScriptContext*)
{
    if (Silent()) return 0;
    MessageBeep(0);
    SetResult(0);
    return 0;
}

// Calls a subroutine: pushes a call frame and jumps to its segment.
int SubroutineCall(const uint8_t* slots, ScriptContext* context)
{
    SlotReader r{slots};
    int segment = r.Raw();
    // A segment that does not exist pushes nothing, so the stack stays
    // balanced (the later return would otherwise pop the caller's frame).
    if (segment >= context->segmentCount) {
        SetResult(-1);
        return 0;
    }
    SetResult(0);
    PushCallFrame(context);
    if (!JumpToSegment(context, segment)) {
        PopCallFrame(context);
        SetResult(-1);
    }
    return 0;
}

// Finds a top-level window by class and title (empty means any).
int WindowFind(const uint8_t* slots, ScriptContext*)
{
    SlotReader r{slots};
    const char* cls = StringOperandText(r.String());
    const char* title = StringOperandText(r.String());
    HWND found = FindWindowA(lstrcmpiA(cls, "") == 0 ? nullptr : cls, lstrcmpiA(title, "") == 0 ? nullptr : title);
    SetResult(static_cast<int32_t>(reinterpret_cast<intptr_t>(found)));
    return 0;
}

// Sends a message to a window, as a library call would.
int WindowSendMessage(const uint8_t* slots, ScriptContext* context)
{
    SlotReader r{slots};
    int32_t window = Num(r);
    int32_t message = Num(r);
    int32_t wParam = Num(r);
    int32_t lParam = Num(r);
    if (window == 0) {
        SetResult(0);
        return 0;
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
    SetResult(static_cast<int32_t>(answer));
    return 0;
}

// Binds a box handler (kinds 1 to 3) or the command handler (kind 21).
int HandlerSet(const uint8_t* slots, ScriptContext*)
{
    SlotReader r{slots};
    int32_t kind = Num(r);
    int32_t segment = Num(r);
    if (kind >= kObjHelpBox && kind <= kObjPauseBox) {
        SetHandlerSegment(kind, segment < 0 ? -1 : segment);
    } else if (kind == kCommandHandlerKind) {
        if (segment >= -1) SetHandlerSegment(kind, segment);
    } else {
        SetResult(-1);
        return 0;
    }
    SetResult(0);
    return 0;
}

// Registers a library in the DLL registry.
int LibraryLoad(const uint8_t* slots, ScriptContext*)
{
    SlotReader r{slots};
    SetResult(DllRegister(StringOperandText(r.String())) ? 0 : -1);
    return 0;
}

// Releases one use of a registered library.
int LibraryUnload(const uint8_t* slots, ScriptContext*)
{
    SlotReader r{slots};
    SetResult(DllRelease(StringOperandText(r.String())) ? 0 : -1);
    return 0;
}

// Makes the help, exit or pause request, or runs the pending self-registrations.
int ActionRequest(const uint8_t* slots, ScriptContext*)
{
    SlotReader r{slots};
    int32_t selector = Num(r);
    int kind = 0;
    switch (selector) {
    case 1: kind = kBoxKindHelp; break;
    case 2: kind = kBoxKindExit; break;
    case 3: kind = kBoxKindPause; break;
    case 64: SetResult(UiSelfRegisterPending()); return 0;
    default: SetResult(-1); return 0;
    }
    SetResult(0);
    BoxAction(kind);
    return 0;
}

// Reserved operation: does nothing and fails.
int ReservedFail(const uint8_t*, ScriptContext*)
{
    SetResult(-1);
    return 0;
}

// Reserved operation: does nothing.
int ReservedNoOp(const uint8_t*, ScriptContext*) { return 0; }

}  // namespace

void RegisterControlBuiltins()
{
    DispatchRegister(10, ScriptDelay);
    DispatchRegister(33, NumberAssign);
    DispatchRegister(34, JumpIfCompare);
    DispatchRegister(44, JumpTo);
    DispatchRegister(58, Beep);
    DispatchRegister(67, SubroutineCall);
    DispatchRegister(115, WindowFind);
    DispatchRegister(116, WindowSendMessage);
    DispatchRegister(132, HandlerSet);
    DispatchRegister(178, LibraryLoad);
    DispatchRegister(179, LibraryUnload);
    DispatchRegister(180, BuiltinLibraryCall);
    DispatchRegister(181, BuiltinFunctionCall);
    DispatchRegister(182, BuiltinFunctionEnter);
    DispatchRegister(183, BuiltinFunctionReturnValue);
    DispatchRegister(184, BuiltinFunctionReturn);
    DispatchRegister(276, ReservedFail);
    DispatchRegister(280, ReservedFail);
    DispatchRegister(340, ActionRequest);
    DispatchRegister(366, ReservedNoOp);
}
