// Custom-dialog built-ins: defining, waiting on, ending and releasing a
// dialog, the queries about its last event, and the operations that read and
// change its controls.
#include "ui/builtins_dialog.h"

#include <shlobj.h>

#include <cstdlib>
#include <cstring>

#include "core/builtin_handler.h"
#include "core/engine_list.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "files/path_display.h"
#include "ui/component_view.h"
#include "ui/custom_dialog.h"
#include "ui/dialog_template.h"
#include "ui/shell_calls.h"

namespace {

constexpr size_t kBuf = 1024;
constexpr int32_t kChecked = -1001, kUnchecked = -1002, kIndeterminate = -1003;
constexpr int32_t kAllControls = -8001;
constexpr size_t kLinesLimit = 65501;

int32_t Num(SlotReader& r) { return FetchNumberOperand(r.Number()); }
void Str(SlotReader& r, char* buffer) { FetchStringOperand(r.String(), buffer, kBuf); }

// Fonts made by ControlFontCreate, kept for the rest of the run.
EngineList* g_fonts;

EngineList* ScriptList(int32_t handle, int elementSize)
{
    EngineList* list = reinterpret_cast<EngineList*>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
    return handle && ListIsValid(list, elementSize) ? list : nullptr;
}

enum ControlKind { kOther, kEdit, kMultiEdit, kStatic, kButton, kCombo, kList, kMultiList };

ControlKind KindOf(HWND control)
{
    char cls[32];
    if (!control || !GetClassNameA(control, cls, sizeof cls)) return kOther;
    LONG style = GetWindowLongA(control, GWL_STYLE);
    if (!lstrcmpiA(cls, "Edit")) return (style & ES_MULTILINE) ? kMultiEdit : kEdit;
    if (!lstrcmpiA(cls, "Static")) return kStatic;
    if (!lstrcmpiA(cls, "Button")) return kButton;
    if (!lstrcmpiA(cls, "ComboBox")) return kCombo;
    if (!lstrcmpiA(cls, "ListBox")) return (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) ? kMultiList : kList;
    return kOther;
}

// The dialog named by the first operand and the control of the second; the
// control is null when the dialog is not running or has no such control.
struct Target {
    CustomDialog* dialog;
    HWND control;
    int32_t rawId;
};

Target ReadTarget(SlotReader& r)
{
    char name[kBuf];
    Str(r, name);
    int32_t id = Num(r);
    Target t{CustomDialogRunning(name), nullptr, id};
    if (t.dialog) t.control = GetDlgItem(t.dialog->window, static_cast<int>(id & 0x7FFFFFFF));
    return t;
}

// The text of list entry `index` of a list box or combo box, bounded;
// false when the entry does not exist or does not fit.
bool EntryText(HWND control, bool combo, int index, char* out, size_t size)
{
    LRESULT length = SendMessageA(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, index, 0);
    if (length < 0 || static_cast<size_t>(length) >= size) return false;
    return SendMessageA(control, combo ? CB_GETLBTEXT : LB_GETTEXT, index, reinterpret_cast<LPARAM>(out)) >= 0;
}

// The edit field of a combo box (the combo itself when it has none).
HWND ComboEdit(HWND combo)
{
    HWND edit = FindWindowExA(combo, nullptr, "Edit", nullptr);
    return edit ? edit : combo;
}

// ---- dialogs --------------------------------------------------------------

// Defines a dialog from a template.
BuiltinResult DialogDefine(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    char name[kBuf], library[kBuf], templateName[kBuf];
    Str(r, name);
    int32_t module = Num(r);
    Str(r, library);
    int32_t templateId = Num(r);
    Str(r, templateName);
    int32_t extra = Num(r);
    int32_t parent = Num(r);
    int32_t flags = Num(r);
    HMODULE m = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(static_cast<uint32_t>(module)));
    return Result(CustomDialogDefine(context, name, m, library, templateId, templateName, extra, parent, flags));
}

// Defines a centred dialog of the main window.
BuiltinResult DialogDefineSimple(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    char name[kBuf], library[kBuf], templateName[kBuf];
    Str(r, name);
    Str(r, library);
    Str(r, templateName);
    int32_t templateId = Num(r);
    return Result(CustomDialogDefine(context, name, nullptr, library, templateId, templateName, -1, -2, kDialogCentre));
}

// Runs the dialog and answers its next event (the script waits for it).
BuiltinResult WaitOnDialog(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    char name[kBuf];
    Str(r, name);
    int32_t result = -1;
    if (CustomDialogWait(context, name, &result)) return Result(result);
    return Unchanged();
}

// Closes the dialog window.
BuiltinResult DialogEnd(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char name[kBuf];
    Str(r, name);
    return Result(CustomDialogEnd(name));
}

// Forgets a definition.
BuiltinResult DialogRelease(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char name[kBuf];
    Str(r, name);
    return Result(CustomDialogRelease(name));
}

// The queries about a running dialog: its window, last message, wParam,
// lParam and the classification of the last event.
template <int Which>
BuiltinResult DialogQuery(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char name[kBuf];
    Str(r, name);
    CustomDialog* d = CustomDialogRunning(name);
    if (!d) return Result(-1);
    switch (Which) {
    case 0: return Result(static_cast<int32_t>(reinterpret_cast<uintptr_t>(d->window)));
    case 1: return Result(static_cast<int32_t>(d->lastMessage));
    case 2: return Result(static_cast<int32_t>(d->lastWParam));
    case 3: return Result(static_cast<int32_t>(d->lastLParam));
    default: return Result(CustomDialogNotify(d));
    }
}

// ---- control state and texts ---------------------------------------------

// A button's check state.
BuiltinResult ControlStateGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    Target t = ReadTarget(r);
    if (KindOf(t.control) != kButton) return Result(-1);
    LRESULT state = SendMessageA(t.control, BM_GETCHECK, 0, 0);
    return Result(state == BST_CHECKED ? kChecked : state == BST_INDETERMINATE ? kIndeterminate : kUnchecked);
}

// Checks (-1001) or unchecks a button.
BuiltinResult ControlStateSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    Target t = ReadTarget(r);
    int32_t state = Num(r);
    if (KindOf(t.control) != kButton) return Result(-1);
    SendMessageA(t.control, BM_SETCHECK, state == kChecked ? BST_CHECKED : BST_UNCHECKED, 0);
    return Result(0);
}

// Sets the text of an edit, static, button or a combo box's edit field; a
// static named with the high bit set shows a path shortened to fit.
BuiltinResult ControlTextSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    Target t = ReadTarget(r);
    char text[kBuf];
    Str(r, text);
    switch (KindOf(t.control)) {
    case kStatic:
        if (t.rawId < 0) {
            StaticSetPathText(t.control, text);
            return Result(0);
        }
        [[fallthrough]];
    case kEdit:
    case kButton:
        SetWindowTextA(t.control, text);
        return Result(0);
    case kCombo:
        SetWindowTextA(ComboEdit(t.control), text);
        return Result(0);
    default:
        return Result(-1);
    }
}

// Reads the text of an edit, static, button or a combo box's edit field.
BuiltinResult ControlTextGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    Target t = ReadTarget(r);
    int index = r.VarIndex();
    char text[kBuf] = "";
    int32_t result = 0;
    switch (KindOf(t.control)) {
    case kStatic:
    case kEdit:
    case kButton: GetWindowTextA(t.control, text, sizeof text); break;
    case kCombo: GetWindowTextA(ComboEdit(t.control), text, sizeof text); break;
    default: result = -1; break;
    }
    SetStringVar(index, text);
    return Result(result);
}

// Selects all text of an edit or a combo box's edit field.
BuiltinResult ControlTextSelect(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    Target t = ReadTarget(r);
    switch (KindOf(t.control)) {
    case kEdit:
    case kMultiEdit: SendMessageA(t.control, EM_SETSEL, 0, -1); return Result(0);
    case kCombo: SendMessageA(t.control, CB_SETEDITSEL, 0, MAKELPARAM(0, -1)); return Result(0);
    default: return Result(-1);
    }
}

// ---- selections -----------------------------------------------------------

// The selected entry of a combo box or single-selection list box.
BuiltinResult ControlSelectionGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    Target t = ReadTarget(r);
    int index = r.VarIndex();
    char text[kBuf] = "";
    ControlKind kind = KindOf(t.control);
    int32_t result = -1;
    if (kind == kCombo || kind == kList) {
        bool combo = kind == kCombo;
        LRESULT selected = SendMessageA(t.control, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
        if (selected >= 0 && EntryText(t.control, combo, static_cast<int>(selected), text, sizeof text)) result = 0;
        else text[0] = '\0';
    }
    SetStringVar(index, text);
    return Result(result);
}

// Selects the first entry that begins with the text.
BuiltinResult ControlSelectionSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    Target t = ReadTarget(r);
    char text[kBuf];
    Str(r, text);
    ControlKind kind = KindOf(t.control);
    if (kind == kCombo)
        return Result(SendMessageA(t.control, CB_SELECTSTRING, -1, reinterpret_cast<LPARAM>(text)) == CB_ERR ? -1 : 0);
    if (kind == kList)
        return Result(SendMessageA(t.control, LB_SELECTSTRING, -1, reinterpret_cast<LPARAM>(text)) == LB_ERR ? -1 : 0);
    return Result(-1);
}

// Empties an edit, static, list box or combo box.
BuiltinResult ControlClear(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    Target t = ReadTarget(r);
    switch (KindOf(t.control)) {
    case kEdit:
    case kMultiEdit:
        SendMessageA(t.control, EM_SETSEL, 0, -1);
        SendMessageA(t.control, WM_CLEAR, 0, 0);
        return Result(0);
    case kStatic: SetWindowTextA(t.control, ""); return Result(0);
    case kList:
    case kMultiList: SendMessageA(t.control, LB_RESETCONTENT, 0, 0); return Result(0);
    case kCombo: SendMessageA(t.control, CB_RESETCONTENT, 0, 0); return Result(0);
    default: return Result(-1);
    }
}

// ---- filling lists --------------------------------------------------------

bool IsListLike(ControlKind kind) { return kind == kList || kind == kMultiList || kind == kCombo; }

void Reset(HWND control, bool combo) { SendMessageA(control, combo ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0); }

void AddEntry(HWND control, bool combo, const char* text)
{
    SendMessageA(control, combo ? CB_ADDSTRING : LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

void SelectFirst(HWND control, bool combo) { SendMessageA(control, combo ? CB_SETCURSEL : LB_SETCURSEL, 0, 0); }

// Fills a list with the files matching a pattern.
BuiltinResult ControlDirFill(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    Target t = ReadTarget(r);
    char pattern[kBuf];
    Str(r, pattern);
    UINT attributes = static_cast<UINT>(Num(r));
    ControlKind kind = KindOf(t.control);
    if (!IsListLike(kind)) return Result(-1);
    bool combo = kind == kCombo;
    Reset(t.control, combo);
    if (attributes & 0x20) attributes |= DDL_READONLY | DDL_HIDDEN | DDL_SYSTEM | DDL_ARCHIVE;
    else attributes |= DDL_EXCLUSIVE;
    SendMessageA(t.control, combo ? CB_DIR : LB_DIR, attributes & 0xFFFF, reinterpret_cast<LPARAM>(pattern));
    SelectFirst(t.control, combo);
    return Result(0);
}

// Adds the sub-folders of one program-folder root that the control does not hold yet.
void AddFoldersOf(HWND control, bool combo, int folder)
{
    char root[MAX_PATH + 1];
    if (!ShellSpecialFolderPath(nullptr, root, folder, FALSE)) return;
    char pattern[MAX_PATH + 4];
    SafeCopy(pattern, sizeof pattern, root);
    SafeAppend(pattern, sizeof pattern, "\\*");
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || found.cFileName[0] == '.') continue;
        if (SendMessageA(control, combo ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT, -1,
                         reinterpret_cast<LPARAM>(found.cFileName)) >= 0)
            continue;
        AddEntry(control, combo, found.cFileName);
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

// Fills a list with the existing program folders (the user's and the common ones).
BuiltinResult ControlFolderFill(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    Target t = ReadTarget(r);
    ControlKind kind = KindOf(t.control);
    if (!IsListLike(kind)) return Result(-1);
    bool combo = kind == kCombo;
    Reset(t.control, combo);
    AddFoldersOf(t.control, combo, CSIDL_PROGRAMS);
    AddFoldersOf(t.control, combo, CSIDL_COMMON_PROGRAMS);
    SelectFirst(t.control, combo);
    return Result(0);
}

// Fills a list with the texts of a script list.
BuiltinResult ControlListFill(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    Target t = ReadTarget(r);
    EngineList* list = ScriptList(Num(r), 0);
    ControlKind kind = KindOf(t.control);
    if (!IsListLike(kind) || !list) return Result(-1);
    bool combo = kind == kCombo;
    Reset(t.control, combo);
    for (ListNode* n = list->first; n; n = n->next) AddEntry(t.control, combo, static_cast<const char*>(n->element));
    if (!combo) SelectFirst(t.control, false);
    return Result(0);
}

// ---- lines and multiple selections ---------------------------------------

// Appends the lines of a multi-line edit to a script list.
BuiltinResult ControlLinesGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    Target t = ReadTarget(r);
    EngineList* list = ScriptList(Num(r), 0);
    if (KindOf(t.control) != kMultiEdit || !list) return Result(-1);
    int length = GetWindowTextLengthA(t.control);
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (!text) return Result(-1);
    int got = GetWindowTextA(t.control, text, length + 1);
    int added = ListSplitLines(list, text, static_cast<size_t>(got));
    std::free(text);
    return Result(added < 0 ? -1 : 0);
}

// Replaces the text of a multi-line edit with the lines of a script list.
BuiltinResult ControlLinesSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    Target t = ReadTarget(r);
    EngineList* list = ScriptList(Num(r), 0);
    if (KindOf(t.control) != kMultiEdit || !list) return Result(-1);
    size_t total = 0;
    for (ListNode* n = list->first; n; n = n->next) total += std::strlen(static_cast<const char*>(n->element)) + 2;
    if (total >= kLinesLimit) return Result(-1);
    char* text = static_cast<char*>(std::malloc(total + 1));
    if (!text) return Result(-1);
    size_t at = 0;
    for (ListNode* n = list->first; n; n = n->next) {
        size_t len = std::strlen(static_cast<const char*>(n->element));
        std::memcpy(text + at, n->element, len);
        at += len;
        if (n->next) {
            text[at++] = '\r';
            text[at++] = '\n';
        }
    }
    text[at] = '\0';
    SetWindowTextA(t.control, text);
    std::free(text);
    return Result(0);
}

// Appends the selected entries of a multiple-selection list box to a script list.
BuiltinResult ControlSelectionsGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    Target t = ReadTarget(r);
    EngineList* list = ScriptList(Num(r), 0);
    if (KindOf(t.control) != kMultiList || !list) return Result(-1);
    int count = static_cast<int>(SendMessageA(t.control, LB_GETCOUNT, 0, 0));
    ListLast(list);
    for (int i = 0; i < count; ++i) {
        if (SendMessageA(t.control, LB_GETSEL, i, 0) <= 0) continue;
        char text[kBuf];
        if (EntryText(t.control, false, i, text, sizeof text) && !ListAppend(list, text)) return Result(-1);
    }
    return Result(0);
}

// Sets the selection state of the first entry that begins with the text.
BuiltinResult ControlSelectionsSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    Target t = ReadTarget(r);
    char text[kBuf];
    Str(r, text);
    int32_t select = Num(r);
    if (KindOf(t.control) != kMultiList) return Result(-1);
    LRESULT index = SendMessageA(t.control, LB_FINDSTRING, -1, reinterpret_cast<LPARAM>(text));
    if (index == LB_ERR) return Result(-1);
    return Result(SendMessageA(t.control, LB_SETSEL, select ? TRUE : FALSE, index) == LB_ERR ? -1 : 0);
}

// ---- fonts, windows and settings -----------------------------------------

// Creates a font (bold 0x40, italic 0x1000, underline 0x2000) kept for the run.
BuiltinResult ControlFontCreate(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char face[kBuf];
    Str(r, face);
    int32_t points = Num(r);
    int32_t style = Num(r);
    HDC screen = GetDC(nullptr);
    int height = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    HFONT font = CreateFontA(height, 0, 0, 0, (style & 0x40) ? FW_BOLD : FW_NORMAL, (style & 0x1000) != 0,
                             (style & 0x2000) != 0, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
    if (!font) return Result(0);
    if (!g_fonts) g_fonts = ListCreate(sizeof(HFONT));
    ListAppend(g_fonts, &font);
    return Result(static_cast<int32_t>(reinterpret_cast<uintptr_t>(font)));
}

// Gives a font to one control or to every child control (-8001).
BuiltinResult ControlFontSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char name[kBuf];
    Str(r, name);
    int32_t value = GetNumberVar(r.VarIndex());
    int32_t id = Num(r);
    CustomDialog* d = CustomDialogRunning(name);
    HFONT font = reinterpret_cast<HFONT>(static_cast<uintptr_t>(static_cast<uint32_t>(value)));
    if (!font || !d) return Result(-1);
    if (id == kAllControls) {
        for (HWND child = GetWindow(d->window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        return Result(0);
    }
    HWND control = GetDlgItem(d->window, id);
    if (!control) return Result(-1);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return Result(0);
}

// The main window's handle (-2), 0 (-1), else -1.
BuiltinResult WindowHandleGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int32_t which = Num(r);
    if (which == -2) return Result(static_cast<int32_t>(reinterpret_cast<uintptr_t>(g_mainWindow)));
    return Result(which == -1 ? 0 : -1);
}

// The image of control 1200 for the next dialogs (1), or the component
// view's shared properties (2 to 5).
BuiltinResult DialogInfoSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int32_t which = Num(r);
    char text[kBuf];
    Str(r, text);
    int32_t value = Num(r);
    if (which == 1) {
        DialogImageTextSet(text, value);
        return Result(0);
    }
    if (which >= 2 && which <= 5) return Result(ComponentViewSharedSet(which, value));
    return Result(-1);
}

// Sets the dialog font override.
BuiltinResult DialogFontSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char face[kBuf];
    Str(r, face);
    int32_t points = Num(r) & 0xFFFF;
    DialogFontOverrideSet(face, static_cast<int16_t>(points) > 0 ? points : 0);
    return Result(0);
}

const BuiltinEntry kDialogBuiltins[] = {
    {op::DialogDefine, DialogDefine},
    {op::DialogDefineSimple, DialogDefineSimple},
    {op::WaitOnDialog, WaitOnDialog},
    {op::DialogEnd, DialogEnd},
    {op::DialogRelease, DialogRelease},
    {op::DialogWindowGet, DialogQuery<0>},
    {op::DialogMessageGet, DialogQuery<1>},
    {op::DialogWParamGet, DialogQuery<2>},
    {op::DialogLParamGet, DialogQuery<3>},
    {op::DialogNotifyGet, DialogQuery<4>},
    {op::ControlStateGet, ControlStateGet},
    {op::ControlStateSet, ControlStateSet},
    {op::ControlTextSet, ControlTextSet},
    {op::ControlTextGet, ControlTextGet},
    {op::ControlTextSelect, ControlTextSelect},
    {op::ControlSelectionGet, ControlSelectionGet},
    {op::ControlSelectionSet, ControlSelectionSet},
    {op::ControlClear, ControlClear},
    {op::ControlDirFill, ControlDirFill},
    {op::ControlFolderFill, ControlFolderFill},
    {op::ControlListFill, ControlListFill},
    {op::ControlLinesGet, ControlLinesGet},
    {op::ControlLinesSet, ControlLinesSet},
    {op::ControlSelectionsGet, ControlSelectionsGet},
    {op::ControlSelectionsSet, ControlSelectionsSet},
    {op::ControlFontCreate, ControlFontCreate},
    {op::ControlFontSet, ControlFontSet},
    {op::WindowHandleGet, WindowHandleGet},
    {op::DialogInfoSet, DialogInfoSet},
    {op::DialogFontSet, DialogFontSet},
};

}  // namespace

void RegisterDialogBuiltins() { DispatchRegister(kDialogBuiltins); }

// The fonts ControlFontCreate made (the end of the run).
void DialogFontsFree()
{
    if (!g_fonts) return;
    for (ListNode* n = g_fonts->first; n; n = n->next) DeleteObject(*static_cast<HFONT*>(n->element));
    ListDestroy(g_fonts);
    g_fonts = nullptr;
}
