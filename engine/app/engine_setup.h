// The composition root: what joins the engine's layers together.  The lower
// layers call upward only through the hooks they declare (core/core_hooks.h,
// files/files_hooks.h, config/config_hooks.h); these two calls fill them in
// and fill the dispatch table.  The engine makes both at start; the test
// programs that link the engine libraries make them too.
#pragma once

// Installs every layer's function into the hooks of the layers below it.
void EngineInstallHooks();
// Registers the handlers of every built-in family (once per process).
void EngineRegisterAll();
