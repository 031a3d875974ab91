// Launching programs and restarting: start a program, start one and wait,
// run another compiled script through a second engine, call a library
// function with the main window, steer the Program Manager window, restart
// the computer; and the commit of the restart replacement list.
#pragma once
#include <cstddef>
#include <cstdint>

// Builds "program arguments" into `out`, quoting a program path that holds a
// blank and is not quoted yet.  False when it does not fit.
bool LaunchCommandLine(const char* program, const char* arguments, char* out, size_t size);

// The restart routine of the script's restart operation and of the restart
// dialog: kinds 2 and 3 restart the computer, 5 shuts it down; any other
// kind gives -1 and nothing is prepared.  Before the request the restart
// list is committed, the uninstall log closed, the silent result written
// and the support directory handed to the restart; after an accepted
// request the engine waits 3 seconds except on Windows 95.  0 when the
// request was accepted, negative otherwise.
int32_t SystemRestartRun(int32_t kind);

void RegisterLaunchBuiltins();
