#include "ui/modeless_windows.h"

#include "ui/custom_dialog.h"
#include "ui/wizard_dialogs.h"

// The running custom dialogs are the modeless dialogs so far; each further
// kind joins here when it is built.
bool UiRouteModelessMessage(MSG* msg) { return CustomDialogsRoute(msg); }
bool UiModelessDialogOpen() { return CustomDialogShowing() || WizardDialogOpen(); }
bool UiCustomDialogShowing() { return CustomDialogShowing(); }
void UiDestroyModelessWindows() { CustomDialogsFreeAll(); }
