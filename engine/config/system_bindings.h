// Outside libraries bound at startup: the program-folder layer, the
// uninstall-log library and the script debugger.
#pragma once
#include <cstddef>

void ProgramFoldersBind();
void ProgramFoldersRelease();
void UninstallLogLibraryLoad(const char* supportDirectory, const char* sourceDirectory);
void UninstallLogClose();
void DebuggerUnload();
// From the first statement on, every directory the engine creates is logged.
void UninstallLogRecordCreatedDirectories();
// Rollback: deletes the directories recorded as created, saves the log and
// gives its path (empty when no log is open).
void UninstallLogRollback(char* logPath, size_t size);
