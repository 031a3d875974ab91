// boot16.exe: the restart program of 16-bit hosts.  It creates a hidden
// window whose class and title are both "FBT16KVCLS"; the engine sends it
// "KVMSG16_REBOOT" with the request (1 or 2 restart, 8 shut down, 10 log
// off) and gets 0 when the system accepted it, -1 otherwise.  The program
// ends after answering, on "KVMSG16_TERMINATE", or after a minute without
// a request.
#include <windows.h>

namespace {

const char kName[] = "FBT16KVCLS";
constexpr UINT_PTR kGiveUpTimer = 1;
constexpr UINT kGiveUpMs = 60000;
UINT g_reboot, g_terminate;

LRESULT Request(WPARAM option)
{
    UINT flags;
    switch (option) {
    case 1:
    case 2: flags = EWX_REBOOT; break;
    case 8: flags = EWX_SHUTDOWN; break;
    case 10: flags = EWX_LOGOFF; break;
    default: return -1;
    }
    if (ExitWindowsEx(flags, 0)) return 0;
    // NT asks for the shutdown privilege first.
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return -1;
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool ok = LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &tp.Privileges[0].Luid) &&
              AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
    CloseHandle(token);
    return ok && ExitWindowsEx(flags, 0) ? 0 : -1;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == g_reboot && g_reboot) {
        LRESULT answer = Request(wParam);
        PostQuitMessage(0);
        return answer;
    }
    if ((message == g_terminate && g_terminate) || (message == WM_TIMER && wParam == kGiveUpTimer)) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    g_reboot = RegisterWindowMessageA("KVMSG16_REBOOT");
    g_terminate = RegisterWindowMessageA("KVMSG16_TERMINATE");
    WNDCLASSA wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kName;
    if (!RegisterClassA(&wc)) return 1;
    HWND window = CreateWindowExA(0, kName, kName, WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    SetTimer(window, kGiveUpTimer, kGiveUpMs, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    DestroyWindow(window);
    return 0;
}
