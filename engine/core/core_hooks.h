// What the script core asks of the layers above it.  The core cannot name
// the file transfer, the uninstall log, the status report or the user
// interface, so it calls them through these pointers; app/ fills them in at
// start (EngineInstallHooks).  Until then every hook does nothing and answers
// as its comment says, so the core runs on its own in tests.
#pragma once
#include <windows.h>
#include <cstddef>

#include "core/script_context.h"

struct CoreHooks {
    // The first statement runs: every directory created from now on goes to
    // the uninstall log.
    void (*logCreatedDirectories)();
    // Rollback: deletes the directories recorded as created, saves the
    // uninstall log and gives its path ("" when none is open).
    void (*rollbackLog)(char* logPath, size_t size);
    // The user aborted the run: the status report says so.
    void (*reportAborted)();
    // Asks a running file transfer to stop.
    void (*abortTransfer)();
    // Releases the script debugger (at the end of a debugged run).
    void (*unloadDebugger)();

    // Lays the billboards out (the main window is about to show).
    void (*layoutBillboards)();
    // Repaints what changed in the meter window.
    void (*refreshMeter)();
    // Palette messages of the engine's own dialogs; *handled false when the
    // message is not a palette matter (the default).
    LRESULT (*paletteMessage)(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
    // Custom dialogs around the exit confirmation and at the end of the run.
    void (*reenableCustomDialogs)();
    void (*destroyWaitingDialog)();
    // Prepares the media set "MEDIA" before the first dialog built-in.
    void (*prepareDialogMedia)();
    // The modeless dialogs as the message loops see them: offers a message to
    // each (true when one took it; default false), and whether any is open.
    bool (*routeModelessMessage)(MSG* msg);
    bool (*modelessDialogOpen)();
    // The script's user-interface objects, created hidden when the script is
    // loaded (default: nothing to create, true), laid out and destroyed.
    bool (*createScriptObjects)(ScriptContext* context);
    void (*layoutScriptObjects)(ScriptContext* context);
    void (*destroyScriptObjects)(ScriptContext* context);

    // An environment variable with the hand-off entries, as EnvVarGet answers
    // (default: -2, not found).
    int (*environmentGet)(const char* name, char* buffer, int size);

    // Operation 340 selector 64: registers the files collected while
    // registration was deferred; 0, or -1 when any failed.  Default: -1
    // while deferred registration is on (nothing registers), else 0.
    int (*selfRegisterPending)();
};

extern CoreHooks g_coreHooks;

// Back to the defaults (tests).
void CoreHooksReset();
