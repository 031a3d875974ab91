// Backdrop built-ins: the title text with its size and colour, and the
// title font.
#include "ui/builtins_backdrop.h"

#include "core/builtin_handler.h"
#include "core/startup_settings.h"
#include "core/variables.h"
#include "ui/backdrop.h"

namespace {

// Shows a title (or, with the caption colour, names the main window).
BuiltinResult BackdropTitleSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char text[1024];
    FetchStringOperand(r.String(), text, sizeof text);
    int32_t size = FetchNumberOperand(r.Number());
    uint32_t colour = static_cast<uint32_t>(FetchNumberOperand(r.Number()));
    if (colour == kTitleCaptionColour) {
        if (g_mainWindow) SetWindowTextA(g_mainWindow, text);
        return Result(0);
    }
    BackdropSetTitle(nullptr, 0);
    BackdropSetTitleSize(size);
    BackdropSetTitle(text, colour);
    return Result(0);
}

// The title font's face and style (which 1); -1 for any other which.
BuiltinResult BackdropFontSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int32_t which = FetchNumberOperand(r.Number());
    int32_t style = FetchNumberOperand(r.Number());
    char face[1024];
    FetchStringOperand(r.String(), face, sizeof face);
    if (which != 1) return Result(-1);
    BackdropSetTitleFont(face, style);
    return Result(0);
}

const BuiltinEntry kBackdropBuiltins[] = {
    {op::BackdropTitleSet, BackdropTitleSet},
    {op::BackdropFontSet, BackdropFontSet},
};

}  // namespace

void RegisterBackdropBuiltins() { DispatchRegister(kBackdropBuiltins); }
