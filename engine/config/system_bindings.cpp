#include "config/system_bindings.h"

// None of these libraries is bound by this build yet.
void ProgramFoldersBind() {}
void ProgramFoldersRelease() {}
void DebuggerUnload() {}
