#include "core/script_host.h"

#include "core/error_box.h"

// Compiled scripts cannot be loaded by this build yet: loading reports the
// failure with message 11113 naming the script and nothing runs.
bool ScriptLoad(HWND owner, const char* path, HINSTANCE)
{
    ShowErrorBox(owner, 11113, path);
    return false;
}

void ScriptStart() {}
bool ScriptIsLoaded() { return false; }
bool ScriptIsRunning() { return false; }
void ScriptStop() {}
void ScriptResume() {}
void ScriptExitRequest() {}
void ScriptHelpRequest() {}
void ScriptPauseRequest() {}
void ScriptCommand(WPARAM, LPARAM) {}
void ScriptRefuseExit(bool) {}
void ScriptSetModalOpen(bool) {}
bool ScriptAbortPending() { return false; }
bool ScriptWasAborted() { return false; }
void ScriptUnload() {}
