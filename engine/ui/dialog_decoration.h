// What every engine dialog and custom dialog receives when it opens: etched
// separators in place of short black-frame statics (id 1300), image controls
// in place of statics whose text starts with "@", owner-drawn image buttons,
// the normal-weight font, and the ghost Back button that covers the gap
// between two wizard pages.
#pragma once
#include <windows.h>

// Window classes of the decoration.
constexpr char kCutClass[] = "CutClsName";
constexpr char kImageClass[] = "2xImageClsName";
constexpr char kGhostClass[] = "DlgcacClsName";
constexpr int kSeparatorId = 1300;
constexpr int kScriptImageId = 1200;

// Registers the decoration's window classes (once).
void DialogDecorationRegister();
// Replaces separators and image statics of `dialog`.
void DialogDecorate(HWND dialog);
// Gives every child of `dialog` a normal-weight copy of its font when the
// normal-weight setting is on and the system is not Windows 95 or NT 4;
// returns the copy (to be released with the dialog), or null.
HFONT DialogNormalFontApply(HWND dialog);
// The same with the normal-font switch as given rather than as it stands now.
HFONT DialogNormalFontApplyAs(HWND dialog, bool normalFontSwitch);
void DialogNormalFontRelease(HFONT font);
// Draws an owner-drawn image button of `dialog`; false when the item is not one.
bool DialogDrawImageButton(HWND dialog, const DRAWITEMSTRUCT* item);

// Image text parsing, shared with the tests: the image part chosen for a
// display of `colourBits` bits per pixel (`paletteActive`: the backdrop's
// palette is realised), the transparency flag, the frame kind, the
// background and the transparent colour.  False when the text does not
// start with "@".
struct ImageSpec {
    char image[261];
    bool transparent;
    int frame;
    bool hasBackground;
    COLORREF background;
    COLORREF transparentColour;
};
bool ImageSpecParse(const char* text, int colourBits, bool paletteActive, ImageSpec* out);

// The ghost Back button: shows a picture of `closing` (a dialog with a Back
// button, id 12) at its place while the ghost setting is on; hidden again by
// the next dialog or status operation.
void GhostBackShow(HWND closing);
void GhostBackHide();
bool GhostBackVisible();
