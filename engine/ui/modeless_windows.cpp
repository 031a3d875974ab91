#include "ui/modeless_windows.h"

// No modeless dialog kind exists yet; each kind registers here when it is
// built.
bool UiRouteModelessMessage(MSG*) { return false; }
bool UiModelessDialogOpen() { return false; }
bool UiCustomDialogShowing() { return false; }
void UiDestroyModelessWindows() {}
