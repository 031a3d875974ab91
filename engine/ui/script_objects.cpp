// The script's user-interface objects: small child windows of the main
// window, created hidden with the script and laid out for the main window's
// client area.  Each box keeps its kind and handler segment in its window's
// extra bytes, so the box window itself is the one place that knows them.
#include "ui/script_objects.h"

#include <initializer_list>

#include "core/executor.h"
#include "core/message_loader.h"
#include "res/resource_ids.h"
#include "core/text_dbcs.h"
#include "ui/progress_bar.h"
#include "ui/status_window.h"
#include "ui/text_window.h"
#include "ui/meter_window.h"
#include "core/predefined_vars.h"
#include "core/variables.h"

namespace {

// The one set of object windows and the context it belongs to.
ScriptContext* g_windowsOwner = nullptr;
ScriptObjectWindows g_windows{};

// Each box window stores its box kind as a LONG at byte 0 of its window extra bytes, and the class
// reserves exactly that much, so GetWindowLongA and SetWindowLongA at this offset stay in range.
constexpr int kBoxKindOffset = 0;
constexpr int kBoxExtraBytes = sizeof(LONG);

// Links an object number to the box kind that BoxAction receives, and to the message id and
// fallback text of its label.
struct BoxSpec {
    int object;
    int kind;
    unsigned labelId;
    const char* fallback;   // used when no resource library holds the label
    const char* name;
};

// In the order the default layout stacks them, from the bottom up.
const BoxSpec kBoxes[] = {
    {kObjExitBox, kBoxKindExit, MSG_BOX_EXIT, "Exit", "ExitBox"},
    {kObjPauseBox, kBoxKindPause, MSG_BOX_PAUSE, "Pause", "PauseBox"},
    {kObjHelpBox, kBoxKindHelp, MSG_BOX_HELP, "Help", "HelpBox"},
};

// A context without its own instance falls back to the executable's module, both for class
// registration and for window creation.
HINSTANCE InstanceOf(const ScriptContext* context)
{
    return context->instance ? context->instance : GetModuleHandleA(nullptr);
}

// Points into ObjectWindows(context), so for a context that is not the owner it points into the
// shared empty set. It returns null for numbers other than the three boxes, and callers
// dereference it without checking, so only box numbers may be passed.
HWND* BoxSlot(ScriptContext* context, int object)
{
    switch (object) {
    case kObjHelpBox: return &ObjectWindows(context).helpBox;
    case kObjExitBox: return &ObjectWindows(context).exitBox;
    case kObjPauseBox: return &ObjectWindows(context).pauseBox;
    }
    return nullptr;
}

// Draws the window's own text in the default GUI font with a transparent background, so the face
// painted beforehand shows through, and then restores the DC's previous font.
void PaintText(HWND window, HDC dc, const RECT& area, UINT format)
{
    char text[kStringBufferSize];
    GetWindowTextA(window, text, sizeof text);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    RECT r = area;
    DrawTextA(dc, text, -1, &r, format);
    SelectObject(dc, oldFont);
}

// A box: a raised button face with its label; a click makes its request.
LRESULT CALLBACK BoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT r;
        GetClientRect(window, &r);
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        // The label is drawn after the fill and the edge so that it lies on top of them; it is
        // centred on one line inside the whole client rectangle.
        PaintText(window, dc, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_SETTEXT: {
        // The default procedure stores the text, and the invalidation then repaints the box with
        // its new label.
        LRESULT r = DefWindowProcA(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return r;
    }
    case WM_LBUTTONUP:
        // The click fires on button release and passes the kind that ScriptObjectsCreate stored in
        // this window's extra bytes.
        BoxAction(static_cast<int>(GetWindowLongA(window, kBoxKindOffset)));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}


bool RegisterClasses(HINSTANCE instance)
{
    // Stops at the first class that fails to register; classes that already exist count as
    // success.
    return UiRegisterWindowClass(instance, kBoxClass, BoxProc, kBoxExtraBytes, COLOR_BTNFACE) &&
           TextWindowRegister(instance) &&
           MeterWindowRegister(instance);
}

HWND CreateChild(ScriptContext* context, const char* cls, const char* title, DWORD extraStyle)
{
    // The window is created without WS_VISIBLE, so it starts hidden at a 10 x 10 size until layout
    // moves and sizes it.
    return CreateWindowExA(0, cls, title, WS_CHILD | WS_CLIPSIBLINGS | extraStyle, 0, 0, 10, 10,
                           context->mainWindow, nullptr, InstanceOf(context), nullptr);
}

SIZE ClientSize(HWND window)
{
    RECT r = {0, 0, 0, 0};
    // A null window gives a 0 x 0 area.
    if (window) GetClientRect(window, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

SIZE ScreenSize()
{
    return SIZE{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// A box is as large as its label plus a margin.
SIZE BoxSize(HWND box)
{
    // The label is measured in the same font PaintText uses, reading at most 255 characters.
    // Example: a label 30 x 13 pixels wide and high gives a 54 x 23 box.
    char text[256];
    GetWindowTextA(box, text, sizeof text);
    HDC dc = GetDC(box);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE extent = {0, 0};
    GetTextExtentPoint32A(dc, text, lstrlenA(text), &extent);
    SelectObject(dc, old);
    ReleaseDC(box, dc);
    return SIZE{extent.cx + 24, extent.cy + 10};
}

SIZE MeterSize()
{
    RECT r = {0, 0, 0, 0};
    // Reads the global set directly rather than going through a context, and returns 0 x 0 when
    // there is no meter window.
    if (HWND meter = g_windows.meterWindow) GetWindowRect(meter, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

void Move(HWND window, int x, int y, int width, int height)
{
    // Skips null windows, so placing an object that was never created does nothing.
    if (window) SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The default places: boxes stacked in the bottom-right corner (the exit box
// W/32 from the right and H/24 from the bottom, each further box H/24 above
// the one below it); the status window centred in the lower half; the text
// window two thirds of the width by one third of the height, centred near
// the top; the meter window in the bottom-left corner.
void DefaultPlace(ScriptContext* context, int number)
{
    SIZE area = ClientSize(context->mainWindow);
    int W = area.cx, H = area.cy;
    switch (number) {
    case kObjHelpBox:
    case kObjExitBox:
    case kObjPauseBox: {
        // Example with a 640 x 480 client area, where W/32 and H/24 are both 20: the exit box of
        // 54 x 23 goes to x = 566, y = 437. The next box's bottom edge is then 460 - (23 + 20) =
        // 417.
        int bottom = H - H / 24;
        // Walks the boxes from the bottom up, so the position of each box depends on the heights
        // of the boxes below it. A missing box counts as 0 high but still adds its gap.
        for (const BoxSpec& spec : kBoxes) {
            HWND box = *BoxSlot(context, spec.object);
            SIZE s = box ? BoxSize(box) : SIZE{0, 0};
            if (spec.object == number) {
                Move(box, W - W / 32 - s.cx, bottom - s.cy, s.cx, s.cy);
                return;
            }
            bottom -= s.cy + H / 24;
        }
        return;
    }
    case kObjStatusWindow:
    case kObjStatusWindowAlias: {
        // Every style keeps its template's size, centred in the lower half.
        StatusWindowsPlaceLowerHalf(area);
        return;
    }
    case kObjTextWindow: {
        // Example with a 640 x 480 area: the window is 426 x 160 and sits at (107, 60).
        int w = W * 2 / 3, h = H / 3;
        Move(ObjectWindows(context).textWindow, (W - w) / 2, H / 8, w, h);
        return;
    }
    case kObjMeterWindow: {
        SIZE s = MeterSize();
        Move(ObjectWindows(context).meterWindow, W / 32, H - H / 24 - s.cy, s.cx, s.cy);
        return;
    }
    case kObjMainWindow: {
        // ScriptObjectsLayout never reaches this case; only a default placement requested through
        // ScriptObjectPlace makes the main window fill the screen.
        SIZE screen = ScreenSize();
        Move(context->mainWindow, 0, 0, screen.cx, screen.cy);
        return;
    }
    }
}

}  // namespace

bool UiRegisterWindowClass(HINSTANCE instance, const char* name, WNDPROC proc, int extra, int background)
{
    WNDCLASSA existing;
    // An existing class is accepted as it is, so a second registration neither fails nor changes
    // the class's procedure or extra bytes.
    if (GetClassInfoA(instance, name, &existing)) return true;
    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = extra;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // Adding 1 to a system colour index is the Win32 way to use that colour as a class background
    // brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(background + 1));
    wc.lpszClassName = name;
    return RegisterClassA(&wc) != 0;
}

int BoxKindOfObject(int object)
{
    // A linear search of kBoxes, giving 0 when the object is not a box.
    for (const BoxSpec& spec : kBoxes)
        if (spec.object == object) return spec.kind;
    return 0;
}

int BoxObjectOfKind(int kind)
{
    for (const BoxSpec& spec : kBoxes)
        if (spec.kind == kind) return spec.object;
    return 0;
}

ScriptObjectWindows& ObjectWindows(ScriptContext* context)
{
    static ScriptObjectWindows none;
    if (!context || context != g_windowsOwner) {
        none = ScriptObjectWindows{};
        return none;
    }
    return g_windows;
}

bool ScriptObjectsCreate(ScriptContext* context)
{
    if (!context || !context->mainWindow) return false;
    if (!RegisterClasses(InstanceOf(context))) return false;
    g_windowsOwner = context;
    g_windows = ScriptObjectWindows{};
    for (const BoxSpec& spec : kBoxes) {
        const char* label = LoadMessage(spec.labelId);
        // A label that is missing or empty falls back to the built-in text.
        HWND box = CreateChild(context, kBoxClass, label && *label ? label : spec.fallback, 0);
        if (!box) {
            ScriptObjectsDestroy(context);
            return false;
        }
        // The kind is stored right after creation, so a click always finds it.
        SetWindowLongA(box, kBoxKindOffset, spec.kind);
        *BoxSlot(context, spec.object) = box;
    }
    // The status object is style 1's window; if StatusWindowsCreate fails, it stays null and the
    // check below destroys everything.
    if (StatusWindowsCreate(context->mainWindow, InstanceOf(context)))
        ObjectWindows(context).statusWindow = StatusStyleWindow(1);
    ObjectWindows(context).textWindow = CreateChild(context, kTextWindowClass, "", WS_BORDER | WS_VSCROLL);
    ObjectWindows(context).meterWindow = MeterWindowCreate(context->mainWindow, InstanceOf(context));
    if (!ObjectWindows(context).statusWindow || !ObjectWindows(context).textWindow || !ObjectWindows(context).meterWindow) {
        ScriptObjectsDestroy(context);
        return false;
    }
    return true;
}

void ScriptObjectsLayout(ScriptContext* context)
{
    if (!context || !context->mainWindow) return;
    // The main window is left out; each box's place is worked out from all the box sizes, so the
    // order in this list does not change the result.
    for (int number : {kObjExitBox, kObjPauseBox, kObjHelpBox, kObjStatusWindow, kObjTextWindow, kObjMeterWindow})
        DefaultPlace(context, number);
}

HWND ScriptObject(ScriptContext* context, int number)
{
    if (!context) return nullptr;
    switch (number) {
    case kObjHelpBox: return ObjectWindows(context).helpBox;
    case kObjExitBox: return ObjectWindows(context).exitBox;
    case kObjPauseBox: return ObjectWindows(context).pauseBox;
    case kObjStatusWindow:
    // Object 22 names the same window as object 4.
    case kObjStatusWindowAlias: return ObjectWindows(context).statusWindow;
    case kObjTextWindow: return ObjectWindows(context).textWindow;
    case kObjMeterWindow: return ObjectWindows(context).meterWindow;
    case kObjMainWindow: return context->mainWindow;
    }
    return nullptr;
}

void ScriptObjectsDestroy(ScriptContext* context)
{
    if (!context) return;
    if (context == g_windowsOwner) {
        // The status module destroys its own dialogs, so the handle is cleared first; the loop
        // below then skips it instead of destroying it a second time.
        StatusWindowsDestroy();
        g_windows.statusWindow = nullptr;
    }
    HWND* windows[] = {&ObjectWindows(context).helpBox, &ObjectWindows(context).exitBox, &ObjectWindows(context).pauseBox,
                       &ObjectWindows(context).statusWindow, &ObjectWindows(context).textWindow, &ObjectWindows(context).meterWindow};
    for (HWND* w : windows) {
        if (*w) DestroyWindow(*w);
        *w = nullptr;
    }
    // Ownership is released last, so the loop above can still reach the real set.
    if (context == g_windowsOwner) g_windowsOwner = nullptr;
}

bool AnchorPosition(int x, int y, int anchor, int areaWidth, int areaHeight, int width, int height, POINT* out)
{
    bool fromRight, fromBottom;
    switch (anchor) {
    case kAnchorTopRight: fromRight = true, fromBottom = false; break;
    case kAnchorTopLeft: fromRight = false, fromBottom = false; break;
    case kAnchorBottomRight: fromRight = true, fromBottom = true; break;
    case kAnchorBottomLeft: fromRight = false, fromBottom = true; break;
    default: return false;
    }
    // Example in a 640 x 480 area with a 54 x 23 window at (10, 10) and the bottom-right anchor: x
    // = 576, y = 447. With x = -1, x becomes (640 - 54) / 2 = 293.
    out->x = x == -1 ? (areaWidth - width) / 2 : (fromRight ? areaWidth - x - width : x);
    out->y = y == -1 ? (areaHeight - height) / 2 : (fromBottom ? areaHeight - y - height : y);
    return true;
}

bool ScriptObjectPlace(ScriptContext* context, int number, int x, int y, int anchor)
{
    HWND window = ScriptObject(context, number);
    if (!window) return false;
    if (anchor == kAnchorDefault) {
        DefaultPlace(context, number);
        return true;
    }
    RECT r;
    GetWindowRect(window, &r);
    // The main window is placed on the screen; every other object is placed within the main
    // window's client area.
    SIZE area = number == kObjMainWindow ? ScreenSize() : ClientSize(context->mainWindow);
    POINT at;
    if (!AnchorPosition(x, y, anchor, area.cx, area.cy, r.right - r.left, r.bottom - r.top, &at)) return false;
    // Only the window's position changes; its current size is kept.
    SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

bool ScriptObjectSize(ScriptContext* context, int number, int width, int height)
{
    HWND window = ScriptObject(context, number);
    if (!window) return false;
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Resizing the main window lays out the child objects again for the new client area, but
    // leaves the main window's own position unchanged.
    if (number == kObjMainWindow) ScriptObjectsLayout(context);
    return true;
}

void MeterRefresh()
{
    // The disk meter follows the target directory's drive.
    if (!g_windowsOwner || !g_windows.meterWindow || !StringIndexValid(kStrTargetDir)) return;
    MeterSetDiskFromPath(g_windows.meterWindow, StringVarText(kStrTargetDir));
}

int StatusBarPositionSet(ScriptContext* context, int percent)
{
    if (!context || !ObjectWindows(context).statusWindow) return -1;
    // Returns -1 when the context has no status window; otherwise it returns whatever the status
    // module reports.
    return StatusPositionSet(percent);
}

int StatusBarPositionGet(ScriptContext* context)
{
    if (!context || !ObjectWindows(context).statusWindow) return -1;
    return StatusPositionGet();
}

void ScriptObjectsSelectStatusStyle(ScriptContext* context, int style)
{
    if (!context || !ObjectWindows(context).statusWindow) return;
    // When the requested style cannot be made, StatusSelectStyle returns the current window, so
    // the context keeps a status window.
    ObjectWindows(context).statusWindow = StatusSelectStyle(style);
}
