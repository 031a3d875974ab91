// Custom dialogs: dialogs of the script's own design, defined by name from a
// template, run modeless, and waited on event by event.  The script is
// suspended (not blocked) while it waits; the dialog's procedure resumes it
// with the next event in the result register.
#pragma once
#include <windows.h>
#include <cstdint>

#include "core/engine_list.h"
#include "core/script_context.h"

// Event results of the wait.
constexpr int32_t kDialogEventInit = -100;
constexpr int32_t kDialogEventClose = -200;
// The private message the wait posts to show the dialog.
constexpr UINT kDialogShowMessage = 1025;
// Definition flags.
constexpr int32_t kDialogEveryMessage = 1;
constexpr int32_t kDialogCentre = 2;

struct DialogEvent {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int32_t result;
};

struct CustomDialog {
    char name[1024];
    HMODULE module;
    bool moduleGiven;
    char libraryPath[MAX_PATH + 1];
    HMODULE loadedLibrary;     // loaded from libraryPath for this definition
    int32_t templateId;
    char templateName[1024];
    HWND extraWindow;
    HWND parent;
    int32_t flags;
    ScriptContext* context;
    EngineList* events;        // of DialogEvent records
    bool shown, waiting, erased, initPending, running;
    HWND window;
    UINT lastMessage;
    WPARAM lastWParam;
    LPARAM lastLParam;
    HFONT normalFont;          // the normal-weight copy of the dialog's font
    CustomDialog* next;
};

// Defines a dialog (DialogDefine): 0, -1 (a library path that names no
// file), -3 (the name is defined already).  `parent` and `extraWindow` take
// -1 for none and -2 for the main window.
int CustomDialogDefine(ScriptContext* context, const char* name, HMODULE module, const char* libraryPath,
                       int32_t templateId, const char* templateName, int32_t extraWindow, int32_t parent,
                       int32_t flags);
// The definition of exactly `name`, null when unknown.
CustomDialog* CustomDialogFind(const char* name);
// The definition of a running dialog of `name`, null when unknown or not running.
CustomDialog* CustomDialogRunning(const char* name);

// The wait (WaitOnDialog).  Returns true with *result set when it answers
// at once; false when the script is suspended until the next event, which
// then writes the result register itself.
bool CustomDialogWait(ScriptContext* context, const char* name, int32_t* result);
// DialogEnd: 0, -1 when not running.
int CustomDialogEnd(const char* name);
// DialogRelease: 0, -1 unknown, -2 still running.
int CustomDialogRelease(const char* name);
// DialogNotifyGet's classification of the last event.
int32_t CustomDialogNotify(const CustomDialog* dialog);

// Disables every running custom dialog (a built-in dialog opens).
void CustomDialogsDisable();
// Enables the running dialogs that are waiting; when none is, the most
// recently defined running one.
void CustomDialogsReenable();
// Offers a message to each running custom dialog as dialog navigation.
bool CustomDialogsRoute(MSG* msg);
bool CustomDialogShowing();
// Destroys the dialog the script waits on (the end of the run).
void CustomDialogDestroyWaiting();
// Destroys every window and forgets every definition (teardown, tests).
void CustomDialogsFreeAll();

// The texts image statics with id 1200 take (DialogInfoSet 1): set for the
// next dialog, saved as backup, or restored from the backup.
void DialogImageTextSet(const char* text, int32_t value);
const char* DialogImageText();
