// The predefined string variables (SRCDIR to SHELL_OBJECT_FOLDER) and the
// reserved strings, filled when a script is loaded.
#pragma once
#include <windows.h>
#include <cstddef>

enum PredefinedString {
    kStrSrcDir = 0, kStrSrcDisk, kStrTargetDisk, kStrTargetDir, kStrWinDir, kStrWinDisk, kStrWinSysDir,
    kStrWinSysDisk, kStrErrorFileName, kStrInfoFileName, kStrSupportDir, kStrCmdLine, kStrVersion, kStrShared,
    kStrUninst, kStrKvRes, kStrKvUser, kStrFolderDesktop, kStrFolderStartMenu, kStrFolderStartup,
    kStrProgramFiles, kStrCommonFiles, kStrMedia, kStrFolderPrograms, kStrShellObjectFolder,
    kPredefinedStringCount
};

// The name of predefined string `index` ("SRCDIR" ...), or null.
const char* PredefinedStringName(int index);

// Sets predefined string `index` to `text` now (when the script's variables
// exist) and keeps it, so that a script loaded later finds it filled: the
// shell-folder library reports the shell's folders before the script loads.
// 1, or 0 for an index outside the predefined strings or a text over 260.
int WINAPI PredefinedStringKeep(int index, const char* text);

// Fills the predefined strings that the script declares and the reserved ones.
void FillPredefinedStrings(int declaredCount);

// The engine version "major.minor.build.rev" from the program's version
// resource, "5.00.000.0" when it has none.
void EngineVersionText(char* out, size_t outSize);
