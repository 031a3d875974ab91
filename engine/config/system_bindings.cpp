#include "config/system_bindings.h"

// The script debugger is not bound by this build yet.  (The folder layer
// binds in program_folders.cpp.)
void DebuggerUnload() {}
