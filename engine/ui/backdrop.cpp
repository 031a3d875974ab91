#include "ui/backdrop.h"

#include <cstdlib>
#include <cstring>

#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "ui/ui_shell.h"

namespace {

constexpr int kMaxBands = 60;

struct Backdrop {
    HWND window;
    COLORREF baseColour;
    bool gradient;
    COLORREF bands[kMaxBands];
    int bandCount;
    char fontFace[32];
    int fontSize;
    int style;
    COLORREF textColour;
    char* titleText;
    HFONT titleFont;
    RECT titleRect;
};

Backdrop g_backdrop = {nullptr, RGB(0, 128, 128), false, {}, 0, "Times New Roman", 28, 0x5040, 0,
                       nullptr, nullptr, {0, 0, 0, 0}};

// The window painted: the one the backdrop was created on, else the main
// window (programs that run a script without the full startup).
HWND Window()
{
    if (!g_backdrop.window && g_mainWindow && IsWindow(g_mainWindow)) g_backdrop.window = g_mainWindow;
    return g_backdrop.window;
}

int ClientHeight()
{
    RECT r = {0, 0, 0, 0};
    if (g_backdrop.window) GetClientRect(g_backdrop.window, &r);
    return r.bottom - r.top;
}

// Black at index 0, the base colour at the last index, even steps between.
void RebuildBands(bool gradientAllowed)
{
    Backdrop& b = g_backdrop;
    b.bandCount = 0;
    if (!Window()) return;
    int n = 1;
    if (b.gradient && gradientAllowed) {
        int h8 = ClientHeight() / 8;
        n = h8 < kMaxBands ? h8 + 1 : kMaxBands;
    }
    b.bands[0] = RGB(0, 0, 0);
    b.bands[n - 1] = b.baseColour;
    for (int i = 1; i <= n - 2; ++i)
        b.bands[i] = RGB(GetRValue(b.baseColour) * i / (n - 2), GetGValue(b.baseColour) * i / (n - 2),
                         GetBValue(b.baseColour) * i / (n - 2));
    b.bandCount = n;
}

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour)
{
    RECT r = {left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void DrawTitle(HDC dc)
{
    Backdrop& b = g_backdrop;
    if (!b.titleText || !b.titleFont) return;
    HGDIOBJ old = SelectObject(dc, b.titleFont);
    SetBkMode(dc, TRANSPARENT);
    const UINT format = DT_NOPREFIX | DT_NOCLIP | DT_EXPANDTABS | DT_WORDBREAK;
    if (b.style & kTitleShadow) {
        RECT shadow = b.titleRect;
        OffsetRect(&shadow, 4, 4);
        SetTextColor(dc, RGB(0, 0, 0));
        DrawTextA(dc, b.titleText, -1, &shadow, format);
    }
    SetTextColor(dc, b.textColour);
    RECT r = b.titleRect;
    DrawTextA(dc, b.titleText, -1, &r, format);
    SelectObject(dc, old);
}

void InvalidateTitle(const RECT& r)
{
    if (!Window() || IsRectEmpty(&r)) return;
    RECT moved = r;
    OffsetRect(&moved, 4, 4);
    RECT both;
    UnionRect(&both, &r, &moved);
    InvalidateRect(g_backdrop.window, &both, FALSE);
}

}  // namespace

HFONT FontCreate(const char* face, int points, bool bold, bool italic, bool underline)
{
    HDC screen = GetDC(nullptr);
    int height = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    return CreateFontA(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, italic, underline, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       face && *face ? face : "Arial");
}

bool BackdropCreate(HWND window, COLORREF baseColour, const char* titleFace)
{
    g_backdrop.window = window;
    g_backdrop.baseColour = baseColour;
    g_backdrop.gradient = false;
    if (titleFace) SafeCopy(g_backdrop.fontFace, sizeof g_backdrop.fontFace, titleFace);
    RebuildBands(true);
    return true;
}

void BackdropDestroy()
{
    BackdropSetTitle(nullptr, 0);
    g_backdrop.window = nullptr;
    g_backdrop.bandCount = 0;
}

void BackdropPaint(HWND window, HDC dc)
{
    Backdrop& b = g_backdrop;
    int saved = SaveDC(dc);
    RECT r;
    GetClientRect(window, &r);
    int W = r.right, H = r.bottom;
    if (b.bandCount <= 1) {
        Fill(dc, 0, 0, W + 1, H + 1, b.baseColour);
    } else {
        // The base colour at the top, fading to black at the bottom.
        int h = H / b.bandCount;
        for (int i = 1; i <= b.bandCount - 1; ++i)
            Fill(dc, 0, (i - 1) * h, W + 1, i * h + 1, b.bands[b.bandCount - i]);
        Fill(dc, 0, (b.bandCount - 1) * h, W + 1, H + 1, RGB(0, 0, 0));
    }
    DrawTitle(dc);
    RestoreDC(dc, saved);
}

void BackdropSetBackground(COLORREF colour, bool gradient)
{
    Backdrop& b = g_backdrop;
    if (b.baseColour == colour && b.gradient == gradient && b.bandCount) return;
    b.baseColour = colour;
    b.gradient = gradient;
    RebuildBands(true);
    if (b.window) InvalidateRect(b.window, nullptr, FALSE);
}

bool BackdropSetTitle(const char* text, COLORREF colour)
{
    Backdrop& b = g_backdrop;
    RECT old = b.titleRect;
    std::free(b.titleText);
    b.titleText = nullptr;
    if (b.titleFont) DeleteObject(b.titleFont);
    b.titleFont = nullptr;
    SetRectEmpty(&b.titleRect);
    bool ok = true;
    if (text) {
        b.textColour = colour;
        b.titleFont = FontCreate(b.fontFace, b.fontSize, (b.style & kTitleBold) != 0, (b.style & kTitleItalic) != 0,
                                 (b.style & kTitleUnderline) != 0);
        size_t n = std::strlen(text);
        b.titleText = static_cast<char*>(std::malloc(n + 1));
        if (b.titleText) std::memcpy(b.titleText, text, n + 1);
        if (!b.titleFont || !b.titleText) {
            ok = false;
        } else if (Window()) {
            GetClientRect(b.window, &b.titleRect);
            b.titleRect.left = 5;
            b.titleRect.top = 5;
            HDC dc = GetDC(b.window);
            HGDIOBJ was = SelectObject(dc, b.titleFont);
            DrawTextA(dc, b.titleText, -1, &b.titleRect, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
            SelectObject(dc, was);
            ReleaseDC(b.window, dc);
        }
    }
    InvalidateTitle(old);
    InvalidateTitle(b.titleRect);
    return ok;
}

void BackdropSetTitleSize(int points)
{
    if (points) g_backdrop.fontSize = points;
}

void BackdropSetTitleFont(const char* face, int style)
{
    SafeCopy(g_backdrop.fontFace, sizeof g_backdrop.fontFace, face ? face : "");
    if (style) g_backdrop.style = style;
}

RECT BackdropTitleRect() { return g_backdrop.titleRect; }
int BackdropBandCount() { return g_backdrop.bandCount; }
