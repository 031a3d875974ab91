// The backdrop's title and background as the script sets them: the base
// colour or a vertical gradient fading to black, and the title text drawn
// top left in its font, with an optional drop shadow.
#pragma once
#include <windows.h>

#include <cstdint>

// The title style bits (BackdropFontSet): bold, italic, underline, shadow.
constexpr int kTitleBold = 0x0040;
constexpr int kTitleItalic = 0x1000;
constexpr int kTitleUnderline = 0x2000;
constexpr int kTitleShadow = 0x4000;
// BackdropTitleSet's colour that names the main window's caption instead.
constexpr uint32_t kTitleCaptionColour = 0xFF000100u;

// Sets the base colour and the gradient switch; repaints when either changed.
void BackdropSetBackground(COLORREF colour, bool gradient);
// Sets (text not null) or clears the title; false when its font cannot be made.
bool BackdropSetTitle(const char* text, COLORREF colour);
void BackdropSetTitleSize(int points);
// The title font's face (an empty face falls back to "Arial") and style (0 keeps it).
void BackdropSetTitleFont(const char* face, int style);
// Where the title is drawn (empty without a title).
RECT BackdropTitleRect();
// The number of gradient bands (1 for a solid background).
int BackdropBandCount();
// A font of `points` with the style bits above; null when it cannot be made.
HFONT FontCreate(const char* face, int points, bool bold, bool italic, bool underline);
