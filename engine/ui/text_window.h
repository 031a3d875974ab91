// The text window ("KVTWinCls"): a scrollable, resizable viewer for a text
// file whose lines carry colour markup.  "<" + a letter + one more character
// switches the colour: B blue, C cyan, G green, R red, Y yellow (either
// case), any other letter the window-text colour.  A colour lasts to the
// next markup, also into the next lines.  A "<" that is not followed by a
// letter and a further character (at the end of a line) is plain text.
#pragma once
#include <windows.h>

#include <cstddef>

constexpr COLORREF kTextDefaultColour = 0xFF000000u;  // stands for the window-text colour

// One run of a line: `length` bytes of text from `start` in `colour`.
struct TextRun {
    size_t start, length;
    COLORREF colour;
};

// Splits `line` into runs, starting in `*colour` and leaving the colour in
// force at the end of the line there.  Answers the number of runs (at most
// `maxRuns` are written; further text joins the last run).
size_t TextMarkupSplit(const char* line, COLORREF* colour, TextRun* runs, size_t maxRuns);
// The colour a markup letter selects.
COLORREF TextMarkupColour(char letter);

// Registers the class (once).
bool TextWindowRegister(HINSTANCE instance);
// Loads `path` into `window` under `title`; false (the window unchanged)
// when the file cannot be read.
bool TextWindowLoad(HWND window, const char* title, const char* path);
// What the window holds, for tests: its line count, the first visible line,
// the horizontal offset and the lines per page.
struct TextWindowView {
    int lines, firstLine, offset, perPage, widest;
};
bool TextWindowViewGet(HWND window, TextWindowView* out);
