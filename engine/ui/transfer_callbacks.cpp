/*
 * Answers two questions before a file is written: whether a read-only target may be overwritten,
 * and whether its volume has room. TransferTargetCheck and TransferDiskSpace both go through
 * AskUntilAnswered, which shows the dialog again after each cancel that leaves no abort pending.
 * Both store the dialog's answer in the caller's `*answerMode`. A later TransferTargetCheck reads
 * that value: 3 or 4 there skips the read-only question. In silent response mode no dialog is
 * shown: read-only targets are cleared directly and disk space is not checked.
 */
#include "ui/transfer_callbacks.h"

#include "res/resource_ids.h"
#include "core/safe_format.h"
#include "core/script_host.h"
#include "core/text_dbcs.h"
#include "core/resource_lookup.h"
#include "ui/dialog_decoration.h"
#include "ui/response_file.h"
#include "core/variables.h"

namespace {

// Space estimates are rounded in 8192-byte units.
constexpr uint32_t kCluster = 8192;
// AskUntilAnswered: the dialog could not be shown.
constexpr INT_PTR kCannotAsk = -2;

// A silent run shows no dialog: there is nobody to answer it.
bool NobodyToAsk() { return ResponseFileMode() == kRespModeSilent; }

// Script string variable indices for the two captions; the template caption stays when a variable
// is invalid or empty.
constexpr int kReadOnlyCaptionVar = -30;
constexpr int kDiskFullCaptionVar = -32;
// Window property holding the font from DialogNormalFontApply, so ReleasePrompt can find it at
// WM_DESTROY.
constexpr char kNormalFontProperty[] = "KvNormalFont";

// Both questions: the caption from the script's string variable when it is
// set, centred on the screen, decorated and given the normal-weight font.
void PreparePrompt(HWND dialog, int captionVar)
{
    const char* caption = StringIndexValid(captionVar) ? StringVarText(captionVar) : nullptr;
    if (caption && *caption) SetWindowTextA(dialog, caption);
    RECT r;
    GetWindowRect(dialog, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    // Centred on the primary screen, not on the owner window.
    SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0,
                 0, SWP_NOSIZE | SWP_NOZORDER);
    DialogDecorate(dialog);
    if (HFONT font = DialogNormalFontApply(dialog)) SetPropA(dialog, kNormalFontProperty, font);
}

void ReleasePrompt(HWND dialog)
{
    DialogNormalFontRelease(static_cast<HFONT>(RemovePropA(dialog, kNormalFontProperty)));
}

// Passed by address as the dialog's lParam; the target string must live until DialogBoxParamA
// returns.
struct ReadOnlyDialogData {
    const char* target;
};

// Read-only file: yes 1, no 0, cancel 2; with "apply to all" yes is 4, no 3.
INT_PTR CALLBACK ReadOnlyProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        auto* data = reinterpret_cast<ReadOnlyDialogData*>(lParam);
        char format[1024];
        char text[1024];
        // The label's template text serves as the format, filled with the target path.
        GetDlgItemTextA(dialog, IDC_FILE_NAME_TEXT, format, sizeof format);
        FormatWithString(text, sizeof text, format, data->target);
        SetDlgItemTextA(dialog, IDC_FILE_NAME_TEXT, text);
        PreparePrompt(dialog, kReadOnlyCaptionVar);
        return TRUE;
    }
    case WM_DESTROY:
        ReleasePrompt(dialog);
        return FALSE;
    case WM_COMMAND: {
        bool all = IsDlgButtonChecked(dialog, IDC_APPLY_TO_ALL) == BST_CHECKED;
        switch (LOWORD(wParam)) {
        case IDOK: EndDialog(dialog, all ? 4 : 1); return TRUE;
        // A command from control id 0 counts as the "no" answer.
        case 0: EndDialog(dialog, all ? 3 : 0); return TRUE;
        case IDCANCEL: EndDialog(dialog, 2); return TRUE;
        }
        break;
    }
    }
    return FALSE;
}

// Disk full: retry 1, cancel 2.
INT_PTR CALLBACK DiskFullProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        PreparePrompt(dialog, kDiskFullCaptionVar);
        return TRUE;
    }
    if (message == WM_DESTROY) ReleasePrompt(dialog);
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 2);
        return TRUE;
    }
    return FALSE;
}

// Shows a question dialog until it is answered with something other than
// cancel.  A cancel raises the exit request; when that leaves an abort
// pending, the answer is -1.  A dialog that cannot be shown answers
// kCannotAsk.
INT_PTR AskUntilAnswered(HWND owner, unsigned id, DLGPROC proc, LPARAM data)
{
    for (;;) {
        HMODULE module = ResourceLookup(ResourceKind::Dialog, id);
        INT_PTR answer = DialogBoxParamA(module, MAKEINTRESOURCEA(id), owner, proc, data);
        // DialogBoxParamA answers -1 when the dialog fails. That is mapped to kCannotAsk so it is
        // not mistaken for the abort answer -1.
        if (answer == -1) return kCannotAsk;
        if (answer != 2) return answer;
        // A cancel requests exit; if no abort results, the loop shows the dialog again.
        ScriptExitRequest();
        if (ScriptAbortPending()) return -1;
    }
}

bool FreeSpaceOf(const char* target, uint64_t* freeBytes)
{
    char root[MAX_PATH + 1];
    SafeCopy(root, sizeof root, target);
    // The drive root ("C:\") or the share root ("\\server\share\").
    char* p = root;
    if (p[0] == '\\' && p[1] == '\\') {
        int slashes = 0;
        // CharNextA steps over double-byte characters, so a trail byte equal to '\\' is not taken
        // as a separator.
        for (p += 2; *p; p = CharNextA(p)) {
            if (*p == '\\' && ++slashes == 2) break;
        }
        // "\\\\srv\\sh\\dir\\f" is cut to "\\\\srv\\sh\\", and "\\\\srv\\sh" gets a trailing
        // backslash.
        if (*p) p[1] = '\0';
        else SafeAppend(root, sizeof root, "\\");
    } else if (root[0] && root[1] == ':') {
        // "C:anything" becomes "C:\\". A path with neither a drive nor a share root gives false,
        // which ends TransferDiskSpace's loop without a question.
        root[2] = '\\';
        root[3] = '\0';
    } else {
        return false;
    }
    ULARGE_INTEGER avail;
    if (!GetDiskFreeSpaceExA(root, &avail, nullptr, nullptr)) return false;
    *freeBytes = avail.QuadPart;
    return true;
}

}  // namespace

// Examples: size 5000 needs 8192. A new 16384-byte file needs 24576; a new 20000-byte one needs
// 36384. Replacing 30000 bytes with 20000 needs 0; replacing 30000 bytes with 40000 needs 18192.
uint64_t TransferSpaceNeeded(uint32_t size, bool targetExists, uint32_t targetSize)
{
    uint64_t n = size;
    if (n <= kCluster) return kCluster;
    if (!targetExists) return n % kCluster == 0 ? n + kCluster : n + 2 * kCluster;
    if (n < targetSize) return 0;
    uint64_t grow = n - targetSize;
    return grow % kCluster == 0 ? grow : grow + kCluster;
}

int TransferTargetCheck(HWND owner, const char* target, int* answerMode, int* asked, ScriptContext*)
{
    *asked = 0;
    DWORD attributes = GetFileAttributesA(target);
    // A missing target, or one that is not read-only, passes without a question.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return 0;
    // SetFileAttributesA replaces the whole attribute set, so hidden and system flags are cleared
    // along with read-only.
    if (NobodyToAsk()) return SetFileAttributesA(target, FILE_ATTRIBUTE_ARCHIVE) ? 0 : -2;
    *asked = 1;
    // Mode 3 returns 0 without asking and leaves the target read-only.
    if (*answerMode == 3) return 0;
    if (*answerMode != 4) {
        ReadOnlyDialogData data{target};
        INT_PTR answer = AskUntilAnswered(owner, IDD_READ_ONLY_FILE, ReadOnlyProc, reinterpret_cast<LPARAM>(&data));
        if (answer == -1) return -1;
        if (answer == kCannotAsk) {
            // Nobody saw a question: go on as without one.
            *asked = 0;
        } else {
            *answerMode = static_cast<int>(answer);
            if (answer != 1 && answer != 4) return answer == 2 ? -3 : 0;
        }
    }
    return SetFileAttributesA(target, FILE_ATTRIBUTE_ARCHIVE) ? 0 : -2;
}

int TransferDiskSpace(HWND owner, const char* target, int* answerMode, uint32_t size, ScriptContext*)
{
    if (NobodyToAsk()) return 0;
    WIN32_FILE_ATTRIBUTE_DATA existing;
    bool exists = GetFileAttributesExA(target, GetFileExInfoStandard, &existing) != 0;
    // A target of 4 GiB or more is counted as 0xFFFFFFFF bytes.
    uint32_t existingSize = exists ? (existing.nFileSizeHigh ? 0xFFFFFFFFu : existing.nFileSizeLow) : 0;
    uint64_t need = TransferSpaceNeeded(size, exists, existingSize);
    if (need == 0) return 0;
    uint64_t freeBytes = 0;
    // Free space is checked again after each retry. The loop ends when there is room or the volume
    // root cannot be found or queried.
    while (FreeSpaceOf(target, &freeBytes) && freeBytes < need) {
        INT_PTR answer = AskUntilAnswered(owner, IDD_DISK_FULL, DiskFullProc, 0);
        if (answer == -1) return -1;
        if (answer == kCannotAsk) return 0;
        *answerMode = static_cast<int>(answer);
        if (*answerMode == 2) return -3;
    }
    return 0;
}

