/*
 * Decorates engine and custom dialogs and runs the windows that decoration creates. DialogDecorate
 * enumerates a dialog's statics; ReplaceChild hides the qualifying ones and creates a separator or
 * image window of an engine-registered class in the same place. The image control parses its
 * window text with ImageSpecParse and renders its whole picture once, at creation, into a canvas
 * bitmap. That bitmap lives in the window's extra bytes until WM_NCDESTROY. Owner-drawn buttons
 * are composed in memory on each WM_DRAWITEM, and the ghost Back button is a screen snapshot shown
 * in one reused popup, held in two globals.
 */
#include "ui/dialog_decoration.h"

#include <cstdlib>
#include <cstring>

#include "core/resource_lookup.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "core/ui_features.h"
#include "ui/custom_dialog.h"

namespace {

// Key colour for transparent drawing when the fifth part of an image text is missing or is not a
// colour.
constexpr COLORREF kDefaultTransparent = RGB(255, 0, 255);
// Colour of the lower line of the etched separator, drawn one pixel below the shadow line.
constexpr COLORREF kEtchedLight = 0xFFFBFF;

// The single ghost popup, created on the first show and afterwards only hidden and moved, never
// destroyed here.
HWND g_ghost;
// Snapshot painted by the ghost; owned here, deleted by GhostBackHide, which every show also calls
// first.
HBITMAP g_ghostPicture;

// Windows 95 and NT 4 report version 4.0; their dialogs already use a
// normal-weight font.
bool NewLookVersion4()
{
    // The low word of GetVersion holds the major version in its low byte and the minor version in
    // its high byte.
    DWORD v = GetVersion();
    return LOBYTE(LOWORD(v)) == 4 && HIBYTE(LOWORD(v)) == 0;
}

// The new look decides the separator height, the image background colour and how far a pressed
// image button's content shifts.
bool NewLook() { return g_flags.newShell || g_flags.platformNT || NewLookVersion4(); }

bool IsNumber(const char* s)
{
    // Digits only: an empty text is not a number, and neither is "-5" or "+5", so those are taken
    // as file names.
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// A colour "r,g,b" (blanks allowed); false when it is not three numbers.
bool ParseColour(const char* s, COLORREF* out)
{
    // Each component is read by atoi and masked to 0..255, so "300, 0 ,5" gives 44,0,5; text after
    // the third number is ignored.
    int v[3];
    for (int i = 0; i < 3; ++i) {
        while (*s == ' ') ++s;
        if (*s < '0' || *s > '9') return false;
        v[i] = std::atoi(s);
        while (*s >= '0' && *s <= '9') ++s;
        while (*s == ' ') ++s;
        if (i < 2) {
            if (*s != ',') return false;
            ++s;
        }
    }
    *out = RGB(v[0] & 255, v[1] & 255, v[2] & 255);
    return true;
}

// The next ";"-separated part of `*p` into `out`.
void NextPart(const char** p, char* out, size_t size)
{
    // Without a ';' the rest of the text is taken and *p is left on the terminator, so later calls
    // yield empty parts: "a;b" gives "a", "b", then "".
    const char* end = std::strchr(*p, ';');
    size_t n = end ? static_cast<size_t>(end - *p) : std::strlen(*p);
    // Over-long parts are cut to size - 1 characters.
    if (n >= size) n = size - 1;
    std::memcpy(out, *p, n);
    out[n] = '\0';
    *p = end ? end + 1 : *p + std::strlen(*p);
}

// Loads a bitmap named by `image`: a number is a bitmap id of `module` (or,
// failing that, of the resource lookup), any other text a file, relative
// names taken from the setup's source directory.
HBITMAP LoadImageBitmap(HMODULE module, const char* image)
{
    if (IsNumber(image)) {
        // The id is masked to 16 bits; the dialog's own module is tried first and the resource
        // lookup only when that yields nothing.
        unsigned id = static_cast<unsigned>(std::atoi(image)) & 0xFFFF;
        HBITMAP b = module ? static_cast<HBITMAP>(LoadImageA(module, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0,
                                                             LR_CREATEDIBSECTION))
                           : nullptr;
        if (!b)
            b = static_cast<HBITMAP>(LoadImageA(ResourceLookup(ResourceKind::Bitmap, id), MAKEINTRESOURCEA(id),
                                                IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        return b;
    }
    char path[MAX_PATH + 1];
    // A name with neither a backslash nor a colon is relative: "logo.bmp" with source directory
    // "C:\src" becomes "C:\src\logo.bmp". Without settings, the name is used as given.
    if (!std::strchr(image, '\\') && !std::strchr(image, ':') && g_settings) {
        SafeCopy(path, sizeof path, g_settings->sourceDirectory);
        size_t n = std::strlen(path);
        if (n && path[n - 1] != '\\') SafeAppend(path, sizeof path, "\\");
        SafeAppend(path, sizeof path, image);
    } else {
        SafeCopy(path, sizeof path, image);
    }
    return static_cast<HBITMAP>(LoadImageA(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
}

// Draws `bitmap` centred in `r` of `dc`, transparently when asked.
void DrawCentred(HDC dc, const RECT& r, HBITMAP bitmap, bool transparent, COLORREF key, RECT* placed)
{
    BITMAP info;
    if (!GetObjectA(bitmap, sizeof info, &info)) return;
    // Integer halving centres the bitmap; a bitmap larger than r gets a negative offset and is
    // clipped on both sides.
    int x = r.left + (r.right - r.left - info.bmWidth) / 2;
    int y = r.top + (r.bottom - r.top - info.bmHeight) / 2;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap);
    if (transparent)
        GdiTransparentBlt(dc, x, y, info.bmWidth, info.bmHeight, source, 0, 0, info.bmWidth, info.bmHeight, key);
    else
        BitBlt(dc, x, y, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
    // The bitmap is selected out before DeleteDC so that it stays usable by, and owned by, the
    // caller.
    SelectObject(source, old);
    DeleteDC(source);
    // The placed rectangle is what frame kind 2 draws around.
    if (placed) SetRect(placed, x, y, x + info.bmWidth, y + info.bmHeight);
}

// A sunken one-pixel frame: shadow top and left, white bottom and right.
void SunkenFrame(HDC dc, RECT r)
{
    // The frame lies inside r: its right and bottom lines are at right - 1 and bottom - 1. Both
    // pens are deleted only after the old pen is back in the DC.
    HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(dc, shadow);
    MoveToEx(dc, r.left, r.bottom - 1, nullptr);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right - 1, r.top);
    SelectObject(dc, white);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left, r.bottom - 1);
    SelectObject(dc, old);
    DeleteObject(shadow);
    DeleteObject(white);
}

// ---- the etched separator -------------------------------------------------

LRESULT CALLBACK CutProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT r;
        GetClientRect(window, &r);
        // New look: a shadow row and a light row filling the two-pixel window ReplaceChild
        // creates; old look: one black row for its one-pixel window.
        if (NewLook()) {
            HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
            HBRUSH light = CreateSolidBrush(kEtchedLight);
            RECT line = {r.left, r.top, r.right, r.top + 1};
            FillRect(dc, &line, shadow);
            OffsetRect(&line, 0, 1);
            FillRect(dc, &line, light);
            DeleteObject(shadow);
            DeleteObject(light);
        } else {
            RECT line = {r.left, r.top, r.right, r.top + 1};
            FillRect(dc, &line, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
        EndPaint(window, &ps);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// ---- the image control ----------------------------------------------------

LRESULT CALLBACK ImageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        ImageSpec spec;
        HDC screen = GetDC(nullptr);
        // Bits per pixel times planes is the colour depth that picks between the two image choices
        // of the spec.
        int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
        ReleaseDC(nullptr, screen);
        // Returning FALSE from WM_NCCREATE makes CreateWindowExA fail, so a bad spec or an image
        // that does not load gives no control.
        if (!cs->lpszName || !ImageSpecParse(cs->lpszName, bits, false, &spec)) return FALSE;
        // Bitmap ids are looked up in the module that owns the parent dialog.
        HMODULE module = reinterpret_cast<HMODULE>(
            GetWindowLongPtrA(cs->hwndParent, GWLP_HINSTANCE));
        HBITMAP image = LoadImageBitmap(module, spec.image);
        if (!image) return FALSE;
        HDC dc = GetDC(cs->hwndParent);
        HDC memory = CreateCompatibleDC(dc);
        // The canvas matches the creation size, at least 1x1; it is composed only here, so later
        // resizing does not redraw the picture.
        HBITMAP canvas = CreateCompatibleBitmap(dc, cs->cx > 0 ? cs->cx : 1, cs->cy > 0 ? cs->cy : 1);
        ReleaseDC(cs->hwndParent, dc);
        HGDIOBJ old = SelectObject(memory, canvas);
        RECT r = {0, 0, cs->cx, cs->cy};
        // The background is the spec's colour, else the system button-face colour in the new look
        // or the window colour in the old.
        COLORREF back = spec.hasBackground ? spec.background : GetSysColor(NewLook() ? COLOR_BTNFACE : COLOR_WINDOW);
        HBRUSH brush = CreateSolidBrush(back);
        FillRect(memory, &r, brush);
        DeleteObject(brush);
        RECT placed;
        DrawCentred(memory, r, image, spec.transparent, spec.transparentColour, &placed);
        // Frame 1 surrounds the whole control, frame 2 the image grown by one pixel each side;
        // other values draw no frame.
        if (spec.frame == 1) SunkenFrame(memory, r);
        if (spec.frame == 2) {
            InflateRect(&placed, 1, 1);
            SunkenFrame(memory, placed);
        }
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(image);
        // The canvas goes into the extra bytes reserved at registration and belongs to the window
        // from here on.
        SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(canvas));
        // Falls through to DefWindowProcA so default WM_NCCREATE handling also runs.
        break;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        HBITMAP canvas = reinterpret_cast<HBITMAP>(GetWindowLongPtrA(window, 0));
        BITMAP info;
        if (canvas && GetObjectA(canvas, sizeof info, &info)) {
            HDC memory = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(memory, canvas);
            BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
            SelectObject(memory, old);
            DeleteDC(memory);
        }
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // Nothing is erased because WM_PAINT covers the control with the full-size canvas.
        return 1;
    case WM_NCDESTROY: {
        HBITMAP canvas = reinterpret_cast<HBITMAP>(GetWindowLongPtrA(window, 0));
        if (canvas) DeleteObject(canvas);
        // Cleared so that any later paint finds no bitmap.
        SetWindowLongPtrA(window, 0, 0);
        break;
    }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// ---- the ghost Back button ------------------------------------------------

LRESULT CALLBACK GhostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        BITMAP info;
        // The popup is sized to the snapshot, so the blit at 0,0 fills it.
        if (g_ghostPicture && GetObjectA(g_ghostPicture, sizeof info, &info)) {
            HDC memory = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(memory, g_ghostPicture);
            BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
            SelectObject(memory, old);
            DeleteDC(memory);
        }
        EndPaint(window, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // Clicks only beep, and MA_NOACTIVATE keeps activation away from the ghost.
        MessageBeep(0);
        return 0;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Carries the dialog and the look, both fixed for one enumeration, to each ReplaceChild call.
struct ReplaceContext {
    HWND dialog;
    bool newLook;
};

BOOL CALLBACK ReplaceChild(HWND child, LPARAM param)
{
    auto* rc = reinterpret_cast<ReplaceContext*>(param);
    // EnumChildWindows also visits grandchildren; only direct children of the dialog are replaced.
    if (GetParent(child) != rc->dialog) return TRUE;
    char cls[32];
    if (!GetClassNameA(child, cls, sizeof cls) || lstrcmpiA(cls, "Static") != 0) return TRUE;
    LONG style = GetWindowLongA(child, GWL_STYLE);
    int id = GetDlgCtrlID(child);
    RECT r;
    GetWindowRect(child, &r);
    // Converted to dialog client coordinates because the replacement is created as a child of the
    // dialog.
    MapWindowPoints(nullptr, rc->dialog, reinterpret_cast<POINT*>(&r), 2);
    // The decoration's classes belong to the engine, whichever module the
    // dialog's template came from.
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // Separator rule: id 1300, black-frame style and under 36 pixels tall. The static is hidden
    // and disabled rather than destroyed, and the line takes its top edge.
    if (id == kSeparatorId && (style & SS_TYPEMASK) == SS_BLACKFRAME && r.bottom - r.top < 36) {
        ShowWindow(child, SW_HIDE);
        EnableWindow(child, FALSE);
        CreateWindowExA(0, kCutClass, "CutWinName", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                        rc->newLook ? 2 : 1, rc->dialog, nullptr, instance, nullptr);
        return TRUE;
    }
    char text[1024];
    GetWindowTextA(child, text, sizeof text);
    // Image rule: a left-aligned static whose text starts with "@". For id 1200, a non-empty
    // script-set text replaces the template text, and the new control keeps the id.
    if ((style & SS_TYPEMASK) != SS_LEFT || text[0] != '@') return TRUE;
    if (id == kScriptImageId && DialogImageText()[0]) SafeCopy(text, sizeof text, DialogImageText());
    ShowWindow(child, SW_HIDE);
    EnableWindow(child, FALSE);
    CreateWindowExA(0, kImageClass, text, WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top,
                    rc->dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    return TRUE;
}

}  // namespace

bool ImageSpecParse(const char* text, int colourBits, bool paletteActive, ImageSpec* out)
{
    // Zeroing first means missing parts read as no transparency, frame 0 and no background.
    std::memset(out, 0, sizeof *out);
    out->transparentColour = kDefaultTransparent;
    if (!text || text[0] != '@') return false;
    const char* p = text + 1;
    char part[261];
    // Parts are separated by ';'. For "@10,11;1;2" at 16 bits the result is image "11",
    // transparent, frame 2, no background; at 8 bits without a palette it is image "10".
    NextPart(&p, part, sizeof part);
    char* comma = std::strchr(part, ',');
    const char* chosen = part;
    if (comma) {
        *comma = '\0';
        bool rich = colourBits > 8 || (colourBits == 8 && paletteActive);
        // An empty second choice, as in "@10,", keeps the first on any display.
        if (rich && comma[1]) chosen = comma + 1;
    }
    SafeCopy(out->image, sizeof out->image, chosen);
    NextPart(&p, part, sizeof part);
    out->transparent = std::atoi(part) != 0;
    NextPart(&p, part, sizeof part);
    out->frame = std::atoi(part);
    NextPart(&p, part, sizeof part);
    out->hasBackground = ParseColour(part, &out->background);
    NextPart(&p, part, sizeof part);
    COLORREF key;
    if (ParseColour(part, &key)) out->transparentColour = key;
    return true;
}

void DialogDecorationRegister()
{
    // The static flag limits registration to the first call in the process.
    static bool done = false;
    if (done) return;
    done = true;
    // One WNDCLASSA is reused: the image class reserves one LONG_PTR for its canvas, and the ghost
    // class resets that to zero.
    WNDCLASSA wc = {};
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpfnWndProc = CutProc;
    wc.lpszClassName = kCutClass;
    RegisterClassA(&wc);
    wc.lpfnWndProc = ImageProc;
    wc.lpszClassName = kImageClass;
    wc.cbWndExtra = sizeof(LONG_PTR);
    RegisterClassA(&wc);
    wc.lpfnWndProc = GhostProc;
    wc.lpszClassName = kGhostClass;
    wc.cbWndExtra = 0;
    RegisterClassA(&wc);
}

void DialogDecorate(HWND dialog)
{
    // Registration must come before the enumeration because ReplaceChild creates windows of these
    // classes.
    DialogDecorationRegister();
    ReplaceContext rc{dialog, NewLook()};
    EnumChildWindows(dialog, ReplaceChild, reinterpret_cast<LPARAM>(&rc));
}

HFONT DialogNormalFontApply(HWND dialog)
{
    // Reads the normal-font switch as it stands at the time of the call.
    return DialogNormalFontApplyAs(dialog, UiFeatureState().dialogSwitch[kDialogNormalFont]);
}

HFONT DialogNormalFontApplyAs(HWND dialog, bool normalFontSwitch)
{
    // Returns null with nothing changed on version 4.0, with the switch off, with no dialog font,
    // or when no copy can be made.
    if (NewLookVersion4() || !normalFontSwitch) return nullptr;
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
    LOGFONTA lf;
    if (!font || !GetObjectA(font, sizeof lf, &lf)) return nullptr;
    lf.lfWeight = FW_NORMAL;
    HFONT normal = CreateFontIndirectA(&lf);
    if (!normal) return nullptr;
    // Only direct children get the font, without redraw. The caller owns the returned font and
    // must keep it until those children are gone.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(normal), FALSE);
    return normal;
}

void DialogNormalFontRelease(HFONT font)
{
    if (font) DeleteObject(font);
}

bool DialogDrawImageButton(HWND dialog, const DRAWITEMSTRUCT* item)
{
    // Any other owner-drawn item returns false so that the caller can handle it.
    if (!item || item->CtlType != ODT_BUTTON) return false;
    char text[1024];
    GetWindowTextA(item->hwndItem, text, sizeof text);
    HMODULE module = reinterpret_cast<HMODULE>(GetWindowLongPtrA(dialog, GWLP_HINSTANCE));
    // The control id, masked to 16 bits, is the icon or bitmap id.
    unsigned id = item->CtlID & 0xFFFF;
    RECT r = item->rcItem;
    int w = r.right - r.left, h = r.bottom - r.top;
    // The button is composed in a memory bitmap and copied to the item DC with one BitBlt.
    HDC memory = CreateCompatibleDC(item->hDC);
    HBITMAP canvas = CreateCompatibleBitmap(item->hDC, w > 0 ? w : 1, h > 0 ? h : 1);
    HGDIOBJ old = SelectObject(memory, canvas);
    RECT local = {0, 0, w, h};
    FillRect(memory, &local, GetSysColorBrush(COLOR_BTNFACE));
    bool pressed = (item->itemState & ODS_SELECTED) != 0;
    // Pressing shifts the content down and right, by 1 pixel in the new look and 2 in the old.
    int shift = pressed ? (NewLook() ? 1 : 2) : 0;
    RECT area = local;
    OffsetRect(&area, shift, shift);
    // Text starting with "I" draws icon <id>, looked up in the module first and then by resource
    // lookup, centred at the system icon size.
    if (text[0] == 'I') {
        HICON icon = LoadIconA(module, MAKEINTRESOURCEA(id));
        if (!icon) icon = LoadIconA(ResourceLookup(ResourceKind::Icon, id), MAKEINTRESOURCEA(id));
        if (icon) {
            int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
            DrawIcon(memory, area.left + (w - cx) / 2, area.top + (h - cy) / 2, icon);
        }
    } else {
        ImageSpec spec;
        char number[16];
        if (text[0] == '@') {
            // Parsed as a 24-bit display, so the second image choice wins whenever one is given.
            ImageSpecParse(text, 24, false, &spec);
        } else {
            std::memset(&spec, 0, sizeof spec);
            // With no "@" text the bitmap id is the control id: id 1005 loads "1005".
            wsprintfA(number, "%u", id);
            SafeCopy(spec.image, sizeof spec.image, number);
        }
        HBITMAP image = LoadImageBitmap(module, spec.image);
        if (image) {
            DrawCentred(memory, area, image, spec.transparent, spec.transparentColour, nullptr);
            DeleteObject(image);
        }
    }
    // The edge covers the full button; the focus rectangle is inset 4 pixels.
    UINT edge = pressed ? EDGE_SUNKEN : EDGE_RAISED;
    DrawEdge(memory, &local, edge, BF_RECT);
    if (item->itemState & ODS_FOCUS) {
        RECT focus = local;
        InflateRect(&focus, -4, -4);
        DrawFocusRect(memory, &focus);
    }
    BitBlt(item->hDC, r.left, r.top, w, h, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(canvas);
    DeleteDC(memory);
    return true;
}

void GhostBackShow(HWND closing)
{
    // Works only with the ghost setting on and when control 12 of `closing` is a Button.
    if (!UiFeatureState().ghostBackOn || !closing) return;
    HWND back = GetDlgItem(closing, 12);
    char cls[16];
    if (!back || !GetClassNameA(back, cls, sizeof cls) || lstrcmpiA(cls, "Button") != 0) return;
    DialogDecorationRegister();
    // Hides the ghost and frees the previous snapshot before taking a new one.
    GhostBackHide();
    RECT r;
    GetWindowRect(closing, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    g_ghostPicture = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, g_ghostPicture);
    // Copies whatever the screen shows at the dialog's rectangle, so the dialog must still be on
    // screen when this is called.
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // Created once, owned by the main window, as a non-activating tool window; later calls only
    // reposition it.
    if (!g_ghost)
        g_ghost = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kGhostClass, "DlgcacWinName", WS_POPUP,
                                  r.left, r.top, w, h, g_mainWindow, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!g_ghost) return;
    SetWindowPos(g_ghost, HWND_TOP, r.left, r.top, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // Invalidated so that the new snapshot is painted even when the popup was already visible.
    InvalidateRect(g_ghost, nullptr, FALSE);
}

void GhostBackHide()
{
    // Only hidden, so that the next show can reuse the popup.
    if (g_ghost) ShowWindow(g_ghost, SW_HIDE);
    if (g_ghostPicture) DeleteObject(g_ghostPicture);
    g_ghostPicture = nullptr;
}

bool GhostBackVisible() { return g_ghost && IsWindowVisible(g_ghost); }
