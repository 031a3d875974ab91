#include "config/system_bindings.h"

#include "core/debugger.h"

// The program-folder library is not bound by this build yet; the debugger
// is bound by the core (core/debugger.cpp) and ended here.
void ProgramFoldersBind() {}
void ProgramFoldersRelease() {}
void DebuggerUnload() { DebuggerEnd(); }
