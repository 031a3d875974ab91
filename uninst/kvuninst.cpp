// KvUninst.exe: undoes what an installation recorded in its uninstall log.
//   -f<log>        the log (quoted when it has blanks)
//   -y             silent: nothing is shown or asked; the exit code tells
//   -a             rollback of an aborted installation: no confirmation
//   -c<component>  only the changes of one component
// Exit codes and the rules for what is kept: docs/uninstaller.md.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "uninst/kvuninst_res.h"
#include "uninst/undo_apply.h"

namespace {

struct Options {
    std::string log, component;
    bool silent = false, rollback = false, bad = false;
};

// Splits the command line at blanks outside double quotes; quotes are
// dropped, so -f"C:\a b\x.kvu" gives -fC:\a b\x.kvu.
std::vector<std::string> Tokens(const char* line)
{
    std::vector<std::string> out;
    std::string cur;
    // any records that a token has begun even with no characters in it, so "" yields an empty
    // token while a run of blanks yields none.
    bool quoted = false, any = false;
    for (const char* p = line; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            any = true;
        } else if ((*p == ' ' || *p == '\t') && !quoted) {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += *p;
            any = true;
        }
    }
    // The last token has no blank after it to end it, so it is pushed here.
    if (any) out.push_back(cur);
    return out;
}

Options Parse(const char* commandLine)
{
    Options o;
    std::vector<std::string> t = Tokens(commandLine);
    // Token 0 is the program's own path, so the switches start at 1.
    for (size_t i = 1; i < t.size(); ++i) {
        const std::string& s = t[i];
        // A token shorter than two characters or not starting with - or / marks the line bad, but
        // the loop goes on and every token is still read.
        if (s.size() < 2 || (s[0] != '-' && s[0] != '/')) { o.bad = true; continue; }
        // OR-ing 0x20 folds an ASCII capital to lower case, so -F and /f both match 'f': 'Y'
        // (0x59) becomes 'y' (0x79).
        char c = static_cast<char>(s[1] | 0x20);
        std::string rest = s.substr(2);
        // -f and -c need text after the letter, while -y and -a must have none, so -yes or a bare
        // -f sets bad; a repeated -f keeps the last one.
        if (c == 'f' && !rest.empty()) o.log = rest;
        else if (c == 'c' && !rest.empty()) o.component = rest;
        else if (c == 'y' && rest.empty()) o.silent = true;
        else if (c == 'a' && rest.empty()) o.rollback = true;
        else o.bad = true;
    }
    // With no log there is nothing to undo, so a missing -f is a usage error even when every other
    // switch is valid.
    if (o.log.empty()) o.bad = true;
    return o;
}

// Silent runs report through standard output; the carriage returns of the \r\n lines are dropped
// so only \n ends each line, and with no output handle the text is dropped without error.
void WriteOut(const std::string& text)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    std::string plain;
    for (char c : text)
        if (c != '\r') plain += c;
    DWORD written = 0;
    WriteFile(out, plain.data(), static_cast<DWORD>(plain.size()), &written, nullptr);
}

// Serves both the confirmation and the summary dialog: the lParam of DialogBoxParamA carries the
// text, which is set into both text controls of whichever template is shown. Cancel and closing
// the window end with IDNO, so a caller testing for IDYES treats them as a refusal.
INT_PTR CALLBACK TextDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        const char* text = reinterpret_cast<const char*>(lParam);
        SetDlgItemTextA(dialog, IDC_KVU_TEXT, text);
        SetDlgItemTextA(dialog, IDC_KVU_LIST, text);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDYES || LOWORD(wParam) == IDNO || LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam) == IDCANCEL ? IDNO : LOWORD(wParam));
            return TRUE;
        }
        break;
    case WM_CLOSE: EndDialog(dialog, IDNO); return TRUE;
    }
    return FALSE;
}

// The progress dialog needs no handling of its own; returning TRUE for WM_INITDIALOG lets the
// system set the default focus.
INT_PTR CALLBACK ProgressDialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Handed to the engine callbacks through ApplyOptions::context; progress stays null in silent
// mode, and OnProgress then does nothing.
struct Ui {
    HWND progress = nullptr;
    bool silent = false;
};

// While ApplyPlan runs on this thread the modeless progress dialog has no message loop, so pending
// messages are dispatched after each update to keep the window painted and movable.
void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void OnProgress(void* context, size_t index, size_t total, const char* text)
{
    Ui* ui = static_cast<Ui*>(context);
    if (!ui->progress) return;
    SetDlgItemTextA(ui->progress, IDC_KVU_ITEM, text);
    // A total of zero is replaced by 1 so an empty plan still gives the bar a valid range; the
    // last call, with index equal to total, fills it.
    SendDlgItemMessageA(ui->progress, IDC_KVU_BAR, PBM_SETRANGE32, 0, static_cast<LPARAM>(total ? total : 1));
    SendDlgItemMessageA(ui->progress, IDC_KVU_BAR, PBM_SETPOS, static_cast<WPARAM>(index), 0);
    Pump();
}

bool OnAskShared(void* context, const char* path)
{
    Ui* ui = static_cast<Ui*>(context);
    std::string text = std::string("The shared file\n\n") + path +
                       "\n\nis no longer used by any installed program. Remove it?\n\n"
                       "If unsure, choose No: keeping it does no harm.";
    // MB_DEFBUTTON2 makes No the default answer, matching the advice in the text; the progress
    // dialog owns the box.
    return MessageBoxA(ui->progress, text.c_str(), "Uninstall", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    const Options o = Parse(GetCommandLineA());
    // The progress bar's class, only when a window is shown: a silent run
    // does without comctl32 and starts faster.
    if (!o.silent) {
        if (HMODULE comctl = LoadLibraryA("comctl32.dll")) {
            typedef BOOL(WINAPI * InitControls)(const INITCOMMONCONTROLSEX*);
            InitControls init =
                reinterpret_cast<InitControls>(reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
            INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
            if (init) init(&icc);
        }
    }
    const char* usage = "usage: KvUninst -f<log> [-y] [-a] [-c<component>]\n";
    // A usage error in silent mode goes to standard output instead of a box, so nothing waits for
    // a user.
    if (o.bad) {
        if (o.silent) WriteOut(usage);
        else MessageBoxA(nullptr, usage, "Uninstall", MB_OK | MB_ICONSTOP);
        return kvun::kExitUsage;
    }
    char dir[MAX_PATH];
    kvun::PlanContext ctx;
    // Each directory is copied into ctx before dir is reused; a failed lookup leaves that path
    // empty.
    ctx.windowsDir = GetWindowsDirectoryA(dir, sizeof dir) ? dir : "";
    ctx.systemDir = GetSystemDirectoryA(dir, sizeof dir) ? dir : "";
    ctx.component = o.component;
    ctx.logPath = o.log;

    // The install's time: the log's last write, taken before anything changes.
    kvun::ApplyOptions options;
    WIN32_FILE_ATTRIBUTE_DATA logData;
    if (GetFileAttributesExA(o.log.c_str(), GetFileExInfoStandard, &logData)) options.installTime = logData.ftLastWriteTime;

    kvun::Plan plan;
    // A log that cannot be turned into a plan stops the run before any change, with plan.errorText
    // as the reason.
    if (!kvun::PlanFromLog(ctx, &plan)) {
        std::string text = "The uninstall log\n" + o.log + "\ncannot be used: " + plan.errorText +
                           ".\nNothing was changed.\n";
        if (o.silent) WriteOut(text);
        else MessageBoxA(nullptr, text.c_str(), "Uninstall", MB_OK | MB_ICONSTOP);
        return kvun::kExitLogRefused;
    }
    // Only an interactive run that is not a rollback asks first; any answer but Yes returns
    // kExitCancelled with nothing changed.
    if (!o.silent && !o.rollback) {
        std::string what = plan.product.empty() ? std::string("this program") : "\"" + plan.product + "\"";
        std::string text = o.component.empty()
                               ? "Remove " + what + " and all of its components?"
                               : "Remove the component \"" + o.component + "\" of " + what + "?";
        if (DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_KVU_CONFIRM), nullptr, TextDialog,
                            reinterpret_cast<LPARAM>(text.c_str())) != IDYES)
            return kvun::kExitCancelled;
    }
    Ui ui;
    ui.silent = o.silent;
    // The progress dialog is modeless, so ApplyPlan can run on this thread while it shows; it is
    // destroyed right after.
    if (!o.silent) ui.progress = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_KVU_PROGRESS), nullptr, ProgressDialog, 0);
    options.silent = o.silent;
    options.progress = OnProgress;
    options.askRemoveShared = OnAskShared;
    options.context = &ui;
    kvun::Outcome outcome;
    kvun::ApplyPlan(plan, ctx, options, &outcome);
    if (ui.progress) DestroyWindow(ui.progress);
    // ExitCodeOf is computed before the summary is shown, so a silent run and a dialog run return
    // the same code.
    const int code = kvun::ExitCodeOf(outcome);
    const std::string summary = kvun::SummaryText(plan, outcome);
    if (o.silent) {
        WriteOut(summary);
    } else if (!o.rollback || code != 0) {
        // A rollback that undid everything closes by itself.
        DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_KVU_SUMMARY), nullptr, TextDialog,
                        reinterpret_cast<LPARAM>(summary.c_str()));
    }
    return code;
}
