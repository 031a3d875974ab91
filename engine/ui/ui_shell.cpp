/*
 * Forwards the interface setup and teardown calls to the backdrop, dialog decoration and custom
 * dialog code, several of them doing nothing. It also holds the palette handling that windows
 * drawn over the backdrop share. HandlePaletteMessage sets *handled to tell its caller to return
 * the value it gives instead of running its own handling of the message.
 */
#include "ui/ui_shell.h"

#include "ui/backdrop.h"
#include "ui/builtins_dialog.h"
#include "ui/custom_dialog.h"
#include "ui/dialog_decoration.h"

// The backdrop and its palette live in backdrop.cpp; the dialog media have
// nothing to hold yet.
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
void UiPrepareDialogMedia() {}
void UiDestroyWaitingDialog() { CustomDialogDestroyWaiting(); }

LRESULT HandlePaletteMessage(HWND window, UINT message, WPARAM wParam, LPARAM, bool* handled)
{
    *handled = false;
    // Deactivation is consumed with 0, so the palette is realized only when the window becomes
    // active or is asked for a new palette.
    if (message == WM_ACTIVATE && LOWORD(wParam) == 0) {
        *handled = true;
        return 0;
    }
    if (message == WM_ACTIVATE || message == WM_QUERYNEWPALETTE) {
        HPALETTE palette = BackdropPalette();
        // With no palette, or while the backdrop is realizing its own, *handled stays false and
        // the caller handles the message as usual.
        if (!palette || BackdropRealizing()) return 0;
        *handled = true;
        HDC dc = GetDC(window);
        HPALETTE old = SelectPalette(dc, palette, FALSE);
        UINT changed = RealizePalette(dc);
        SelectPalette(dc, old, FALSE);
        ReleaseDC(window, dc);
        // Only a realization that actually remapped entries drops the cached drawing and repaints
        // the whole client area.
        if (changed && changed != GDI_ERROR) {
            BackdropInvalidateCache();  // the colours it was drawn with moved
            InvalidateRect(window, nullptr, TRUE);
            return 1;
        }
        return 0;
    }
    // A change this window caused itself is skipped; a change made by another window moves the
    // colours the cached backdrop was drawn with.
    if (message == WM_PALETTECHANGED && reinterpret_cast<HWND>(wParam) != window) {
        if (BackdropPalette() && !BackdropRealizing()) {
            BackdropInvalidateCache();
            InvalidateRect(window, nullptr, FALSE);
        }
        *handled = true;
        return 0;
    }
    return 0;
}
