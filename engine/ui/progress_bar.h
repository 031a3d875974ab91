// The progress bar control ("KVBarCls"): a horizontal bar in a sunken frame
// with an optional percentage drawn in two colours split at the fill edge.
#pragma once
#include <windows.h>

constexpr char kBarClass[] = "KVBarCls";

// Messages of the bar.
constexpr UINT kBarSetPosition = 1169;   // wParam: 0 to 100 (clamped)
constexpr UINT kBarGetPosition = 1170;
constexpr UINT kBarSetColour = 1171;     // lParam: the filled part's colour
constexpr UINT kBarSetTextColour = 1172; // lParam: the empty part's and the text's colour
constexpr UINT kBarShowPercent = 1173;   // lParam: non-zero draws the percentage

constexpr COLORREF kBarDefaultColour = 0x800000;
constexpr COLORREF kBarDefaultTextColour = 0xFFFFFF;

// Registers the class (once); false when it cannot be registered.
bool ProgressBarRegister();
// The percentage text for `position` (resource string 11146, or "%d %%").
void ProgressBarPercentText(int position, char* out, size_t size);
