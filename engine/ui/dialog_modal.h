// Running an engine dialog modally on the engine's own loop: the window is
// made modeless from its checked template and the caller waits here until
// its procedure says it is done, the run ends or the engine quits.
#pragma once
#include <windows.h>

// Creates dialog `templateId` (found author's library, then the engine
// resource library, then the engine) owned by `owner`; null when the
// template is missing or malformed.
HWND DialogModalCreate(unsigned templateId, HWND owner, DLGPROC procedure, LPARAM init);
// Pumps messages (dialog navigation for `dialog`) and runs the statements of
// a handler started meanwhile until *done, the window is
// gone, an abort or the end of the run is pending, or WM_QUIT arrives (it is
// posted again).  False when it stopped for any reason but *done.
bool DialogModalRun(HWND dialog, const bool* done);
// Centres a window on the screen.
void DialogCentreOnScreen(HWND window);
