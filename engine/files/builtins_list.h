// The list built-ins: scripts create, walk and edit string and number lists
// and save or load string lists as line files.
#pragma once

// Registers their handlers in the dispatch table.
void RegisterListBuiltins();
