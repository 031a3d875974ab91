// The registered window messages through which a launcher follows the run.
#pragma once
#include <windows.h>

// Registers the four messages and broadcasts the two terminate messages.
void RegisterEngineMessages();
// Broadcasts "KVMSG16_TERMINATE" and "KVMSG32_TERMINATE".
void BroadcastTerminate();
// Broadcasts "LOGO_MSG_LOGOCLOSE_30" (startup failed, or the script started).
void BroadcastLogoClose();
// Broadcasts "LOGO_MSG_LOGOSTATUS_30" with `progress` as lParam.
void BroadcastLogoStatus(LPARAM progress);
