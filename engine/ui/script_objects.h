// The user-interface objects every script has, as child windows of the main
// window: the help, exit and pause boxes, the status window, the text window
// and the meter window.  They are created hidden when the script is loaded
// and addressed by object number (1 help box, 2 exit box, 3 pause box,
// 4 and 22 status window, 5 text window, 11 meter window, 12 main window).
#pragma once
#include <windows.h>

#include "core/script_context.h"
#include "core/script_host.h"

// Window classes of the objects.
constexpr char kBoxClass[] = "KvScriptBox";
constexpr char kTextWindowClass[] = "KVTWinCls";
constexpr char kMeterClass[] = "FWinWindowNm";
// The status window's progress bar (a "KVBarCls" child).
constexpr int kStatusBarId = 1600;

// Anchor modes of placements (x from the right or left, y from the top or
// bottom), and the value that asks for an object's default placement.
constexpr int kAnchorTopRight = 1;
constexpr int kAnchorTopLeft = 2;
constexpr int kAnchorBottomRight = 4;
constexpr int kAnchorBottomLeft = 8;
constexpr int kAnchorDefault = 0x4000;

// The windows of the objects.  The user interface keeps them; the engine runs
// one script at a time, so there is one set, that of the context that
// created it.
struct ScriptObjectWindows {
    HWND statusWindow, exitBox, pauseBox, helpBox, textWindow, meterWindow;
};
// The object windows of `context`: all null (and not kept) for a context
// that created none.
ScriptObjectWindows& ObjectWindows(ScriptContext* context);

// Creates every object hidden on the context's main window and keeps the
// windows as the context's.  False (nothing left behind) on failure.
bool ScriptObjectsCreate(ScriptContext* context);
// Puts every object at its default place for the main window's current size
// (boxes in the bottom-right corner, text window two thirds by one third).
void ScriptObjectsLayout(ScriptContext* context);
// The window of object `number`, null for a number that names no window.
HWND ScriptObject(ScriptContext* context, int number);
// Destroys the objects and forgets the context's windows.
void ScriptObjectsDestroy(ScriptContext* context);

// Box kinds (kBoxKindExit, kBoxKindPause, kBoxKindHelp) are the script
// host's.
// The box kind of object 1, 2 or 3 (0 for other numbers), and back.
int BoxKindOfObject(int object);
int BoxObjectOfKind(int kind);

// Computes the top-left corner of a window of `width` x `height` placed at
// x, y with `anchor` in an area of `areaWidth` x `areaHeight`: x from the
// right edge for anchors 1 and 4, from the left for 2 and 8; y from the top
// for 1 and 2, from the bottom for 4 and 8; -1 centres on that axis.  False
// for any other anchor.
bool AnchorPosition(int x, int y, int anchor, int areaWidth, int areaHeight, int width, int height, POINT* out);
// Places object `number` (boxes, status, text and meter windows inside the
// main window's client area; the main window on the screen).  Anchor
// kAnchorDefault restores the object's default place.  False when the
// object has no window or the anchor is not valid.
bool ScriptObjectPlace(ScriptContext* context, int number, int x, int y, int anchor);
// Sizes object `number`; for the main window the other objects are laid out
// again.  False when the object has no window.
bool ScriptObjectSize(ScriptContext* context, int number, int width, int height);

// Repaints what changed in the meter window (called after statements that
// move files, and at least every 500 statements).  The meters have no data
// source yet, so there is nothing to recompute.
void MeterRefresh();

// The status window's bar: its position (0 to 100, clamped) and the
// position it shows; -1 when the context has no status window.
int StatusBarPositionSet(ScriptContext* context, int percent);
int StatusBarPositionGet(ScriptContext* context);
// Makes status style 1 to 3 current; its window becomes the context's
// object 4 (a style without a window changes nothing).
void ScriptObjectsSelectStatusStyle(ScriptContext* context, int style);

// Registers a window class of this module once (true when it already
// exists): redrawn on resize, an arrow cursor, `extra` window bytes and the
// system colour `background` as its brush.
bool UiRegisterWindowClass(HINSTANCE instance, const char* name, WNDPROC proc, int extra, int background);
