/*
 * Implements the bar window class. Each window owns a heap-allocated Bar record kept in its single
 * extra window slot; it is created on WM_NCCREATE and freed on WM_NCDESTROY. The custom messages
 * and WM_SETFONT change that record and invalidate the window. Painting reads the record to draw a
 * sunken frame, then the filled and empty parts split at the position, and optionally the
 * percentage text, whose colours swap on each side of the split. ProgressBarRegister must succeed
 * before any bar can be created.
 */
#include "ui/progress_bar.h"

#include <cstdlib>

#include "core/message_loader.h"
#include "core/safe_format.h"

namespace {

constexpr unsigned kPercentFormat = 11146;

// Per-window state. calloc zeroes it, so a new bar starts at position 0, with no percentage shown
// and no font, until WM_NCCREATE sets the two default colours.
struct Bar {
    bool showPercent;
    COLORREF barColour;
    int position;
    HFONT font;
    COLORREF textColour;
};

// The pointer is null before WM_NCCREATE stores the record and after WM_NCDESTROY clears it, so
// every caller checks it before use.
Bar* BarOf(HWND window) { return reinterpret_cast<Bar*>(GetWindowLongPtrA(window, 0)); }

void Line(HDC dc, COLORREF colour, int x0, int y0, int x1, int y1)
{
    // A one-pixel pen is created per call, and the previous pen is selected back before it is
    // deleted.
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SelectObject(dc, old);
    DeleteObject(pen);
}

void Fill(HDC dc, const RECT& r, COLORREF colour)
{
    // Empty or inverted rectangles are skipped, such as the filled part at position 0 or the empty
    // part at 100.
    if (r.right <= r.left || r.bottom <= r.top) return;
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// Draws `text` centred in `inner`, clipped to `clip`, opaque in the colours given.
void ClippedText(HDC dc, const char* text, const RECT& inner, const RECT& clip, COLORREF fore, COLORREF back)
{
    if (clip.right <= clip.left) return;
    SetTextColor(dc, fore);
    SetBkColor(dc, back);
    SIZE size;
    GetTextExtentPoint32A(dc, text, lstrlenA(text), &size);
    // The text is centred on the whole inner rectangle, not on the clip, so both calls put it at
    // the same spot and each paints only its own side of the split.
    int x = inner.left + (inner.right - inner.left - size.cx) / 2;
    int y = inner.top + (inner.bottom - inner.top - size.cy) / 2;
    ExtTextOutA(dc, x, y, ETO_CLIPPED | ETO_OPAQUE, &clip, text, lstrlenA(text), nullptr);
}

void Paint(HWND window, HDC dc)
{
    Bar* bar = BarOf(window);
    if (!bar) return;
    RECT r;
    GetClientRect(window, &r);
    // The sunken frame: shadow and black along the top and left, button face
    // and white along the bottom and right.
    Line(dc, GetSysColor(COLOR_BTNSHADOW), r.left, r.bottom - 1, r.left, r.top);
    Line(dc, GetSysColor(COLOR_BTNSHADOW), r.left, r.top, r.right, r.top);
    Line(dc, RGB(0, 0, 0), r.left + 1, r.bottom - 2, r.left + 1, r.top + 1);
    Line(dc, RGB(0, 0, 0), r.left + 1, r.top + 1, r.right - 1, r.top + 1);
    Line(dc, GetSysColor(COLOR_BTNFACE), r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 2);
    Line(dc, GetSysColor(COLOR_BTNFACE), r.right - 2, r.top + 1, r.right - 2, r.bottom - 1);
    Line(dc, RGB(255, 255, 255), r.left, r.bottom - 1, r.right, r.bottom - 1);
    Line(dc, RGB(255, 255, 255), r.right - 1, r.top, r.right - 1, r.bottom);

    RECT inner = r;
    InflateRect(&inner, -2, -2);
    unsigned width = inner.right > inner.left ? static_cast<unsigned>(inner.right - inner.left) : 0;
    // The split is computed in unsigned arithmetic. With an inner width of 200 and position 37,
    // the split lies 37 * 200 / 100 = 74 pixels right of inner.left.
    int split = inner.left + static_cast<int>(static_cast<unsigned>(bar->position) * width / 100u);
    RECT filled = {inner.left, inner.top, split, inner.bottom};
    RECT empty = {split, inner.top, inner.right, inner.bottom};
    if (bar->position > 0) Fill(dc, filled, bar->barColour);
    if (bar->position < 100) Fill(dc, empty, RGB(255, 255, 255));
    if (!bar->showPercent) return;
    char text[64];
    ProgressBarPercentText(bar->position, text, sizeof text);
    LOGFONTA lf;
    // Without a WM_SETFONT font, the stock GUI font is used. A bold copy is made on every paint
    // and deleted at the end; if the copy fails, the base font is drawn instead.
    HFONT base = bar->font ? bar->font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    HFONT bold = nullptr;
    if (GetObjectA(base, sizeof lf, &lf)) {
        lf.lfWeight = FW_BOLD;
        bold = CreateFontIndirectA(&lf);
    }
    HGDIOBJ old = SelectObject(dc, bold ? bold : base);
    SetBkMode(dc, OPAQUE);
    // Over the filled part the text is drawn in the text colour on the bar colour, and over the
    // empty part in the reverse.
    ClippedText(dc, text, inner, filled, bar->textColour, bar->barColour);
    ClippedText(dc, text, inner, empty, bar->barColour, bar->textColour);
    SelectObject(dc, old);
    if (bold) DeleteObject(bold);
}

void RepaintInner(HWND window)
{
    RECT r;
    GetClientRect(window, &r);
    // Only the area inside the two-pixel frame is invalidated, so a position change does not
    // redraw the frame.
    InflateRect(&r, -2, -2);
    InvalidateRect(window, &r, FALSE);
}

LRESULT CALLBACK BarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Bar* bar = BarOf(window);
    switch (message) {
    case WM_NCCREATE: {
        Bar* b = static_cast<Bar*>(std::calloc(1, sizeof(Bar)));
        // Returning FALSE from WM_NCCREATE makes the window creation fail.
        if (!b) return FALSE;
        b->barColour = kBarDefaultColour;
        b->textColour = kBarDefaultTextColour;
        SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(b));
        break;
    }
    case WM_NCDESTROY:
        std::free(bar);
        SetWindowLongPtrA(window, 0, 0);
        break;
    case WM_ERASEBKGND:
        // The background is never erased, because Paint itself covers every pixel: the frame lines
        // and the two fills.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        Paint(window, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
        Paint(window, reinterpret_cast<HDC>(wParam));
        return 0;
    case kBarSetPosition: {
        if (!bar) return 0;
        // wParam is read as signed, so negative values clamp to 0 and values above 100 clamp to
        // 100. An unchanged position causes no repaint.
        int p = static_cast<int>(static_cast<INT_PTR>(wParam));
        p = p < 0 ? 0 : p > 100 ? 100 : p;
        if (p != bar->position) {
            bar->position = p;
            RepaintInner(window);
        }
        return 0;
    }
    case kBarGetPosition:
        return bar ? bar->position : 0;
    case kBarSetColour:
        if (bar) bar->barColour = static_cast<COLORREF>(lParam);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case kBarSetTextColour:
        if (bar) bar->textColour = static_cast<COLORREF>(lParam);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case kBarShowPercent:
        if (bar) bar->showPercent = lParam != 0;
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_SETFONT:
        if (bar) bar->font = reinterpret_cast<HFONT>(wParam);
        // The handle is only stored and never deleted here. The low word of lParam asks for a
        // redraw, as WM_SETFONT defines it.
        if (LOWORD(lParam)) InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_GETFONT:
        return bar ? reinterpret_cast<LRESULT>(bar->font) : 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

void ProgressBarPercentText(int position, char* out, size_t size)
{
    // The built-in format is used when the resource string is missing or empty.
    const char* format = LoadMessage(kPercentFormat);
    FormatWithNumber(out, size, format && *format ? format : "%d %%", position);
}

bool ProgressBarRegister()
{
    // Success is remembered in a static flag. A class that is already registered also counts as
    // success.
    static bool done = false;
    if (done) return true;
    WNDCLASSA wc = {};
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpfnWndProc = BarProc;
    wc.lpszClassName = kBarClass;
    // One pointer-sized slot holds the Bar pointer, which BarOf reads at offset 0.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.style = CS_GLOBALCLASS;
    done = RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    return done;
}
