// The registry of libraries the engine and its scripts load: one entry per
// library, known by its key (the file name without directory and extension,
// compared without regard to case), holding the module and a use count.
#pragma once
#include <windows.h>

// Longest library name accepted, in characters; a longer name is refused.
constexpr int kDllNameMax = 260;

// Adds one use of library `name`, loading it on its first use (a name without
// extension gets ".DLL", then ".EXE" when that fails; KERNEL, USER and GDI with
// or without 32 are the already loaded system libraries).  True when registered.
bool DllRegister(const char* name);

// Removes one use; at none the library is freed (system ones never) and the
// entry dropped.  False when no entry has the name's key.
bool DllRelease(const char* name);

// The module registered under the name's key, or null.
HMODULE DllModuleOf(const char* name);
// The same lookup without the short system names: "user" or "Kernel" is the
// key USER or KERNEL, which no entry has (the system libraries are
// registered as USER32, KERNEL32 and GDI32).  For names a script declared,
// which the loader has already normalised exactly.
HMODULE DllModuleOfKey(const char* name);

// True when the name's key is registered as a system library.
bool DllIsSystem(const char* name);

// The use count registered under the name's key, 0 when there is none.
int DllUseCount(const char* name);

// The number of registered libraries.
int DllEntryCount();

// Frees every registered library (except system ones) and the registry itself.
void DllFreeAll();
