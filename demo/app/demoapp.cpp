// Corvane Notes: the small program the demo setup installs.  It opens one
// window that shows the notes file installed beside it.
#include <windows.h>

#include <string>

namespace {

// Shown unchanged when notes.txt cannot be found or opened.
std::string g_text = "Corvane Notes";

void LoadNotes()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // n == MAX_PATH means the path was truncated, so the default text is kept.
    if (n == 0 || n >= MAX_PATH) return;
    std::string file(path, n);
    // Keeps the folder up to and including the last backslash, so "C:\App\demo.exe" gives
    // "C:\App\notes.txt".
    file = file.substr(0, file.find_last_of('\\') + 1) + "notes.txt";
    HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    char buffer[4096];
    DWORD got = 0;
    // One read of at most 4095 bytes, so longer files are cut off. An empty file replaces the
    // default with empty text.
    if (ReadFile(h, buffer, sizeof buffer - 1, &got, nullptr)) g_text.assign(buffer, got);
    CloseHandle(h);
}

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT r;
        GetClientRect(window, &r);
        // Leaves a 12-pixel margin on every side.
        InflateRect(&r, -12, -12);
        // With DT_WORDBREAK, lines wrap at word boundaries inside the inset rectangle.
        DrawTextA(dc, g_text.c_str(), static_cast<int>(g_text.size()), &r, DT_LEFT | DT_WORDBREAK);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_DESTROY:
        // Makes GetMessageA return 0, which ends the loop in WinMain.
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    LoadNotes();
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "CorvaneNotes";
    if (!RegisterClassA(&wc)) return 1;
    HWND window = CreateWindowA("CorvaneNotes", "Corvane Notes", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                520, 360, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    // `show` is the launcher's requested show state, used directly for the first ShowWindow.
    ShowWindow(window, show);
    MSG msg;
    // Requires a result above 0, so an error (-1) also ends the loop.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
