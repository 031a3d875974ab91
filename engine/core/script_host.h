// What the engine shell needs of the running script: loading it when the
// main window is created, starting and stopping it, and the requests that the
// main window's commands raise.
#pragma once
#include <windows.h>

// Posted to the main window when the script asks it to close.
constexpr UINT SWM_CLOSEMAIN = 1075;

// Loads the compiled script at `path` with `owner` as its owner window and
// creates its script window.  Reports its own failure message; false then.
bool ScriptLoad(HWND owner, const char* path, HINSTANCE instance);
// Starts the loaded script.
void ScriptStart();
// Requests the next tick of a running script again (after the loop's pending
// tick was cleared).
void ScriptRearm();
bool ScriptIsLoaded();
bool ScriptIsRunning();
// Stops and restarts the script's timer around modal windows.
void ScriptStop();
void ScriptResume();
// Box kinds as the exit/pause/help requests name them.
constexpr int kBoxKindExit = 1;
constexpr int kBoxKindPause = 2;
constexpr int kBoxKindHelp = 4;

// The exit, help and pause requests (F3, F1, F6 and the system menu).
void ScriptExitRequest();
void ScriptHelpRequest();
void ScriptPauseRequest();
// A WM_COMMAND of the main window that no engine command claims.
void ScriptCommand(WPARAM wParam, LPARAM lParam);
// Refuses (true) or allows exit requests, and marks a modal dialog open.
void ScriptRefuseExit(bool refuse);
void ScriptSetModalOpen(bool open);
// True when an abort is pending, and when the script was aborted.
bool ScriptAbortPending();
bool ScriptWasAborted();
// Destroys the script window and frees the script.
void ScriptUnload();
