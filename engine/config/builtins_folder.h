// Program-folder built-ins: folders, items, Internet shortcuts and the
// media's shortcut entries, through the folder operation table.
#pragma once
#include "core/builtin_handler.h"

void RegisterFolderBuiltins();

// Operation 409: creates the folders and shortcuts the media named by MEDIA
// lists for its transferred file groups.  0, or the first negative code.
BuiltinResult FolderApplyComponentEntries(const Statement& statement, ScriptContext* context);
