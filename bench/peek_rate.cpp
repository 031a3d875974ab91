// The statement benchmark's baseline: how many PeekMessage calls on an empty
// queue this host manages per second, with one window open.  A script engine
// that looked at the queue once per statement could go no faster.
#include <windows.h>

#include <cstdio>

int main()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KvPeekRate";
    RegisterClassA(&wc);
    HWND w = CreateWindowA("KvPeekRate", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    LARGE_INTEGER f, start, now;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&start);
    long long calls = 0;
    do {
        for (int i = 0; i < 100; ++i) PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
        calls += 100;
        QueryPerformanceCounter(&now);
    } while (now.QuadPart - start.QuadPart < f.QuadPart);
    double seconds = double(now.QuadPart - start.QuadPart) / double(f.QuadPart);
    std::printf("%.0f\n", calls / seconds);
    DestroyWindow(w);
    return 0;
}
