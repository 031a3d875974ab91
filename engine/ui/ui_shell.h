// The parts of the user interface that startup and teardown set up and
// release: the backdrop, the interface font, the dialog machinery, the ghost
// Back button and the billboards.
#pragma once
#include <windows.h>

bool BackdropCreate(HWND mainWindow, COLORREF baseColour, const char* titleFace);
void BackdropDestroy();
// Paints the part of the backdrop `dc` clips to, from the off-screen copy
// (drawn again first when something on it changed).
void BackdropPaint(HWND window, HDC dc);
// Makes the next paint draw the backdrop again instead of copying it.
void BackdropInvalidateCache();
// The display's size or depth changed: drops the off-screen copy and repaints.
void BackdropDisplayChanged();
// The backdrop's palette when one is in use, else null.
HPALETTE BackdropPalette();

void UiSetInterfaceFont(const char* faceName, int charset);
void UiInstallDialogProcedures();
void UiCreateGhostBackButton(HWND mainWindow);
void UiPrepareBuiltinDialogs();
void UiFreeGdiObjects();
// Disables every running custom dialog and re-enables them as after a modal box.
void UiReenableCustomDialogs();
void BillboardSetup(const char* supportDirectory);
// Lays the billboards out automatically (when the main window first shows).
void UiBillboardAutoLayout();
// Prepares the media set "MEDIA" once before the first dialog built-in runs.
void UiPrepareDialogMedia();
// Destroys the custom dialog a script is waiting on, if any.
void UiDestroyWaitingDialog();
void BillboardFree();

// Palette handling of the backdrop, shared by the About box and the exit
// confirmation.
LRESULT HandlePaletteMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
