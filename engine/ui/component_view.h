// The component view: a list control for dialogs (window class
// "KVAVIEWCMPTCLASS") showing the components of a component media below a
// parent component, one row each with a check image, the name and the size,
// and letting the user select and deselect them.  The selection itself
// lives in the media (the component selection module applies every rule);
// the view only shows it and asks for changes.  Views can be chained: a
// child view shows the subcomponents of its parent view's current row, and
// a parent view is refreshed when its child changes.  Statics and a button
// of the dialog can be bound to show the current component's description,
// the space the selection needs, the space available on the target drive,
// and to be enabled when the current component has subcomponents.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

// Properties (set with ComponentViewSetProperty).  2 to 5 are shared by
// every view.
enum ComponentViewProperty : int {
    kViewSizeUnit = 2,        // non-zero kilobytes, 0 megabytes
    kViewOneDecimal = 3,
    kViewCheckStyle = 4,      // 1, 2 (check boxes), 3 (highlighting only), 4 (plain marks)
    kViewStoredFlag = 5,
    kViewShowSizes = 6,
    kViewExclusive = 7,
    kViewParentView = 20,
    kViewChildView = 21,
    kViewDescriptionStatic = 22,
    kViewRequiredStatic = 23,
    kViewAvailableStatic = 24,
    kViewTargetPath = 25,
    kViewMediaName = 26,
    kViewParentComponent = 27,
    kViewSubcomponentButton = 28,
};

// A new view record for placeholder control `placeholderId` of `dialog`:
// its handle (a small non-zero number), or 0 when the window is not one or
// every record is in use.
uint32_t ComponentViewCreate(HWND dialog, int placeholderId);
// Replaces the placeholder by the view window.  0, or -1.
int ComponentViewWindowCreate(uint32_t view);
// 0, or -1 for an unknown view or a property that is not settable.
int ComponentViewSetProperty(uint32_t view, int property, int32_t number, const char* text);
// Properties 20 to 24 and 28 answer `*number`, 25 to 27 `text`.  0, or -1.
int ComponentViewGetProperty(uint32_t view, int property, int32_t* number, char* text, size_t textSize);
// Rereads the contents and the space figures and repaints.  0, or -1.
int ComponentViewRefresh(uint32_t view);
// Selects or clears every row; refused (-1) when the view is exclusive,
// `select` is true and there is more than one row.
int ComponentViewSelectAll(uint32_t view, bool select);
// Frees the record, destroys the window and detaches the chained views.
int ComponentViewDestroy(uint32_t view);

// A size as the views show it: in the shared unit, "%ld" or with one
// truncated decimal, a blank and the unit text.
void ComponentViewFormatSize(uint64_t bytes, char* out, size_t size);

// What row `row` shows: the component's name, its display name, its size
// text ("" without the size column) and its state: 'F' selected (fully),
// 'P' selected with some subcomponent not selected, 'N' not selected, 'L'
// locked.  False past the last row.  Tests and the driver.
bool ComponentViewRow(uint32_t view, unsigned row, char* name, size_t nameSize, char* text, size_t textSize,
                      char* sizeText, size_t sizeSize, char* state);
// The current row (-1 when the view is empty).  Tests.
int ComponentViewCurrentRow(uint32_t view);

// Sets shared property 2 to 5 without a view (the custom dialogs'
// DialogInfoSet); open views repaint.  0, or -1 for another property or a
// check style outside 1 to 4.
int ComponentViewSharedSet(int property, int32_t number);

// Forgets the shared settings (kilobytes, "K", no decimal, check style 1)
// and the icon strip, which the next view looks for again.  Tests.
void ComponentViewsReset();

// Registers operations 395 to 401.
void RegisterComponentViewBuiltins();
