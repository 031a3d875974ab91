// web_parent.exe: a web-download parent for the engine's tests.  It opens a
// window titled "Skylade", starts the engine with -zi, and answers each
// volume request by copying the stashed volume into the setup folder (or,
// with --fail, by reporting an error), then prints what it saw:
//   REQUEST <disk index>      a volume request (message 1124)
//   CANCEL                    the engine cancelled (1127)
//   END <wParam> <lParam>     the end-of-run notification (1128)
//   EXIT <code>               the engine's exit code
// usage: web_parent ENGINE STASHED_VOLUME TARGET_VOLUME [--fail] [-- engine args...]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string g_stashed, g_target;
bool g_fail = false;

LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case 1124: {
        std::printf("REQUEST %d\n", static_cast<int>(wParam));
        std::fflush(stdout);
        HWND reply = reinterpret_cast<HWND>(lParam);
        if (g_fail) {
            PostMessageA(reply, 1136, 0, MAKELPARAM(100, 0));
            return 0;
        }
        PostMessageA(reply, 1136, 0, MAKELPARAM(50, 0));  // progress, not an error
        bool copied = CopyFileA(g_stashed.c_str(), g_target.c_str(), FALSE) != 0;
        PostMessageA(reply, copied ? 1135 : 1136, 0, copied ? 0 : MAKELPARAM(101, 0));
        return 0;
    }
    case 1127:
        std::printf("CANCEL\n");
        std::fflush(stdout);
        return 0;
    case 1128:
        std::printf("END %d %d\n", static_cast<int>(wParam), static_cast<int>(lParam));
        std::fflush(stdout);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: web_parent ENGINE STASHED_VOLUME TARGET_VOLUME [--fail] [-- engine args...]\n");
        return 2;
    }
    g_stashed = argv[2];
    g_target = argv[3];
    std::string command = Quote(argv[1]) + " -zi";
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fail") == 0) g_fail = true;
        else if (std::strcmp(argv[i], "--") == 0) {
            for (++i; i < argc; ++i) command += " " + std::string(argv[i]);
        }
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KvWebParent";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "Skylade", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    if (!window) return 3;

    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string line = command;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::printf("START FAILED %lu\n", GetLastError());
        return 4;
    }
    CloseHandle(pi.hThread);
    for (;;) {
        DWORD w = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 100000, QS_ALLINPUT);
        if (w == WAIT_OBJECT_0) break;
        if (w == WAIT_TIMEOUT) {
            std::printf("TIMEOUT\n");
            TerminateProcess(pi.hProcess, 1);
            break;
        }
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    // Messages the engine posted just before it ended.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    std::printf("EXIT %lu\n", code);
    DestroyWindow(window);
    return 0;
}
