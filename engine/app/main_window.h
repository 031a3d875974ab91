// The full-screen main window "Corvane_Win".
#pragma once
#include <windows.h>

#include "core/script_host.h"  // SWM_CLOSEMAIN

constexpr UINT kStatusForwardMessage = 1726;

// Registers the class; false on failure.
bool MainWindowRegisterClass(HINSTANCE instance);
// Creates the hidden full-screen main window (its WM_CREATE loads the script).
HWND MainWindowCreate(HINSTANCE instance, const char* title);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// True when WM_CREATE could not load the script (which reported the failure).
bool MainWindowScriptLoadFailed();

// Shows the About box modally (system command 1000).
void ShowAboutBox(HWND owner);
