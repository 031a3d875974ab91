// The file built-ins: drives and directories, file handles, searches,
// copies, renames and deletions, file information, text-file editing and
// the version family.
#pragma once

// Registers their handlers in the dispatch table.
void RegisterFileBuiltins();
