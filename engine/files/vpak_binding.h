// The binding of the compression library (VPAK51.DLL, or a library a file
// group names) for the transfer: loaded from the engine's directory through
// the media system's library hooks, its exports looked up once per library,
// set up before each file group that needs it and released after.
#pragma once
#include "files/media_db.h"

// Sets the library up for `group` of `media`: the group's own library when it
// names one, else VPAK51.DLL.  0, or -900 when the library cannot be loaded,
// lacks an export, refuses the setup, or the group's name would leave the
// engine's directory.
int VpakBind(Media* media, const MdFileGroup* group);
// Expands the current file's stored part through the bound library.  0; the
// transfer callbacks' own (negative) code when one of them failed; -106
// when the library reports any other failure.
int VpakExpandFile(Media* media);
// Releases the setup when `media` has the library in use.
void VpakUnbind(Media* media);
// The full path of a library named `name` relative to the engine's
// directory; false when the name is empty, leaves that directory or the
// path is too long.
bool VpakLibraryPath(const char* name, char* out, size_t size);
