// Status window built-ins: the message line with the bar position.
#include "ui/builtins_status.h"

#include "core/builtin_handler.h"
#include "core/variables.h"
#include "ui/dialog_decoration.h"
#include "ui/script_objects.h"

namespace {

// Line 0 := text and the bar := percent (clamped); -1 without a status window.
BuiltinResult StatusBarSet(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    int32_t percent = FetchNumberOperand(r.Number());
    char text[1024];
    FetchStringOperand(r.String(), text, sizeof text);
    GhostBackHide();
    HWND status = ObjectWindows(context).statusWindow;
    if (!status) return Result(-1);
    SetWindowTextA(status, text);
    return Result(StatusBarPositionSet(context, percent));
}

const BuiltinEntry kStatusBuiltins[] = {
    {op::StatusBarSet, StatusBarSet},
};

}  // namespace

void RegisterStatusBuiltins() { DispatchRegister(kStatusBuiltins); }
