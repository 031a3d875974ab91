/*
 * Opens dialogs from templates found by the resource lookup and runs each one in a local message
 * loop. The loop ends when the dialog procedure sets *done, when the window goes away, or when the
 * run is aborted or ends.
 */
#include "ui/dialog_modal.h"

#include "core/executor.h"
#include "core/message_loop.h"
#include "core/resource_lookup.h"
#include "ui/dialog_template.h"

HWND DialogModalCreate(unsigned templateId, HWND owner, DLGPROC procedure, LPARAM init)
{
    HMODULE module = ResourceLookup(ResourceKind::Dialog, templateId);
    return DialogCreateFromTemplate(module, MAKEINTRESOURCEA(templateId), owner, procedure, init);
}

bool DialogModalRun(HWND dialog, const bool* done)
{
    // Returns true only when *done ends the loop; abort, run end, WM_QUIT or a destroyed window
    // without *done give false.
    while (!*done && IsWindow(dialog)) {
        if (g_run.abortPending || g_run.runEnding) return false;
        MSG msg;
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A handler started from inside the dialog (its Cancel raising the
            // exit request, a menu command) runs its statements here, one per
            // pass, while the dialog stays open.
            if (LoopRunPendingTick()) continue;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            continue;
        }
        if (msg.message == WM_QUIT) {
            // The quit message is posted again so that the outer loop also sees it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        if (msg.message == SWM_FASTTICK) {
            // Fast-tick messages are handed to the loop rather than dispatched.
            LoopRequestFastTick(msg.hwnd);
            continue;
        }
        // IsDialogMessageA gives the dialog its keyboard navigation.
        if (IsDialogMessageA(dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return *done;
}

void DialogCentreOnScreen(HWND window)
{
    RECT self;
    GetWindowRect(window, &self);
    int w = self.right - self.left, h = self.bottom - self.top;
    // Integer halving on the primary screen; a window larger than the screen gets negative
    // coordinates.
    SetWindowPos(window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0,
                 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
