// The built-in dispatch table: one handler per operation number.  The flags
// of each operation come from the shared operation table; each family of
// built-ins registers its handlers here once.
#include "core/executor.h"

void RegisterControlBuiltins();
void RegisterIniBuiltins();
void RegisterUninstallBuiltins();
void RegisterAppInfoBuiltins();
void RegisterStringBuiltins();
void RegisterNumberBuiltins();
void RegisterSilentBuiltins();
void RegisterComponentBuiltins();

namespace {
BuiltinHandler g_handlers[411];
bool g_initialised = false;
}  // namespace

BuiltinHandler DispatchHandler(int op) { return op >= 0 && op < 411 ? g_handlers[op] : nullptr; }

void DispatchRegister(int op, BuiltinHandler handler)
{
    if (op >= 0 && op < 411) g_handlers[op] = handler;
}

void DispatchInit()
{
    if (g_initialised) return;
    g_initialised = true;
    RegisterControlBuiltins();
    RegisterIniBuiltins();
    RegisterUninstallBuiltins();
    RegisterAppInfoBuiltins();
    RegisterStringBuiltins();
    RegisterNumberBuiltins();
    RegisterSilentBuiltins();
    RegisterComponentBuiltins();
}
