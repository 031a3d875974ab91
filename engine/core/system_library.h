// Functions of system libraries that only a few rarely called operations
// use, found on first use instead of being imported: a library the engine
// imports is loaded (with everything it loads in turn) before the first
// statement runs, and the linker offers no deferred import.
#pragma once
#include <windows.h>

// The function `name` of the library `file` in the system directory (the
// library stays loaded), or null when either is missing.
FARPROC SystemLibraryProc(const char* file, const char* name);

// SystemLibraryProc as a typed pointer.
template <typename F>
F SystemLibraryFunction(const char* file, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(SystemLibraryProc(file, name)));
}
