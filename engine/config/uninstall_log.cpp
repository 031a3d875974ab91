#include "config/uninstall_log.h"

#include "ui/ui_features.h"

// The log itself is opened by the script; until a log store is bound every
// record request is refused and created directories are not kept.
int LogAddChange(int kind, const char*, const char*, int32_t, uint32_t, EngineList*)
{
    if (kind < kLogCopiedFile || kind > kLogUserPath) return 1;
    return -1;
}

void LogSetSwitch(bool on) { UiLogSwitchSet(kLogUninstall, on); }
bool LogSwitch() { return UiFeatureState().logSwitch[kLogUninstall]; }
