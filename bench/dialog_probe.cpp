// The dialog benchmark's probe, loaded by both sides: BenchDialogStart notes
// the time and arms a hook on the calling thread; the next dialog created on
// that thread is watched, and when its first WM_PAINT has been handled the
// elapsed microseconds are appended to dialog_times.txt beside this library
// and the dialog's button 1 (Next / OK) is pressed so the run goes on.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

HMODULE g_self;
HHOOK g_hook;
bool g_armed;
LARGE_INTEGER g_start;
WNDPROC g_original;

void Append(long long microseconds)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(g_self, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    char* slash = std::strrchr(path, '\\');
    if (!slash || static_cast<size_t>(slash - path) + 18 >= sizeof path) return;
    std::strcpy(slash + 1, "dialog_times.txt");
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%lld\n", microseconds);
        std::fclose(f);
    }
}

LRESULT CALLBACK Watch(HWND w, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC original = g_original;
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        g_original = nullptr;
    }
    LRESULT r = CallWindowProcA(original, w, message, wParam, lParam);
    if (message == WM_PAINT && g_armed) {
        LARGE_INTEGER now, frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        g_armed = false;
        Append((now.QuadPart - g_start.QuadPart) * 1000000 / frequency.QuadPart);
        PostMessageA(w, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(w, 1)));
    }
    return r;
}

LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && g_armed && !g_original && m->message == WM_INITDIALOG)
        g_original = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(m->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Watch)));
    return CallNextHookEx(g_hook, code, wParam, lParam);
}

}  // namespace

extern "C" __declspec(dllexport) int WINAPI BenchDialogStart()
{
    if (!g_hook) g_hook = SetWindowsHookExA(WH_CALLWNDPROC, Hook, nullptr, GetCurrentThreadId());
    if (!g_hook) return 0;
    g_armed = true;
    QueryPerformanceCounter(&g_start);
    return 1;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) g_self = instance;
    return TRUE;
}
