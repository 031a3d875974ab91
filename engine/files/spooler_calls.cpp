/*
 * Looks up EnumPortsA in winspool.drv on the first call and forwards to it; when the lookup fails,
 * the counts are zeroed and the last error is set.
 */
#include "files/spooler_calls.h"

#include "core/system_library.h"

namespace {

using EnumPortsFn = BOOL(WINAPI*)(LPSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD);

}  // namespace

BOOL SpoolerEnumPorts(char* server, DWORD level, BYTE* ports, DWORD size, DWORD* needed, DWORD* returned)
{
    // A static is initialised once, so a failed lookup is never retried in this process.
    static EnumPortsFn enumPorts = SystemLibraryFunction<EnumPortsFn>("winspool.drv", "EnumPortsA");
    if (!enumPorts) {
        if (needed) *needed = 0;
        if (returned) *returned = 0;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return FALSE;
    }
    return enumPorts(server, level, ports, size, needed, returned);
}
