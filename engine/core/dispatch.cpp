// The built-in dispatch table: one handler per operation number.  The flags
// of each operation come from the shared operation table; each family of
// built-ins registers its handlers here, every family from app/ at start
// (EngineRegisterAll), so the table names no layer above the core.
#include "core/executor.h"

namespace {
BuiltinHandler g_handlers[411];
}  // namespace

BuiltinHandler DispatchHandler(int op) { return op >= 0 && op < 411 ? g_handlers[op] : nullptr; }

void DispatchRegister(int op, BuiltinHandler handler)
{
    if (op >= 0 && op < 411) g_handlers[op] = handler;
}
