// The full-screen main window "Corvane_Win".
#pragma once
#include <windows.h>

constexpr UINT SWM_CLOSEMAIN = 1075;   // the script asks the main window to close
constexpr UINT kStatusForwardMessage = 1726;

// Registers the class; false on failure.
bool MainWindowRegisterClass(HINSTANCE instance);
// Creates the hidden full-screen main window (its WM_CREATE loads the script).
HWND MainWindowCreate(HINSTANCE instance, const char* title);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// True when WM_CREATE could not load the script (which reported the failure).
bool MainWindowScriptLoadFailed();

// The engine version "major.minor.build.rev" from the program's version
// resource, "5.00.000.0" when it has none.
void EngineVersionText(char* out, size_t outSize);

// Palette handling shared with the About box and the exit confirmation.
LRESULT HandlePaletteMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);

// Shows the About box modally (system command 1000).
void ShowAboutBox(HWND owner);
