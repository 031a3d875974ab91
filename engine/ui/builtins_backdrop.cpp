// Backdrop built-ins: the title text with its size and colour, the title
// font, images placed from files or resource libraries, and the reveal effect.
#include "ui/builtins_backdrop.h"

#include <cstring>

#include "core/builtin_handler.h"
#include "core/resource_lookup.h"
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

// Reads "r,g,b" (separated by "," or ";") after the file name; false when a
// number is missing.
bool ParseColour(const char* text, COLORREF* colour)
{
    unsigned part[3];
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (*text != ',' && *text != ';') return false;
            ++text;
        }
        while (*text == ' ') ++text;
        if (*text < '0' || *text > '9') return false;
        unsigned v = 0;
        while (*text >= '0' && *text <= '9') {
            v = v * 10 + static_cast<unsigned>(*text++ - '0');
            if (v > 255) v = 255;
        }
        part[i] = v;
    }
    *colour = RGB(part[0], part[1], part[2]);
    return true;
}

// Places a bitmap or metafile file, or a bitmap from a resource library
// ("name.dll"; ".dll" alone looks the id up in the usual resource libraries),
// on the backdrop; flags 0x8000 alone removes image id instead.
BuiltinResult BackdropImagePlace(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char source[1024];
    FetchStringOperand(r.String(), source, sizeof source);
    int32_t id = FetchNumberOperand(r.Number());
    int32_t x = FetchNumberOperand(r.Number());
    int32_t y = FetchNumberOperand(r.Number());
    uint32_t flags = static_cast<uint32_t>(FetchNumberOperand(r.Number()));
    if (flags == kImageRemove) return Result(BackdropRemoveImage(id) ? 0 : -1);
    if (x == kImageCentreAxis && y == kImageCentreAxis) {
        x = y = 0;
        flags |= kImageCentre;
    }
    if (char* semi = std::strchr(source, ';')) {
        *semi = '\0';
        if (semi[1]) {
            COLORREF colour = kDefaultTransparent;
            if (!ParseColour(semi + 1, &colour)) colour = kDefaultTransparent;
            BackdropSetProperty(kPropTransparent, static_cast<int32_t>(colour));
        }
    }
    const char* dot = std::strrchr(source, '.');
    const char* slash = std::strrchr(source, '\\');
    if (!dot || (slash && slash > dot)) return Result(-1);
    bool ok = false;
    if (lstrcmpiA(dot, ".dll") == 0) {
        HMODULE module;
        if (dot == source || (slash && dot == slash + 1)) {
            module = ResourceLookup(ResourceKind::Bitmap, static_cast<unsigned>(id));
        } else {
            UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
            module = LoadLibraryA(source);  // stays loaded for the run
            SetErrorMode(old);
        }
        ok = module && BackdropPlaceResource(id, module, x, y, flags);
    } else if (lstrcmpiA(dot, ".bmp") == 0 || lstrcmpiA(dot, ".wmf") == 0) {
        ok = BackdropPlaceFile(source, id, x, y, flags);
    }
    return Result(ok ? 0 : -1);
}

// The reveal effect of images shown for the first time; negative is refused.
BuiltinResult BackdropEffectSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int32_t effect = FetchNumberOperand(r.Number());
    if (effect < 0) return Result(-1);
    BackdropSetProperty(kPropEffect, effect);
    return Result(0);
}

const BuiltinEntry kBackdropBuiltins[] = {
    {op::BackdropImagePlace, BackdropImagePlace},
    {op::BackdropEffectSet, BackdropEffectSet},
    {op::BackdropTitleSet, BackdropTitleSet},
    {op::BackdropFontSet, BackdropFontSet},
};

}  // namespace

void RegisterBackdropBuiltins() { DispatchRegister(kBackdropBuiltins); }
