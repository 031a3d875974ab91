#include "core/registered_messages.h"

namespace {

UINT g_logoClose, g_logoStatus, g_terminate16, g_terminate32;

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
