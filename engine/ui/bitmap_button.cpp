/*
 * Implements a push-button window that draws one of two bitmaps. Each window's state is a calloc'd
 * Button kept in the window's extra bytes; it is attached after creation and freed on
 * WM_NCDESTROY, so the procedure must cope with no state. A press captures the mouse, moves swap
 * the picture by whether the pointer is over the button, and a release inside calls the action
 * with the user value. BitmapButtonSetBitmaps loads the pair and sizes the window to the normal
 * bitmap.
 */
#include "ui/bitmap_button.h"

#include <cstdlib>

#include "core/resource_lookup.h"

namespace {

constexpr char kClass[] = "Tbx20cls";

struct Button {
    HBITMAP normal, pressed;
    bool down;      // the pressed picture is shown
    bool tracking;  // the mouse is captured after a press
    BitmapButtonAction action;
    intptr_t userValue;
};

// Null for messages that arrive during CreateWindowExA, before BitmapButtonCreate stores the
// state, and after WM_NCDESTROY clears it.
Button* Of(HWND w) { return reinterpret_cast<Button*>(GetWindowLongPtrA(w, 0)); }

HBITMAP Load(int id)
{
    // Each id is looked up separately, so N and N + 1 may come from different modules.
    HMODULE module = ResourceLookup(ResourceKind::Bitmap, static_cast<unsigned>(id));
    return LoadBitmapA(module, MAKEINTRESOURCEA(id));
}

void FreeBitmaps(Button* b)
{
    if (b->normal) DeleteObject(b->normal);
    if (b->pressed) DeleteObject(b->pressed);
    // Nulled so a later reload does not delete the same bitmaps twice.
    b->normal = b->pressed = nullptr;
}

void SetDown(HWND w, Button* b, bool down)
{
    // Repaints only on a change, so mouse moves that keep the state cause no redraw.
    if (b->down == down) return;
    b->down = down;
    InvalidateRect(w, nullptr, FALSE);
}

bool Inside(HWND w, LPARAM lParam)
{
    RECT r;
    GetClientRect(w, &r);
    // Cast through short so that, while the mouse is captured, a pointer left of or above the
    // button gives negative coordinates and tests as outside instead of as large positive values.
    POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    return PtInRect(&r, p) != 0;
}

LRESULT CALLBACK Procedure(HWND w, UINT message, WPARAM wParam, LPARAM lParam)
{
    Button* b = Of(w);
    switch (message) {
    case WM_LBUTTONDOWN:
        if (!b) break;
        // The capture makes the button-up arrive here even when the mouse is released outside,
        // where tracking and the pressed picture must still be cleared.
        SetCapture(w);
        b->tracking = true;
        SetDown(w, b, true);
        return 0;
    case WM_MOUSEMOVE:
        if (b && b->tracking) SetDown(w, b, Inside(w, lParam));
        return 0;
    case WM_LBUTTONUP:
        if (!b || !b->tracking) return 0;
        b->tracking = false;
        ReleaseCapture();
        // The picture is reset before the action runs, so BitmapButtonPressed reports false inside
        // the action.
        SetDown(w, b, false);
        if (Inside(w, lParam) && b->action) b->action(b->userValue);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint run even without a bitmap, so the update region is validated and
        // WM_PAINT is not sent again.
        HDC dc = BeginPaint(w, &ps);
        HBITMAP bitmap = b ? (b->down ? b->pressed : b->normal) : nullptr;
        if (bitmap) {
            BITMAP info;
            GetObjectA(bitmap, sizeof info, &info);
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, bitmap);
            // Drawn at the bitmap's own size from the corner, matching the size that
            // BitmapButtonSetBitmaps gave the window.
            BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
        }
        EndPaint(w, &ps);
        return 0;
    }
    case WM_NCDESTROY:
        if (b) {
            FreeBitmaps(b);
            // Matches the calloc in BitmapButtonCreate; the slot is cleared so Of returns null
            // afterwards.
            std::free(b);
            SetWindowLongPtrA(w, 0, 0);
        }
        break;
    }
    return DefWindowProcA(w, message, wParam, lParam);
}

bool Register()
{
    WNDCLASSA c = {};
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // The class is registered once per process; later creations find it and return true.
    if (GetClassInfoA(instance, kClass, &c)) return true;
    c.lpfnWndProc = Procedure;
    // One pointer-sized slot holds the Button pointer that Of reads.
    c.cbWndExtra = sizeof(LONG_PTR);
    c.hInstance = instance;
    c.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    c.lpszClassName = kClass;
    return RegisterClassA(&c) != 0;
}

}  // namespace

void BitmapButtonSetBitmaps(HWND button, int bitmapId)
{
    Button* b = button ? Of(button) : nullptr;
    if (!b) return;
    FreeBitmaps(b);
    b->normal = Load(bitmapId);
    b->pressed = Load(bitmapId + 1);
    // Without a normal bitmap the window shrinks to 1 x 1.
    int width = 1, height = 1;
    if (b->normal) {
        BITMAP info;
        GetObjectA(b->normal, sizeof info, &info);
        width = info.bmWidth;
        height = info.bmHeight;
    }
    SetWindowPos(button, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(button, nullptr, FALSE);
}

HWND BitmapButtonCreate(HWND owner, const char* name, int x, int y, int bitmapId, BitmapButtonAction action,
                        intptr_t userValue, int id)
{
    if (!Register()) return nullptr;
    // calloc zeroes the bitmaps, which the first BitmapButtonSetBitmaps hands to FreeBitmaps, and
    // starts down and tracking as false.
    Button* b = static_cast<Button*>(std::calloc(1, sizeof(Button)));
    if (!b) return nullptr;
    b->action = action;
    b->userValue = userValue;
    // Created 1 x 1 and resized by BitmapButtonSetBitmaps once the state is attached; without an
    // owner it is a popup.
    HWND w = CreateWindowExA(0, kClass, name ? name : "", (owner ? WS_CHILD : WS_POPUP) | WS_VISIBLE, x, y, 1, 1,
                             owner, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), GetModuleHandleA(nullptr),
                             nullptr);
    if (!w) {
        std::free(b);
        return nullptr;
    }
    SetWindowLongPtrA(w, 0, reinterpret_cast<LONG_PTR>(b));
    BitmapButtonSetBitmaps(w, bitmapId);
    return w;
}

bool BitmapButtonPressed(HWND button)
{
    Button* b = button ? Of(button) : nullptr;
    // down is the picture state, so this is true only while the mouse is captured and the pointer
    // is over the button.
    return b && b->down;
}
