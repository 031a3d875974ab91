// Shared-file counts and self-registration as the transfer sees them: both
// report success until the bookkeeping behind them exists.
#include "files/shared_files_hook.h"

int SharedFileCountRaise(const char*, bool) { return 0; }

int SelfRegisterFile(const char*) { return 0; }
