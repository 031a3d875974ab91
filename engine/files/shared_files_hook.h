// What the transfer asks of the shared-file bookkeeping and of
// self-registration.  Both live in the configuration layer and are reached
// through the file layer's hooks (files_hooks.h).
#pragma once
#include <cstdint>

// Raises the shared count of `path`; `existedBefore` tells whether the file
// was there before the installation, `logNumber` is the number its CSF
// record carries.  0, or a negative value on failure (the transfer then
// gives -120).
int SharedFileCountRaise(const char* path, bool existedBefore, int32_t logNumber = 0);
// Registers a self-registering file.  0, or a negative value on failure
// (ERRORFILENAME names the file; the transfer then gives -119).
int SelfRegisterFile(const char* path);
