// Outside libraries bound at startup: the program-folder layer, the
// uninstall-log library and the script debugger.
#pragma once
#include <cstddef>

// Binds the folder layer (see program_folders.h).  In shell mode the binding
// may start early on a thread of its own (ProgramFoldersBindBegin: loading the
// shell-folder library and reading the special folders is slow and needed by
// no start-up step); ProgramFoldersBind then waits for it, so the table and
// the variables are complete at the same point as when bound in place.
// ProgramFoldersBindWait only waits (for a start that ends early).
void ProgramFoldersBindBegin();
void ProgramFoldersBindWait();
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
