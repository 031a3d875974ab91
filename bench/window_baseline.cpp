// The startup benchmark's baseline: a minimal Win32 program that registers a
// class, opens and shows one window, and then reaches the finish line the
// same way the engine's first script statement does (loading the signal
// library and calling it).
#include <windows.h>

#include <cstring>

namespace {
LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = "KvBenchWindow";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    if (!RegisterClassA(&wc)) return 1;
    HWND window = CreateWindowA("KvBenchWindow", "Baseline", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                instance, nullptr);
    if (!window) return 1;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    HMODULE signal = LoadLibraryA("bench_signal.dll");
    FARPROC proc = signal ? GetProcAddress(signal, "BenchSignal") : nullptr;
    int(WINAPI * fn)() = nullptr;
    if (proc) std::memcpy(&fn, &proc, sizeof fn);
    if (fn) fn();
    DestroyWindow(window);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    return 0;
}
