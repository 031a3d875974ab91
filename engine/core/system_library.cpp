// Loads a system library by its full path in the system directory, so that
// no copy elsewhere on the search path (the setup's own folder) is used.
#include "core/system_library.h"

#include "core/text_dbcs.h"

FARPROC SystemLibraryProc(const char* file, const char* name)
{
    char path[MAX_PATH + 1];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    SafeAppend(path, sizeof path, "\\");
    SafeAppend(path, sizeof path, file);
    HMODULE module = GetModuleHandleA(path);
    if (!module) module = LoadLibraryA(path);
    return module ? GetProcAddress(module, name) : nullptr;
}
