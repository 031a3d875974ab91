// The component and media built-ins.
#pragma once

// Registers their handlers in the dispatch table.
void RegisterComponentBuiltins();
