#include "app/main_window.h"

#include <cstdio>

#include "config/status_mif.h"
#include "core/message_loader.h"
#include "core/predefined_vars.h"
#include "core/registered_messages.h"
#include "res/resource_ids.h"
#include "core/resource_lookup.h"
#include "core/script_host.h"
#include "core/script_loader.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "files/media_db.h"
#include "files/reboot_service.h"
#include "core/debugger.h"
#include "files/support_files.h"
#include "files/transfer.h"
#include "ui/modeless_windows.h"
#include "ui/meter_window.h"
#include "ui/script_objects.h"
#include "ui/status_window.h"
#include "ui/ui_shell.h"

namespace {

const char kMainClass[] = "Corvane_Win";
bool g_scriptLoadFailed = false;

// The transfer's status line is the status window's file line; its file
// and disk figures drive the meters (the transfer meter shows the whole
// transfer's bytes).
void ShowTransferStatus(const char* text)
{
    if (g_script && ObjectWindows(g_script).statusWindow) StatusLineSet(kStatusFileLine, text);
}
void ShowFileMeter(int percent)
{
    if (g_script) MeterSetFile(ObjectWindows(g_script).meterWindow, percent);
}
// The free space on the target drive is a file-system query (a server
// round trip under Wine): while the transfer runs it is asked at most this
// often and whenever the transfer moves to another disk; the statement that
// ran the transfer refreshes it once more when it ends.
constexpr DWORD kFreeSpaceIntervalMs = 250;
DWORD g_freeSpaceAskedAt;
unsigned g_freeSpaceDisk;
bool g_freeSpaceAsked;

void ShowTransferMeter(int)
{
    if (!g_script) return;
    TransferFigures f;
    TransferGetFigures(&f);
    int percent = f.overallTotal ? static_cast<int>(f.overallDone * 100 / f.overallTotal) : 100;
    MeterSetTransfer(ObjectWindows(g_script).meterWindow, percent);
    DWORD now = GetTickCount();
    if (g_freeSpaceAsked && f.disk == g_freeSpaceDisk && now - g_freeSpaceAskedAt < kFreeSpaceIntervalMs) return;
    g_freeSpaceAsked = true;
    g_freeSpaceDisk = f.disk;
    g_freeSpaceAskedAt = now;
    MeterRefresh();
}

// The transfer moves the status window's bar (when the script switched the
// advance on) and reads where it stands.
void MoveTransferBar(int position) { StatusBarPositionSet(g_script, position); }
int TransferBarPosition()
{
    int position = StatusBarPositionGet(g_script);
    return position < 0 ? 0 : position;
}

// Makes the loaded script the owner of the transfer's questions (their owner
// window is the main window) and binds the transfer's displays.
void BindScriptToTransfer()
{
    MediaSetHook(kMediaHookContext, reinterpret_cast<uintptr_t>(g_script));
    TransferDisplays displays{};
    displays.statusText = ShowTransferStatus;
    displays.fileBar = ShowFileMeter;
    displays.diskBar = ShowTransferMeter;
    displays.statusBar = MoveTransferBar;
    displays.statusBarPosition = TransferBarPosition;
    TransferSetDisplays(&displays);
}

void OnCreate(HWND window)
{
    SetCapture(window);
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    g_mainWindow = window;
    if (ScriptLoad(window, g_settings->scriptPath, g_instance)) {
        if (!KeywordTablesLoad()) {
            UiDestroyModelessWindows();
            PostQuitMessage(0);
            ReleaseCapture();
            g_scriptLoadFailed = true;
            return;
        }
        ReleaseCapture();
        // The restart service: files in use are replaced, and the computer
        // restarted, through the host's own mechanism.
        RebootServiceInit(RebootDetectHostKind(), window, g_settings->boot16Path, g_settings->boot32Path);
        RebootSetPendingList(g_settings->restartCleanupIni);
        BindScriptToTransfer();
        if (g_flags.debug) DebuggerStart(g_script, window, g_settings->scriptPath, g_settings->debuggerArgument);
        ScriptStart();
        return;
    }
    UiDestroyModelessWindows();
    BroadcastLogoClose();
    PostQuitMessage(0);
    ReleaseCapture();
    g_scriptLoadFailed = true;
}

// Draws the version text in the top-left corner for four seconds.
void ShowVersion(HWND window)
{
    char version[64];
    char text[96];
    EngineVersionText(version, sizeof version);
    std::snprintf(text, sizeof text, "Version : %s", version);
    HDC dc = GetDC(window);
    SetTextColor(dc, RGB(255, 0, 0));
    SetBkColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, OPAQUE);
    SIZE extent;
    GetTextExtentPoint32A(dc, text, lstrlenA(text), &extent);
    TextOutA(dc, 5, 5, text, lstrlenA(text));
    ReleaseDC(window, dc);
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 4000) Sleep(10);
    RECT r = {5 - 10, 5 - 10, 5 + extent.cx + 10, 5 + extent.cy + 10};
    InvalidateRect(window, &r, TRUE);
    UpdateWindow(window);
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    bool handled = false;
    LRESULT palette = HandlePaletteMessage(dialog, message, wParam, lParam, &handled);
    if (handled) return palette;
    switch (message) {
    case WM_INITDIALOG: {
        char version[64];
        EngineVersionText(version, sizeof version);
        SetDlgItemTextA(dialog, IDC_ABOUT_VERSION, version);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 1);
            return TRUE;
        }
        break;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            EndDialog(dialog, 1);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

}  // namespace

bool MainWindowScriptLoadFailed() { return g_scriptLoadFailed; }

void ShowAboutBox(HWND owner)
{
    bool wasRunning = ScriptIsRunning();
    if (wasRunning) ScriptStop();
    ScriptRefuseExit(true);
    ScriptSetModalOpen(true);
    HMODULE module = ResourceLookup(ResourceKind::Dialog, IDD_ABOUT);
    DialogBoxParamA(module, MAKEINTRESOURCEA(IDD_ABOUT), owner, AboutProc, 0);
    UiReenableCustomDialogs();
    ScriptRefuseExit(false);
    ScriptSetModalOpen(false);
    if (wasRunning) ScriptResume();
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        OnCreate(window);
        return 0;
    case WM_DESTROY:
        KeywordTablesFree();
        MediaDatabaseClose();
        PostQuitMessage(0);
        return 0;
    case WM_ACTIVATE:
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED: {
        bool handled = false;
        LRESULT r = HandlePaletteMessage(window, message, wParam, lParam, &handled);
        if (handled) return r;
        break;
    }
    case WM_ERASEBKGND:
        return 1;  // the paint covers every pixel
    case WM_DISPLAYCHANGE:
        BackdropDisplayChanged();
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        BackdropPaint(window, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_QUERYENDSESSION:
        // The session may end only for the restart the engine asked for.
        return RestartInProgress() ? TRUE : FALSE;
    case WM_ENDSESSION:
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case CMD_SHOW_VERSION: ShowVersion(window); break;
        case CMD_EXIT_REQUEST: ScriptExitRequest(); break;
        case CMD_HELP_REQUEST: ScriptHelpRequest(); break;
        case CMD_PAUSE_REQUEST: ScriptPauseRequest(); break;
        default: ScriptCommand(wParam, lParam); break;
        }
        return 0;
    case WM_SYSCOMMAND:
        if (wParam == SYSCMD_ABOUT) {
            ShowAboutBox(window);
            return 0;
        }
        if ((wParam & 0xFFF0) == SC_CLOSE && ScriptIsLoaded()) {
            ScriptExitRequest();
            return 1;
        }
        break;
    case SWM_CLOSEMAIN:
        PostMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool MainWindowRegisterClass(HINSTANCE instance)
{
    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_ENGINE));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kMainClass;
    return RegisterClassA(&wc) != 0;
}

HWND MainWindowCreate(HINSTANCE instance, const char* title)
{
    return CreateWindowExA(0, kMainClass, title ? title : "",
                           WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0, 0,
                           GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, instance,
                           nullptr);
}
