#include "config/system_bindings.h"

// None of these libraries is bound by this build yet.
void ProgramFoldersBind() {}
void ProgramFoldersRelease() {}
void UninstallLogLibraryLoad(const char*, const char*) {}
void UninstallLogClose() {}
void DebuggerUnload() {}
void UninstallLogRecordCreatedDirectories() {}
void UninstallLogRollback(char* logPath, size_t size)
{
    if (size) logPath[0] = '\0';
}
