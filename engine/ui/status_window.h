// The status window in its three styles: modeless dialogs from the status
// templates, each with text lines (controls 1400 to 1450; line 0 is the
// message line, line 50 the file line), a "KVBarCls" bar in place of the
// placeholder 1500, an optional percentage static 1501 and an optional
// Cancel button.  One style is current at a time; switching carries the
// lines and the bar position across.
#pragma once
#include <windows.h>

// Controls of a status template.
constexpr int kStatusLineBase = 1400;
constexpr int kStatusFileLine = 50;
constexpr int kStatusLineCount = 51;
constexpr int kStatusBarPlaceholder = 1500;
constexpr int kStatusPercentStatic = 1501;

// Messages of a status style window.
constexpr UINT kStatusSetPosition = 1724;  // wParam: percent, -1 to leave it
constexpr UINT kStatusSetFileLine = 1725;  // lParam: text
constexpr UINT kStatusGetPosition = 1726;
constexpr UINT kStatusSetLine = 1727;      // wParam: line k, lParam: text
constexpr UINT kStatusSetBarColour = 1734; // lParam: colour

// Creates the three style windows hidden on `main` (templates 10301 to
// 10303, or 10311 to 10313 on screens wider than 900 pixels, looked up in
// the setup author's library, the engine resource library, else the
// engine's own plain layout).  Style 1 is current.  False when style 1 has
// no window.  Styles 2 and 3 are made on first use, as they would have been
// here.
bool StatusWindowsCreate(HWND main, HINSTANCE instance);
// Every style keeps its size, centred in the lower half of `area` (a style
// not made yet gets that place when it is made).
void StatusWindowsPlaceLowerHalf(SIZE area);
void StatusWindowsDestroy();
// The window of style 1 to 5 (null for styles without one).
HWND StatusStyleWindow(int style);
int StatusCurrentStyle();
// Makes style n current (see the header comment) and answers its window,
// or the current one when style n has none.
HWND StatusSelectStyle(int style);
// Line k of the current style := text (k other than 0 is first shortened
// to the width of the file line); false without a window.
bool StatusLineSet(int line, const char* text);
bool StatusLineGet(int line, char* out, int size);
// The bar of the current style: set (clamped) and read; -1 without a window.
int StatusPositionSet(int percent);
int StatusPositionGet();
void StatusBarColourSet(COLORREF colour);
