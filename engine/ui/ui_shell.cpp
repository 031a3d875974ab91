#include "ui/ui_shell.h"

#include "ui/builtins_dialog.h"
#include "ui/custom_dialog.h"
#include "ui/dialog_decoration.h"

// The backdrop paints the plain base colour until images, gradients and the
// title are drawn on it; the other services have nothing to hold yet.
namespace {
COLORREF g_baseColour = RGB(0, 128, 128);
}

bool BackdropCreate(HWND, COLORREF baseColour, const char*)
{
    g_baseColour = baseColour;
    return true;
}

void BackdropDestroy() {}

void BackdropPaint(HWND window, HDC dc)
{
    RECT r;
    GetClientRect(window, &r);
    HBRUSH brush = CreateSolidBrush(g_baseColour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

HPALETTE BackdropPalette() { return nullptr; }
void UiSetInterfaceFont(const char*, int) {}
void UiInstallDialogProcedures() { DialogDecorationRegister(); }
void UiCreateGhostBackButton(HWND) {}
void UiPrepareBuiltinDialogs() {}
void UiFreeGdiObjects()
{
    GhostBackHide();
    DialogFontsFree();
}
void UiReenableCustomDialogs() { CustomDialogsReenable(); }
void BillboardSetup(const char*) {}
void BillboardFree() {}
void UiBillboardAutoLayout() {}
void UiPrepareDialogMedia() {}
void UiDestroyWaitingDialog() { CustomDialogDestroyWaiting(); }

LRESULT HandlePaletteMessage(HWND window, UINT message, WPARAM wParam, LPARAM, bool* handled)
{
    *handled = false;
    if (message == WM_ACTIVATE && LOWORD(wParam) == 0) {
        *handled = true;
        return 0;
    }
    if (message == WM_ACTIVATE || message == WM_QUERYNEWPALETTE) {
        HPALETTE palette = BackdropPalette();
        if (!palette) return 0;
        *handled = true;
        HDC dc = GetDC(window);
        HPALETTE old = SelectPalette(dc, palette, FALSE);
        UINT changed = RealizePalette(dc);
        SelectPalette(dc, old, FALSE);
        ReleaseDC(window, dc);
        if (changed && changed != GDI_ERROR) {
            InvalidateRect(window, nullptr, TRUE);
            return 1;
        }
        return 0;
    }
    if (message == WM_PALETTECHANGED && reinterpret_cast<HWND>(wParam) != window) {
        if (BackdropPalette()) InvalidateRect(window, nullptr, FALSE);
        *handled = true;
        return 0;
    }
    return 0;
}
