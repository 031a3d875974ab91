// Status and text window built-ins: the message line with the bar
// position, the other lines, the style windows' rectangles and a text file
// shown in the text window.
#include "ui/builtins_status.h"

#include "core/builtin_handler.h"
#include "core/predefined_vars.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "files/path_string.h"
#include "ui/dialog_decoration.h"
#include "ui/script_objects.h"
#include "ui/status_window.h"
#include "ui/text_window.h"

namespace {

// Line 0 := text and the bar := percent (clamped); -1 without a status window.
BuiltinResult StatusBarSet(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    int32_t percent = FetchNumberOperand(r.Number());
    char text[1024];
    FetchStringOperand(r.String(), text, sizeof text);
    GhostBackHide();
    if (!ObjectWindows(context).statusWindow) return Result(-1);
    StatusLineSet(0, text);
    return Result(StatusBarPositionSet(context, percent));
}

// Line k (0 to 50) of the current style := text; -1 without a status
// window or for a line outside the window's lines.
BuiltinResult OpStatusLineSet(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    FetchNumberOperand(r.Number());
    int32_t line = FetchNumberOperand(r.Number());
    char text[1024];
    FetchStringOperand(r.String(), text, sizeof text);
    GhostBackHide();
    if (!ObjectWindows(context).statusWindow) return Result(-1);
    return Result(StatusLineSet(line, text) ? 0 : -1);
}

// The rectangle of a status style window (object 4 is style 1, 57 to 60
// styles 2 to 5): left and top in its parent, width and height; -1 for a
// style without a window and for any other object.
BuiltinResult StatusWindowRect(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    int32_t object = FetchNumberOperand(r.Number());
    int x = r.VarIndex(), y = r.VarIndex(), w = r.VarIndex(), h = r.VarIndex();
    int style = object == kObjStatusWindow ? 1 : (object >= 57 && object <= 60 ? object - 55 : 0);
    HWND status = style && ObjectWindows(context).statusWindow ? StatusStyleWindow(style) : nullptr;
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

// Shows SRCDIR + name in the text window under the title; -1 when the file
// cannot be read (the window keeps what it showed).
BuiltinResult TextWindowShow(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    char title[1024], name[1024];
    FetchStringOperand(r.String(), title, sizeof title);
    FetchStringOperand(r.String(), name, sizeof name);
    char path[1024];
    GetStringVar(kStrSrcDir, path, MAX_PATH);
    if (!PathEnsureSlash(path, 1)) return Result(-1);
    if (!SafeAppend(path, sizeof path, name)) return Result(-1);
    HWND window = ObjectWindows(context).textWindow;
    return Result(window && TextWindowLoad(window, title, path) ? 0 : -1);
}

const BuiltinEntry kStatusBuiltins[] = {
    {op::StatusBarSet, StatusBarSet},
    {op::StatusLineSet, OpStatusLineSet},
    {op::StatusWindowRect, StatusWindowRect},
    {op::TextWindowShow, TextWindowShow},
};

}  // namespace

void RegisterStatusBuiltins() { DispatchRegister(kStatusBuiltins); }
