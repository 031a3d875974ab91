// The structure and address built-ins.
#pragma once

// Registers their handlers in the dispatch table.
void RegisterStructBuiltins();
