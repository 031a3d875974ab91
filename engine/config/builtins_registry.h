// Registry built-ins: keys and values under the current root, the product
// key, App Paths and the uninstall display name, remote connections, and the
// media's registry entries applied per component.
#pragma once
#include "core/builtin_handler.h"

void RegisterRegistryBuiltins();

// Operation 410: writes the registry entries of the media named by MEDIA for
// one component ("" for all) after a transfer of that media.
BuiltinResult RegApplyComponentEntries(const Statement& statement, ScriptContext* context);
