#include "ui/silent_mode.h"

#include "core/startup_settings.h"

// Response files cannot be played back or recorded by this build yet: a
// playback request fails the start and a record request falls back to a
// normal run.
int SilentModeStart()
{
    if (g_flags.silent && g_flags.record) {
        g_flags.silent = g_flags.record = false;
        return 0;
    }
    if (g_flags.silent) {
        g_flags.silent = false;
        return -1;
    }
    g_flags.record = false;
    return 0;
}

void SilentModeFinish() {}
