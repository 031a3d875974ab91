// The status window's three styles.  Each style is a modeless dialog child
// of the main window; its dialog procedure owns the lines, the bar that
// replaces the placeholder and the percentage static.
#include "ui/status_window.h"

#include <cstring>

#include "core/message_loader.h"
#include "core/resource_lookup.h"
#include "core/safe_format.h"
#include "core/script_host.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "files/path_display.h"
#include "ui/dialog_decoration.h"
#include "ui/dialog_template.h"
#include "ui/progress_bar.h"

namespace {

constexpr int kStyles = 3;
constexpr int kCaptionString = -25;   // the string variable naming the status caption
constexpr int kBarId = 1600;
constexpr unsigned kPercentFormat = 11146;

struct StatusStyle {
    HWND window;
    HFONT normalFont;
    RECT created;   // the rectangle at creation, in the main window's client area
};

StatusStyle g_styles[kStyles];
int g_current = 1;
HWND g_main;

HWND Bar(HWND window) { return window ? GetDlgItem(window, kBarId) : nullptr; }

// The caption from string variable -25 when the script has set it.
void ApplyCaption(HWND window)
{
    if (!StringIndexValid(kCaptionString)) return;
    const char* caption = StringVarText(kCaptionString);
    if (caption && *caption) {
        SetWindowTextA(window, caption);
        SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
}

// Replaces the placeholder 1500 by a bar over its rectangle.
void ReplacePlaceholder(HWND dialog)
{
    HWND placeholder = GetDlgItem(dialog, kStatusBarPlaceholder);
    if (!placeholder || !ProgressBarRegister()) return;
    RECT r;
    GetWindowRect(placeholder, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    ShowWindow(placeholder, SW_HIDE);
    HWND bar = CreateWindowExA(0, kBarClass, "", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBarId)),
                               reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(dialog, GWLP_HINSTANCE)), nullptr);
    if (!bar) return;
    if (HWND line = GetDlgItem(dialog, kStatusLineBase)) SendMessageA(bar, WM_SETFONT, SendMessageA(line, WM_GETFONT, 0, 0), FALSE);
    SendMessageA(bar, kBarShowPercent, 0, GetDlgItem(dialog, kStatusPercentStatic) ? 0 : 1);
    SendMessageA(bar, kBarSetColour, 0, static_cast<LPARAM>(kBarDefaultColour));
    SendMessageA(bar, kBarSetTextColour, 0, static_cast<LPARAM>(kBarDefaultTextColour));
}

void SetPercent(HWND dialog, int percent)
{
    HWND bar = Bar(dialog);
    if (!bar) return;
    if (percent != -1) SendMessageA(bar, kBarSetPosition, static_cast<WPARAM>(percent), 0);
    HWND stat = GetDlgItem(dialog, kStatusPercentStatic);
    if (!stat) return;
    char text[64], old[64];
    ProgressBarPercentText(static_cast<int>(SendMessageA(bar, kBarGetPosition, 0, 0)), text, sizeof text);
    GetWindowTextA(stat, old, sizeof old);
    if (std::strcmp(old, text) != 0) SetWindowTextA(stat, text);
}

void SetLineText(HWND dialog, int line, const char* text)
{
    HWND control = GetDlgItem(dialog, kStatusLineBase + line);
    if (!control) return;
    char old[1024];
    GetWindowTextA(control, old, sizeof old);
    if (lstrcmpiA(old, text) != 0) SetWindowTextA(control, text);
}

INT_PTR CALLBACK StatusProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        int style = static_cast<int>(lParam);
        if (style >= 1 && style <= kStyles) g_styles[style - 1].normalFont = DialogNormalFontApply(dialog);
        ApplyCaption(dialog);
        ReplacePlaceholder(dialog);
        DialogDecorate(dialog);
        SetPercent(dialog, 0);
        return FALSE;
    }
    case kStatusSetPosition: SetPercent(dialog, static_cast<int>(wParam)); return TRUE;
    case kStatusSetFileLine: SetLineText(dialog, kStatusFileLine, reinterpret_cast<const char*>(lParam)); return TRUE;
    case kStatusGetPosition: {
        HWND bar = Bar(dialog);
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, bar ? SendMessageA(bar, kBarGetPosition, 0, 0) : 0);
        return TRUE;
    }
    case kStatusSetLine:
        SetLineText(dialog, static_cast<int>(wParam), reinterpret_cast<const char*>(lParam));
        return TRUE;
    case kStatusSetBarColour:
        if (HWND bar = Bar(dialog)) SendMessageA(bar, kBarSetColour, 0, lParam);
        return TRUE;
    case WM_COMMAND:
        // Cancel passes the exit request on, as the exit box does.
        if (LOWORD(wParam) == IDCANCEL) ScriptExitRequest();
        return TRUE;
    }
    return FALSE;
}

// The engine's own plain layout, used when no library holds the template:
// the message line, the bar with its percentage static beside it, and the
// file line, in dialog units.
HWND CreateBuiltinLayout(HWND main, HINSTANCE instance, int style)
{
    alignas(4) uint8_t buffer[1024] = {};
    uint8_t* p = buffer;
    auto word = [&](uint16_t v) { std::memcpy(p, &v, 2); p += 2; };
    auto dword = [&](uint32_t v) { std::memcpy(p, &v, 4); p += 4; };
    auto align = [&] { while ((p - buffer) % 4) *p++ = 0; };
    auto text = [&](const char* s) { while (*s) word(static_cast<uint8_t>(*s++)); word(0); };
    dword(WS_CHILD | WS_BORDER | DS_SETFONT | DS_3DLOOK);
    dword(0);
    word(4);                  // items
    word(0), word(0), word(220), word(46);
    word(0), word(0);         // no menu, default class
    text("");                 // title
    word(8);
    text("MS Shell Dlg");
    struct Item { int id; int x, y, cx, cy; uint16_t cls; };
    const Item items[] = {{kStatusLineBase, 8, 4, 204, 9, 0x82}, {kStatusBarPlaceholder, 8, 16, 172, 11, 0x82},
                          {kStatusPercentStatic, 184, 17, 28, 9, 0x82}, {kStatusLineBase + kStatusFileLine, 8, 32, 204, 9, 0x82}};
    for (const Item& it : items) {
        align();
        dword(WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX);
        dword(0);
        word(static_cast<uint16_t>(it.x)), word(static_cast<uint16_t>(it.y));
        word(static_cast<uint16_t>(it.cx)), word(static_cast<uint16_t>(it.cy));
        word(static_cast<uint16_t>(it.id));
        word(0xFFFF), word(it.cls);
        text("");
        word(0);
    }
    return CreateDialogIndirectParamA(instance, reinterpret_cast<LPCDLGTEMPLATEA>(buffer), main, StatusProc, style);
}

SIZE ClientSize(HWND w)
{
    RECT r = {0, 0, 0, 0};
    GetClientRect(w, &r);
    return SIZE{r.right, r.bottom};
}

}  // namespace

bool StatusWindowsCreate(HWND main, HINSTANCE instance)
{
    StatusWindowsDestroy();
    g_main = main;
    unsigned first = GetSystemMetrics(SM_CXSCREEN) > 900 ? 10311 : 10301;
    SIZE area = ClientSize(main);
    int captionHalf = GetSystemMetrics(SM_CYCAPTION) / 2;
    for (int s = 1; s <= kStyles; ++s) {
        unsigned id = first + s - 1;
        HMODULE module = ResourceLookup(ResourceKind::Dialog, id);
        HWND w = DialogCreateFromTemplate(module, MAKEINTRESOURCEA(id), main, StatusProc, s);
        if (!w && s == 1) w = CreateBuiltinLayout(main, instance, s);
        g_styles[s - 1].window = w;
        if (!w) continue;
        // Centred in the main window's client area, half a caption lower.
        RECT r;
        GetWindowRect(w, &r);
        int width = r.right - r.left, height = r.bottom - r.top;
        SetWindowPos(w, nullptr, (area.cx - width) / 2, (area.cy - height) / 2 + captionHalf, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(w, SW_HIDE);
        GetWindowRect(w, &g_styles[s - 1].created);
        MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&g_styles[s - 1].created), 2);
    }
    g_current = 1;
    return g_styles[0].window != nullptr;
}

void StatusWindowsDestroy()
{
    for (StatusStyle& s : g_styles) {
        if (s.window && IsWindow(s.window)) DestroyWindow(s.window);
        DialogNormalFontRelease(s.normalFont);
        s = StatusStyle{};
    }
    g_current = 1;
}

HWND StatusStyleWindow(int style)
{
    if (style < 1 || style > kStyles) return nullptr;
    HWND w = g_styles[style - 1].window;
    return w && IsWindow(w) ? w : nullptr;
}

int StatusCurrentStyle() { return g_current; }

HWND StatusSelectStyle(int style)
{
    HWND current = StatusStyleWindow(g_current);
    if (style == g_current) return current;
    HWND next = StatusStyleWindow(style);
    if (!next) return current;
    bool wasVisible = current && IsWindowVisible(current);
    if (current) {
        ShowWindow(current, SW_HIDE);
        char text[1024];
        for (int k = 0; k < kStatusLineCount; ++k) {
            HWND from = GetDlgItem(current, kStatusLineBase + k);
            if (!from) continue;
            GetWindowTextA(from, text, sizeof text);
            SetLineText(next, k, text);
        }
        if (HWND bar = Bar(current)) SetPercent(next, static_cast<int>(SendMessageA(bar, kBarGetPosition, 0, 0)));
    }
    g_current = style;
    InvalidateRect(next, nullptr, TRUE);
    ApplyCaption(next);
    if (wasVisible) ShowWindow(next, SW_SHOWNA);
    return next;
}

bool StatusLineSet(int line, const char* text)
{
    HWND w = StatusStyleWindow(g_current);
    if (!w || line < 0 || line >= kStatusLineCount) return false;
    char shown[1024];
    SafeCopy(shown, sizeof shown, text ? text : "");
    HWND fileLine = GetDlgItem(w, kStatusLineBase + kStatusFileLine);
    if (line != 0 && fileLine) {
        // Shortened path by path until it fits the file line's width.
        RECT r;
        GetClientRect(fileLine, &r);
        HDC dc = GetDC(fileLine);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(fileLine, WM_GETFONT, 0, 0)));
        for (;;) {
            SIZE size = {0, 0};
            GetTextExtentPoint32A(dc, shown, lstrlenA(shown), &size);
            size_t before = std::strlen(shown);
            if (size.cx <= r.right || !PathShortenForDisplay(shown) || std::strlen(shown) == before) break;
        }
        SelectObject(dc, old);
        ReleaseDC(fileLine, dc);
    }
    SendMessageA(w, kStatusSetLine, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(shown));
    return true;
}

bool StatusLineGet(int line, char* out, int size)
{
    HWND w = StatusStyleWindow(g_current);
    HWND control = w ? GetDlgItem(w, kStatusLineBase + line) : nullptr;
    if (!control) return false;
    GetWindowTextA(control, out, size);
    return true;
}

int StatusPositionSet(int percent)
{
    HWND w = StatusStyleWindow(g_current);
    if (!w || !Bar(w)) return -1;
    SendMessageA(w, kStatusSetPosition, static_cast<WPARAM>(percent < 0 ? 0 : percent), 0);
    return 0;
}

int StatusPositionGet()
{
    HWND w = StatusStyleWindow(g_current);
    if (!w || !Bar(w)) return -1;
    return static_cast<int>(SendMessageA(Bar(w), kBarGetPosition, 0, 0));
}

void StatusBarColourSet(COLORREF colour)
{
    if (HWND w = StatusStyleWindow(g_current)) SendMessageA(w, kStatusSetBarColour, 0, static_cast<LPARAM>(colour));
}
