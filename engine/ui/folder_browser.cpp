// The folder browser: our own dialog (template 10500) with the folder edit
// (1161), the prompt (101), the current folder (1088), its sub-folders
// (1121) and the drives (1137).  Picking a sub-folder or a drive moves the
// current folder and copies it into the edit; OK checks the edit's text.
#include "ui/folder_browser.h"

#include <cstdio>
#include <cstring>

#include "core/message_loader.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "files/directory_ops.h"
#include "files/path_string.h"
#include "res/resource_ids.h"
#include "ui/dialog_decoration.h"
#include "ui/dialog_modal.h"

namespace {

// Room for a 260-character path and its terminator.
constexpr size_t kPath = 261;
constexpr char kParentEntry[] = "..";

// The state shared by FolderBrowse and BrowserProc through DWLP_USER; it lives on FolderBrowse's
// stack for the length of the modal run. `done` ends the run. `accepted` is set only after Accept
// has filled `result`.
struct Browser {
    const char* title;
    const char* prompt;
    bool create;
    char current[kPath];
    char result[kPath];
    bool done, accepted;
    HFONT font;
};

bool IsDirectory(const char* path)
{
    DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The text of message `id` with `path` for its "%s".
void Format(unsigned id, const char* path, char* out, size_t size)
{
    // If the message is missing, "%s" shows the path alone.
    const char* format = LoadMessage(id);
    MessageWithText(format ? format : "%s", path, out, size);
}

void Warn(HWND owner, unsigned id, const char* path)
{
    char text[1400];
    Format(id, path, text, sizeof text);
    const char* caption = LoadMessage(MSG_PRODUCT_TITLE);
    MessageBoxA(owner, text, caption ? caption : "", MB_OK | MB_ICONEXCLAMATION);
}

// Fills the list with the sub-folders of the current folder ("..", when it
// is not a root, first) and shows the current folder.
void FillList(HWND dialog, Browser* b)
{
    HWND list = GetDlgItem(dialog, IDC_BROWSE_DIRS);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    SetDlgItemTextA(dialog, IDC_BROWSE_CURRENT, b->current);
    // An empty current folder leaves the list empty; nothing is searched.
    if (!b->current[0]) return;
    // The ".." entry is our own and comes first; Descend recognises it by its text.
    if (!PathIsRootDir(b->current)) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kParentEntry));
    char pattern[kPath + 4];
    SafeCopy(pattern, sizeof pattern, b->current);
    // For example, "C:\Work" becomes the pattern "C:\Work\*".
    PathEnsureSlash(pattern, 1);
    SafeAppend(pattern, sizeof pattern, "*");
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(pattern, &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        // The system's "." and ".." entries are skipped, so ".." appears only when it was added
        // above for a folder that is not a root.
        if (!std::strcmp(found.cFileName, ".") || !std::strcmp(found.cFileName, "..")) continue;
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(found.cFileName));
    } while (FindNextFileA(h, &found));
    FindClose(h);
}

void FillDrives(HWND dialog, const Browser* b)
{
    HWND combo = GetDlgItem(dialog, IDC_BROWSE_DRIVES);
    char drives[512];
    DWORD n = GetLogicalDriveStringsA(sizeof drives - 1, drives);
    // When the buffer is too small the call returns the size it needs, so n >= sizeof means the
    // list did not fit.
    if (n == 0 || n >= sizeof drives) return;
    // The buffer is a run of strings such as "C:\", each ending in 0, closed by an empty string.
    for (const char* d = drives; *d; d += std::strlen(d) + 1) {
        char name[4] = {d[0], ':', 0, 0};
        LRESULT at = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        // OR-ing 0x20 compares drive letters without regard to case, so the drive of the current
        // folder is selected.
        if ((d[0] | 0x20) == (b->current[0] | 0x20))
            SendMessageA(combo, CB_SETCURSEL, at, 0);
    }
}

void MoveTo(HWND dialog, Browser* b, const char* folder)
{
    // A path that is not a directory leaves the current folder, the list and the edit unchanged.
    if (!IsDirectory(folder)) return;
    SafeCopy(b->current, sizeof b->current, folder);
    FillList(dialog, b);
    SetDlgItemTextA(dialog, IDC_BROWSE_FOLDER, b->current);
}

void Descend(HWND dialog, Browser* b)
{
    HWND list = GetDlgItem(dialog, IDC_BROWSE_DIRS);
    LRESULT at = SendMessageA(list, LB_GETCURSEL, 0, 0);
    // Entries too long for the name buffer are ignored.
    if (at < 0 || SendMessageA(list, LB_GETTEXTLEN, at, 0) >= static_cast<LRESULT>(kPath)) return;
    char name[kPath], next[kPath];
    SendMessageA(list, LB_GETTEXT, at, reinterpret_cast<LPARAM>(name));
    if (!std::strcmp(name, kParentEntry)) {
        PathTrimSlash(b->current);
        PathParentDir(b->current, next);
    } else {
        SafeCopy(next, sizeof next, b->current);
        PathEnsureSlash(next, 1);
        // A joined path that would not fit is ignored rather than truncated.
        if (std::strlen(next) + std::strlen(name) >= kPath) return;
        SafeAppend(next, sizeof next, name);
    }
    MoveTo(dialog, b, next);
}

// OK: the checks on the folder edit's text; true when it is accepted.
bool Accept(HWND dialog, Browser* b)
{
    char path[kPath] = "";
    // 260 characters at most, matching the edit's limit of 259 plus the terminator.
    GetDlgItemTextA(dialog, IDC_BROWSE_FOLDER, path, 260);
    PathTrimBlanks(path);
    HWND edit = GetDlgItem(dialog, IDC_BROWSE_FOLDER);
    auto refuse = [&]() {
        SendMessageA(edit, EM_SETSEL, 0, -1);
        SetFocus(edit);
        return false;
    };
    if (!path[0]) return refuse();
    // A single leading backslash means the root of a drive. The drive comes from the combo, else
    // from the current folder, else "C:". For example, "\Data" with D: selected becomes "D:\Data".
    if (path[0] == '\\' && path[1] != '\\') {
        char drive[8] = "";
        GetDlgItemTextA(dialog, IDC_BROWSE_DRIVES, drive, sizeof drive);
        if (!drive[0]) SafeCopy(drive, sizeof drive, b->current[0] ? b->current : "C:");
        // Only the "X:" part of the drive text is kept.
        drive[2] = '\0';
        char full[kPath];
        if (std::strlen(path) + 2 >= kPath) return refuse();
        std::snprintf(full, sizeof full, "%s%s", drive, path);
        SafeCopy(path, sizeof path, full);
    }
    int check = FolderBrowseCheck(path, b->create);
    if (check == MSG_FOLDER_BAD) {
        Warn(dialog, MSG_FOLDER_BAD, path);
        return refuse();
    }
    if (check == MSG_FOLDER_CREATE_ASK) {
        char text[1400];
        Format(MSG_FOLDER_CREATE_ASK, path, text, sizeof text);
        const char* caption = LoadMessage(MSG_PRODUCT_TITLE);
        // Declining the question refuses the path and leaves the dialog open.
        if (MessageBoxA(dialog, text, caption ? caption : "", MB_YESNO | MB_ICONQUESTION) != IDYES) return refuse();
        // The whole tree is created; a failure gives the same warning as a bad folder.
        if (!DirCreateTree(path)) {
            Warn(dialog, MSG_FOLDER_BAD, path);
            return refuse();
        }
    }
    SafeCopy(b->result, sizeof b->result, path);
    return true;
}

INT_PTR CALLBACK BrowserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // This is null until WM_INITDIALOG stores the pointer, so earlier messages find no state.
    Browser* b = reinterpret_cast<Browser*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        b = reinterpret_cast<Browser*>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        DialogDecorate(dialog);
        SetWindowTextA(dialog, b->title);
        SetDlgItemTextA(dialog, IDC_BROWSE_PROMPT, b->prompt);
        HWND edit = GetDlgItem(dialog, IDC_BROWSE_FOLDER);
        SendMessageA(edit, EM_LIMITTEXT, 259, 0);
        SetWindowTextA(edit, b->current);
        FillList(dialog, b);
        FillDrives(dialog, b);
        DialogCentreOnScreen(dialog);
        b->font = DialogNormalFontApply(dialog);
        SendMessageA(edit, EM_SETSEL, 0, -1);
        SetFocus(edit);
        // FALSE because focus has already been set on the edit.
        return FALSE;
    }
    case WM_COMMAND:
        if (!b) return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK:
            // A refused path leaves `done` false, so the dialog stays open.
            if (Accept(dialog, b)) b->accepted = b->done = true;
            return TRUE;
        case IDCANCEL:
            b->done = true;
            return TRUE;
        case IDC_BROWSE_DIRS:
            if (HIWORD(wParam) == LBN_DBLCLK) Descend(dialog, b);
            return TRUE;
        case IDC_BROWSE_DRIVES:
            if (HIWORD(wParam) == CBN_SELCHANGE) {
                char drive[8] = "";
                GetDlgItemTextA(dialog, IDC_BROWSE_DRIVES, drive, sizeof drive);
                // The combo text "C:" becomes the root "C:\".
                drive[2] = '\\';
                drive[3] = '\0';
                MoveTo(dialog, b, drive);
            }
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        if (b) b->done = true;
        return TRUE;
    case WM_DESTROY:
        // The font made at WM_INITDIALOG is released here.
        if (b) DialogNormalFontRelease(b->font);
        return FALSE;
    }
    return FALSE;
}

}  // namespace

void MessageWithText(const char* format, const char* text, char* out, size_t size)
{
    // The first "%s" takes the text; nothing else in the message is a
    // format, so a message text can never read arguments that are not there.
    const char* at = std::strstr(format, "%s");
    if (!at) {
        SafeCopy(out, size, format);
        return;
    }
    // The rest of the message after "%s" is passed as an argument, so any '%' in it or in the text
    // prints literally. For example, "Cannot use %s." with "D:\x" gives "Cannot use D:\x.".
    std::snprintf(out, size, "%.*s%s%s", static_cast<int>(at - format), format, text, at + 2);
}

void FolderBrowseStart(const char* path, char* out, size_t outSize)
{
    char p[kPath];
    SafeCopy(p, sizeof p, path ? path : "");
    PathTrimBlanks(p);
    // For example, with only C:\a existing, "C:\a\b\c" becomes C:\a\b and then C:\a.
    while (p[0]) {
        if (IsDirectory(p)) break;
        if (PathIsDriveSpec(p) || PathIsRootDir(p)) break;
        char parent[kPath];
        PathTrimSlash(p);
        PathParentDir(p, parent);
        // When the parent equals the path, no shorter path exists, so the loop stops.
        if (!std::strcmp(parent, p)) break;
        SafeCopy(p, sizeof p, parent);
    }
    SafeCopy(out, outSize, p);
}

int FolderBrowseCheck(const char* path, bool create)
{
    bool unc = path[0] == '\\' && path[1] == '\\';
    if (!PathIsValid(path)) return MSG_FOLDER_BAD;
    char root[kPath];
    if (unc) {
        char rest[kPath];
        if (!PathSplitUnc(path, root, rest)) return MSG_FOLDER_BAD;
    } else {
        if (!PathIsDrivePath(path)) return MSG_FOLDER_BAD;
        root[0] = path[0];
        root[1] = ':';
        root[2] = '\\';
        root[3] = '\0';
        UINT type = GetDriveTypeA(root);
        // A drive is accepted when its root is a directory or its type is known.
        if (!IsDirectory(root) && (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR)) return MSG_FOLDER_BAD;
    }
    // Without `create`, a well-formed path on an existing drive is enough, even if the folder
    // itself is missing.
    if (!create) return 0;
    if (IsDirectory(path)) {
        char probe[kPath + 16];
        SafeCopy(probe, sizeof probe, path);
        PathEnsureSlash(probe, 1);
        // A probe file proves write access. CREATE_NEW fails on an existing file, so no file is
        // overwritten, and the probe is deleted afterwards.
        SafeAppend(probe, sizeof probe, "h372jsly.zlq");
        HANDLE h = CreateFileA(probe, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return MSG_FOLDER_BAD;
        DWORD written = 0;
        BOOL ok = WriteFile(h, "x", 1, &written, nullptr);
        CloseHandle(h);
        DeleteFileA(probe);
        return ok && written == 1 ? 0 : MSG_FOLDER_BAD;
    }
    // A missing folder is offered for creation only when its root can be reached.
    if (!IsDirectory(root)) return MSG_FOLDER_BAD;
    return MSG_FOLDER_CREATE_ASK;
}

int FolderBrowse(HWND owner, const char* title, const char* prompt, const char* start, bool create, char* out,
                 size_t outSize)
{
    Browser b{};
    char titleText[1024];
    const char* fallback = LoadMessage(MSG_FOLDER_BROWSE_TITLE);
    // The caller's title wins, then the resource string, then an empty title.
    SafeCopy(titleText, sizeof titleText, title && *title ? title : fallback ? fallback : "");
    b.title = titleText;
    b.prompt = prompt ? prompt : "";
    b.create = create;
    FolderBrowseStart(start, b.current, sizeof b.current);
    HWND dialog = DialogModalCreate(IDD_FOLDER_BROWSER, owner, BrowserProc, reinterpret_cast<LPARAM>(&b));
    if (!dialog) return 0;
    // Disabling the owner makes the dialog modal; the owner is re-enabled only if it was enabled
    // before.
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    ShowWindow(dialog, SW_SHOW);
    SetForegroundWindow(dialog);
    DialogModalRun(dialog, &b.done);
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    // The window may already be gone when the run ends.
    if (IsWindow(dialog)) DestroyWindow(dialog);
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
    if (!b.accepted) return 0;
    SafeCopy(out, outSize, b.result);
    return 1;
}
