// The built-in dialogs.  One frame runs them all: refused (-1) while another
// built-in dialog or a modal state of the engine is open; in silent mode the
// answers come from the dialog's section of the response file and nothing is
// shown; otherwise the template is found (author's library, engine resource
// library, engine), the page is set up from the run's switches (Back, Next,
// Cancel, the Finish label), shown on the engine's loop until a closing
// button, and the answers are written to the script's variables and, while
// recording, to the dialog's section.
#include "ui/wizard_dialogs.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <shlobj.h>

#include "config/app_info.h"
#include "core/builtin_handler.h"
#include "core/resource_lookup.h"
#include "core/executor.h"
#include "core/message_loader.h"
#include "core/script_host.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "core/ui_features.h"
#include "core/variables.h"
#include "files/component_select.h"
#include "files/directory_ops.h"
#include "files/path_display.h"
#include "files/path_string.h"
#include "res/resource_ids.h"
#include "ui/builtins_launch.h"
#include "ui/component_view.h"
#include "ui/custom_dialog.h"
#include "ui/dialog_decoration.h"
#include "ui/dialog_modal.h"
#include "ui/folder_browser.h"
#include "ui/response_file.h"
#include "ui/shell_calls.h"
#include "ui/ui_shell.h"

namespace {

// Size of every text operand, path and answer buffer; AnswerLimit also caps a variable's capacity
// at this.
constexpr size_t kText = 1024;
// Most option buttons AskOptions uses; extra operands are dropped, and SetUpOptions looks for
// template buttons only up to this count.
constexpr int kMaxOptions = 127;
constexpr int kMediaNameVar = 22;
constexpr int kModeVar = 4;
// Name probed when the media prompt is given no file name; MediaCheck then judges the folder by
// the error this probe gives and accepts it when that error names neither the drive nor the
// folder.
constexpr char kNoFile[] = "nowaytag.her";

// Result values.
constexpr int32_t kNext = 1, kCancel = 2, kBack = 12, kNotRun = -1, kAnswerNo = 0;

// Which page a Page describes; PageProc, SetUpPage, Accept and Browse switch on it, and kMedia is
// followed by values 4 through 10.
enum Kind { kAskPath = 1, kAskText = 2, kMedia = 3, kOptions, kDestPath, kSetupType, kSelectFolder, kWelcome,
            kComponents, kReboot };

// One open page: its operands, its answers and its window.
struct Page {
    Kind kind;
    const char* caption;      // "" keeps the template's
    const char* message;      // static 202 (901 for the questions); null keeps the template's
    char path[kText];         // the current path / answer
    char start[kText];        // the default text or starting path
    size_t answerLimit;       // characters edit 4 takes
    int placeObject;          // 13, 14, 15 or 18 (a position override), else 0
    // True gives radio buttons with one checked, false gives independent check boxes.
    bool exclusive;
    int optionCount;
    const char* optionText[kMaxOptions];
    // Read from the option variables before the page opens and read back from the buttons on Next
    // and Back.
    int32_t optionState[kMaxOptions];
    // Control id of the checked setup type radio button; Next returns it as the page's result.
    int setupType;
    // 2 or 3 preselects the second restart choice; any other value preselects the third.
    int32_t rebootDefault;
    // Id of whichever of the first two restart buttons is checked, or 0; recorded as "Choice".
    int32_t choice;
    // File the media folder must contain; null or empty asks only for a reachable folder.
    const char* fileName;
    // When nonzero, replaces the first "%d" of the media prompt.
    unsigned disk;
    char media[kText];        // the component media (string variable 22)
    const char* parent;       // the component dialog's parent component
    bool applyFailed;
    // 0 when no component view was created; WM_DESTROY destroys a nonzero one.
    uint32_t view;            // the component page's view
    int32_t result;
    // Setting this ends DialogModalRun's loop in RunPage; WM_COMMAND ignores clicks once it is
    // set.
    bool done;
    // Font from DialogNormalFontApply, released in WM_DESTROY.
    HFONT font;
};

// Also set to a blank marker page by SelectDir, so Busy and WizardDialogOpen report a dialog open
// while the folder browser runs.
Page* g_open;                 // the built-in dialog that is open, if any
bool g_mediaWarnings = true;  // op 66: the media prompt shows its warnings

const char* Var(int index) { return StringVarText(index); }

// Silent means playback: answers come from the response file and no window is shown; Recording
// writes the answers after the page closes.
bool Silent() { return ResponseFileMode() == kRespModeSilent; }
bool Recording() { return ResponseFileMode() == kRespModeRecord; }

// Copies `text` replacing every "%P" or "%p" with the product name.
void ReplaceProduct(const char* text, char* out, size_t size)
{
    // Example: "Install %P now" with product "X" gives "Install X now"; a "%" at the end is copied
    // as it stands, and text past size - 1 characters is cut off.
    const char* product = CurrentAppInfo().product;
    size_t n = 0;
    out[0] = '\0';
    for (const char* p = text; *p && n + 1 < size; ++p) {
        if (p[0] == '%' && (p[1] == 'P' || p[1] == 'p')) {
            for (const char* q = product; *q && n + 1 < size; ++q) out[n++] = *q;
            // Steps over the P letter as well as the '%'.
            ++p;
            continue;
        }
        out[n++] = *p;
    }
    out[n] = '\0';
}

// Static 202: the message when one is given, then "%P" replaced.
void SetMessage(HWND w, const char* message)
{
    // The template's own text is used when no message is given, so a "%P" written into the
    // template is replaced as well.
    HWND control = GetDlgItem(w, IDC_WIZ_MESSAGE);
    if (!control) return;
    char text[2048], out[2048];
    if (message && *message) SafeCopy(text, sizeof text, message);
    else GetWindowTextA(control, text, sizeof text);
    ReplaceProduct(text, out, sizeof out);
    SetWindowTextA(control, out);
}

void SetPathStatic(HWND w, const char* path)
{
    HWND control = GetDlgItem(w, IDC_WIZ_PATH);
    if (control) StaticSetPathText(control, path);
}

// Positions a question dialog by its override, else centres it.
void Place(HWND w, int object)
{
    // An x or y of -1 centres that axis; otherwise the anchor picks the edges the offsets count
    // from: 1 right and top, 2 left and top, 4 right and bottom, 8 left and bottom. Example:
    // screen 1024 wide, dialog 400 wide, x 20, anchor 1 gives left = 1024 - 20 - 400 = 604.
    int x, y, anchor;
    if (!object || !UiDialogPlacement(object, &x, &y, &anchor)) {
        DialogCentreOnScreen(w);
        return;
    }
    RECT r;
    GetWindowRect(w, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    int left, top;
    if (x == -1) left = (sw - width) / 2;
    else if (anchor == 1 || anchor == 4) left = sw - x - width;
    else if (anchor == 2 || anchor == 8) left = x;
    else left = -1;
    if (y == -1) top = (sh - height) / 2;
    else if (anchor == 1 || anchor == 2) top = y;
    else if (anchor == 4 || anchor == 8) top = sh - y - height;
    else top = -1;
    // Only the position changes; SWP_NOSIZE keeps the template's size.
    SetWindowPos(w, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void EnableIf(HWND w, int id, bool on)
{
    // A control the template lacks is skipped, since authors' templates need not hold every
    // control.
    HWND control = GetDlgItem(w, id);
    if (control) EnableWindow(control, on);
}

void LabelIf(HWND w, int id, const char* label)
{
    HWND control = GetDlgItem(w, id);
    // An empty or null label keeps the template's caption.
    if (control && label && *label) SetWindowTextA(control, label);
}

// The path answer of the path question: trimmed; unless a drive root, ending
// in a backslash (a bare name gets ".\" first).
void NormalizePath(char* path)
{
    PathTrimBlanks(path);
    // strlen >= 2 makes path[2] readable, and path[3] is read only when path[2] is a backslash;
    // "C:" and "C:\" stay as they are, while "C:\Prog" becomes "C:\Prog\".
    bool root = std::strlen(path) >= 2 && path[1] == ':' &&
                (path[2] == '\0' || (path[2] == '\\' && path[3] == '\0'));
    if (!root) PathEnsureSlash(path, 0);
}

// ---- the media check -----------------------------------------------------

struct MediaVerdict {
    int32_t code;   // 1 accepted, else -10 to -13
    int captionVar, textVar;
};

MediaVerdict MediaCheck(char* path, const char* fileName)
{
    // The path is normalized in place, so a caller storing it after acceptance keeps the trailing
    // backslash.
    NormalizePath(path);
    const char* file = fileName && *fileName ? fileName : kNoFile;
    char full[kText * 2];
    std::snprintf(full, sizeof full, "%s%s", path, file);
    // SEM_FAILCRITICALERRORS stops the system's own box for an empty removable drive; the error
    // code is read before the mode is restored.
    UINT old = SetErrorMode(SEM_FAILCRITICALERRORS);
    DWORD attributes = GetFileAttributesA(full);
    DWORD error = GetLastError();
    SetErrorMode(old);
    // The file, or the probe name, exists: the folder is accepted with no warning.
    if (attributes != INVALID_FILE_ATTRIBUTES) return {kNext, 0, 0};
    bool usable = false;
    // A UNC path counts as usable without checking its share; only the error of the probe decides
    // its verdict.
    if (path[0] == '\\' && path[1] == '\\') {
        usable = true;
    } else if (path[0] && path[1] == ':') {
        char root[4] = {path[0], ':', '\\', '\0'};
        DWORD a = GetFileAttributesA(root);
        UINT type = GetDriveTypeA(root);
        // A drive letter is usable when its root answers as a directory or its drive type is
        // known.
        usable = (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) ||
                 (type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR);
    }
    if (!usable || error == ERROR_INVALID_DRIVE) return {-10, -15, -14};
    if (error == ERROR_WRONG_DISK) return {-12, -22, -23};
    // A missing folder gives -11, but a missing path on a drive root is treated like a wrong disk
    // (-12).
    if (error == ERROR_PATH_NOT_FOUND) {
        if (!PathIsRootDir(path)) return {-11, -13, -12};
        return {-12, -22, -23};
    }
    // Example: "D:\Disk2\" without a file name fails the probe with file not found and is
    // accepted; the same folder asked for "data.cab" that it lacks gives -13.
    if (!fileName || !*fileName) return {kNext, 0, 0};
    return {-13, -27, -26};
}

// ---- page set-up and buttons ------------------------------------------------

void SetUpQuestion(HWND w, Page* p)
{
    // EM_LIMITTEXT keeps typed answers inside the string variable's capacity that AnswerLimit
    // worked out.
    HWND edit = GetDlgItem(w, IDC_WIZ_ANSWER);
    if (edit) SendMessageA(edit, EM_LIMITTEXT, p->answerLimit, 0);
    if (p->message) {
        char text[kText * 2];
        SafeCopy(text, sizeof text, p->message);
        // Only the first "%d" is replaced; the tail is copied out first because the snprintf
        // target overlaps it. Example: "Insert disk %d." with disk 2 gives "Insert disk 2.".
        if (p->kind == kMedia && p->disk) {
            char* d = std::strstr(text, "%d");
            if (d) {
                char rest[kText * 2];
                SafeCopy(rest, sizeof rest, d + 2);
                std::snprintf(d, sizeof text - static_cast<size_t>(d - text), "%u%s", p->disk, rest);
            }
        }
        SetDlgItemTextA(w, IDC_WIZ_PROMPT, text);
    }
    // Caption variable by kind: -8 for a path, -6 for a text, -7 for the media prompt.
    const int captionVar = p->kind == kAskPath ? -8 : p->kind == kAskText ? -6 : -7;
    SetWindowTextA(w, Var(captionVar));
    // A free text answer drops ES_OEMCONVERT, so characters the OEM round trip would alter are
    // kept as typed.
    if (p->kind == kAskText && edit)
        SetWindowLongA(edit, GWL_STYLE, GetWindowLongA(edit, GWL_STYLE) & ~static_cast<LONG>(ES_OEMCONVERT));
    if (edit) SetWindowTextA(edit, p->start);
    LabelIf(w, IDC_WIZ_NEXT, Var(-9));
    LabelIf(w, IDC_WIZ_CANCEL, Var(-10));
    if (p->kind == kMedia && UiFeatureState().dialogSwitch[kDialogBeep]) MessageBeep(0);
}

// The option buttons: grown, hidden or restyled to the options given.
bool SetUpOptions(HWND w, Page* p)
{
    // Counts the option buttons the template holds, from the first id upward until one is missing.
    int k = 0;
    while (k < kMaxOptions && GetDlgItem(w, IDC_WIZ_OPTION_FIRST + k)) ++k;
    if (k == 0) return false;
    int n = p->optionCount;
    // New buttons are created only on templates without a Back button, whose height can grow;
    // wizard pages keep their fixed set.
    if (k < n && !GetDlgItem(w, IDC_WIZ_BACK)) {
        RECT last, before;
        HWND lastButton = GetDlgItem(w, IDC_WIZ_OPTION_FIRST + k - 1);
        GetWindowRect(lastButton, &last);
        MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&last), 2);
        int height = last.bottom - last.top;
        // With one template button the gap is taken as one button height.
        int gap = height;
        if (k > 1) {
            GetWindowRect(GetDlgItem(w, IDC_WIZ_OPTION_FIRST + k - 2), &before);
            MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&before), 2);
            // Example: tops 40 and 60 with height 14 give gap 6, so the new buttons go at tops 80,
            // 100 and so on.
            gap = last.top - before.top - height;
            if (gap < 0) gap = 0;
        }
        // The template button's font is copied so the created buttons look the same.
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(lastButton, WM_GETFONT, 0, 0));
        int top = last.top;
        for (int i = k; i < n; ++i) {
            top += height + gap;
            // Created without WS_VISIBLE; the styling loop below makes each one visible.
            HWND b = CreateWindowExA(0, "button", "", WS_CHILD, last.left, top, last.right - last.left, height, w,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_WIZ_OPTION_FIRST + i)),
                                     GetModuleHandleA(nullptr), nullptr);
            if (b) {
                SendMessageA(b, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
                // HWND_BOTTOM puts the button last in z-order, so the tab order follows the
                // buttons above it.
                SetWindowPos(b, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            }
        }
        // Example: 4 template buttons, 6 options, height 14 and gap 6 move Next and Cancel down by
        // 2 * 20 = 40 and grow the dialog by 40.
        int grow = (n - k) * (height + gap);
        for (int id : {IDC_WIZ_NEXT, IDC_WIZ_CANCEL}) {
            HWND b = GetDlgItem(w, id);
            if (!b) continue;
            RECT r;
            GetWindowRect(b, &r);
            MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
            SetWindowPos(b, nullptr, r.left, r.top + grow, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        RECT self;
        GetWindowRect(w, &self);
        SetWindowPos(w, nullptr, 0, 0, self.right - self.left, self.bottom - self.top + grow,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    for (int i = n; i < k; ++i) {
        HWND b = GetDlgItem(w, IDC_WIZ_OPTION_FIRST + i);
        ShowWindow(b, SW_HIDE);
        EnableWindow(b, FALSE);
    }
    // An exclusive set checks its first nonzero option, or the first option when all are zero.
    int firstSet = -1;
    for (int i = 0; i < n; ++i)
        if (p->optionState[i] && firstSet < 0) firstSet = i;
    if (firstSet < 0) firstSet = 0;
    for (int i = 0; i < n; ++i) {
        HWND b = GetDlgItem(w, IDC_WIZ_OPTION_FIRST + i);
        if (!b) continue;
        // The low four bits hold the button type; group and tab stop are cleared so that only the
        // first button starts the group and takes the tab stop.
        LONG style = (GetWindowLongA(b, GWL_STYLE) & ~0xF & ~WS_GROUP & ~WS_TABSTOP) | WS_CHILD | WS_VISIBLE |
                     (p->exclusive ? BS_AUTORADIOBUTTON : BS_AUTOCHECKBOX);
        if (i == 0) style |= WS_GROUP | WS_TABSTOP;
        SetWindowLongA(b, GWL_STYLE, style);
        // BM_SETSTYLE makes the button redraw with the new type, which changing GWL_STYLE alone
        // does not do.
        SendMessageA(b, BM_SETSTYLE, static_cast<WPARAM>(style & 0xFFFF), TRUE);
        SetWindowTextA(b, p->optionText[i]);
        bool on = p->exclusive ? i == firstSet : p->optionState[i] != 0;
        SendMessageA(b, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        InvalidateRect(b, nullptr, TRUE);
    }
    SetWindowTextA(w, Var(-1));
    LabelIf(w, IDC_WIZ_NEXT, Var(-9));
    LabelIf(w, IDC_WIZ_CANCEL, Var(-10));
    if (p->message) SetDlgItemTextA(w, IDC_WIZ_PROMPT, p->message);
    return true;
}

const char* SetupTypeName(int type)
{
    // Any id other than Compact or Custom maps to "TYPICAL".
    return type == IDC_WIZ_COMPACT ? "COMPACT" : type == IDC_WIZ_CUSTOM ? "CUSTOM" : "TYPICAL";
}

void ApplySetupType(Page* p, int type)
{
    p->setupType = type;
    // The type is applied to the component media at every choice, not only when the page closes.
    p->applyFailed = SetupTypeApply(p->media, SetupTypeName(type)) != 0;
}

// Fills list 501 with the existing program folders, each name once.
void FillProgramFolders(HWND list)
{
    // Fills from the user's and the common program folders; LB_FINDSTRINGEXACT, which ignores
    // case, drops a name found in both.
    for (int csidl : {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS}) {
        char root[MAX_PATH + 8];
        if (!ShellSpecialFolderPath(nullptr, root, csidl, FALSE)) continue;
        SafeAppend(root, sizeof root, "\\*");
        WIN32_FIND_DATAA found;
        HANDLE h = FindFirstFileA(root, &found);
        if (h == INVALID_HANDLE_VALUE) continue;
        do {
            // Skips plain files and any name starting with a dot, which covers "." and "..".
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || found.cFileName[0] == '.') continue;
            if (SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>(found.cFileName)) == LB_ERR)
                SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(found.cFileName));
        } while (FindNextFileA(h, &found));
        FindClose(h);
    }
}

void SetUpPage(HWND w, Page* p)
{
    // An empty caption keeps the template's title.
    if (p->caption && *p->caption) SetWindowTextA(w, p->caption);
    switch (p->kind) {
    case kDestPath:
        SetPathStatic(w, p->path);
        SetMessage(w, p->message);
        break;
    case kComponents:
        SetPathStatic(w, p->path);
        SetMessage(w, p->message);
        // Without a component media the page keeps its placeholder.
        if (p->media[0]) p->view = ComponentViewCreate(w, IDC_WIZ_COMPONENT_VIEW);
        if (p->view) {
            ComponentViewSetProperty(p->view, kViewMediaName, 0, p->media);
            ComponentViewSetProperty(p->view, kViewParentComponent, 0, p->parent ? p->parent : "");
            ComponentViewSetProperty(p->view, kViewDescriptionStatic, IDC_WIZ_DESCRIPTION, "");
            ComponentViewSetProperty(p->view, kViewRequiredStatic, IDC_WIZ_SPACE_NEEDED, "");
            ComponentViewSetProperty(p->view, kViewAvailableStatic, IDC_WIZ_SPACE_FREE, "");
            ComponentViewSetProperty(p->view, kViewTargetPath, 0, p->path);
            ComponentViewWindowCreate(p->view);
            ComponentViewRefresh(p->view);
        }
        break;
    case kSetupType: {
        // An unknown starting type, or a type whose button the template lacks, falls back to
        // Typical.
        int type = p->setupType;
        if (type != IDC_WIZ_COMPACT && type != IDC_WIZ_CUSTOM) type = IDC_WIZ_TYPICAL;
        if (!GetDlgItem(w, type)) type = IDC_WIZ_TYPICAL;
        CheckRadioButton(w, IDC_WIZ_TYPICAL, IDC_WIZ_CUSTOM, type);
        // Applying the preselected type at once keeps the media in step even when the user never
        // clicks a type.
        ApplySetupType(p, type);
        // WM_INITDIALOG returns FALSE for this kind, so the dialog manager keeps this focus.
        if (HWND b = GetDlgItem(w, type)) SetFocus(b);
        SetPathStatic(w, p->path);
        SetMessage(w, p->message);
        break;
    }
    case kSelectFolder:
        if (HWND list = GetDlgItem(w, IDC_WIZ_FOLDER_LIST)) FillProgramFolders(list);
        SetDlgItemTextA(w, IDC_WIZ_FOLDER_EDIT, p->path);
        SetMessage(w, p->message);
        break;
    case kWelcome:
        SetMessage(w, nullptr);
        break;
    case kReboot: {
        SetMessage(w, p->message);
        // The first restart button is hidden and disabled; only the second and third are offered.
        HWND first = GetDlgItem(w, IDC_WIZ_OPTION_FIRST);
        if (first) {
            ShowWindow(first, SW_HIDE);
            EnableWindow(first, FALSE);
        }
        int checked = (p->rebootDefault == 2 || p->rebootDefault == 3) ? IDC_WIZ_OPTION_FIRST + 1
                                                                         : IDC_WIZ_OPTION_FIRST + 2;
        CheckRadioButton(w, IDC_WIZ_OPTION_FIRST, IDC_WIZ_OPTION_FIRST + 2, checked);
        break;
    }
    default:
        break;
    }
}

// Question dialogs browse from the edit's text and put the choice back into the edit; pages browse
// from p->path and update the path, its static and the component view.
void Browse(HWND w, Page* p)
{
    char chosen[kText];
    bool question = p->kind == kAskPath || p->kind == kAskText || p->kind == kMedia;
    char start[kText];
    if (question) GetDlgItemTextA(w, IDC_WIZ_ANSWER, start, sizeof start);
    else SafeCopy(start, sizeof start, p->path);
    const char* prompt = Var(-29);
    char fallback[kText];
    // The media prompt falls back to a message from the resource library when variable -29 is
    // empty.
    if (p->kind == kMedia && !*prompt) {
        const char* m = LoadMessage(MSG_MEDIA_BROWSE_PROMPT);
        SafeCopy(fallback, sizeof fallback, m ? m : "");
        prompt = fallback;
    }
    // The flag SelectDir fills from its create operand is set only for pages; a cancelled browse
    // changes nothing.
    if (!FolderBrowse(w, Var(-28), prompt, start, !question, chosen, sizeof chosen)) return;
    if (question) {
        SetDlgItemTextA(w, IDC_WIZ_ANSWER, chosen);
        return;
    }
    SafeCopy(p->path, sizeof p->path, chosen);
    SetPathStatic(w, p->path);
    if (p->view) {
        // The space figures follow the new path.
        ComponentViewSetProperty(p->view, kViewTargetPath, 0, p->path);
        ComponentViewRefresh(p->view);
    }
}

// Setting done ends the modal loop in RunPage; the ghost Back button is shown for every close
// except the media prompt and Cancel.
void Close(HWND w, Page* p, int32_t result, bool ghost)
{
    p->result = result;
    p->done = true;
    if (ghost) GhostBackShow(w);
}

void RecordReboot(Page* p, HWND w, int32_t result)
{
    // Choice is the id of whichever of the first two buttons is checked, or 0 when the third is.
    p->choice = 0;
    for (int id : {IDC_WIZ_OPTION_FIRST, IDC_WIZ_OPTION_FIRST + 1})
        if (IsDlgButtonChecked(w, id) == BST_CHECKED) p->choice = id;
    if (!Recording()) return;
    char section[kRespSectionSize];
    // The section is formed only while recording, so playback counters move only when a value is
    // written.
    if (!ResponseDialogSection("RebootDialog", section, sizeof section)) return;
    ResponseValue v{};
    v.number = result;
    ResponseFileWrite(section, "Result", kRespNumber, &v);
    v.number = p->choice;
    ResponseFileWrite(section, "Choice", kRespNumber, &v);
}

// Next (1 or 30): the page's accept step.
void Accept(HWND w, Page* p)
{
    switch (p->kind) {
    case kAskPath:
    case kAskText:
    case kMedia: {
        char text[kText] = "";
        GetDlgItemTextA(w, IDC_WIZ_ANSWER, text, sizeof text);
        if (p->kind == kAskText) {
            SafeCopy(p->path, sizeof p->path, text);
            Close(w, p, kNext, true);
            return;
        }
        if (p->kind == kAskPath) {
            // The path answer is stored normalized; a text answer is stored as typed.
            NormalizePath(text);
            SafeCopy(p->path, sizeof p->path, text);
            Close(w, p, kNext, true);
            return;
        }
        // Blanks are trimmed here, and MediaCheck finishes the normalizing, so the stored media
        // path ends in a backslash.
        PathTrimBlanks(text);
        MediaVerdict v = MediaCheck(text, p->fileName);
        if (v.code == kNext) {
            SafeCopy(p->path, sizeof p->path, text);
            Close(w, p, kNext, false);
            return;
        }
        // With warnings off a failed check closes the page with its negative code; with them on
        // the box is shown and the page stays open for another try.
        if (!g_mediaWarnings) {
            Close(w, p, v.code, false);
            return;
        }
        MessageBoxA(w, Var(v.textVar), Var(v.captionVar), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    case kOptions:
        // Each option's state is taken from its button as 1 or 0.
        for (int i = 0; i < p->optionCount; ++i)
            p->optionState[i] = IsDlgButtonChecked(w, IDC_WIZ_OPTION_FIRST + i) == BST_CHECKED;
        Close(w, p, kNext, true);
        return;
    case kSetupType:
        Close(w, p, p->setupType, true);
        return;
    case kSelectFolder: {
        // Holds MAX_PATH + 1 characters; a longer folder name is cut short.
        char text[261] = "";
        GetDlgItemTextA(w, IDC_WIZ_FOLDER_EDIT, text, sizeof text);
        SafeCopy(p->path, sizeof p->path, text);
        Close(w, p, kNext, true);
        return;
    }
    case kReboot:
        // The choice is recorded with result 0 before the restart is tried, because a restart that
        // is accepted never returns here.
        RecordReboot(p, w, 0);
        if (IsDlgButtonChecked(w, IDC_WIZ_OPTION_FIRST + 2) == BST_CHECKED) {
            Close(w, p, kAnswerNo, true);
            return;
        }
        // A restart that was accepted ends the session; one that failed
        // leaves the page open for another choice.
        SystemRestartRun(2);
        return;
    default:
        Close(w, p, kNext, true);
        return;
    }
}

void Back(HWND w, Page* p)
{
    // Back keeps the option states the user set, and the built-in stores them in the variables
    // too.
    if (p->kind == kOptions)
        for (int i = 0; i < p->optionCount; ++i)
            p->optionState[i] = IsDlgButtonChecked(w, IDC_WIZ_OPTION_FIRST + i) == BST_CHECKED;
    if (p->kind == kReboot) RecordReboot(p, w, kBack);
    Close(w, p, kBack, true);
}

void CancelPressed(HWND w, Page* p)
{
    // The restart page has no Cancel: both the button and the close box are ignored.
    if (p->kind == kReboot) return;
    if (GetDlgItem(w, IDC_WIZ_CANCEL)) {
        // The two simple questions report Cancel as 0, the answer AskQuestion turns into the
        // default text; every other page reports 2.
        Close(w, p, (p->kind == kAskPath || p->kind == kAskText) ? kAnswerNo : kCancel, false);
        return;
    }
    // No Cancel of its own: the engine's exit request asks whether to quit.
    EnableWindow(w, FALSE);
    ScriptExitRequest();
    if (IsWindow(w)) {
        EnableWindow(w, TRUE);
        SetForegroundWindow(w);
    }
}

INT_PTR CALLBACK PageProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam)
{
    bool handled = false;
    // Palette messages are answered before the page's own handling whenever HandlePaletteMessage
    // claims them.
    LRESULT palette = HandlePaletteMessage(w, message, wParam, lParam, &handled);
    if (handled) return palette;
    // Null until WM_INITDIALOG stores the page, which is why the handlers below test p.
    Page* p = reinterpret_cast<Page*>(GetWindowLongPtrA(w, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        p = reinterpret_cast<Page*>(lParam);
        SetWindowLongPtrA(w, DWLP_USER, lParam);
        // Only wizard templates, recognised by their Back button, take the run's switches for
        // enabling Next, Back and Cancel and for the Finish label.
        if (GetDlgItem(w, IDC_WIZ_BACK)) {
            const UiFeatures& f = UiFeatureState();
            EnableIf(w, IDC_WIZ_NEXT, f.dialogSwitch[kDialogNextEnabled]);
            EnableIf(w, IDC_WIZ_NEXT_ALT, f.dialogSwitch[kDialogNextEnabled]);
            EnableIf(w, IDC_WIZ_BACK, f.dialogSwitch[kDialogBackEnabled]);
            EnableIf(w, IDC_WIZ_CANCEL, f.dialogSwitch[kDialogCancelEnabled]);
            EnableIf(w, IDC_WIZ_CANCEL_ALT, f.dialogSwitch[kDialogCancelEnabled]);
            if (f.dialogSwitch[kDialogNextAltCaption]) {
                const char* finish = LoadMessage(MSG_FINISH_LABEL);
                LabelIf(w, IDC_WIZ_NEXT, finish);
                LabelIf(w, IDC_WIZ_NEXT_ALT, finish);
            }
        }
        DialogDecorate(w);
        // Order matters: question or option set-up may resize the dialog before Place positions
        // it, and the font is applied after every text is set.
        if (p->kind == kAskPath || p->kind == kAskText || p->kind == kMedia) SetUpQuestion(w, p);
        else if (p->kind == kOptions) SetUpOptions(w, p);
        Place(w, p->placeObject);
        SetUpPage(w, p);
        p->font = DialogNormalFontApply(w);
        if (p->kind == kOptions || p->kind == kReboot) {
            // Focus on the default button: a radio button that receives the
            // focus from the dialog manager is clicked by it, which would
            // change the answer before the user does.
            if (HWND next = GetDlgItem(w, IDC_WIZ_NEXT)) SetFocus(next);
            return FALSE;
        }
        // TRUE lets the dialog manager set the default focus; the setup type page returns FALSE to
        // keep the focus SetUpPage gave its checked button.
        return p->kind == kSetupType ? FALSE : TRUE;
    }
    case WM_COMMAND:
        // Commands arriving after a close are ignored, so a second click cannot change the result.
        if (!p || p->done) return FALSE;
        switch (LOWORD(wParam)) {
        case IDC_WIZ_NEXT:
        case IDC_WIZ_NEXT_ALT: Accept(w, p); return TRUE;
        case IDC_WIZ_BACK: Back(w, p); return TRUE;
        case IDC_WIZ_CANCEL:
        case IDC_WIZ_CANCEL_ALT: CancelPressed(w, p); return TRUE;
        case IDC_WIZ_BROWSE: Browse(w, p); return TRUE;
        case IDC_WIZ_TYPICAL:
        case IDC_WIZ_COMPACT:
        case IDC_WIZ_CUSTOM:
            if (p->kind == kSetupType && HIWORD(wParam) == BN_CLICKED) {
                // The auto-radio buttons clear only the buttons of their own
                // dialog group, and an author's template may split the three
                // into several groups (a static text between them starts a
                // group of its own): clear the others here.
                CheckRadioButton(w, IDC_WIZ_TYPICAL, IDC_WIZ_CUSTOM, LOWORD(wParam));
                ApplySetupType(p, LOWORD(wParam));
            }
            return TRUE;
        default: {
            // The one-of-many buttons (exclusive options, the restart
            // choices): one checked after a click, whatever the groups of
            // the template.
            int id = LOWORD(wParam);
            // For other kinds last is 0, so the range test below fails and the message falls
            // through to FALSE. Example: 3 exclusive options give the range from the first id to
            // the first id + 2.
            int last = p->kind == kOptions && p->exclusive ? IDC_WIZ_OPTION_FIRST + p->optionCount - 1
                       : p->kind == kReboot                ? IDC_WIZ_OPTION_FIRST + 2
                                                           : 0;
            if (HIWORD(wParam) != BN_CLICKED || id < IDC_WIZ_OPTION_FIRST || id > last) break;
            CheckRadioButton(w, IDC_WIZ_OPTION_FIRST, last, id);
            return TRUE;
        }
        case IDC_WIZ_FOLDER_LIST:
            if (p->kind == kSelectFolder && (HIWORD(wParam) == LBN_SELCHANGE || HIWORD(wParam) == LBN_DBLCLK)) {
                HWND list = reinterpret_cast<HWND>(lParam);
                LRESULT at = SendMessageA(list, LB_GETCURSEL, 0, 0);
                // The length check keeps the item inside text, which has room for 261 characters
                // and the terminator.
                if (at >= 0 && SendMessageA(list, LB_GETTEXTLEN, at, 0) < 261) {
                    char text[262];
                    SendMessageA(list, LB_GETTEXT, at, reinterpret_cast<LPARAM>(text));
                    SafeCopy(p->path, sizeof p->path, text);
                    SetDlgItemTextA(w, IDC_WIZ_FOLDER_EDIT, text);
                    // A double-click both selects the folder and accepts the page.
                    if (HIWORD(wParam) == LBN_DBLCLK) Close(w, p, kNext, true);
                }
            }
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        // The close box behaves as Cancel.
        if (p && !p->done) CancelPressed(w, p);
        return TRUE;
    case WM_DRAWITEM:
        if (DialogDrawImageButton(w, reinterpret_cast<DRAWITEMSTRUCT*>(lParam))) {
            // DWLP_MSGRESULT carries TRUE back as the message's result, since a dialog procedure's
            // own return value only says whether it handled the message.
            SetWindowLongPtrA(w, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    case WM_PAINT:
        // The bitmap is loaded on every paint and freed after drawing; magenta pixels are left
        // transparent.
        if (p && p->kind == kMedia) {
            // The media picture at the top-left corner of control 902.
            HWND frame = GetDlgItem(w, IDC_WIZ_MEDIA_IMAGE);
            HMODULE m = ResourceLookup(ResourceKind::Bitmap, IDB_MEDIA);
            // Without the frame control or the bitmap the dialog paints as usual.
            HBITMAP bitmap = frame ? LoadBitmapA(m, MAKEINTRESOURCEA(IDB_MEDIA)) : nullptr;
            if (bitmap) {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(w, &ps);
                RECT r;
                GetWindowRect(frame, &r);
                MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
                BITMAP info;
                GetObjectA(bitmap, sizeof info, &info);
                HDC source = CreateCompatibleDC(dc);
                HGDIOBJ old = SelectObject(source, bitmap);
                GdiTransparentBlt(dc, r.left, r.top, info.bmWidth, info.bmHeight, source, 0, 0, info.bmWidth,
                               info.bmHeight, RGB(255, 0, 255));
                SelectObject(source, old);
                DeleteDC(source);
                DeleteObject(bitmap);
                EndPaint(w, &ps);
                return TRUE;
            }
        }
        return FALSE;
    case WM_DESTROY:
        if (p) {
            // Releasing here covers every way the window ends, and setting done ends the modal
            // loop even when the window was destroyed from elsewhere.
            if (p->view) ComponentViewDestroy(p->view);
            p->view = 0;
            DialogNormalFontRelease(p->font);
            p->font = nullptr;
            if (!p->done) p->done = true;
        }
        return FALSE;
    }
    return FALSE;
}

// Runs a page: the frame's steps 3 and 5 to 7.  The page's result, or -1
// when its template cannot be loaded or the run ended while it was open.
int32_t RunPage(ScriptContext* context, Page* p, unsigned templateId)
{
    // Stays -1 when the template cannot be created or the run ends while the page is open.
    p->result = kNotRun;
    p->done = false;
    // Running custom dialogs are disabled for the page's lifetime and re-enabled on the way out.
    CustomDialogsDisable();
    // A running script window is stopped while the page is open and restarted afterwards only when
    // no abort or run end is pending.
    bool wasRunning = context && context->scriptWindow && context->runState == kRunRunning;
    if (wasRunning) SendMessageA(context->scriptWindow, SWM_STOP, 0, 0);
    // Setting g_open makes Busy refuse any other built-in dialog until the page has closed.
    g_open = p;
    BusyEnter();
    // A minimized main window is restored first, since it owns the page.
    if (g_mainWindow && IsIconic(g_mainWindow)) ShowWindow(g_mainWindow, SW_RESTORE);
    // For the media prompt the critical-error mode covers the whole page, browsing included; old
    // is restored only for that kind.
    UINT old = p->kind == kMedia ? SetErrorMode(SEM_FAILCRITICALERRORS) : 0;
    HWND w = DialogModalCreate(templateId, g_mainWindow, PageProc, reinterpret_cast<LPARAM>(p));
    if (w) {
        ShowWindow(w, SW_SHOW);
        SetForegroundWindow(w);
        GhostBackHide();
        // A false return means the run ended while the page was open, so the result is reset to
        // -1.
        if (!DialogModalRun(w, &p->done)) p->result = kNotRun;
        if (IsWindow(w)) DestroyWindow(w);
    } else {
        // A missing template is said plainly, never shown as an empty page.
        // The wording comes from the resource library when it has it; the
        // library itself may be what is missing.
        char what[64], text[kText + 64];
        std::snprintf(what, sizeof what, "(dialog %u is missing)", templateId);
        const char* f = LoadMessage(MSG_GENERIC_FAILURE);
        // Built-in wording is used when the resource library itself is what cannot be loaded.
        MessageWithText(f ? f : "Setup could not complete the operation %s.", what, text, sizeof text);
        const char* caption = LoadMessage(MSG_PRODUCT_TITLE);
        UINT extra = g_settings ? g_settings->messageBoxFlags : 0;
        MessageBoxA(g_mainWindow, text, caption ? caption : "Setup", MB_OK | MB_ICONSTOP | extra);
    }
    if (p->kind == kMedia) SetErrorMode(old);
    g_open = nullptr;
    BusyLeave();
    CustomDialogsReenable();
    if (wasRunning && !g_run.abortPending && !g_run.runEnding) SendMessageA(context->scriptWindow, SWM_START, 0, 0);
    // Runs after every piece of state is restored, so an abort raised while the page was open is
    // acted on.
    AbortCheck(context);
    return p->result;
}

}  // namespace

namespace {

// ---- recording and playback -----------------------------------------------

// One dialog section: formed (and the kind's counter advanced) once.
struct Section {
    char name[kRespSectionSize];
    bool formed;
};

bool Form(const char* dialog, Section* s)
{
    // Each code path forms a dialog's section at most once per call, in playback and in recording
    // alike.
    s->formed = ResponseDialogSection(dialog, s->name, sizeof s->name);
    return s->formed;
}

// On a failed read *out is left as it was, so callers that preset it to kRespReported return that
// value.
bool PlayNumber(const Section& s, const char* key, int32_t* out)
{
    ResponseValue v{};
    if (ResponseFileRead(s.name, key, kRespNumber, &v) != 0) return false;
    *out = v.number;
    return true;
}

bool PlayText(const Section& s, const char* key, char* out, size_t size)
{
    // The value is read into a buffer of the response file's own size and then cut down to `size`.
    char buffer[kRespValueSize] = "";
    ResponseValue v{};
    v.buffer = buffer;
    v.bufferSize = sizeof buffer;
    if (ResponseFileRead(s.name, key, kRespText, &v) != 0) return false;
    SafeCopy(out, size, buffer);
    return true;
}

// The parent component goes to the reader in v.text; success is a zero return.
bool PlayComponents(const Section& s, const char* key, const char* parent)
{
    ResponseValue v{};
    v.text = parent;
    return ResponseFileRead(s.name, key, kRespComponents, &v) == 0;
}

// A value read that the dialog cannot use (a result it never gives, a path
// that is not absolute): the playback fails as a general failure.
BuiltinResult Refuse(const Section& s, const char* key, int kind, int32_t result)
{
    // The key is marked failed, but the value that was read is still what the built-in returns.
    ResponseFileFail(s.name, key, kind, kRespGeneral);
    return Result(result);
}

void RecNumber(const Section& s, const char* key, int32_t value)
{
    ResponseValue v{};
    v.number = value;
    ResponseFileWrite(s.name, key, kRespNumber, &v);
}

void RecText(const Section& s, const char* key, const char* text)
{
    ResponseValue v{};
    v.text = text;
    ResponseFileWrite(s.name, key, kRespText, &v);
}

bool OneOf(int32_t value, std::initializer_list<int32_t> allowed)
{
    for (int32_t a : allowed)
        if (a == value) return true;
    return false;
}

// Back and Cancel leave the page: its answers are not stored in the variables.
bool Leaves(int32_t result) { return result == kBack || result == kCancel; }

// Step 2 of the frame: another built-in dialog or a modal state is open.
bool Busy() { return g_open != nullptr || g_run.modalOpen; }

// Str cuts every string operand at kText characters.
int32_t Num(SlotReader& r) { return FetchNumberOperand(r.Number()); }
void Str(SlotReader& r, char* buffer) { FetchStringOperand(r.String(), buffer, kText); }

// The characters an answer edit takes for string variable `index`.
size_t AnswerLimit(int index, size_t reserve)
{
    // A capacity that is not positive, or exceeds kText, counts as kText; the result keeps reserve
    // characters back and is never below 1. Example: capacity 260 with reserve 2 gives 258,
    // capacity 2 gives 1.
    int32_t capacity = StringVarCapacity(index);
    if (capacity <= 0 || capacity > static_cast<int32_t>(kText)) capacity = kText;
    return capacity > static_cast<int32_t>(reserve) ? static_cast<size_t>(capacity) - reserve : 1;
}

// ---- the simple questions ----------------------------------------------------

BuiltinResult AskQuestion(const Statement& statement, ScriptContext* context, Kind kind)
{
    const char* dialog = kind == kAskPath ? "AskPath" : "AskText";
    const char* key = kind == kAskPath ? "szPath" : "szText";
    SlotReader r{statement.slots};
    static Page p;
    p = Page{};
    char prompt[kText];
    Str(r, prompt);
    Str(r, p.start);
    int var = r.VarIndex();
    // Playback is not refused as busy; a missing text or result returns kRespReported, and the
    // text is stored only for Next or No.
    if (Silent()) {
        Section s;
        if (!Form(dialog, &s)) return Result(kRespGeneral);
        char text[kText];
        int32_t result = kRespReported;
        if (!PlayText(s, key, text, sizeof text) || !PlayNumber(s, "Result", &result)) return Result(result);
        if (!OneOf(result, {kNext, kAnswerNo, kBack, kCancel})) return Refuse(s, "Result", kRespNumber, result);
        if (!Leaves(result)) SetStringVar(var, text);
        return Result(result);
    }
    // Checked only for interactive runs, since playback shows nothing.
    if (Busy()) return Result(kNotRun);
    p.kind = kind;
    p.message = prompt;
    p.answerLimit = AnswerLimit(var, 2);
    p.placeObject = kind == kAskPath ? 14 : 13;
    int32_t result = RunPage(context, &p, kind == kAskPath ? IDD_ASK_PATH : IDD_ASK_TEXT);
    if (result == kNotRun) return Result(kNotRun);
    // Next stores the answer and No (Cancel) puts the default text back; Back leaves the variable
    // as it was.
    if (result == kNext) SetStringVar(var, p.path);
    else if (result == kAnswerNo) SetStringVar(var, p.start);
    if (Recording()) {
        Section s;
        if (Form(dialog, &s)) {
            // The variable is recorded after the update, so Back records whatever it held before
            // the page.
            RecText(s, key, StringVarText(var));
            RecNumber(s, "Result", result);
        }
    }
    return Result(result);
}

// Asks for a path (template 10103): 1, 0 (Cancel), 12, -1.
BuiltinResult AskPath(const Statement& statement, ScriptContext* context)
{
    return AskQuestion(statement, context, kAskPath);
}

// Asks for a text (template 10102): 1, 0 (Cancel), 12, -1.
BuiltinResult AskText(const Statement& statement, ScriptContext* context)
{
    return AskQuestion(statement, context, kAskText);
}

// Options as radio buttons or check boxes (template 10105): 1, 12, 2, -1.
BuiltinResult AskOptions(const Statement& statement, ScriptContext* context)
{
    // The first two slots are skipped; after the flag and message, each option takes a text and a
    // variable, so 8 operands give (8 - 2) / 2 = 3 options.
    SlotReader r{statement.slots + 2};
    static Page p;
    p = Page{};
    int32_t exclusive = Num(r);
    char message[kText];
    Str(r, message);
    int count = (statement.operandCount - 2) / 2;
    if (count > kMaxOptions) count = kMaxOptions;
    // Static, so the text pointers stored in the page stay valid while it is open.
    static char texts[kMaxOptions][256];
    int vars[kMaxOptions];
    for (int i = 0; i < count; ++i) {
        FetchStringOperand(r.String(), texts[i], sizeof texts[i]);
        vars[i] = r.VarIndex();
        p.optionText[i] = texts[i];
        // Each button starts from its variable's current value.
        p.optionState[i] = GetNumberVar(vars[i]);
    }
    if (Silent()) {
        Section s;
        if (!Form("AskOptions", &s)) return Result(kRespGeneral);
        int32_t result = kRespReported;
        if (!PlayNumber(s, "Result", &result)) return Result(result);
        if (!OneOf(result, {kNext, kBack, kCancel})) return Refuse(s, "Result", kRespNumber, result);
        if (Leaves(result)) return Result(result);
        for (int i = 0; i < count; ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "Sel-%d", i);
            int32_t state;
            // Playback stops at the first missing "Sel-" key; the variables set before it keep
            // their new values.
            if (!PlayNumber(s, key, &state)) return Result(result);
            SetNumberVar(vars[i], state);
        }
        return Result(result);
    }
    // A call with no options is refused when shown, though playback still accepts it.
    if (Busy() || count < 1) return Result(kNotRun);
    p.kind = kOptions;
    p.exclusive = exclusive != 0;
    p.optionCount = count;
    p.message = message;
    p.placeObject = 18;
    int32_t result = RunPage(context, &p, IDD_ASK_OPTIONS);
    if (result == kNotRun) return Result(kNotRun);
    // Back stores the states too, while Cancel leaves the variables unchanged.
    if (result == kNext || result == kBack)
        for (int i = 0; i < count; ++i) SetNumberVar(vars[i], p.optionState[i]);
    if (Recording()) {
        Section s;
        if (Form("AskOptions", &s)) {
            RecNumber(s, "Result", result);
            for (int i = 0; i < count; ++i) {
                char key[32];
                std::snprintf(key, sizeof key, "Sel-%d", i);
                // The variables are recorded, so a Cancel records the unchanged originals.
                RecNumber(s, key, GetNumberVar(vars[i]));
            }
        }
    }
    return Result(result);
}

// The message-box dialogs: the system box, owned by no window, task-modal.
int ShowSystemBox(const char* text, const char* caption, UINT style)
{
    if (g_mainWindow && IsIconic(g_mainWindow)) ShowWindow(g_mainWindow, SW_RESTORE);
    // The main window is brought to the front, since the box itself has no owner.
    if (g_mainWindow && IsWindowVisible(g_mainWindow) && !IsIconic(g_mainWindow)) SetForegroundWindow(g_mainWindow);
    UINT extra = g_settings ? g_settings->messageBoxFlags : 0;
    // MB_TASKMODAL with a null owner disables the thread's top-level windows while the box is
    // open.
    return MessageBoxA(nullptr, text, caption, style | MB_TASKMODAL | extra);
}

// Plays back or records the single "Result" of a box; true when played back.
bool PlayResultOnly(const char* dialog, int32_t* result, std::initializer_list<int32_t> allowed, bool* refused)
{
    *refused = false;
    // In playback the result is always answered here: kRespGeneral when no section forms,
    // kRespReported when the value is missing; an empty allowed list accepts any value.
    if (!Silent()) return false;
    Section s;
    *result = kRespGeneral;
    if (!Form(dialog, &s)) return true;
    *result = kRespReported;
    if (!PlayNumber(s, "Result", result)) return true;
    if (allowed.size() && !OneOf(*result, allowed)) {
        // A value outside the list is marked failed but still handed back as the result.
        ResponseFileFail(s.name, "Result", kRespNumber, kRespGeneral);
        *refused = true;
    }
    return true;
}

void RecordResultOnly(const char* dialog, int32_t result)
{
    if (!Recording()) return;
    Section s;
    if (Form(dialog, &s)) RecNumber(s, "Result", result);
}

// A question with Yes (1) and No (0).
BuiltinResult AskYesNo(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char question[kText];
    Str(r, question);
    int32_t defaultYes = Num(r);
    int32_t result;
    bool refused;
    if (PlayResultOnly("AskYesNo", &result, {1, 0}, &refused)) return Result(result);
    // A defaultYes of 0 makes No the default button.
    UINT style = MB_YESNO | MB_ICONQUESTION | (defaultYes == 0 ? MB_DEFBUTTON2 : 0);
    result = ShowSystemBox(question, Var(-5), style) == IDYES ? 1 : 0;
    RecordResultOnly("AskYesNo", result);
    return Result(result);
}

// A message box; the id of the button pressed.
BuiltinResult MessageBoxOp(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char text[kText];
    Str(r, text);
    uint32_t type = static_cast<uint32_t>(Num(r));
    int32_t result;
    bool refused;
    // Any played-back value is accepted, since the result is a button id.
    if (PlayResultOnly("MessageBox", &result, {}, &refused)) return Result(result);
    UINT style;
    const char* caption;
    // A type with an empty high word is a raw MessageBox style with caption -24; otherwise its low
    // word picks an icon and caption. Example: 0x10002 gives the exclamation icon with caption -2.
    if ((type >> 16) == 0) {
        style = type & 0xFFFF;
        caption = Var(-24);
    } else {
        switch (type & 0xFFFF) {
        case 1: style = MB_ICONINFORMATION; caption = Var(-4); break;
        case 2: style = MB_ICONEXCLAMATION; caption = Var(-2); break;
        case 3: style = MB_ICONSTOP; caption = Var(-3); break;
        default: style = MB_OK; caption = Var(-24); break;
        }
    }
    result = ShowSystemBox(text, caption, style);
    RecordResultOnly("MessageBox", result);
    return Result(result);
}

// ---- the wizard pages --------------------------------------------------------

// Asks for the destination folder (template 10201): 1, 12, 2, -1.
BuiltinResult AskDestPath(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    static Page p;
    p = Page{};
    char title[kText], message[kText];
    Str(r, title);
    Str(r, message);
    int var = r.VarIndex();
    if (Silent()) {
        Section s;
        if (!Form("AskDestPath", &s)) return Result(kRespGeneral);
        char path[kText];
        int32_t result = kRespReported;
        if (!PlayText(s, "szPath", path, sizeof path) || !PlayNumber(s, "Result", &result)) return Result(result);
        // A Back or Cancel result stops before the path is read, and a played path that is not
        // absolute is refused without being stored.
        if (!OneOf(result, {kNext, kBack, kCancel})) return Refuse(s, "Result", kRespNumber, result);
        if (Leaves(result)) return Result(result);
        if (!PathIsFullyQualified(path)) return Refuse(s, "szPath", kRespText, result);
        SetStringVar(var, path);
        return Result(result);
    }
    if (Busy()) return Result(kNotRun);
    p.kind = kDestPath;
    p.caption = title;
    p.message = message;
    // The page starts from the variable's current path.
    GetStringVar(var, p.path, sizeof p.path);
    int32_t result = RunPage(context, &p, IDD_DEST_PATH);
    if (result == kNotRun) return Result(kNotRun);
    if (result == kNext) SetStringVar(var, p.path);
    if (Recording()) {
        Section s;
        if (Form("AskDestPath", &s)) {
            RecText(s, "szPath", StringVarText(var));
            RecNumber(s, "Result", result);
        }
    }
    return Result(result);
}

// Chooses Typical, Compact or Custom (template 10203): 301-303, 12, 2, -1.
BuiltinResult SetupTypeOp(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    static Page p;
    p = Page{};
    char title[kText], message[kText];
    Str(r, title);
    Str(r, message);
    // The operand path is shown on the page and recorded as szDir, but never stored in a variable.
    Str(r, p.path);
    p.setupType = Num(r);
    // The component media comes from string variable 22; without it the page is refused
    // interactively and playback returns -1.
    GetStringVar(kMediaNameVar, p.media, sizeof p.media);
    if (Silent()) {
        Section s;
        if (!Form("SetupType", &s)) return Result(kRespGeneral);
        int32_t result = kRespReported;
        if (!PlayNumber(s, "Result", &result)) return Result(result);
        if (!OneOf(result, {IDC_WIZ_TYPICAL, IDC_WIZ_COMPACT, IDC_WIZ_CUSTOM, kBack, kCancel}))
            return Refuse(s, "Result", kRespNumber, result);
        if (Leaves(result)) return Result(result);
        char dir[kText];
        // A missing szDir ends playback with the played result and without applying the type.
        if (!PlayText(s, "szDir", dir, sizeof dir)) return Result(result);
        if (!p.media[0] || SetupTypeApply(p.media, SetupTypeName(result)) != 0) return Result(kNotRun);
        return Result(result);
    }
    if (Busy() || !p.media[0]) return Result(kNotRun);
    p.kind = kSetupType;
    p.caption = title;
    p.message = message;
    int32_t result = RunPage(context, &p, IDD_SETUP_TYPE);
    if (result == kNotRun) return Result(kNotRun);
    // The chosen type is applied once more on close; a failure turns the result into -1 and skips
    // recording.
    if (result >= IDC_WIZ_TYPICAL && result <= IDC_WIZ_CUSTOM && SetupTypeApply(p.media, SetupTypeName(result)) != 0)
        result = kNotRun;
    if (Recording() && result != kNotRun) {
        Section s;
        if (Form("SetupType", &s)) {
            RecNumber(s, "Result", result);
            RecText(s, "szDir", p.path);
        }
    }
    return Result(result);
}

// Chooses the program folder (template 10204): 1, 12, 2, -1.
BuiltinResult SelectFolder(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    static Page p;
    p = Page{};
    char title[kText], message[kText];
    Str(r, title);
    Str(r, message);
    int var = r.VarIndex();
    if (Silent()) {
        Section s;
        if (!Form("SelectFolder", &s)) return Result(kRespGeneral);
        char folder[kText];
        int32_t result = kRespReported;
        if (!PlayText(s, "szResultFolder", folder, sizeof folder) || !PlayNumber(s, "Result", &result))
            return Result(result);
        if (!OneOf(result, {kNext, kBack, kCancel})) return Refuse(s, "Result", kRespNumber, result);
        if (!Leaves(result)) SetStringVar(var, folder);
        return Result(result);
    }
    if (Busy()) return Result(kNotRun);
    p.kind = kSelectFolder;
    p.caption = title;
    p.message = message;
    GetStringVar(var, p.path, sizeof p.path);
    int32_t result = RunPage(context, &p, IDD_SELECT_FOLDER);
    if (result == kNotRun) return Result(kNotRun);
    // The path is stored for every result, since list selections write into p.path while the page
    // is still open.
    SetStringVar(var, p.path);
    if (Recording()) {
        Section s;
        if (Form("SelectFolder", &s)) {
            RecText(s, "szResultFolder", p.path);
            RecNumber(s, "Result", result);
        }
    }
    return Result(result);
}

// The Welcome page (template 10205): 1, 12, 2, -1.
BuiltinResult Welcome(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    static Page p;
    p = Page{};
    char title[kText];
    Str(r, title);
    int32_t result;
    bool refused;
    // Playback accepts only Next, Back or Cancel; the page is shown only when not playing back.
    if (PlayResultOnly("Welcome", &result, {kNext, kBack, kCancel}, &refused)) return Result(result);
    if (Busy()) return Result(kNotRun);
    p.kind = kWelcome;
    p.caption = title;
    result = RunPage(context, &p, IDD_WELCOME);
    if (result == kNotRun) return Result(kNotRun);
    RecordResultOnly("Welcome", result);
    return Result(result);
}

// The component page (template 10207): 1, 12, 2, -1.
BuiltinResult ComponentDialog(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    static Page p;
    p = Page{};
    char title[kText], message[kText], parent[kText];
    Str(r, title);
    Str(r, message);
    int var = r.VarIndex();
    Str(r, parent);
    GetStringVar(kMediaNameVar, p.media, sizeof p.media);
    if (Silent()) {
        Section s;
        if (!Form("ComponentDialog", &s)) return Result(kRespGeneral);
        int32_t result = kRespReported;
        if (!PlayNumber(s, "Result", &result)) return Result(result);
        if (!OneOf(result, {kNext, kBack, kCancel})) return Refuse(s, "Result", kRespNumber, result);
        if (Leaves(result)) return Result(result);
        char dir[kText];
        if (!PlayText(s, "szDir", dir, sizeof dir)) return Result(result);
        // A relative folder is refused before it reaches the variable.
        if (!PathIsFullyQualified(dir)) return Refuse(s, "szDir", kRespText, result);
        SetStringVar(var, dir);
        if (!PlayComponents(s, "szComponent", parent)) return Result(result);
        return Result(result);
    }
    if (Busy()) return Result(kNotRun);
    p.kind = kComponents;
    p.caption = title;
    p.message = message;
    p.parent = parent;
    GetStringVar(var, p.path, sizeof p.path);
    int32_t result = RunPage(context, &p, IDD_COMPONENTS);
    if (result == kNotRun) return Result(kNotRun);
    // Next stores the folder the page ends with, possibly changed by Browse; Back and Cancel leave
    // the variable alone.
    if (!Leaves(result)) SetStringVar(var, p.path);
    if (Recording()) {
        Section s;
        if (Form("ComponentDialog", &s)) {
            RecText(s, "szDir", StringVarText(var));
            ResponseValue v{};
            v.text = parent;
            ResponseFileWrite(s.name, "szComponent", kRespComponents, &v);
            RecNumber(s, "Result", result);
        }
    }
    return Result(result);
}

// The restart choice (template 10206): 0 (no restart), 12, -1.
BuiltinResult RebootDialog(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    static Page p;
    p = Page{};
    char title[kText], message[kText];
    Str(r, title);
    Str(r, message);
    p.rebootDefault = Num(r);
    if (Silent()) {
        Section s;
        if (!Form("RebootDialog", &s)) return Result(kRespGeneral);
        int32_t result = kRespReported, choice = 0;
        if (!PlayNumber(s, "Result", &result)) return Result(result);
        // Only 0 and Back are valid played results; a missing "Choice" returns the result with no
        // restart.
        if (!OneOf(result, {0, kBack})) return Refuse(s, "Result", kRespNumber, result);
        if (!PlayNumber(s, "Choice", &choice)) return Result(result);
        if (choice == 0) return Result(result);
        // A choice other than the first two buttons is marked as an invalid restart choice and no
        // restart is tried.
        if (choice != IDC_WIZ_OPTION_FIRST && choice != IDC_WIZ_OPTION_FIRST + 1) {
            ResponseFileFail(s.name, "Choice", kRespNumber, kRespRestartChoice);
            return Result(result);
        }
        // Clearing the error first makes the code read after a failed restart belong to that
        // attempt.
        SetLastError(0);
        if (SystemRestartRun(2) != 0) {
            DWORD error = GetLastError();
            ResponseFileFail(s.name, "Choice", kRespNumber,
                             error == ERROR_ACCESS_DENIED ? kRespRestartDenied : kRespGeneral);
        }
        return Result(result);
    }
    if (Busy()) return Result(kNotRun);
    p.kind = kReboot;
    p.caption = title;
    p.message = message;
    // The page records itself through RecordReboot; a restart that succeeds never returns here.
    return Result(RunPage(context, &p, IDD_REBOOT));
}

// The folder dialog: 1 with the folder in the variable, 2 cancelled, -1.
BuiltinResult SelectDir(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char title[kText], prompt[kText];
    Str(r, title);
    Str(r, prompt);
    int var = r.VarIndex();
    int32_t create = Num(r);
    // Playback happens only when number variable 4 is 2; otherwise the browser is shown even in a
    // silent run.
    if (Silent() && GetNumberVar(kModeVar) == 2) {
        Section s;
        if (!Form("SelectDir", &s)) return Result(kRespGeneral);
        char dir[kText];
        int32_t result = kRespReported;
        if (!PlayText(s, "szDir", dir, sizeof dir) || !PlayNumber(s, "Result", &result)) return Result(result);
        if (!OneOf(result, {kNext, kCancel, kBack})) return Refuse(s, "Result", kRespNumber, result);
        if (Leaves(result)) return Result(result);
        if (!PathIsFullyQualified(dir)) return Refuse(s, "szDir", kRespText, result);
        // A folder that does not exist is created with its parents; a failure is marked on szDir
        // and the variable is left unchanged.
        if (!PathIsDir(dir) && !DirCreateTree(dir)) {
            ResponseFileFail(s.name, "szDir", kRespText, kRespFolderFailed);
            return Result(result);
        }
        SetStringVar(var, dir);
        return Result(result);
    }
    if (Busy()) return Result(kNotRun);
    static Page marker;
    // A blank marker page stands in g_open while the browser runs, so Busy refuses other
    // built-ins.
    marker = Page{};
    g_open = &marker;
    BusyEnter();
    char chosen[kText];
    int accepted = FolderBrowse(g_mainWindow, title, prompt, StringVarText(var), create != 0, chosen, sizeof chosen);
    BusyLeave();
    g_open = nullptr;
    CustomDialogsReenable();
    int32_t result = accepted ? kNext : kCancel;
    if (accepted) SetStringVar(var, chosen);
    // Recording happens only when number variable 4 is 1.
    if (ResponseFileMode() == kRespModeRecord && GetNumberVar(kModeVar) == 1) {
        Section s;
        if (Form("SelectDir", &s)) {
            RecText(s, "szDir", StringVarText(var));
            RecNumber(s, "Result", result);
        }
    }
    return Result(result);
}

// Asks for the folder holding a file (template 10104); string variable 0 in and out.
BuiltinResult MediaPathPrompt(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char prompt[kText], file[kText], chosen[kText];
    Str(r, prompt);
    Str(r, file);
    char start[kText];
    GetStringVar(0, start, sizeof start);
    // Disk 0 leaves any "%d" in the prompt unreplaced.
    int32_t result = MediaPathPromptRun(prompt, file, start, 0, chosen, sizeof chosen);
    // Next stores the folder and Cancel restores the starting one; any other code, such as a
    // failed check with warnings off, leaves variable 0 as it is.
    if (result == kNext) SetStringVar(0, chosen);
    else if (result == kCancel) SetStringVar(0, start);
    return Result(result);
}

// Media prompt warnings on (show != 0) or off; 0, or -1 for another `which`.
BuiltinResult MediaPromptMessages(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int32_t which = Num(r);
    int32_t show = Num(r);
    // Only message set 1 exists; any other value returns -1 and leaves the warnings as they are.
    if (which != 1) return Result(-1);
    g_mediaWarnings = show != 0;
    return Result(0);
}

}  // namespace

// Shared by the MediaPathPrompt built-in and the disk prompt; it is refused with -1 while any
// built-in dialog is open, and copies into chosen only on Next.
int MediaPathPromptRun(const char* prompt, const char* fileName, const char* startFolder, unsigned disk,
                       char* chosen, size_t chosenSize)
{
    if (Busy()) return kNotRun;
    static Page p;
    p = Page{};
    p.kind = kMedia;
    p.message = prompt;
    p.fileName = fileName;
    p.disk = disk;
    SafeCopy(p.start, sizeof p.start, startFolder ? startFolder : "");
    // The answer limit comes from string variable 0, keeping one character back.
    p.answerLimit = AnswerLimit(0, 1);
    p.placeObject = 15;
    int32_t result = RunPage(g_script, &p, IDD_MEDIA_PROMPT);
    if (result == kNext) SafeCopy(chosen, chosenSize, p.path);
    return result;
}

bool WizardDiskPrompt(const char* volumeName, const char* startFolder, unsigned disk, char* chosen,
                      size_t chosenSize)
{
    // Never shown in a silent run or during playback; the caller gets false as if the prompt had
    // been cancelled.
    if (g_flags.silent || Silent()) return false;
    char prompt[kText];
    // "%%d" puts "%d" into the prompt, which SetUpQuestion replaces with the disk number: disk 3
    // gives "Please insert disk 3, ...".
    std::snprintf(prompt, sizeof prompt, "Please insert disk %%d, or give the folder that holds %s.", volumeName);
    return MediaPathPromptRun(prompt, volumeName, startFolder, disk, chosen, chosenSize) == kNext;
}

bool WizardDialogOpen() { return g_open != nullptr; }

// Turns the media warnings back on.
void WizardDialogsReset() { g_mediaWarnings = true; }

// The built-in dialogs by operation.
constexpr BuiltinEntry kWizardBuiltins[] = {
    {op::AskPath, AskPath},
    {op::MediaPathPrompt, MediaPathPrompt},
    {op::AskText, AskText},
    {op::AskOptions, AskOptions},
    {op::AskYesNo, AskYesNo},
    {op::MessageBox, MessageBoxOp},
    {op::MediaPromptMessages, MediaPromptMessages},
    {op::AskDestPath, AskDestPath},
    {op::SetupType, SetupTypeOp},
    {op::SelectFolder, SelectFolder},
    {op::Welcome, Welcome},
    {op::ComponentDialog, ComponentDialog},
    {op::RebootDialog, RebootDialog},
    {op::SelectDir, SelectDir},
};

void RegisterWizardBuiltins()
{
    // Makes every built-in in the table reachable by its operation.
    DispatchRegister(kWizardBuiltins);
}
