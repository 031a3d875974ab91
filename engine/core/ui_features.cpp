// Recorded feature settings for the services that will honour them.  Nothing
// here draws yet: each call keeps its value so that the status windows,
// billboards, backdrop, built-in dialogs and logs find the script's choices
// when they are built.  The transfer's switches go to the transfer, which
// keeps and reads them.
#include "core/ui_features.h"

#include "core/startup_settings.h"
#include "core/text_dbcs.h"

namespace {

UiFeatures StartState()
{
    UiFeatures f = {};
    f.statusStyle = 1;
    f.meterLayout = 8;
    f.billboardAutoLayout = true;
    f.statusBarColour = 0x800000;
    f.dialogSwitch[kDialogBackEnabled] = true;
    f.dialogSwitch[kDialogNextEnabled] = true;
    f.dialogSwitch[kDialogNextAltCaption] = false;
    f.dialogSwitch[kDialogBeep] = true;
    f.dialogSwitch[kDialogNormalFont] = true;
    f.dialogSwitch[kDialogCancelEnabled] = true;
    f.logSwitch[kLogUninstall] = true;
    f.logSwitch[kLogDeferredSelfRegister] = false;
    f.logSwitch[kLogProfile] = true;
    return f;
}

UiFeatures g_features = StartState();

}  // namespace

const UiFeatures& UiFeatureState() { return g_features; }
void UiFeaturesReset() { g_features = StartState(); }

// Only the style is recorded: there is one status window until the styled
// dialogs exist, and it stays the context's object 4.
void UiStatusSelectStyle(ScriptContext*, int style)
{
    if (style >= 1 && style <= 4) g_features.statusStyle = style;
}

void UiMeterSelectLayout(int layout)
{
    if (layout >= 8 && layout <= 11) g_features.meterLayout = layout;
}

void UiStatusBarColourSet(COLORREF colour, bool gradient)
{
    g_features.statusBarColour = colour;
    g_features.statusBarGradient = gradient;
}

void UiBillboardAutoLayoutOff() { g_features.billboardAutoLayout = false; }

void UiBillboardPlace(int x, int y, int anchor)
{
    g_features.billboardX = x;
    g_features.billboardY = y;
    g_features.billboardAnchor = anchor;
}

int UiBackgroundPropertySet(int property, int32_t value)
{
    if (property < 0 || property >= 16) return -1;
    g_features.backgroundProperty[property] = value;
    return 0;
}

int UiBackgroundColourSet(COLORREF colour, bool gradient)
{
    g_features.backgroundColour = colour;
    g_features.backgroundGradient = gradient;
    return 0;
}

void UiDialogSwitchSet(UiDialogSwitch which, bool on)
{
    if (which >= 0 && which < kDialogSwitchCount) g_features.dialogSwitch[which] = on;
}

void UiLogSwitchSet(UiLogSwitch which, bool on)
{
    if (which >= 0 && which < kLogSwitchCount) g_features.logSwitch[which] = on;
}

void UiGhostBackSet(bool on)
{
    g_features.ghostBackOn = on;
    if (!on) g_features.ghostBackVisible = false;
}

void UiGhostBackHide() { g_features.ghostBackVisible = false; }

// The built-in dialogs' placements (objects 13 to 15 and 18): stored here
// and applied by each dialog as it opens.
namespace {
struct DialogPlace {
    int x, y, anchor;
};
DialogPlace g_dialogPlace[4];

int PlaceSlot(int object)
{
    switch (object) {
    case 13: return 0;
    case 14: return 1;
    case 15: return 2;
    case 18: return 3;
    }
    return -1;
}
}  // namespace

void UiObjectPlace(int object, int x, int y, int anchor)
{
    int slot = PlaceSlot(object);
    if (slot >= 0) g_dialogPlace[slot] = DialogPlace{x, y, anchor};
}

void UiResetOptionDialogPositions()
{
    for (DialogPlace& p : g_dialogPlace) p = DialogPlace{0, 0, 0};
}

bool UiDialogPlacement(int object, int* x, int* y, int* anchor)
{
    int slot = PlaceSlot(object);
    if (slot < 0) return false;
    const DialogPlace& p = g_dialogPlace[slot];
    if (p.anchor == 0 || p.anchor == 0x4000) return false;
    *x = p.x;
    *y = p.y;
    *anchor = p.anchor;
    return true;
}
void UiVideoPlace(int, int, int) {}
void UiVideoSize(int, int) {}

// Without the registration service nothing collected was registered, so the
// request fails (-1) in deferred mode rather than report the files done.
int UiSelfRegisterPending() { return g_features.logSwitch[kLogDeferredSelfRegister] ? -1 : 0; }
