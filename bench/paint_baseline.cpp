// The paint benchmark's baseline: a minimal program that covers the screen
// with one popup window and paints the backdrop's gradient (the base colour
// at the top fading to black in `bands` horizontal bands) with FillRect, as
// plain as such a program can be.  Times `runs` synchronous repaints of the
// whole window and prints "REPAINTS <n>" and "ELAPSED_US <n>".
//
//   paint_baseline.exe <runs> <red> <green> <blue> <bands>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

COLORREF g_base = RGB(255, 0, 0);
int g_bands = 60;

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT client;
        GetClientRect(window, &client);
        int h = client.bottom / g_bands;
        for (int i = 0; i < g_bands; ++i) {
            // Band i from the top: the base colour scaled down towards black.
            int step = g_bands - 1 - i;
            int scale = g_bands - 2 > 0 ? g_bands - 2 : 1;
            COLORREF c = step >= g_bands - 1 ? g_base
                                             : RGB(GetRValue(g_base) * step / scale, GetGValue(g_base) * step / scale,
                                                   GetBValue(g_base) * step / scale);
            RECT band = {0, i * h, client.right + 1, i == g_bands - 1 ? client.bottom + 1 : (i + 1) * h + 1};
            HBRUSH brush = CreateSolidBrush(c);
            FillRect(dc, &band, brush);
            DeleteObject(brush);
        }
        EndPaint(window, &ps);
        return 0;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::atoi(argv[1]) : 300;
    if (argc > 4) g_base = RGB(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc > 5) g_bands = std::atoi(argv[5]);
    if (runs < 1) runs = 1;
    if (g_bands < 1) g_bands = 1;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = "KvBenchPaint";
    if (!RegisterClassA(&wc)) return 1;
    HWND window = CreateWindowExA(0, "KvBenchPaint", "Baseline", WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                                  GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                                  instance, nullptr);
    if (!window) return 1;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < runs; ++i) RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    QueryPerformanceCounter(&end);
    std::printf("REPAINTS %d\nELAPSED_US %lld\n", runs, (end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart);
    std::fflush(stdout);
    DestroyWindow(window);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    return 0;
}
