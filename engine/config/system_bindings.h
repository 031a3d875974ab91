// Outside libraries bound at startup: the program-folder layer, the
// uninstall-log library and the script debugger.
#pragma once

void ProgramFoldersBind();
void ProgramFoldersRelease();
void UninstallLogLibraryLoad(const char* supportDirectory, const char* sourceDirectory);
void UninstallLogClose();
void DebuggerUnload();
