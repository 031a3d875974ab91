// The engine's own support files, unpacked from the setup media at start, and
// the other files startup reads from the setup folder.
#pragma once

// Opens the media database, selects the support components and transfers them
// into the per-run support directory.  False when that cannot be done.
bool ExtractSupportFiles();
// Closes the media database (no-op when it is not open).
void MediaDatabaseClose();
// Reads the environment hand-off file "_kvenv31.ini" from `windowsDirectory`.
void EnvironmentHandOffLoad(const char* windowsDirectory);
// Asks a running transfer to stop (it ends with -100).
void MediaAbortRequest();
// The media and the component a running transfer works on ("" when none).
const char* TransferCurrentMedia();
const char* TransferCurrentComponent();
