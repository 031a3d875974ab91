/*
 * Looks up SHGetSpecialFolderPathA in shell32.dll once, on the first call, and forwards every call
 * to it, returning FALSE when it is absent.
 */
#include "ui/shell_calls.h"

#include "core/system_library.h"

namespace {

using SpecialFolderPathFn = BOOL(WINAPI*)(HWND, LPSTR, int, BOOL);

}  // namespace

BOOL ShellSpecialFolderPath(HWND owner, char* path, int folder, BOOL create)
{
    static SpecialFolderPathFn get = SystemLibraryFunction<SpecialFolderPathFn>("shell32.dll", "SHGetSpecialFolderPathA");
    return get ? get(owner, path, folder, create) : FALSE;
}
