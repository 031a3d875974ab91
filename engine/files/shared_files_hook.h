// What the transfer asks of the shared-file bookkeeping and of
// self-registration.  Neither is built yet, so both fail the way the built
// ones fail; the shared-file counts and the registration of self-registering
// files plug in here.
#pragma once

// Raises the shared count of `path`; `existedBefore` tells whether the file
// was there before the installation.  0, or a negative value on failure
// (the transfer then gives -120).
int SharedFileCountRaise(const char* path, bool existedBefore);
// Registers a self-registering file.  0, or a negative value on failure
// (ERRORFILENAME names the file; the transfer then gives -119).
int SelfRegisterFile(const char* path);
