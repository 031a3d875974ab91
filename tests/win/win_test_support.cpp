/*
 * Provides file and dialog helpers for the Windows unit tests, and sets up the engine before any
 * test runs. TempFolder builds a per-process folder path under the temporary directory, clears any
 * leftover tree there and creates the folder; RemoveTree deletes it again on destruction.
 * DialogAnswerer starts a background thread when constructed. That thread polls for a visible
 * dialog with the given caption, records one control's text under a spin lock shared with seen(),
 * and posts a button click; the destructor stops and joins the thread. BindEngineResources loads
 * its library once and rebinds it to the resource lookup on every call.
 */
#include "win_test_support.h"

#include <cstdio>

#include "app/engine_setup.h"
#include "core/resource_lookup.h"

namespace {

// As the engine's start-up, before any test: the layers joined through their
// hooks and every built-in registered.
const bool g_engineJoined = [] {
    EngineInstallHooks();
    EngineRegisterAll();
    return true;
}();

}  // namespace

TempFolder::TempFolder(const char* name)
{
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    char unique[MAX_PATH + 64];
    // Example: temporary path "C:\Temp\", process 1234 and name "copy" give
    // "C:\Temp\kvtest_1234_copy\". The process id keeps separate test processes apart, and the
    // trailing backslash lets operator/ append a child name directly.
    std::snprintf(unique, sizeof unique, "%skvtest_%lu_%s\\", base, GetCurrentProcessId(), name);
    path_ = unique;
    // Clears whatever an earlier run with the same process id and name left behind, so the folder
    // starts empty.
    RemoveTree(path_);
    CreateDirectoryA(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() { RemoveTree(path_); }

bool PathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void WriteFileText(const std::string& path, const std::string& text)
{
    // CREATE_ALWAYS truncates an existing file; if the file cannot be opened, nothing is written
    // and no error is reported.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD put;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    CloseHandle(h);
}

std::string ReadFileText(const std::string& path)
{
    // The share flags let the read succeed while another handle still holds the file open for
    // writing or deletion.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string data;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got) data.append(buffer, got);
    CloseHandle(h);
    return data;
}

void RemoveTree(const std::string& path)
{
    std::string dir = path;
    // Drops a trailing backslash so the "\*" pattern and child paths get single separators and
    // RemoveDirectoryA receives the plain folder name.
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &f);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = f.cFileName;
            if (name == "." || name == "..") continue;
            std::string child = dir + "\\" + name;
            // Clearing the attributes first lets read-only files and folders be deleted.
            SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(child);
            else DeleteFileA(child.c_str());
        } while (FindNextFileA(h, &f));
        FindClose(h);
    }
    // Runs even when the listing fails, so a missing or empty folder goes through the same path.
    RemoveDirectoryA(dir.c_str());
}

// thread_ is declared after every member that Run reads, so all of them are initialised before the
// thread starts.
DialogAnswerer::DialogAnswerer(const char* caption, int button, int textId, int checkBox)
    : caption_(caption), button_(button), textId_(textId), checkBox_(checkBox), thread_([this] { Run(); })
{
}

DialogAnswerer::~DialogAnswerer()
{
    // Run checks stop_ once per pass, so the join waits at most one pass, including the up to one
    // second of waiting after a click.
    stop_ = true;
    thread_.join();
}

std::string DialogAnswerer::seen() const
{
    while (lock_.exchange(true)) Sleep(0);
    std::string copy = seen_;
    lock_ = false;
    return copy;
}

namespace {

struct DialogSearch {
    const char* caption;
    HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM lParam)
{
    auto* search = reinterpret_cast<DialogSearch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char cls[32] = "";
    char caption[256] = "";
    GetClassNameA(window, cls, sizeof cls);
    GetWindowTextA(window, caption, sizeof caption);
    // Returning FALSE stops EnumWindows at the first match.
    if (pid == GetCurrentProcessId() && IsWindowVisible(window) && lstrcmpA(cls, "#32770") == 0 &&
        lstrcmpA(caption, search->caption) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// A visible dialog of this process with the given caption (windows that are
// closing but not yet destroyed are hidden and passed over).
HWND FindVisibleDialog(const char* caption)
{
    DialogSearch search{caption, nullptr};
    EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

void DialogAnswerer::Run()
{
    while (!stop_) {
        HWND dialog = FindVisibleDialog(caption_.c_str());
        if (dialog) {
            char text[1024] = "";
            HWND item = GetDlgItem(dialog, textId_);
            // If the dialog has no control with textId, text stays empty, and an empty entry is
            // still recorded.
            if (item) SendMessageA(item, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
            while (lock_.exchange(true)) Sleep(0);
            // The separator goes only between entries, so three dialogs with texts A, B and C give
            // "A|B|C".
            if (!seen_.empty()) seen_ += "|";
            seen_ += text;
            lock_ = false;
            if (checkBox_) SendMessageA(GetDlgItem(dialog, checkBox_), BM_SETCHECK, BST_CHECKED, 0);
            // Counted before the click: once the dialog closes, the code that
            // showed it may read the count at once.
            ++answered_;
            // The command a click would send, posted so this thread never
            // waits on the dialog's modal loop.
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button_, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, button_)));
            // Waits up to 200 × 5 ms = 1 s for the dialog to close or hide, so the same dialog is
            // not answered twice. If it is still visible after that, it can be found and clicked
            // again.
            for (int i = 0; i < 200 && IsWindow(dialog) && IsWindowVisible(dialog); ++i) Sleep(5);
        }
        Sleep(5);
    }
}

HMODULE BindEngineResources()
{
    static HMODULE library = nullptr;
    if (!library) {
        char path[MAX_PATH];
        DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
        while (n > 0 && path[n - 1] != '\\') --n;
        path[n] = '\0';
        std::string full = std::string(path) + "_KVRES.DLL";
        // Loaded as a data file, so none of its code runs. A failed load leaves library null, and
        // the next call tries again.
        library = LoadLibraryExA(full.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    // Rebinds on every call, even when library is null.
    ResourceLookupBind(library, nullptr);
    return library;
}
