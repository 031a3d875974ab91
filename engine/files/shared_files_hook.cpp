// Shared-file counts and self-registration as the transfer sees them: the
// configuration layer's counters and registration, through the hooks.
#include "files/shared_files_hook.h"

#include "files/files_hooks.h"

int SharedFileCountRaise(const char* path, bool existedBefore, int32_t logNumber)
{
    return g_filesHooks.sharedCountRaise(path, existedBefore, logNumber);
}

int SelfRegisterFile(const char* path) { return g_filesHooks.selfRegister(path); }
