// The predefined string variables (SRCDIR to SHELL_OBJECT_FOLDER) and the
// reserved strings, filled when a script is loaded.
#pragma once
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

// Fills the predefined strings that the script declares and the reserved ones.
void FillPredefinedStrings(int declaredCount);

// The engine version "major.minor.build.rev" from the program's version
// resource, "5.00.000.0" when it has none.
void EngineVersionText(char* out, size_t outSize);
