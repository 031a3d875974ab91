// User-interface built-ins: feature and object switches, object colours,
// placements and sizes, and the automatic progress switch.
#include <windows.h>

#include <initializer_list>

#include "config/shared_files.h"
#include "core/builtin_handler.h"
#include "core/executor.h"
#include "core/message_loader.h"
#include "res/resource_ids.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "core/ui_features.h"
#include "core/variables.h"
#include "files/transfer.h"
#include "ui/backdrop.h"
#include "ui/billboard.h"
#include "ui/builtins_ui.h"
#include "ui/progress_bar.h"
#include "ui/dialog_decoration.h"
#include "ui/meter_window.h"
#include "ui/script_objects.h"
#include "ui/ui_shell.h"

namespace {

int32_t Num(SlotReader& r) { return FetchNumberOperand(r.Number()); }

bool Silent() { return g_flags.silent; }

// The transfer keeps its own status switches: the status line names each
// file as it is copied (FeatureEnable 16); the status window's bar follows
// the bytes moved up to `percent` (ProgressAutoSet).
void TransferFlagSet(uint32_t flag, bool on)
{
    uint32_t flags = TransferSetStatusFlags(0);
    TransferSetStatusFlags(on ? flags | flag : flags & ~flag);
}

void TransferShowFileNames(bool on) { TransferFlagSet(kTransferShowNames, on); }

void TransferAutoProgress(bool on, int32_t percent)
{
    TransferFlagSet(kTransferDriveBar, on);
    if (on) TransferSetStatusEnd(percent);
}

constexpr int32_t kPlaceUnset = 0x4000;          // ObjectPlace: stands for -1
constexpr uint32_t kGradientBits = 0xC2000000u;  // a colour with these bits selects a gradient
constexpr UINT kAboutItem = SYSCMD_ABOUT;
constexpr LONG kCaptionStyles = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;


// Switched on by FeatureDisable 8 to 11: from then on showing a status
// window no longer shows the meter window.
bool g_meterSwitchedOff = false;

void ShowObject(HWND window, bool show)
{
    if (window) ShowWindow(window, show ? SW_SHOWNA : SW_HIDE);
}

// The status window of `style` becomes object 4 and is shown or hidden,
// with the meter window in layout 8 (FeatureEnable/Disable 4 and 57 to 59).
void StatusSwitch(ScriptContext* context, int style, bool on)
{
    UiStatusSelectStyle(context, style);
    ScriptObjectsSelectStatusStyle(context, style);
    ShowObject(ObjectWindows(context).statusWindow, on);
    if (on && g_meterSwitchedOff) return;
    UiMeterSelectLayout(8);
    MeterSetLayout(ObjectWindows(context).meterWindow, 8);
    ShowObject(ObjectWindows(context).meterWindow, on);
}

// Adds the separator and the About item to the main window's system menu
// unless it already has that item.
void AddAboutItem(HWND main)
{
    HMENU menu = GetSystemMenu(main, FALSE);
    if (!menu || GetMenuState(menu, kAboutItem, MF_BYCOMMAND) != static_cast<UINT>(-1)) return;
    const char* text = LoadMessage(MSG_ABOUT_MENU_ITEM);
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, kAboutItem, text && *text ? text : "&About Setup...");
}

// Switches the main window's caption styles on or off, keeping its
// rectangle, and gives it the focus.
void MainCaptionStyles(HWND main, LONG styles, bool on)
{
    RECT r;
    GetWindowRect(main, &r);
    LONG style = GetWindowLongA(main, GWL_STYLE);
    SetWindowLongA(main, GWL_STYLE, on ? (style | styles) : (style & ~styles));
    SetWindowPos(main, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE);
    SetFocus(main);
}

// The windowed (caption, screen less a fifteenth, a thirtieth from the
// corner) and full-screen layouts; both lay the objects out again.
void MainLayout(ScriptContext* context, bool windowed)
{
    HWND main = context->mainWindow;
    if (!main) return;
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    LONG style = GetWindowLongA(main, GWL_STYLE);
    SetWindowLongA(main, GWL_STYLE, style | WS_CAPTION | WS_SYSMENU);
    if (windowed)
        SetWindowPos(main, nullptr, sw / 30, sh / 30, sw - sw / 15, sh - sh / 15,
                     SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE);
    else
        SetWindowPos(main, nullptr, 0, 0, sw, sh, SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE);
    ScriptObjectsLayout(context);
}

// Whether FeatureEnable of `n` leaves the ghost Back button alone.
bool KeepsGhostBack(int n)
{
    switch (n) {
    case 0: case 16: case 17: case 26: case 50: case 51: case 52: case 53: case 56: return true;
    }
    return false;
}

// The common part of FeatureEnable (on) and FeatureDisable (off): the
// result of switching feature `n`.
int32_t SwitchFeature(ScriptContext* context, int32_t n, bool on)
{
    switch (n) {
    case kObjHelpBox:
    case kObjExitBox:
    case kObjPauseBox:
        ShowObject(ScriptObject(context, n), on);
        return 0;
    case 4: StatusSwitch(context, 1, on); return 0;
    case 57: case 58: case 59: StatusSwitch(context, n - 55, on); return 0;
    case kObjTextWindow: ShowObject(ObjectWindows(context).textWindow, on); return 0;
    case 8: case 9: case 10: case 11:
        if (on) {
            UiMeterSelectLayout(n);
            MeterSetLayout(ObjectWindows(context).meterWindow, n);
        } else {
            g_meterSwitchedOff = true;
        }
        ShowObject(ObjectWindows(context).meterWindow, on);
        return 0;
    case kObjMainWindow:
        if (!Silent() && context->mainWindow) {
            if (on) {
                UiBillboardAutoLayout();
                ShowWindow(context->mainWindow, SW_SHOW);
                UpdateWindow(context->mainWindow);
            } else {
                ShowWindow(context->mainWindow, SW_HIDE);
            }
        }
        return 0;
    case 16: TransferShowFileNames(on); return 0;
    case 17:
        UiBackgroundPropertySet(kBackgroundReveal, on ? 1 : 0);
        BackdropSetProperty(kPropEffect, on ? 1 : 0);
        return 0;
    case 20: case 21: case 22: case 28: return on ? 0 : -1;
    case 25:
    case 29:
        if (!on) return -1;
        MainLayout(context, n == 25);
        return 0;
    case 26:
        if (on) {
            if (!Silent() && context->scriptWindow) SetCapture(context->scriptWindow);
            SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        } else {
            ReleaseCapture();
        }
        return 0;
    case 27:
        UiBackgroundPropertySet(kBackgroundPalette, on ? 1 : 0);
        BackdropSetProperty(kPropPaletteWanted, on ? 1 : 0);
        return 0;
    case 50: UiDialogSwitchSet(kDialogBackEnabled, on); return 0;
    case 51: UiDialogSwitchSet(kDialogNextEnabled, on); return 0;
    case 52: UiDialogSwitchSet(kDialogNextAltCaption, on); return 0;
    case 53: UiDialogSwitchSet(kDialogBeep, on); return 0;
    case 54: UiGhostBackSet(on); return 0;
    case 55: UiDialogSwitchSet(kDialogNormalFont, on); return 0;
    case 56: UiDialogSwitchSet(kDialogCancelEnabled, on); return 0;
    case 60: return 0;
    case 62: UiLogSwitchSet(kLogUninstall, on); return 0;
    case 63: UiLogSwitchSet(kLogDeferredSelfRegister, on); return 0;
    case 65: UiLogSwitchSet(kLogProfile, on); return 0;
    case 66: return on ? CoreComponentsLoad() : CoreComponentsUnload();
    case 256:
        if (!context->mainWindow) return 0;
        // The styles come first: a window without WS_SYSMENU has no system
        // menu of its own to add the About item to.
        MainCaptionStyles(context->mainWindow, kCaptionStyles, on);
        if (on) AddAboutItem(context->mainWindow);
        return 0;
    }
    return -1;
}

// ---- Handlers -------------------------------------------------------------

// Switches feature or object n on.
BuiltinResult FeatureEnable(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    int32_t n = Num(r);
    int32_t result = SwitchFeature(context, n, true);
    if (!KeepsGhostBack(n)) {
        UiGhostBackHide();
        GhostBackHide();
    }
    return Result(result);
}

// Switches feature or object n off.
BuiltinResult FeatureDisable(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    return Result(SwitchFeature(context, Num(r), false));
}

// Sets the status bar colour (object 4) or the backdrop colour (object 12).
BuiltinResult ObjectColorSet(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    int32_t object = Num(r);
    uint32_t colour = static_cast<uint32_t>(Num(r));
    bool gradient = (colour & kGradientBits) != 0;
    if (gradient) colour ^= kGradientBits;
    int32_t result = 0;
    if (object == kObjStatusWindow) {
        UiStatusBarColourSet(colour, gradient);
        HWND status = ObjectWindows(context).statusWindow;
        if (HWND bar = status ? GetDlgItem(status, kStatusBarId) : nullptr)
            SendMessageA(bar, kBarSetColour, 0, static_cast<LPARAM>(colour));
    } else if (object == kObjMainWindow) {
        result = UiBackgroundColourSet(colour, gradient);
        BackdropSetBackground(colour, gradient);
    }
    return Result(result);
}

// Switches the automatic advance of the status bar during transfers.
BuiltinResult ProgressAutoSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int32_t on = Num(r);
    int32_t percent = Num(r);
    TransferAutoProgress(on != 0, percent);
    return Result(0);
}

// Positions a user-interface object by the anchor rules.
BuiltinResult ObjectPlace(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    int32_t object = Num(r);
    int32_t x = Num(r);
    int32_t y = Num(r);
    int32_t anchor = Num(r);
    if (x == kPlaceUnset && y == kPlaceUnset) {
        x = 0;
        y = 0;
        anchor = kAnchorDefault;
    } else {
        if (x == kPlaceUnset) x = -1;
        if (y == kPlaceUnset) y = -1;
    }
    switch (object) {
    case kObjHelpBox:
    case kObjExitBox:
    case kObjPauseBox:
    case kObjTextWindow:
    case kObjMainWindow:
        ScriptObjectPlace(context, object, x, y, anchor);
        break;
    case kObjStatusWindow:
    case 57: case 58: case 59:
        UiBillboardAutoLayoutOff();
        UiStatusSelectStyle(context, object == kObjStatusWindow ? 1 : object - 55);
        ScriptObjectsSelectStatusStyle(context, object == kObjStatusWindow ? 1 : object - 55);
        ScriptObjectPlace(context, kObjStatusWindow, x, y, anchor);
        break;
    case kObjMeterWindow:
        UiBillboardAutoLayoutOff();
        ScriptObjectPlace(context, kObjMeterWindow, x, y, anchor);
        break;
    case 13: case 14: case 15: case 18:
        UiObjectPlace(object, x, y, anchor);
        break;
    case 20:
        for (int n : {kObjMainWindow, kObjStatusWindow, kObjTextWindow, kObjMeterWindow, kObjExitBox, kObjPauseBox,
                      kObjHelpBox})
            ScriptObjectPlace(context, n, 0, 0, kAnchorDefault);
        UiResetOptionDialogPositions();
        break;
    case 35:
        UiBillboardAutoLayoutOff();
        UiBillboardPlace(x, y, anchor);
        BillboardPlace(x, y, anchor);
        break;
    case 512:
        UiVideoPlace(x, y, anchor);
        break;
    }
    return Result(0);
}

// Sizes a user-interface object.
BuiltinResult ObjectSize(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    int32_t object = Num(r);
    int32_t width = Num(r);
    int32_t height = Num(r);
    int32_t result = 0;
    switch (object) {
    case kObjTextWindow:
    case kObjMainWindow:
        ScriptObjectSize(context, object, width, height);
        break;
    case 35:
    case 36: {
        UiBillboardAutoLayoutOff();
        uint32_t packed = (static_cast<uint32_t>(width) & 0xFFFF) | (static_cast<uint32_t>(height) << 16);
        result = UiBackgroundPropertySet(kBackgroundMetafileSize, static_cast<int32_t>(packed));
        BackdropSetProperty(kPropMetafileSize, static_cast<int32_t>(packed));
        break;
    }
    case 512:
        UiVideoSize(width, height);
        break;
    }
    return Result(result);
}

}  // namespace

// The feature, object and placement built-ins by operation.
constexpr BuiltinEntry kUiBuiltins[] = {
    {op::FeatureEnable, FeatureEnable},
    {op::FeatureDisable, FeatureDisable},
    {op::ObjectColorSet, ObjectColorSet},
    {op::ProgressAutoSet, ProgressAutoSet},
    {op::ObjectPlace, ObjectPlace},
    {op::ObjectSize, ObjectSize},
};

void RegisterUiBuiltins()
{
    g_meterSwitchedOff = false;
    DispatchRegister(kUiBuiltins);
}
