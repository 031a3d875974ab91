// The per-run support directory "<dir>_KVTMP<n>.DIR".
#pragma once
#include <cstddef>

// Creates the first "<parent>_KVTMP<n>.DIR" (n = 0, 1, ...) that does not
// exist yet, with any missing parents, and writes its path with a trailing
// backslash to `out`.  `parent` ends in a backslash.  False when it cannot be
// created.
bool CreateRunSupportDirectory(const char* parent, char* out, size_t outSize);

// Creates `path` and every missing parent.  True when it exists afterwards.
bool CreateDirectoryTree(const char* path);

// Deletes everything inside `directory` and removes it, with critical-error
// boxes suppressed.  A directory equal to `windowsDirectory` is never touched.
bool RemoveRunSupportDirectory(const char* directory, const char* windowsDirectory);
