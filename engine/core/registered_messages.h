// The registered window messages through which a launcher follows the run.
#pragma once
#include <windows.h>

#include <cstdint>

// Registers the four messages and broadcasts the two terminate messages.
void RegisterEngineMessages();
// Broadcasts "KVMSG16_TERMINATE" and "KVMSG32_TERMINATE".
void BroadcastTerminate();
// Broadcasts "LOGO_MSG_LOGOCLOSE_30" (startup failed, or the script started).
void BroadcastLogoClose();
// Broadcasts "LOGO_MSG_LOGOSTATUS_30" with `progress` as lParam.
void BroadcastLogoStatus(LPARAM progress);
// Start-up progress for the logo: the bytes of each report are added up and
// broadcast as "LOGO_MSG_LOGOSTATUS_30" at most once per
// kLogoStatusIntervalMs (a broadcast waits on every top-level window, so one
// per block would cost more than the work it reports); LogoStatusFlush sends
// what is left, so the lParams of a step always add up to its bytes.
constexpr DWORD kLogoStatusIntervalMs = 250;
void LogoStatusProgress(uint32_t bytes);
void LogoStatusFlush();
