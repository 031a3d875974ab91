// The shell library's calls used by the folder dialogs, loaded on first use
// (the shell library brings the COM libraries with it).
#pragma once
#include <windows.h>

// SHGetSpecialFolderPathA: FALSE when the shell library is missing.
BOOL ShellSpecialFolderPath(HWND owner, char* path, int folder, BOOL create);
