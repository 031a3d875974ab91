#include "config/system_bindings.h"

#include "core/debugger.h"

// The debugger is bound by the core (core/debugger.cpp) and ended here; the
// folder layer binds in program_folders.cpp.
void DebuggerUnload() { DebuggerEnd(); }
