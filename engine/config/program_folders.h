// The folder layer: one table of folder operations, filled at start from the
// shell-folder library _PFOLD.DLL (shell mode) or from the engine's own
// Program Manager client over DDE (older shells).  An empty slot means the
// operation is not offered; the built-ins then give -1.
#pragma once
#include <windows.h>

#include "pfold/pfold_interface.h"

typedef int(WINAPI* FolderReloadFn)(void* context, const char* folder);
typedef int(WINAPI* FolderExitShellFn)(void* context, int save);
typedef int(WINAPI* FolderInfoFn)(void* context, const char* folder, char* groupFile, int* number);
typedef int(WINAPI* FolderShellNameFn)(char* name);

struct FolderOps {
    PfoldCreateGroupExFn createFolder;
    PfoldAddItemExFn addItem;
    PfoldDeleteGroupFn deleteFolder;
    PfoldDeleteItemFn deleteItem;
    PfoldShowFn showFolder;
    FolderReloadFn reloadFolder;
    PfoldReplaceItemFn replaceItem;
    FolderExitShellFn exitShell;
    PfoldGetGroupNamesFn nextFolderName;
    PfoldGetGroupItemNamesFn itemNames;
    FolderInfoFn folderInfo;
    PfoldQueryItemFn queryItem;
    FolderShellNameFn shellName;
    PfoldDefGroupTypeFn folderType;
    PfoldSetupFn setup;
    PfoldGetFolderNameListFn folderTree;
    PfoldAddInternetShortcutFn internetShortcut;
};

// The table in force (every slot null before ProgramFoldersBind).
const FolderOps& FolderTable();
// True when the table comes from the Program Manager client.
bool FolderProgmanMode();

// Test seam: bind the Program Manager client even where the shell offers
// program folders (call before ProgramFoldersBind).
void ProgramFoldersForceProgman(bool on);

// The all-users mode (0 personal, 1 common); starts at 1.
int FolderAllUsersMode();
// Sets the mode and gives it to the folder type slot; false when the slot is
// empty or refuses.
bool FolderAllUsersModeSet(int mode);

// The engine service table the library receives (exposed for tests).
const PfoldServices& FolderEngineServices();
