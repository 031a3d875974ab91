// The dialog benchmark's baseline: a minimal program that, `runs` times,
// starts the probe and creates a dialog from the Welcome template of
// _KVRES.DLL (beside it), shows it and pumps its messages until the probe
// presses its button 1 after the first paint.
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {
bool g_done;

INT_PTR CALLBACK Proc(HWND w, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && LOWORD(wParam) == 1) {
        g_done = true;
        DestroyWindow(w);
        return TRUE;
    }
    return FALSE;
}
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    int runs = std::atoi(commandLine);
    if (runs < 1) runs = 1;
    HMODULE resources = LoadLibraryExA("_KVRES.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HMODULE probe = LoadLibraryA("dialog_probe.dll");
    FARPROC proc = probe ? GetProcAddress(probe, "BenchDialogStart") : nullptr;
    if (!resources || !proc) return 1;
    int(WINAPI * start)() = nullptr;
    std::memcpy(&start, &proc, sizeof start);
    for (int i = 0; i < runs; ++i) {
        if (!start()) return 1;
        g_done = false;
        HWND w = CreateDialogParamA(resources, MAKEINTRESOURCEA(10205), nullptr, Proc, 0);
        if (!w) return 1;
        ShowWindow(w, SW_SHOW);
        MSG msg;
        while (!g_done && GetMessageA(&msg, nullptr, 0, 0) > 0)
            if (!IsDialogMessageA(w, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
    }
    return 0;
}
