// Shared-file counts and self-registration as the transfer sees them.  Until
// the counters under "SharedDLLs" and the registration itself exist, both
// report failure: a shared file is never left uncounted, nor a
// self-registering file unregistered, behind a result that says it was done.
#include "files/shared_files_hook.h"

#include "core/predefined_vars.h"
#include "core/variables.h"

// The counter update fails as a registry failure does (-1).
int SharedFileCountRaise(const char*, bool) { return -1; }

// Registration fails as a file that cannot be registered does: the path
// goes to ERRORFILENAME.
int SelfRegisterFile(const char* path)
{
    if (StringIndexValid(kStrErrorFileName)) TrySetStringVar(kStrErrorFileName, path);
    return -1;
}
