// The feature switches and placements that the control built-ins hand to
// user-interface services which are not built yet: status window styles,
// meter layouts, the billboard layout, backdrop properties, built-in dialog
// button states, logging switches, the core-component list, the ghost Back
// button and the video window.  The transfer's two switches are not here:
// the control built-ins hand them to the transfer, which keeps them.
//
// Each call records its setting here and otherwise does nothing yet; the
// service that honours the setting reads it back through UiFeatureState()
// once it exists.  Results are those the service will give (0 accepted,
// -1 refused).
#pragma once
#include <windows.h>
#include <cstdint>

#include "core/script_context.h"

// Backdrop properties.
constexpr int kBackgroundMetafileSize = 3;  // low 16 bits width, high 16 bits height
constexpr int kBackgroundPalette = 7;
constexpr int kBackgroundReveal = 8;

// Built-in dialog switches.
enum UiDialogSwitch {
    kDialogBackEnabled,      // Back button (control 12)
    kDialogNextEnabled,      // Next buttons (controls 1 and 30)
    kDialogNextAltCaption,   // Next buttons captioned with message 11118
    kDialogBeep,             // beep when a built-in message box opens
    kDialogNormalFont,       // normal-weight font on old shells (else bold)
    kDialogCancelEnabled,    // Cancel buttons (controls 2 and 9)
    kDialogSwitchCount
};

// Logging switches.
enum UiLogSwitch {
    kLogUninstall,           // uninstall logging
    kLogDeferredSelfRegister,// self-registration deferred until asked for
    kLogProfile,             // logging of profile (INI) changes
    kLogSwitchCount
};

struct UiFeatures {
    int statusStyle;             // current status window style, 1 to 4
    int meterLayout;             // 8 to 11
    bool billboardAutoLayout;    // the billboards follow the window layout
    int billboardX, billboardY, billboardAnchor;
    int32_t backgroundProperty[16];
    COLORREF backgroundColour;
    bool backgroundGradient;
    COLORREF statusBarColour;
    bool statusBarGradient;
    bool dialogSwitch[kDialogSwitchCount];
    bool logSwitch[kLogSwitchCount];
    bool ghostBackOn;
    bool ghostBackVisible;
};

// The recorded settings (the states at start until changed).
const UiFeatures& UiFeatureState();
// Back to the states at start (a new run; tests).
void UiFeaturesReset();

// Makes status window style 1 to 4 current; the context's status window
// stays object 4.
void UiStatusSelectStyle(ScriptContext* context, int style);
// Selects meter layout 8 to 11.
void UiMeterSelectLayout(int layout);
// The bar colour of the status window; `gradient` selects a gradient fill.
void UiStatusBarColourSet(COLORREF colour, bool gradient);

// Switches the automatic billboard layout (UiBillboardAutoLayout of
// ui_shell.h) off for the rest of the run: the script places things itself.
void UiBillboardAutoLayoutOff();
void UiBillboardPlace(int x, int y, int anchor);

// Backdrop settings; -1 when the backdrop refuses the value.
int UiBackgroundPropertySet(int property, int32_t value);
int UiBackgroundColourSet(COLORREF colour, bool gradient);

void UiDialogSwitchSet(UiDialogSwitch which, bool on);
void UiLogSwitchSet(UiLogSwitch which, bool on);

// The ghost Back button: switched on or off (off also hides it), or hidden
// with its picture freed.
void UiGhostBackSet(bool on);
void UiGhostBackHide();

// Placements of the other user-interface objects (13 to 15 and 18), the
// option dialogs' default positions, and the video window.
void UiObjectPlace(int object, int x, int y, int anchor);
void UiResetOptionDialogPositions();
// The stored placement of built-in dialog object 13, 14, 15 or 18 (x or y
// -1: centred on that axis); false when it has none.
bool UiDialogPlacement(int object, int* x, int* y, int* anchor);
void UiVideoPlace(int x, int y, int anchor);
void UiVideoSize(int width, int height);

// What operation 340 selector 64 answers while no registration service is
// installed: -1 in deferred mode (the collected files are not registered),
// else 0.
int UiSelfRegisterPending();
