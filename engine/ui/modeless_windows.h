// The modeless windows of the user interface as the message loop sees them:
// the option dialog, the progress and status windows, the reboot and
// setup-type dialogs and the visible custom dialogs.
#pragma once
#include <windows.h>

// Offers `msg` to every open modeless dialog (IsDialogMessage); true when one
// took it.
bool UiRouteModelessMessage(MSG* msg);
// True while any modeless dialog is open.
bool UiModelessDialogOpen();
// True while a custom dialog is showing.
bool UiCustomDialogShowing();
// Destroys every modeless window (startup failure and teardown).
void UiDestroyModelessWindows();
