// The engine shell's view of the running script.
#include "core/script_host.h"

#include "core/executor.h"
#include "core/script_loader.h"

bool ScriptLoad(HWND owner, const char* path, HINSTANCE instance) { return LoadScript(owner, path, instance) != nullptr; }

void ScriptStart()
{
    // SendMessageA returns only after the script window has handled SWM_START, so the start is
    // complete on return; with no script loaded nothing happens.
    if (g_script) SendMessageA(g_script->scriptWindow, SWM_START, 0, 0);
}

void ScriptRearm()
{
    // Only a running script gets its timer armed again, so a stopped script stays stopped.
    if (g_script && g_script->runState == kRunRunning) ArmTimer(g_script);
}

bool ScriptIsLoaded() { return g_script != nullptr; }
bool ScriptIsRunning() { return g_script && g_script->runState == kRunRunning; }

void ScriptStop()
{
    if (g_script) SendMessageA(g_script->scriptWindow, SWM_STOP, 0, 0);
}

// Resuming sends the same SWM_START message as starting.
void ScriptResume() { ScriptStart(); }
// The numbers passed here and below match kBoxKindExit, kBoxKindHelp and kBoxKindPause.
void ScriptExitRequest() { BoxAction(1); }
void ScriptHelpRequest() { BoxAction(4); }
void ScriptPauseRequest() { BoxAction(2); }
void ScriptCommand(WPARAM wParam, LPARAM) { RunCommandHandler(wParam); }
// Stores the inverse, so exitAllowed is false while exit is refused.
void ScriptRefuseExit(bool refuse) { g_run.exitAllowed = !refuse; }
void ScriptSetModalOpen(bool open) { g_run.modalOpen = open; }
bool ScriptAbortPending() { return g_run.abortPending; }
bool ScriptWasAborted() { return g_run.aborted; }

void ScriptUnload()
{
    if (g_script && g_script->scriptWindow) DestroyWindow(g_script->scriptWindow);
}
