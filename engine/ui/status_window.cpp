// The status window's three styles.  Each style is a modeless dialog child
// of the main window; its dialog procedure owns the lines, the bar that
// replaces the placeholder and the percentage static.
//
// Style 1 is created when the script loads; styles 2 and 3 are created the
// first time they are asked for (creating them costs about a tenth of the
// start).  A late style is made as it would have been at load: the same
// template choice, the caption text and normal-font switch of that moment,
// the same place among the main window's children, and the position the
// layouts since then would have given it.
#include "ui/status_window.h"

#include <cstring>

#include "core/message_loader.h"
#include "core/resource_lookup.h"
#include "core/safe_format.h"
#include "core/script_host.h"
#include "core/text_dbcs.h"
#include "core/ui_features.h"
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
    bool pending;   // not created yet; made on first use
    bool lowerHalf; // pending: placed by the default layout into `area`
    SIZE area;      // pending: the client area of the last placement
};

StatusStyle g_styles[kStyles];
int g_current = 1;
HWND g_main;
HINSTANCE g_instance;

// What creation read at load, kept for the styles made later.
struct LoadState {
    unsigned firstTemplate;
    SIZE area;
    int captionHalf;
    bool normalFontSwitch;
    bool hasCaption;
    char caption[512];
};
LoadState g_load;
bool g_creating;   // a late style is being made: WM_INITDIALOG uses g_load

HWND Bar(HWND window) { return window ? GetDlgItem(window, kBarId) : nullptr; }

// The caption from string variable -25 when the script has set it.
void ApplyCaptionText(HWND window, const char* caption)
{
    if (caption && *caption) {
        SetWindowTextA(window, caption);
        SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
}

void ApplyCaption(HWND window)
{
    if (StringIndexValid(kCaptionString)) ApplyCaptionText(window, StringVarText(kCaptionString));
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
        HFONT normal = g_creating ? DialogNormalFontApplyAs(dialog, g_load.normalFontSwitch) : DialogNormalFontApply(dialog);
        if (style >= 1 && style <= kStyles) g_styles[style - 1].normalFont = normal;
        if (!g_creating) ApplyCaption(dialog);
        else if (g_load.hasCaption) ApplyCaptionText(dialog, g_load.caption);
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

// Creates style s hidden, centred in the load-time client area half a
// caption lower, and records its rectangle; null without a template.
HWND CreateStyle(int s)
{
    unsigned id = g_load.firstTemplate + s - 1;
    HMODULE module = ResourceLookup(ResourceKind::Dialog, id);
    HWND w = DialogCreateFromTemplate(module, MAKEINTRESOURCEA(id), g_main, StatusProc, s);
    if (!w && s == 1) w = CreateBuiltinLayout(g_main, g_instance, s);
    g_styles[s - 1].window = w;
    if (!w) return nullptr;
    RECT r;
    GetWindowRect(w, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    SetWindowPos(w, nullptr, (g_load.area.cx - width) / 2, (g_load.area.cy - height) / 2 + g_load.captionHalf, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(w, SW_HIDE);
    GetWindowRect(w, &g_styles[s - 1].created);
    MapWindowPoints(nullptr, g_main, reinterpret_cast<POINT*>(&g_styles[s - 1].created), 2);
    return w;
}

void PlaceLowerHalf(HWND w, SIZE area)
{
    RECT r;
    GetWindowRect(w, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    SetWindowPos(w, nullptr, (area.cx - width) / 2, area.cy / 2 + (area.cy / 2 - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Makes a pending style now, as it would have been made at load.
void CreatePending(int s)
{
    StatusStyle& style = g_styles[s - 1];
    style.pending = false;
    if (!g_main || !IsWindow(g_main)) return;
    g_creating = true;
    HWND w = CreateStyle(s);
    g_creating = false;
    if (!w) return;
    // Children made at load follow one another: put it right after the
    // nearest lower style, where it would have been.
    for (int lower = s - 1; lower >= 1; --lower) {
        HWND before = g_styles[lower - 1].window;
        if (before && IsWindow(before)) {
            SetWindowPos(w, before, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            break;
        }
    }
    if (style.lowerHalf) PlaceLowerHalf(w, style.area);
}

}  // namespace

bool StatusWindowsCreate(HWND main, HINSTANCE instance)
{
    StatusWindowsDestroy();
    g_main = main;
    g_instance = instance;
    g_load.firstTemplate = GetSystemMetrics(SM_CXSCREEN) > 900 ? 10311 : 10301;
    g_load.area = ClientSize(main);
    g_load.captionHalf = GetSystemMetrics(SM_CYCAPTION) / 2;
    g_load.normalFontSwitch = UiFeatureState().dialogSwitch[kDialogNormalFont];
    const char* caption = StringIndexValid(kCaptionString) ? StringVarText(kCaptionString) : nullptr;
    g_load.hasCaption = caption && *caption;
    SafeCopy(g_load.caption, sizeof g_load.caption, g_load.hasCaption ? caption : "");
    CreateStyle(1);
    for (int s = 2; s <= kStyles; ++s) g_styles[s - 1].pending = g_styles[0].window != nullptr;
    g_current = 1;
    return g_styles[0].window != nullptr;
}

void StatusWindowsPlaceLowerHalf(SIZE area)
{
    for (StatusStyle& style : g_styles) {
        if (style.pending) {
            style.lowerHalf = true;
            style.area = area;
        } else if (style.window && IsWindow(style.window)) {
            PlaceLowerHalf(style.window, area);
        }
    }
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
    if (g_styles[style - 1].pending) CreatePending(style);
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
