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

// The rectangle of a status style window (object 4 is style 1, 57 to 60
// styles 2 to 5): left and top in its parent, width and height.  Only
// style 1 has a window; -1 for the others and for any other object.
BuiltinResult StatusWindowRect(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    int32_t object = FetchNumberOperand(r.Number());
    int x = r.VarIndex(), y = r.VarIndex(), w = r.VarIndex(), h = r.VarIndex();
    HWND status = object == kObjStatusWindow ? ObjectWindows(context).statusWindow : nullptr;
    if (!status) return Result(-1);
    RECT rect;
    GetWindowRect(status, &rect);
    MapWindowPoints(nullptr, GetParent(status), reinterpret_cast<POINT*>(&rect), 2);
    SetNumberVar(x, rect.left);
    SetNumberVar(y, rect.top);
    SetNumberVar(w, rect.right - rect.left);
    SetNumberVar(h, rect.bottom - rect.top);
    return Result(0);
}

const BuiltinEntry kStatusBuiltins[] = {
    {op::StatusBarSet, StatusBarSet},
    {op::StatusWindowRect, StatusWindowRect},
};

}  // namespace

void RegisterStatusBuiltins() { DispatchRegister(kStatusBuiltins); }
