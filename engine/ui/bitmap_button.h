// The engine's bitmap push-button on the backdrop (window class "Tbx20cls"):
// bitmap N drawn normally and N + 1 while pressed; releasing the mouse over
// the button runs its action with the button's user value.
#pragma once
#include <windows.h>

#include <cstdint>

using BitmapButtonAction = void (*)(intptr_t userValue);

// Creates the button on `owner` at (x, y) with bitmaps `bitmapId` and
// `bitmapId` + 1 (through the resource lookup; its size is the normal
// bitmap's, 1 x 1 without one).  Null when the window cannot be made.
HWND BitmapButtonCreate(HWND owner, const char* name, int x, int y, int bitmapId, BitmapButtonAction action,
                        intptr_t userValue, int id);
// Loads bitmaps N and N + 1 again and resizes the button.
void BitmapButtonSetBitmaps(HWND button, int bitmapId);
// True while the pressed picture is drawn.
bool BitmapButtonPressed(HWND button);
