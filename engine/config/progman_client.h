// The Program Manager client: every folder operation as DDE execute strings
// and requests to the "PROGMAN" service, for shells without program folders.
#pragma once
#include "config/program_folders.h"

// Starts the client-only DDE instance and fills `ops`; false when DDE cannot
// start (the table stays empty).  `nt` adds the common flag to folder
// commands of Windows NT 3.x and the separate flag to items.
bool ProgmanClientStart(FolderOps* ops, bool nt, bool win32s);
// Releases the DDE instance.
void ProgmanClientStop();
// The common flag the folder type slot was last given.
int ProgmanCommonFlag();
