// The resource lookup: which module holds a message, dialog, icon or bitmap.
#pragma once
#include <windows.h>

enum class ResourceKind { String, Dialog, Icon, Bitmap };

// Binds the setup author's library and the engine resource library (either may
// be null).  Until bound, every lookup answers the engine's own module.
void ResourceLookupBind(HMODULE engineLibrary, HMODULE userLibrary);

// The module to load resource `id` of `kind` from: the author's library when it
// holds it, else the engine resource library when it holds it, else the
// engine's own module.  The id itself is used unchanged.
HMODULE ResourceLookup(ResourceKind kind, unsigned id);

// The bound libraries (null when not bound).
HMODULE ResourceEngineLibrary();
HMODULE ResourceUserLibrary();
