/*
 * Keeps the script-defined dialogs in a list in definition order and runs each as a modeless
 * window whose events a script takes by waiting. CustomDialogDefine only records a definition; the
 * first CustomDialogWait makes the window from its template, and CustomDialogProc passes the
 * window's messages to Offer. Offer hands an event straight to a script suspended in a wait, or
 * queues it for the next wait. The waiting flag pairs a Suspend, sent when a wait finds nothing,
 * with a Resume, sent when an event arrives or the window goes away. CustomDialogEnd destroys the
 * window but keeps the definition, which CustomDialogRelease then frees.
 */
#include "ui/custom_dialog.h"

#include <cstdlib>
#include <cstring>

#include "core/error_box.h"
#include "core/executor.h"
#include "core/resource_lookup.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "res/resource_ids.h"
#include "ui/dialog_decoration.h"
#include "ui/dialog_template.h"

namespace {

// Each definition is appended at the tail, so loops that pick the last running dialog get the one
// defined last.
CustomDialog* g_first;        // in the order of definition
int g_failedWaits;            // consecutive waits that found nothing to run
constexpr int kFailedWaitLimit = 100;

char g_imageText[1024];       // the text image statics 1200 take (empty: the template's)
// Holds the text that DialogImageTextSet saves with value 1 and brings back with value -1.
char g_imageBackup[1024];

// Turns a script number into a window: -1 gives no window, -2 the main window, and any other value
// is zero-extended from 32 bits and used as the handle itself.
HWND WindowOperand(int32_t value)
{
    if (value == -1) return nullptr;
    if (value == -2) return g_mainWindow;
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(value)));
}

// Compares class names without regard to case; false for a null window or an unreadable class
// name, and names longer than 63 characters are compared truncated.
bool ClassIs(HWND window, const char* name)
{
    char cls[64];
    if (!window || !GetClassNameA(window, cls, sizeof cls)) return false;
    return lstrcmpiA(cls, name) == 0;
}

// Counts waits that found no dialog or could not make its window; the count is tested after
// incrementing, so the error box appears on the 101st failure in a row and the count starts over.
// Successful waits, ends and releases set it back to 0.
void FailedWait()
{
    if (++g_failedWaits > kFailedWaitLimit) {
        ShowErrorBox(g_mainWindow, MSG_GENERIC_FAILURE, "WaitOnDialog");
        g_failedWaits = 0;
    }
}

// Sent whenever waiting is cleared for a script that waits; pairs with Suspend, which
// CustomDialogWait sends when it sets waiting.
void Resume(CustomDialog* d)
{
    if (d->context && d->context->scriptWindow) SendMessageA(d->context->scriptWindow, SWM_START, 0, 0);
}

void Suspend(CustomDialog* d)
{
    if (d->context && d->context->scriptWindow) SendMessageA(d->context->scriptWindow, SWM_STOP, 0, 0);
}

// Records the event as the last one, which CustomDialogNotify later translates.
void TakeEvent(CustomDialog* d, const DialogEvent& e)
{
    d->lastMessage = e.message;
    d->lastWParam = e.wParam;
    d->lastLParam = e.lParam;
}

// Whether a command is one the filtered mode reports.
bool ReportedCommand(WPARAM wParam, LPARAM lParam)
{
    // Every button notification counts; combo boxes count only for a selection change, edits for a
    // text change, list boxes for a selection change or double click; menu commands (null lParam)
    // and other classes are dropped.
    HWND control = reinterpret_cast<HWND>(lParam);
    unsigned code = HIWORD(wParam);
    if (ClassIs(control, "Button")) return true;
    if (ClassIs(control, "ComboBox")) return code == CBN_SELCHANGE;
    if (ClassIs(control, "Edit")) return code == EN_CHANGE;
    if (ClassIs(control, "ListBox")) return code == LBN_SELCHANGE || code == LBN_DBLCLK;
    return false;
}

// The event filter: a message that counts as an event is handed to the
// waiting script at once, or queued for the next wait.
void Offer(CustomDialog* d, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Every-message mode counts everything except edit scroll notifications; otherwise only close,
    // initialization and reported commands. WM_INITDIALOG forces waiting on, so the initialization
    // event is always delivered at once, never queued.
    bool event = false;
    if (d->flags & kDialogEveryMessage) {
        event = !(message == WM_COMMAND && ClassIs(reinterpret_cast<HWND>(lParam), "Edit") &&
                  (HIWORD(wParam) == EN_HSCROLL || HIWORD(wParam) == EN_VSCROLL));
    } else {
        event = message == WM_CLOSE || message == WM_INITDIALOG ||
                (message == WM_COMMAND && ReportedCommand(wParam, lParam));
    }
    if (!event) return;
    if (message == WM_INITDIALOG) d->waiting = true;
    // Close and initialization map to their fixed codes, a command to the control ID in its low
    // word; any other message gives 0.
    int32_t result = message == WM_CLOSE        ? kDialogEventClose
                     : message == WM_INITDIALOG ? kDialogEventInit
                     : message == WM_COMMAND    ? static_cast<int32_t>(LOWORD(wParam))
                                                : 0;
    DialogEvent e{message, wParam, lParam, result};
    // A waiting script gets the result through SetResult and resumes; with no script waiting the
    // event is queued, and CustomDialogWait takes the oldest first.
    if (d->waiting) {
        TakeEvent(d, e);
        SetResult(result);
        d->waiting = false;
        Resume(d);
        return;
    }
    ListAppend(d->events, &e);
}

// Shows the window once, on top and in the foreground; reached through the kDialogShowMessage that
// CustomDialogWait posts after the window is made.
void ShowNow(CustomDialog* d)
{
    if (d->shown || !d->window) return;
    d->shown = true;
    GhostBackHide();
    ShowWindow(d->window, SW_SHOW);
    SetWindowPos(d->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(d->window);
}

// Centres on the parent's window rectangle, or on the screen without a live parent: a 400 by 300
// dialog on a 1024 by 768 screen goes to 312, 234.
void CentreOn(HWND window, HWND parent)
{
    RECT area, self;
    if (parent && IsWindow(parent)) GetWindowRect(parent, &area);
    else SetRect(&area, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    GetWindowRect(window, &self);
    int w = self.right - self.left, h = self.bottom - self.top;
    SetWindowPos(window, nullptr, area.left + (area.right - area.left - w) / 2,
                 area.top + (area.bottom - area.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK CustomDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The record pointer arrives as the creation parameter and is kept in DWLP_USER; messages
    // before WM_INITDIALOG find no record and get the default handling.
    if (message == WM_INITDIALOG) {
        CustomDialog* d = reinterpret_cast<CustomDialog*>(lParam);
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        d->window = window;
        if (d->flags & kDialogCentre) CentreOn(window, d->parent);
        DialogDecorate(window);
        d->normalFont = DialogNormalFontApply(window);
        Offer(d, message, wParam, lParam);
        // Tells CustomDialogWait to post the show message.
        d->initPending = true;
        return TRUE;
    }
    CustomDialog* d = reinterpret_cast<CustomDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    if (!d) return FALSE;
    switch (message) {
    // Clears the window state so a later wait can make a new window, and resumes a script still
    // waiting, since this window will send no more events.
    case WM_DESTROY:
        DialogNormalFontRelease(d->normalFont);
        d->normalFont = nullptr;
        d->window = nullptr;
        d->running = d->shown = false;
        SetWindowLongPtrA(window, DWLP_USER, 0);
        if (d->waiting) {
            d->waiting = false;
            Resume(d);
        }
        return FALSE;
    case kDialogShowMessage:
        ShowNow(d);
        return TRUE;
    // Close and commands return TRUE, so the dialog manager's default handling is skipped, and
    // they return before the every-message offer at the end, so each is offered once.
    case WM_CLOSE:
        Offer(d, message, wParam, lParam);
        return TRUE;
    case WM_COMMAND:
        Offer(d, message, wParam, lParam);
        return TRUE;
    case WM_DRAWITEM:
        // An image button drawn here reports TRUE through DWLP_MSGRESULT; other owner-drawn items
        // fall through to the end.
        if (DialogDrawImageButton(window, reinterpret_cast<DRAWITEMSTRUCT*>(lParam))) {
            SetWindowLongPtrA(window, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        break;
    }
    if (d->flags & kDialogEveryMessage) Offer(d, message, wParam, lParam);
    return FALSE;
}

// Makes the dialog window of a definition; false when it cannot be made.
bool CreateWindowFor(CustomDialog* d)
{
    HMODULE module = nullptr;
    // A template name takes precedence over the ID, of which only the low 16 bits are used.
    LPCSTR name = d->templateName[0] ? d->templateName : MAKEINTRESOURCEA(d->templateId & 0xFFFF);
    if (d->libraryPath[0]) {
        if (!d->loadedLibrary) {
            // The library is loaded for the first window only and kept until Free; the error mode
            // is changed only around the load and then restored.
            UINT old = SetErrorMode(0x8001);
            d->loadedLibrary = LoadLibraryA(d->libraryPath);
            SetErrorMode(old);
        }
        if (!d->loadedLibrary) return false;
        module = d->loadedLibrary;
    } else if (d->moduleGiven) {
        module = d->module;
    } else {
        // Without a library or a module the resource is found by ID alone, so any template name is
        // ignored here.
        module = ResourceLookup(ResourceKind::Dialog, static_cast<unsigned>(d->templateId) & 0xFFFF);
        name = MAKEINTRESOURCEA(d->templateId & 0xFFFF);
    }
    // running is set before creation so it already holds while the initialization messages are
    // handled; on failure it is cleared and any queued events go with the old queue.
    d->running = true;
    HWND window = DialogCreateFromTemplate(module, name, d->parent, CustomDialogProc, reinterpret_cast<LPARAM>(d));
    if (!window) {
        d->running = false;
        d->window = nullptr;
        ListDestroy(d->events);
        d->events = ListCreate(sizeof(DialogEvent));
        return false;
    }
    d->window = window;
    return true;
}

void Unlink(CustomDialog* d)
{
    // Walks through a pointer to each next field, so the first record needs no special case; a
    // record not in the list is left alone.
    for (CustomDialog** p = &g_first; *p; p = &(*p)->next) {
        if (*p == d) {
            *p = d->next;
            return;
        }
    }
}

void Free(CustomDialog* d)
{
    // DestroyWindow runs WM_DESTROY in CustomDialogProc, which writes to the record, so it must
    // come before the free.
    if (d->window) DestroyWindow(d->window);
    if (d->loadedLibrary) FreeLibrary(d->loadedLibrary);
    ListDestroy(d->events);
    std::free(d);
}

}  // namespace

// Records a definition without making a window: -3 when the name is taken, -1 for a library path
// that is missing, a directory or longer than MAX_PATH, or when memory runs out. A minimized
// parent is restored.
int CustomDialogDefine(ScriptContext* context, const char* name, HMODULE module, const char* libraryPath,
                       int32_t templateId, const char* templateName, int32_t extraWindow, int32_t parent,
                       int32_t flags)
{
    if (CustomDialogFind(name)) return -3;
    if (libraryPath && *libraryPath) {
        DWORD attributes = GetFileAttributesA(libraryPath);
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;
        if (std::strlen(libraryPath) > MAX_PATH) return -1;
    }
    CustomDialog* d = static_cast<CustomDialog*>(std::calloc(1, sizeof(CustomDialog)));
    if (!d) return -1;
    d->events = ListCreate(sizeof(DialogEvent));
    if (!d->events) {
        std::free(d);
        return -1;
    }
    SafeCopy(d->name, sizeof d->name, name);
    d->module = module;
    d->moduleGiven = module != nullptr;
    SafeCopy(d->libraryPath, sizeof d->libraryPath, libraryPath ? libraryPath : "");
    d->templateId = templateId;
    SafeCopy(d->templateName, sizeof d->templateName, templateName ? templateName : "");
    d->extraWindow = WindowOperand(extraWindow);
    d->parent = WindowOperand(parent);
    d->flags = flags;
    d->context = context;
    CustomDialog** tail = &g_first;
    while (*tail) tail = &(*tail)->next;
    *tail = d;
    if (d->parent && IsIconic(d->parent)) ShowWindow(d->parent, SW_RESTORE);
    return 0;
}

CustomDialog* CustomDialogFind(const char* name)
{
    for (CustomDialog* d = g_first; d; d = d->next)
        if (std::strcmp(d->name, name) == 0) return d;
    return nullptr;
}

CustomDialog* CustomDialogRunning(const char* name)
{
    CustomDialog* d = CustomDialogFind(name);
    // A definition counts as running only with its flag set and a window that still exists.
    return d && d->running && d->window && IsWindow(d->window) ? d : nullptr;
}

// True only when *result holds the answer now: -1 for an unknown dialog or a window that cannot be
// made, or the oldest queued event. False means the answer was given during creation or comes
// later through Offer.
bool CustomDialogWait(ScriptContext* context, const char* name, int32_t* result)
{
    CustomDialog* d = CustomDialogFind(name);
    // Every other running dialog is disabled first, even when the name is unknown, so only the
    // waited-on dialog takes input.
    for (CustomDialog* o = g_first; o; o = o->next)
        if (o != d && o->running && o->window) EnableWindow(o->window, FALSE);
    if (!d) {
        FailedWait();
        *result = -1;
        return true;
    }
    if (context) d->context = context;
    if (d->window && d->running) {
        if (!IsWindowEnabled(d->window)) EnableWindow(d->window, TRUE);
        if (d->shown) {
            SetWindowPos(d->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            SetActiveWindow(d->window);
        }
    }
    // The first wait, or the first after CustomDialogEnd, makes the window; its WM_INITDIALOG is
    // offered during the creation.
    if (!d->running) {
        if (!CreateWindowFor(d)) {
            d->shown = true;
            if (d->waiting) {
                d->waiting = false;
                Resume(d);
            }
            FailedWait();
            *result = -1;
            return true;
        }
        g_failedWaits = 0;
        // The initialization event was delivered (the register holds -100)
        // or queued.
        if (ListCount(d->events) == 0) return false;
    }
    g_failedWaits = 0;
    if (d->initPending) {
        d->initPending = false;
        PostMessageA(d->window, kDialogShowMessage, 0, 0);
    }
    // A script already suspended keeps waiting; nothing is queued while waiting is set.
    if (d->waiting) return false;
    if (ListFirst(d->events)) {
        DialogEvent e;
        ListCopyOut(d->events, &e, sizeof e);
        ListRemove(d->events);
        TakeEvent(d, e);
        *result = e.result;
        return true;
    }
    // Nothing queued: the script is suspended until Offer delivers the next event or the window is
    // destroyed.
    d->waiting = true;
    Suspend(d);
    return false;
}

// -1 when the dialog is not running. waiting is cleared before DestroyWindow, so WM_DESTROY
// resumes no script; the definition stays for later waits, with an empty queue.
int CustomDialogEnd(const char* name)
{
    CustomDialog* d = CustomDialogRunning(name);
    if (!d) return -1;
    HWND window = d->window;
    d->shown = d->running = false;
    d->waiting = false;
    GhostBackShow(window);
    DestroyWindow(window);
    d->window = nullptr;
    ListDestroy(d->events);
    d->events = ListCreate(sizeof(DialogEvent));
    g_failedWaits = 0;
    SetFocus(nullptr);
    // Dialogs disabled by an earlier wait are enabled again only if a script waits on them.
    for (CustomDialog* o = g_first; o; o = o->next)
        if (o->running && o->waiting && o->window) EnableWindow(o->window, TRUE);
    return 0;
}

// -1 for an unknown name, -2 while the window is open; only a dialog without an open window is
// freed.
int CustomDialogRelease(const char* name)
{
    CustomDialog* d = CustomDialogFind(name);
    if (!d) return -1;
    if (d->running && d->window) return -2;
    Unlink(d);
    Free(d);
    g_failedWaits = 0;
    return 0;
}

// Translates the last taken event: a combo-box selection change gives -1005, an edit change -1007;
// other commands and messages give -999 in filtered mode, or the high word of wParam in
// every-message mode.
int32_t CustomDialogNotify(const CustomDialog* d)
{
    bool every = (d->flags & kDialogEveryMessage) != 0;
    switch (d->lastMessage) {
    case WM_CLOSE: return kDialogEventClose;
    case WM_INITDIALOG: return kDialogEventInit;
    case WM_COMMAND: {
        HWND control = reinterpret_cast<HWND>(d->lastLParam);
        unsigned code = HIWORD(d->lastWParam);
        if (ClassIs(control, "ComboBox") && code == CBN_SELCHANGE) return -1005;
        if (ClassIs(control, "Edit") && code == EN_CHANGE) return -1007;
        if (ClassIs(control, "ListBox") && code == LBN_DBLCLK) return -1008;
        if (ClassIs(control, "ListBox") && code == LBN_SELCHANGE) return -1009;
        return every ? static_cast<int32_t>(code) : -999;
    }
    }
    return every ? static_cast<int32_t>(HIWORD(d->lastWParam)) : -999;
}

void CustomDialogsDisable()
{
    for (CustomDialog* d = g_first; d; d = d->next)
        if (d->running && d->window) EnableWindow(d->window, FALSE);
}

// Enables each running dialog that has a waiting script; when none waits, the running dialog
// defined last is enabled instead.
void CustomDialogsReenable()
{
    CustomDialog* last = nullptr;
    bool any = false;
    for (CustomDialog* d = g_first; d; d = d->next) {
        if (!d->running || !d->window) continue;
        last = d;
        if (d->waiting) {
            EnableWindow(d->window, TRUE);
            any = true;
        }
    }
    if (!any && last) EnableWindow(last->window, TRUE);
}

bool CustomDialogsRoute(MSG* msg)
{
    // Passes the message to the keyboard handling of each running dialog in turn; the first that
    // takes it ends the search.
    for (CustomDialog* d = g_first; d; d = d->next)
        if (d->running && d->window && IsDialogMessageA(d->window, msg)) return true;
    return false;
}

bool CustomDialogShowing()
{
    for (CustomDialog* d = g_first; d; d = d->next)
        if (d->running && d->shown && d->window) return true;
    return false;
}

void CustomDialogDestroyWaiting()
{
    // waiting is cleared before each DestroyWindow so WM_DESTROY resumes no script; the
    // definitions remain.
    for (CustomDialog* d = g_first; d; d = d->next) {
        if (d->waiting && d->window) {
            d->waiting = false;
            DestroyWindow(d->window);
        }
    }
}

void CustomDialogsFreeAll()
{
    // Frees every definition in list order; waiting is cleared so the window destroyed in Free
    // resumes no script.
    while (g_first) {
        CustomDialog* d = g_first;
        g_first = d->next;
        d->waiting = false;
        Free(d);
    }
    g_failedWaits = 0;
}

void DialogImageTextSet(const char* text, int32_t value)
{
    // Value -1 restores the saved text; value 1 saves the current text before replacing it; other
    // values just replace it. New text is stored with exactly one leading '@': both "a.bmp" and
    // "@a.bmp" become "@a.bmp".
    if (value == -1) {
        SafeCopy(g_imageText, sizeof g_imageText, g_imageBackup);
        return;
    }
    if (value == 1) SafeCopy(g_imageBackup, sizeof g_imageBackup, g_imageText);
    char out[1024] = "@";
    SafeAppend(out, sizeof out, text[0] == '@' ? text + 1 : text);
    SafeCopy(g_imageText, sizeof g_imageText, out);
}

const char* DialogImageText() { return g_imageText; }
