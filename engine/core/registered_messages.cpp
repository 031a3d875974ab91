#include "core/registered_messages.h"

namespace {

UINT g_logoClose, g_logoStatus, g_terminate16, g_terminate32;
uint64_t g_logoPending;    // bytes reported since the last broadcast
DWORD g_logoPendingSince;  // tick of the first of them

// SendMessage to HWND_BROADCAST waits on every top-level window; a window that
// hangs would hang the engine, so each one gets a bounded wait.
void Broadcast(UINT message, LPARAM lParam)
{
    if (message) SendMessageTimeoutA(HWND_BROADCAST, message, 0, lParam, SMTO_ABORTIFHUNG, 2000, nullptr);
}

}  // namespace

void RegisterEngineMessages()
{
    g_logoClose = RegisterWindowMessageA("LOGO_MSG_LOGOCLOSE_30");
    g_logoStatus = RegisterWindowMessageA("LOGO_MSG_LOGOSTATUS_30");
    g_terminate16 = RegisterWindowMessageA("KVMSG16_TERMINATE");
    g_terminate32 = RegisterWindowMessageA("KVMSG32_TERMINATE");
    BroadcastTerminate();
}

void BroadcastTerminate()
{
    Broadcast(g_terminate16, 0);
    Broadcast(g_terminate32, 0);
}

void BroadcastLogoClose() { Broadcast(g_logoClose, 0); }

void BroadcastLogoStatus(LPARAM progress) { Broadcast(g_logoStatus, progress); }

void LogoStatusProgress(uint32_t bytes)
{
    if (bytes == 0) return;
    DWORD now = GetTickCount();
    if (g_logoPending == 0) g_logoPendingSince = now;
    g_logoPending += bytes;
    if (now - g_logoPendingSince >= kLogoStatusIntervalMs) LogoStatusFlush();
}

void LogoStatusFlush()
{
    if (g_logoPending == 0) return;
    // lParam is 32 bits on the classic target: a larger sum goes in parts.
    while (g_logoPending > 0x7fffffff) {
        BroadcastLogoStatus(0x7fffffff);
        g_logoPending -= 0x7fffffff;
    }
    BroadcastLogoStatus(static_cast<LPARAM>(g_logoPending));
    g_logoPending = 0;
}
