// The resource lookup: every message, dialog template, icon and bitmap the
// engine shows is looked for first in the setup author's library, then in the
// engine resource library, and last in the engine's own module.
#include "core/resource_lookup.h"

namespace {

HMODULE g_engineLibrary = nullptr;
HMODULE g_userLibrary = nullptr;

// Whether `module` holds resource `id` of `kind`.  Strings and icons count as
// present when they load; dialogs and bitmaps when the resource exists.
bool ModuleHolds(HMODULE module, ResourceKind kind, unsigned id)
{
    // Resource ids are 16-bit ordinals; a larger number names nothing (and
    // MAKEINTRESOURCE would silently truncate it to another id).
    if (module == nullptr || id == 0 || id > 0xFFFF)
        return false;
    LPCSTR name = MAKEINTRESOURCEA(id);
    switch (kind) {
    case ResourceKind::String: {
        char text[1024];
        return LoadStringA(module, id, text, sizeof text) > 0;
    }
    case ResourceKind::Icon:
        // Icons from LoadIconA are shared: nothing to destroy afterwards.
        return LoadIconA(module, name) != nullptr;
    case ResourceKind::Dialog:
        return FindResourceA(module, name, RT_DIALOG) != nullptr;
    case ResourceKind::Bitmap:
        return FindResourceA(module, name, RT_BITMAP) != nullptr;
    }
    return false;
}

} // namespace

void ResourceLookupBind(HMODULE engineLibrary, HMODULE userLibrary)
{
    g_engineLibrary = engineLibrary;
    g_userLibrary = userLibrary;
}

HMODULE ResourceLookup(ResourceKind kind, unsigned id)
{
    if (ModuleHolds(g_userLibrary, kind, id))
        return g_userLibrary;
    if (ModuleHolds(g_engineLibrary, kind, id))
        return g_engineLibrary;
    return GetModuleHandleA(nullptr);
}

HMODULE ResourceEngineLibrary() { return g_engineLibrary; }
HMODULE ResourceUserLibrary() { return g_userLibrary; }
