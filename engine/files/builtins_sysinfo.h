// The system information and multimedia built-ins.
#pragma once

// Registers their handlers in the dispatch table.
void RegisterSysinfoBuiltins();
