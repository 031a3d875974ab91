// The component view control.  Each view keeps the names of the components
// it shows (the visible subcomponents of its parent component, in media
// order; the names live as long as the media) and its scrolling and focus
// state; every selection change goes through ComponentSelect, so the rules
// for parents, subcomponents, required components and locks are the media's
// own, and a refresh simply rereads them.
#include "ui/component_view.h"

#include <cstdio>
#include <cstring>

#include "core/builtin_handler.h"
#include "core/message_loader.h"
#include "core/resource_lookup.h"
#include "core/script_context.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "core/predefined_vars.h"
#include "files/component_select.h"
#include "files/media_db.h"
#include "files/path_string.h"
#include "res/resource_ids.h"
#include "ui/backdrop.h"

namespace {

constexpr char kClassName[] = "KVAVIEWCMPTCLASS";
constexpr char kWindowText[] = "KVAVIEWCMPTWINDOW";
// At most 32 views exist at once; each record sits in a fixed slot of g_views, and its handle is
// kHandleBase plus the slot index.
constexpr unsigned kMaxViews = 32;
// The cap on the rows a view lists; names past 512 are dropped by every listing in this file.
constexpr unsigned kMaxRows = 512;
constexpr uint32_t kHandleBase = 0x4B560000;
// The recursion limit for walks down a component tree, so a very deep or looping tree cannot
// exhaust the stack.
constexpr unsigned kMaxDepth = 64;
constexpr size_t kText = 1024;

// One view record; `used` marks a live slot, and a record is wiped to View{} on creation and
// destruction.
struct View {
    bool used;
    HWND dialog;
    // The id of the dialog control the view window replaces; the view window later takes this id
    // as its own.
    int placeholderId;
    HWND window;
    char media[MAX_PATH];
    char parent[kText];
    char target[kText];
    // Free bytes on the target path's drive, refreshed from the target; 0 when the path has no
    // drive root.
    uint64_t available;
    HFONT font;
    int rowHeight;
    bool showSizes;
    bool exclusive;
    // Handles of chained views, 0 for none; the child shows the subcomponents of this view's
    // current row, and the parent is refreshed after each toggle here.
    uint32_t parentView, childView;
    // Dialog control ids for the description, required and available texts and the subcomponent
    // button; 0 means the view has none.
    int descriptionId, requiredId, availableId, buttonId;
    // Pointers filled by ComponentListVisibleSubs; only the first `count` entries are valid.
    const char* names[kMaxRows];
    unsigned count;
    // firstRow is the top visible row, currentRow is the focused row (-1 when empty), and
    // rowsPerPage is the number of full rows the client area holds.
    int firstRow, currentRow, rowsPerPage;
    bool focused;
};

// Indexed by handle minus kHandleBase; the handle packed in each view window's user data leads
// back here.
View g_views[kMaxViews];

// Shared by every view.
struct Shared {
    // Chooses the divisor in ComponentViewFormatSize: 1024 when set, 1048576 when clear.
    bool kilobytes = true;
    char unit[4] = "K";
    bool oneDecimal = false;
    // 1 to 4: which check images Paint draws, with 3 drawing none and marking selection by
    // highlight.
    int checkStyle = 1;
    // Kept for the script only; nothing in this file reads it.
    int32_t stored = 0;
} g_shared;

// The check images: the four check-box cells in four colourings (normal,
// highlighted, grey for partly selected, grey on the face colour for
// locked), and the plain marks as they are.
enum Look { kNormal, kHighlight, kPartial, kLockedLook, kLooks };

// The icon strip "view.bmp" from the support directory: cells of 16 x 16
// pixels with magenta see-through, kept in the backdrop's dialog-image list
// under its own id.  Looked for once, when the first view record is made.
constexpr char kStripFile[] = "view.bmp";
constexpr int kStripImageId = 0x4B564943;   // an id no script image uses
constexpr int kIconCell = 16;
// Pixel gaps between the check box and the icon, and between the icon and the name.
constexpr int kIconGap = 3, kIconTextGap = 2;
// g_stripLooked makes the load a one-time attempt until ComponentViewsReset; g_stripLoaded
// reserves an icon column on every row.
bool g_stripLooked, g_stripLoaded;
// Indexed [image][look]: images 0 to 3 are recoloured copies, and images 4 and 5 are one bitmap
// shared by all four looks.
HBITMAP g_check[6][kLooks];
// 13 x 13 until a bitmap loads; then the size of the last bitmap loaded sets both the draw size
// and the click area.
int g_checkWidth = 13, g_checkHeight = 13;
// Set once the class exists and the check images are loaded, so both happen once per run.
bool g_classReady;

// Turns a script handle into a live record; numbers outside the 32-slot range and freed slots give
// null, so stale handles are refused.
View* Get(uint32_t handle)
{
    if (handle < kHandleBase || handle >= kHandleBase + kMaxViews) return nullptr;
    View* v = &g_views[handle - kHandleBase];
    return v->used ? v : nullptr;
}

// The inverse of Get, taken from the record's offset in g_views.
uint32_t HandleOf(const View* v) { return kHandleBase + static_cast<uint32_t>(v - g_views); }

// ---- images -----------------------------------------------------------------

// A copy of a black-and-white cell with white turned into `back` and black
// into `fore`.
HBITMAP Recolour(HBITMAP source, COLORREF back, COLORREF fore)
{
    // Fails with null when the source is missing or unreadable; the caller then has no image for
    // that look.
    BITMAP info;
    if (!source || !GetObjectA(source, sizeof info, &info)) return nullptr;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = info.bmWidth;
    // A negative height makes the DIB top-down, so the pixel loop runs row by row from the top.
    bi.bmiHeader.biHeight = -info.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    // A 32-bit section lets the loop edit each pixel as one uint32_t.
    HBITMAP out = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (out && bits) {
        GetDIBits(screen, source, 0, static_cast<UINT>(info.bmHeight), bits, &bi, DIB_RGB_COLORS);
        // COLORREF holds 0x00BBGGRR, while a 32-bit DIB pixel is 0x00RRGGBB; red RGB(255,0,0) is
        // 0x0000FF and becomes 0xFF0000.
        auto swap = [](COLORREF c) -> uint32_t {
            return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
        };
        uint32_t* px = static_cast<uint32_t*>(bits);
        for (long i = 0; i < static_cast<long>(info.bmWidth) * info.bmHeight; ++i) {
            // Only pure white and pure black are replaced; every other shade keeps its value.
            uint32_t c = px[i] & 0xFFFFFF;
            if (c == 0xFFFFFF) px[i] = swap(back);
            else if (c == 0) px[i] = swap(fore);
        }
    }
    ReleaseDC(nullptr, screen);
    return out;
}

void LoadImages()
{
    // The order matters to Paint: 0/1 are style 2, 2/3 are style 1, and 4/5 are the style 4 marks.
    static const unsigned ids[6] = {IDB_VIEW_CHECK2_ON, IDB_VIEW_CHECK2_OFF, IDB_VIEW_CHECK1_ON,
                                    IDB_VIEW_CHECK1_OFF, IDB_VIEW_MARK_ON, IDB_VIEW_MARK_OFF};
    for (int i = 0; i < 6; ++i) {
        // The module that holds the bitmap resource, passed to LoadImageA.
        HMODULE m = ResourceLookup(ResourceKind::Bitmap, ids[i]);
        HBITMAP b = static_cast<HBITMAP>(
            LoadImageA(m, MAKEINTRESOURCEA(ids[i]), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        // A missing bitmap leaves its cells null, and Paint then draws nothing in the check column
        // for it.
        if (!b) continue;
        BITMAP info;
        if (GetObjectA(b, sizeof info, &info)) g_checkWidth = info.bmWidth, g_checkHeight = info.bmHeight;
        // The plain marks are drawn as they are, so all looks share the one bitmap and it is not
        // deleted.
        if (i >= 4) {
            g_check[i][kNormal] = g_check[i][kHighlight] = g_check[i][kPartial] = g_check[i][kLockedLook] = b;
            continue;
        }
        g_check[i][kNormal] = Recolour(b, GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT));
        g_check[i][kHighlight] = Recolour(b, GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_HIGHLIGHTTEXT));
        g_check[i][kPartial] = Recolour(b, GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_GRAYTEXT));
        g_check[i][kLockedLook] = Recolour(b, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_GRAYTEXT));
        // The source is freed once its four recoloured copies exist.
        DeleteObject(b);
    }
}

void LoadStrip()
{
    // Only the first call after a reset tries, even when that try fails.
    if (g_stripLooked) return;
    g_stripLooked = true;
    const char* dir = StringIndexValid(kStrSupportDir) ? StringVarText(kStrSupportDir) : nullptr;
    char path[kPathBufferSize];
    // No support directory, an empty one, or a failed join leaves the strip unloaded and rows
    // without icons.
    if (!dir || !*dir || PathJoinName(path, dir, kStripFile) == 0) return;
    // The strip is placed at 0,0 with see-through drawing, and DrawIcon later draws it by this id.
    g_stripLoaded = BackdropPlaceFile(path, kStripImageId, 0, 0, kImageTransparent, ImageList::Dialog);
}

// The strip cell of a component: its icon attribute (text selector 16, a
// decimal cell number from 0); -1 when it has none.
int IconCell(const char* media, const char* name)
{
    // Example: " 12" gives cell 12, while "12a" and an empty value give -1, and so does any value
    // above 0xFFFF.
    char text[32] = "";
    int32_t unused = 0;
    if (ComponentGetProperty(media, name, kSelIcon, &unused, text, sizeof text, nullptr) != 0) return -1;
    const char* p = text;
    while (*p == ' ') ++p;
    if (*p < '0' || *p > '9') return -1;
    long cell = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        cell = cell * 10 + (*p - '0');
        // The check inside the loop stops long digit runs before they can overflow.
        if (cell > 0xFFFF) return -1;
    }
    return *p == '\0' || *p == ' ' ? static_cast<int>(cell) : -1;
}

// Draws cell `cell` of the strip with its top-left corner at (x, y): the
// whole strip is drawn shifted left, clipped to the one cell.
void DrawIcon(HDC dc, int cell, int x, int y)
{
    // Saving and restoring the DC drops the clip rectangle again after the draw.
    int saved = SaveDC(dc);
    IntersectClipRect(dc, x, y, x + kIconCell, y + kIconCell);
    // Example: cell 2 drawn at x = 40 places the strip at x = 8, so the clip 40 to 56 shows strip
    // pixels 32 to 48.
    BackdropDrawDialogImage(dc, kStripImageId, x - cell * kIconCell, y);
    RestoreDC(dc, saved);
}

// ---- contents ---------------------------------------------------------------

bool Selected(const View* v, const char* name)
{
    int on = 0;
    // A failed query counts as not selected, just like a clear flag.
    return ComponentIsSelected(v->media, name, &on) == 0 && on;
}

bool Locked(const View* v, const char* name)
{
    int on = 0;
    return ComponentIsLocked(v->media, name, &on) == 0 && on;
}

unsigned SubCount(const View* v, const char* name)
{
    unsigned count = 0;
    // A null buffer asks only for the count; a failed query gives 0, which disables the
    // subcomponent button.
    if (ComponentListVisibleSubs(v->media, name, nullptr, 0, &count) != 0) return 0;
    return count;
}

// True when some visible component below `name` is not selected.
bool SomeSubUnselected(const View* v, const char* name, unsigned depth)
{
    // Past the depth limit a subtree counts as fully selected.
    if (depth > kMaxDepth) return false;
    const char* subs[kMaxRows];
    unsigned count = 0;
    if (ComponentListVisibleSubs(v->media, name, subs, kMaxRows, &count) != 0) return false;
    if (count > kMaxRows) count = kMaxRows;
    for (unsigned i = 0; i < count; ++i)
        if (!Selected(v, subs[i]) || SomeSubUnselected(v, subs[i], depth + 1)) return true;
    return false;
}

// 'N' unselected, 'L' selected and locked, 'P' selected with some visible component below
// unselected, 'F' fully selected; the lock test comes first, so a locked row never shows 'P'.
char StateOf(const View* v, const char* name)
{
    if (!Selected(v, name)) return 'N';
    if (Locked(v, name)) return 'L';
    return SomeSubUnselected(v, name, 0) ? 'P' : 'F';
}

// Every component of the subtree, selected or not (sizes of unselected rows).
uint64_t FullSize(const View* v, const char* name, unsigned depth)
{
    uint64_t size = 0;
    // A failed size lookup counts as 0 bytes, and the walk still adds the subcomponents.
    if (ComponentSize(v->media, name, &size) != 0) size = 0;
    if (depth > kMaxDepth) return size;
    const char* subs[kMaxRows];
    unsigned count = 0;
    if (ComponentListVisibleSubs(v->media, name, subs, kMaxRows, &count) != 0) return size;
    if (count > kMaxRows) count = kMaxRows;
    for (unsigned i = 0; i < count; ++i) size += FullSize(v, subs[i], depth + 1);
    return size;
}

// A selected row shows what it takes (itself and its selected
// subcomponents); an unselected row what it would take whole.
uint64_t RowSize(const View* v, const char* name)
{
    // An unselected row shows the size of its whole subtree; a selected row shows MediaTotalSize
    // for it, or 0 when that fails.
    if (!Selected(v, name)) return FullSize(v, name, 0);
    uint64_t size = 0;
    if (MediaTotalSize(v->media, name, 1, 1, &size) != 0) return 0;
    return size;
}

// The free bytes of the target path's drive (0 when it has none).
uint64_t FreeBytes(const char* path)
{
    char root[kText];
    // "C:\dir" gives "C:\"; a relative path or a bare name gives 0 free bytes.
    if (path[0] && path[1] == ':') {
        std::snprintf(root, sizeof root, "%c:\\", path[0]);
    } else if (path[0] == '\\' && path[1] == '\\') {
        // \\server\share\ : up to the fourth backslash.
        size_t n = 0;
        int slashes = 0;
        // Copies up to and including the fourth backslash: "\\srv\share\dir" gives "\\srv\share\".
        // The n + 2 limit leaves room for the extra backslash and the terminator.
        for (; path[n] && n + 2 < sizeof root; ++n) {
            root[n] = path[n];
            if (path[n] == '\\' && ++slashes == 4) {
                ++n;
                break;
            }
        }
        root[n] = '\0';
        // "\\srv\share" has only three backslashes, so the closing one is added here.
        if (slashes < 4 && n + 1 < sizeof root) root[n++] = '\\', root[n] = '\0';
    } else {
        return 0;
    }
    ULARGE_INTEGER available;
    // Turns off the system error box for a missing or unready drive during the query, then
    // restores the old mode.
    UINT old = SetErrorMode(SEM_FAILCRITICALERRORS);
    BOOL ok = GetDiskFreeSpaceExA(root, &available, nullptr, nullptr);
    SetErrorMode(old);
    return ok ? available.QuadPart : 0;
}

void Reload(View* v)
{
    unsigned count = 0;
    // No media name or a failed listing empties the view.
    if (!v->media[0] || ComponentListVisibleSubs(v->media, v->parent, v->names, kMaxRows, &count) != 0) count = 0;
    v->count = count > kMaxRows ? kMaxRows : count;
    // This can change selections in the media: with B and C selected, C is cleared; with none
    // selected, the first row is selected.
    if (v->exclusive && v->count > 0) {
        // At most one selected: the first that is; the first row when none is.
        int keep = -1;
        for (unsigned i = 0; i < v->count; ++i)
            if (Selected(v, v->names[i])) {
                if (keep < 0) keep = static_cast<int>(i);
                else ComponentSelect(v->media, v->names[i], 0);
            }
        if (keep < 0) ComponentSelect(v->media, v->names[0], 1);
    }
    // With no rows, currentRow becomes -1, which Current and ComponentViewCurrentRow report as no
    // row.
    if (v->currentRow >= static_cast<int>(v->count)) v->currentRow = static_cast<int>(v->count) - 1;
    if (v->currentRow < 0 && v->count > 0) v->currentRow = 0;
    // Example: 10 rows and 4 per page allow a first row of 6 at most; fewer rows than a page give
    // 0.
    int maxFirst = static_cast<int>(v->count) - v->rowsPerPage;
    if (v->firstRow > maxFirst) v->firstRow = maxFirst;
    if (v->firstRow < 0) v->firstRow = 0;
}

const char* Current(const View* v)
{
    return v->currentRow >= 0 && static_cast<unsigned>(v->currentRow) < v->count ? v->names[v->currentRow] : nullptr;
}

void SetStatic(const View* v, int id, const char* text)
{
    // Id 0 or no dialog means the view has no such text to set.
    if (!id || !v->dialog) return;
    if (HWND c = GetDlgItem(v->dialog, id)) SetWindowTextA(c, text);
}

void ShowRequired(const View* v)
{
    if (!v->requiredId) return;
    uint64_t need = 0;
    // An empty component name asks for the total of the whole media; with no media the total stays
    // 0.
    if (v->media[0]) MediaTotalSize(v->media, "", 1, 1, &need);
    char text[64];
    ComponentViewFormatSize(need, text, sizeof text);
    SetStatic(v, v->requiredId, text);
}

void ShowAvailable(const View* v)
{
    if (!v->availableId) return;
    char text[64];
    ComponentViewFormatSize(v->available, text, sizeof text);
    SetStatic(v, v->availableId, text);
}

void ShowCurrent(const View* v)
{
    const char* name = Current(v);
    if (v->descriptionId) {
        char text[kText] = "";
        int32_t number = 0;
        // No current row, or no description, leaves the text empty.
        if (name && ComponentGetProperty(v->media, name, kSelDescription, &number, text, sizeof text, nullptr) != 0)
            text[0] = '\0';
        SetStatic(v, v->descriptionId, text);
    }
    if (v->buttonId && v->dialog)
        if (HWND b = GetDlgItem(v->dialog, v->buttonId)) EnableWindow(b, name && SubCount(v, name) > 0);
}

// Forward declarations: FeedChild calls Refresh, which calls Layout, and Refresh runs further down
// any chain of child views.
void Layout(View* v);
void Refresh(View* v);

// The child view shows the subcomponents of this view's current row.
void FeedChild(View* v)
{
    View* child = Get(v->childView);
    // A view linked to itself as its own child is skipped, which would otherwise recurse without
    // end.
    if (!child || child == v) return;
    const char* name = Current(v);
    SafeCopy(child->parent, sizeof child->parent, name ? name : "");
    SafeCopy(child->media, sizeof child->media, v->media);
    // The child starts at its top row each time its parent component changes.
    child->firstRow = 0;
    child->currentRow = 0;
    Refresh(child);
}

void Refresh(View* v)
{
    // The free space is read first, then Reload sets count, then Layout sizes the scroll bar from
    // that count before the totals and description are shown.
    v->available = v->target[0] ? FreeBytes(v->target) : 0;
    ShowAvailable(v);
    Reload(v);
    Layout(v);
    ShowRequired(v);
    ShowCurrent(v);
    if (v->window) InvalidateRect(v->window, nullptr, TRUE);
}

// The selection of row `row` turned on or off.
void Toggle(View* v, int row)
{
    // Out-of-range rows, including -1 in an empty view, are ignored.
    if (row < 0 || static_cast<unsigned>(row) >= v->count) return;
    const char* name = v->names[row];
    bool on = !Selected(v, name);
    // In an exclusive view, clicking the selected row does nothing, so one row always stays
    // selected.
    if (v->exclusive && !on) return;   // exclusive rows behave as radio buttons
    if (Locked(v, name)) {
        MessageBeep(0);
        return;
    }
    // The other rows are cleared before the new row is selected, so two rows are never selected at
    // once.
    if (v->exclusive)
        for (unsigned i = 0; i < v->count; ++i)
            if (static_cast<int>(i) != row && Selected(v, v->names[i])) ComponentSelect(v->media, v->names[i], 0);
    // A refused change beeps, but the view still repaints, because the media may have changed
    // related components.
    if (ComponentSelect(v->media, name, on ? 1 : 0) != 0) MessageBeep(0);
    if (v->window) InvalidateRect(v->window, nullptr, TRUE);
    // The parent's sizes and partial marks depend on this selection, so the parent is reread.
    if (View* parent = Get(v->parentView); parent && parent != v) Refresh(parent);
    ShowRequired(v);
    FeedChild(v);
}

void MakeVisible(View* v)
{
    // Example: first row 0, 5 rows per page and current row 7 give a first row of 3, putting row 7
    // at the bottom.
    if (v->currentRow < v->firstRow) v->firstRow = v->currentRow;
    else if (v->rowsPerPage > 0 && v->currentRow >= v->firstRow + v->rowsPerPage)
        v->firstRow = v->currentRow - v->rowsPerPage + 1;
    if (v->firstRow < 0) v->firstRow = 0;
    if (v->window) SetScrollPos(v->window, SB_VERT, v->firstRow, TRUE);
}

void SetCurrent(View* v, int row)
{
    if (v->count == 0) return;
    if (row < 0) row = 0;
    if (row >= static_cast<int>(v->count)) row = static_cast<int>(v->count) - 1;
    // Only a real move updates the description and the child view, which keeps the child's scroll
    // position when the same row is clicked again.
    bool changed = row != v->currentRow;
    v->currentRow = row;
    MakeVisible(v);
    if (v->window) InvalidateRect(v->window, nullptr, TRUE);
    if (changed) {
        ShowCurrent(v);
        FeedChild(v);
    }
}

// ---- window -----------------------------------------------------------------

void Layout(View* v)
{
    if (!v->window) return;
    HDC dc = GetDC(v->window);
    HGDIOBJ old = v->font ? SelectObject(dc, v->font) : nullptr;
    SIZE t{};
    GetTextExtentPoint32A(dc, "T", 1, &t);
    if (old) SelectObject(dc, old);
    ReleaseDC(v->window, dc);
    // The row height is the font's text height, never below 17 pixels.
    v->rowHeight = t.cy > 16 ? t.cy : 17;
    RECT client;
    GetClientRect(v->window, &client);
    // The 5 pixels cover the top and bottom margins; example: a 200-pixel client with 17-pixel
    // rows holds 11 rows.
    v->rowsPerPage = (client.bottom - 5) / v->rowHeight;
    if (v->rowsPerPage < 1) v->rowsPerPage = 1;
    bool scroll = static_cast<int>(v->count) > v->rowsPerPage;
    if (scroll) {
        SCROLLINFO si = {};
        si.cbSize = sizeof si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMin = 0;
        // With a page of 1, each scroll position equals a first-row value, from 0 to count minus
        // rowsPerPage.
        si.nMax = static_cast<int>(v->count) - v->rowsPerPage;
        si.nPage = 1;
        si.nPos = v->firstRow;
        SetScrollInfo(v->window, SB_VERT, &si, TRUE);
    }
    // The bar shows only when the rows do not all fit; otherwise firstRow stays as Reload clamped
    // it.
    ShowScrollBar(v->window, SB_VERT, scroll);
    // Showing or hiding the bar changes the client width, not the height.
}

void Paint(View* v, HDC dc)
{
    RECT client;
    GetClientRect(v->window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    HGDIOBJ oldFont = v->font ? SelectObject(dc, v->font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SIZE m{};
    GetTextExtentPoint32A(dc, "M", 1, &m);
    HDC cells = CreateCompatibleDC(dc);
    int style = g_shared.checkStyle;
    // One row past the page is drawn, so a partly visible bottom row appears.
    for (int r = 0; r < v->rowsPerPage + 1; ++r) {
        int index = v->firstRow + r;
        if (index >= static_cast<int>(v->count)) break;
        const char* name = v->names[index];
        RECT row{2, r * v->rowHeight + 2, client.right - 3, r * v->rowHeight + v->rowHeight + 2};
        bool selected = Selected(v, name);
        char state = StateOf(v, name);
        // Style 3 has no boxes, so it shows selection by highlight; the other styles highlight the
        // current row.
        bool highlight = style == 3 ? selected : index == v->currentRow;
        FillRect(dc, &row, GetSysColorBrush(highlight ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        if (style != 3) {
            // Style 2 draws images 0/1, style 4 draws marks 4/5, and any other style draws 2/3.
            int image = style == 2 ? (selected ? 0 : 1) : style == 4 ? (selected ? 4 : 5) : (selected ? 2 : 3);
            // Highlight wins over the locked and partial looks.
            Look look = highlight ? kHighlight : state == 'L' ? kLockedLook : state == 'P' ? kPartial : kNormal;
            if (HBITMAP b = g_check[image][look]) {
                HGDIOBJ old = SelectObject(cells, b);
                BitBlt(dc, row.left + g_checkWidth / 4, row.top + (v->rowHeight - g_checkHeight) / 2, g_checkWidth,
                       g_checkHeight, cells, 0, 0, SRCCOPY);
                SelectObject(cells, old);
            }
        }
        // Locked rows stay grey even when highlighted.
        SetTextColor(dc, GetSysColor(state == 'L'  ? COLOR_GRAYTEXT
                                     : highlight ? COLOR_HIGHLIGHTTEXT
                                                 : COLOR_WINDOWTEXT));
        // Names start one and a half check widths in, whether or not a box is drawn.
        int textLeft = row.left + g_checkWidth * 3 / 2;
        if (g_stripLoaded) {
            // The icon column: present on every row while the strip is
            // loaded, so the names stay aligned when some rows have no icon.
            int iconLeft = textLeft + kIconGap;
            int cell = IconCell(v->media, name);
            if (cell >= 0) DrawIcon(dc, cell, iconLeft, row.top + (v->rowHeight - kIconCell) / 2);
            textLeft = iconLeft + kIconCell + kIconTextGap;
        }
        int nameRight = row.right;
        if (v->showSizes) {
            char number[64];
            ComponentViewFormatSize(RowSize(v, name), number, sizeof number);
            // The number and the unit are drawn apart: the unit right-aligned
            // half an "M" from the edge, the number a third of an "M" left of it.
            char* blank = std::strrchr(number, ' ');
            const char* unit = blank ? blank + 1 : "";
            if (blank) *blank = '\0';
            RECT u = row;
            u.right -= m.cx / 2;
            DrawTextA(dc, unit, -1, &u, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SIZE us{};
            GetTextExtentPoint32A(dc, unit, static_cast<int>(std::strlen(unit)), &us);
            RECT n = row;
            n.right = u.right - us.cx - m.cx / 3;
            DrawTextA(dc, number, -1, &n, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SIZE ns{};
            GetTextExtentPoint32A(dc, number, static_cast<int>(std::strlen(number)), &ns);
            // The name ends half an "M" before the number, and DT_END_ELLIPSIS shortens it when it
            // does not fit.
            nameRight = n.right - ns.cx - m.cx / 2;
        }
        char display[kText] = "";
        // Falls back to the internal name when the media has no display name.
        if (ComponentDisplayName(v->media, name, display, sizeof display) != 0) SafeCopy(display, sizeof display, name);
        RECT t{textLeft, row.top, nameRight, row.bottom};
        DrawTextA(dc, display, -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        if (v->focused && index == v->currentRow) DrawFocusRect(dc, &row);
    }
    DeleteDC(cells);
    if (oldFont) SelectObject(dc, oldFont);
}

int RowAt(const View* v, int y)
{
    // Rows begin 2 pixels down; example: 17-pixel rows, y = 40 and first row 3 give row 5.
    if (v->rowHeight <= 0 || y < 2) return -1;
    int row = v->firstRow + (y - 2) / v->rowHeight;
    // A click below the last row gives -1 and is ignored.
    return row < static_cast<int>(v->count) ? row : -1;
}

void Scroll(View* v, int first)
{
    // Clamped as in Reload; SB_BOTTOM passes count and lands on the last full page.
    int maxFirst = static_cast<int>(v->count) - v->rowsPerPage;
    if (first > maxFirst) first = maxFirst;
    if (first < 0) first = 0;
    v->firstRow = first;
    SetScrollPos(v->window, SB_VERT, first, TRUE);
    InvalidateRect(v->window, nullptr, TRUE);
}

LRESULT CALLBACK ViewProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam)
{
    // User data holds the view handle, not a pointer; 0 or a handle reused by another window falls
    // through to default handling.
    View* v = Get(static_cast<uint32_t>(GetWindowLongPtrA(w, GWLP_USERDATA)));
    if (!v || v->window != w) return DefWindowProcA(w, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        Paint(v, dc);
        EndPaint(w, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // Paint fills the whole client area itself, so erasing is skipped to avoid flicker.
        return 1;
    case WM_SIZE:
        Layout(v);
        return 0;
    case WM_GETDLGCODE:
        // Asks the dialog manager to pass arrow and character keys to the view instead of using
        // them for navigation.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        v->focused = message == WM_SETFOCUS;
        InvalidateRect(w, nullptr, TRUE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        SetFocus(w);
        int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
        int row = RowAt(v, y);
        if (row < 0) return 0;
        SetCurrent(v, row);
        // Style 3 toggles only on double-click, since its rows have no box; the other styles
        // toggle on a click within the box column.
        if (g_shared.checkStyle == 3) {
            if (message == WM_LBUTTONDBLCLK) Toggle(v, row);
        } else if (x < g_checkWidth * 5 / 4 + 2) {
            Toggle(v, row);
        }
        return 0;
    }
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_SPACE: Toggle(v, v->currentRow); return 0;
        case VK_UP: SetCurrent(v, v->currentRow - 1); return 0;
        case VK_DOWN: SetCurrent(v, v->currentRow + 1); return 0;
        case VK_PRIOR: SetCurrent(v, v->currentRow - v->rowsPerPage); return 0;
        case VK_NEXT: SetCurrent(v, v->currentRow + v->rowsPerPage); return 0;
        case VK_HOME: SetCurrent(v, 0); return 0;
        case VK_END: SetCurrent(v, static_cast<int>(v->count) - 1); return 0;
        case VK_TAB:
            if (v->dialog)
                if (HWND next = GetNextDlgTabItem(v->dialog, w, GetKeyState(VK_SHIFT) < 0)) SetFocus(next);
            return 0;
        case VK_RETURN:
            if (v->dialog) {
                // Return acts as a click on the dialog's default button, when it has one, through
                // a posted BN_CLICKED.
                LRESULT id = SendMessageA(v->dialog, DM_GETDEFID, 0, 0);
                if (HIWORD(id) == DC_HASDEFID)
                    PostMessageA(v->dialog, WM_COMMAND, MAKEWPARAM(LOWORD(id), BN_CLICKED),
                                 reinterpret_cast<LPARAM>(GetDlgItem(v->dialog, LOWORD(id))));
            }
            return 0;
        }
        break;
    case WM_VSCROLL:
        switch (LOWORD(wParam)) {
        case SB_LINEUP: Scroll(v, v->firstRow - 1); break;
        case SB_LINEDOWN: Scroll(v, v->firstRow + 1); break;
        case SB_PAGEUP: Scroll(v, v->firstRow - v->rowsPerPage); break;
        case SB_PAGEDOWN: Scroll(v, v->firstRow + v->rowsPerPage); break;
        case SB_TOP: Scroll(v, 0); break;
        case SB_BOTTOM: Scroll(v, static_cast<int>(v->count)); break;
        case SB_THUMBTRACK:
        // The thumb position comes in the 16-bit high word of wParam.
        case SB_THUMBPOSITION: Scroll(v, HIWORD(wParam)); break;
        }
        return 0;
    // What a driver or an accessibility client can ask without pointers.
    case LB_GETCOUNT:
        // These list box queries report the view's own row state.
        return static_cast<LRESULT>(v->count);
    case LB_GETCURSEL:
        return v->currentRow;
    case LB_GETTOPINDEX:
        return v->firstRow;
    case LB_GETITEMHEIGHT:
        return v->rowHeight;
    case WM_NCDESTROY: {
        // The window gone ends the view: its record is freed and the chained
        // views forget it.
        uint32_t handle = HandleOf(v);
        // Clearing the window first stops ComponentViewDestroy from destroying it again; the slot
        // is freed and the links in other views are cleared.
        v->window = nullptr;
        ComponentViewDestroy(handle);
        break;
    }
    }
    return DefWindowProcA(w, message, wParam, lParam);
}

bool RegisterViewClass(HINSTANCE instance)
{
    if (g_classReady) return true;
    WNDCLASSA existing;
    // A class already registered in this module is reused; the check images still load here once.
    if (!GetClassInfoA(instance, kClassName, &existing)) {
        WNDCLASSA wc = {};
        wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = ViewProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
        wc.lpszClassName = kClassName;
        if (!RegisterClassA(&wc)) return false;
    }
    LoadImages();
    g_classReady = true;
    return true;
}

}  // namespace

// ---- operations ---------------------------------------------------------------

uint32_t ComponentViewCreate(HWND dialog, int placeholderId)
{
    // 0 for a missing dialog or when all 32 slots are in use.
    if (!dialog || !IsWindow(dialog)) return 0;
    for (unsigned i = 0; i < kMaxViews; ++i) {
        View* v = &g_views[i];
        if (v->used) continue;
        // The icon strip is looked for when a record is made, so rows can reserve the icon column
        // from the first paint.
        LoadStrip();
        *v = View{};
        v->used = true;
        v->dialog = dialog;
        v->placeholderId = placeholderId;
        v->showSizes = true;
        v->currentRow = 0;
        v->rowsPerPage = 1;
        v->rowHeight = 17;
        return HandleOf(v);
    }
    return 0;
}

int ComponentViewWindowCreate(uint32_t handle)
{
    View* v = Get(handle);
    // -1 when the view already has a window or its dialog is gone.
    if (!v || v->window || !IsWindow(v->dialog)) return -1;
    HWND placeholder = GetDlgItem(v->dialog, v->placeholderId);
    if (!placeholder) return -1;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (!RegisterViewClass(instance)) return -1;
    RECT r;
    GetWindowRect(placeholder, &r);
    MapWindowPoints(nullptr, v->dialog, reinterpret_cast<POINT*>(&r), 2);
    // The view copies only the placeholder's border and client-edge styles.
    LONG border = GetWindowLongA(placeholder, GWL_STYLE) & WS_BORDER;
    DWORD exStyle = GetWindowLongA(placeholder, GWL_EXSTYLE) & WS_EX_CLIENTEDGE;
    HWND w = CreateWindowExA(exStyle, kClassName, kWindowText,
                             WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | static_cast<DWORD>(border), r.left,
                             r.top, r.right - r.left, r.bottom - r.top, v->dialog,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(v->placeholderId)), instance, nullptr);
    if (!w) return -1;
    // Messages sent during CreateWindowExA arrive before this line, find no view and get default
    // handling.
    SetWindowLongPtrA(w, GWLP_USERDATA, static_cast<LONG_PTR>(handle));
    // Placing the view right after the placeholder in z-order keeps its tab position once the
    // placeholder is destroyed.
    SetWindowPos(w, placeholder, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    DestroyWindow(placeholder);
    v->window = w;
    // The dialog's font; null means the DC's default font is used for measuring and drawing.
    v->font = reinterpret_cast<HFONT>(SendMessageA(v->dialog, WM_GETFONT, 0, 0));
    Layout(v);
    return 0;
}

int ComponentViewSetProperty(uint32_t handle, int property, int32_t number, const char* text)
{
    View* v = Get(handle);
    if (!v) return -1;
    if (!text) text = "";
    switch (property) {
    case kViewSizeUnit:
    case kViewOneDecimal:
    case kViewCheckStyle:
    // Shared settings apply to every view and return at once; ComponentViewSharedSet repaints all
    // views itself.
    case kViewStoredFlag: return ComponentViewSharedSet(property, number);
    case kViewShowSizes: v->showSizes = number != 0; break;
    case kViewExclusive: v->exclusive = number != 0; break;
    case kViewParentView: v->parentView = static_cast<uint32_t>(number); break;
    case kViewChildView: v->childView = static_cast<uint32_t>(number); break;
    case kViewDescriptionStatic: v->descriptionId = number; break;
    case kViewRequiredStatic: v->requiredId = number; break;
    case kViewAvailableStatic: v->availableId = number; break;
    case kViewSubcomponentButton: v->buttonId = number; break;
    case kViewTargetPath:
        SafeCopy(v->target, sizeof v->target, text);
        // The free space is shown at once; the other properties take effect at the next refresh or
        // paint.
        v->available = FreeBytes(v->target);
        ShowAvailable(v);
        break;
    // Setting the media does not reread the rows; ComponentViewRefresh does.
    case kViewMediaName: SafeCopy(v->media, sizeof v->media, text); break;
    case kViewParentComponent:
        SafeCopy(v->parent, sizeof v->parent, text);
        // A new parent component starts the list at its top.
        v->firstRow = 0;
        v->currentRow = 0;
        break;
    default: return -1;
    }
    if (v->window) InvalidateRect(v->window, nullptr, TRUE);
    return 0;
}

int ComponentViewGetProperty(uint32_t handle, int property, int32_t* number, char* text, size_t textSize)
{
    View* v = Get(handle);
    if (!v) return -1;
    int32_t n = 0;
    const char* t = nullptr;
    switch (property) {
    case kViewParentView: n = static_cast<int32_t>(v->parentView); break;
    case kViewChildView: n = static_cast<int32_t>(v->childView); break;
    case kViewDescriptionStatic: n = v->descriptionId; break;
    case kViewRequiredStatic: n = v->requiredId; break;
    case kViewAvailableStatic: n = v->availableId; break;
    case kViewSubcomponentButton: n = v->buttonId; break;
    case kViewTargetPath: t = v->target; break;
    case kViewMediaName: t = v->media; break;
    case kViewParentComponent: t = v->parent; break;
    // Shared settings are write-only here and give -1, as do unknown ids.
    default: return -1;
    }
    // Text properties go to `text`, number properties to `number`; a null target just skips the
    // copy.
    if (t) {
        if (text && textSize) SafeCopy(text, textSize, t);
    } else if (number) {
        *number = n;
    }
    return 0;
}

int ComponentViewRefresh(uint32_t handle)
{
    View* v = Get(handle);
    if (!v) return -1;
    Refresh(v);
    // A child always shows the subcomponents of this view's current row.
    if (View* child = Get(v->childView); child && child != v) {
        const char* name = Current(v);
        if (std::strcmp(child->parent, name ? name : "") != 0) FeedChild(v);
    }
    return 0;
}

int ComponentViewSelectAll(uint32_t handle, bool select)
{
    View* v = Get(handle);
    if (!v) return -1;
    // Rereads first, so the loop works on the media's current rows.
    Reload(v);
    // Selecting all is refused when an exclusive view has more than one row; clearing all is
    // allowed.
    if (v->exclusive && select && v->count > 1) return -1;
    for (unsigned i = 0; i < v->count; ++i)
        if (Selected(v, v->names[i]) != select && !Locked(v, v->names[i]))
            ComponentSelect(v->media, v->names[i], select ? 1 : 0);
    Refresh(v);
    if (View* parent = Get(v->parentView); parent && parent != v) Refresh(parent);
    FeedChild(v);
    return 0;
}

int ComponentViewDestroy(uint32_t handle)
{
    View* v = Get(handle);
    if (!v) return -1;
    // Other views drop their links to this handle, so a later Get on it finds nothing.
    for (View& other : g_views) {
        if (!other.used) continue;
        if (other.parentView == handle) other.parentView = 0;
        if (other.childView == handle) other.childView = 0;
    }
    HWND w = v->window;
    *v = View{};
    if (w && IsWindow(w)) {
        SetWindowLongPtrA(w, GWLP_USERDATA, 0);
        DestroyWindow(w);
    }
    return 0;
}

void ComponentViewFormatSize(uint64_t bytes, char* out, size_t size)
{
    uint64_t unit = g_shared.kilobytes ? 1024 : 1048576;
    long whole = static_cast<long>(bytes / unit);
    if (g_shared.oneDecimal) {
        // Tenths are cut off, not rounded: 1536 bytes in kilobytes with one decimal gives "1.5 K",
        // and 1000 bytes without decimals gives "0 K".
        long tenths = static_cast<long>((bytes % unit) * 10 / unit);
        std::snprintf(out, size, "%ld.%ld %s", whole, tenths, g_shared.unit);
    } else {
        std::snprintf(out, size, "%ld %s", whole, g_shared.unit);
    }
}

// A row's internal name, display name, size text and state letter for callers outside the window;
// false for a bad handle or row.
bool ComponentViewRow(uint32_t handle, unsigned row, char* name, size_t nameSize, char* text, size_t textSize,
                      char* sizeText, size_t sizeSize, char* state)
{
    View* v = Get(handle);
    if (!v || row >= v->count) return false;
    const char* n = v->names[row];
    if (name) SafeCopy(name, nameSize, n);
    if (text && ComponentDisplayName(v->media, n, text, textSize) != 0) SafeCopy(text, textSize, n);
    if (sizeText) {
        // The size text is empty when the view hides sizes.
        if (v->showSizes) ComponentViewFormatSize(RowSize(v, n), sizeText, sizeSize);
        else SafeCopy(sizeText, sizeSize, "");
    }
    if (state) *state = StateOf(v, n);
    return true;
}

int ComponentViewCurrentRow(uint32_t handle)
{
    View* v = Get(handle);
    // -1 for a bad handle or an empty view.
    return v && v->count ? v->currentRow : -1;
}

void ComponentViewsReset()
{
    // Shared settings return to their defaults, and the strip is unloaded so the next view
    // creation looks for it again; view records are not touched.
    g_shared = Shared{};
    if (g_stripLoaded) BackdropRemoveImage(kStripImageId, ImageList::Dialog);
    g_stripLooked = g_stripLoaded = false;
}

int ComponentViewSharedSet(int property, int32_t number)
{
    switch (property) {
    case kViewSizeUnit: {
        g_shared.kilobytes = number != 0;
        // The unit text comes from the message table, with "K" or "M" when that has none.
        const char* unit = LoadMessage(g_shared.kilobytes ? MSG_VIEW_UNIT_KB : MSG_VIEW_UNIT_MB);
        SafeCopy(g_shared.unit, sizeof g_shared.unit, unit ? unit : (g_shared.kilobytes ? "K" : "M"));
        break;
    }
    case kViewOneDecimal: g_shared.oneDecimal = number != 0; break;
    case kViewCheckStyle:
        // Styles outside 1 to 4 are refused and leave the current style in place.
        if (number < 1 || number > 4) return -1;
        g_shared.checkStyle = number;
        break;
    case kViewStoredFlag: g_shared.stored = number; break;
    default: return -1;
    }
    // Every open view shows the new look at once.
    for (View& v : g_views)
        if (v.used && v.window) InvalidateRect(v.window, nullptr, TRUE);
    return 0;
}

// ---- built-ins -----------------------------------------------------------------

namespace {

int32_t Num(SlotReader& r) { return FetchNumberOperand(r.Number()); }

// A view record for a placeholder control: the handle, or 0.
BuiltinResult OpViewCreate(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    // The script passes the dialog window as a 32-bit number.
    HWND dialog = reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(Num(r))));
    int32_t id = Num(r);
    return Result(static_cast<int32_t>(ComponentViewCreate(dialog, id)));
}

// Sets a view property: 0 or -1.
BuiltinResult OpViewPropertySet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    uint32_t view = static_cast<uint32_t>(Num(r));
    int32_t property = Num(r);
    int32_t number = Num(r);
    char text[kText];
    FetchStringOperand(r.String(), text, sizeof text);
    return Result(ComponentViewSetProperty(view, property, number, text));
}

// Reads a view property into the number or text variable: 0 or -1.
BuiltinResult OpViewPropertyGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    uint32_t view = static_cast<uint32_t>(Num(r));
    int32_t property = Num(r);
    int numberVar = r.VarIndex();
    int textVar = r.VarIndex();
    int32_t number = 0;
    char text[kText] = "";
    // Picks the result variable by the id range from the target path to the parent component; the
    // other variable is left alone, and both are left alone on failure.
    bool isText = property >= kViewTargetPath && property <= kViewParentComponent;
    int code = ComponentViewGetProperty(view, property, &number, text, sizeof text);
    if (code == 0) {
        if (isText) TrySetStringVar(textVar, text);
        else SetNumberVar(numberVar, number);
    }
    return Result(code);
}

// Rereads a view's contents and space figures.
BuiltinResult OpViewRefresh(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    uint32_t view = static_cast<uint32_t>(Num(r));
    // The second operand is read and ignored.
    Num(r);
    return Result(ComponentViewRefresh(view));
}

// Frees a view and its window.
BuiltinResult OpViewDestroy(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    return Result(ComponentViewDestroy(static_cast<uint32_t>(Num(r))));
}

// Replaces the placeholder control by the view window.
BuiltinResult OpViewWindowCreate(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    return Result(ComponentViewWindowCreate(static_cast<uint32_t>(Num(r))));
}

// Selects or clears every row of a view.
BuiltinResult OpViewSelectAll(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    uint32_t view = static_cast<uint32_t>(Num(r));
    int32_t select = Num(r);
    return Result(ComponentViewSelectAll(view, select != 0));
}

constexpr BuiltinEntry kViewBuiltins[] = {
    {op::ComponentViewCreate, OpViewCreate},
    {op::ComponentViewPropertySet, OpViewPropertySet},
    {op::ComponentViewPropertyGet, OpViewPropertyGet},
    {op::ComponentViewRefresh, OpViewRefresh},
    {op::ComponentViewDestroy, OpViewDestroy},
    {op::ComponentViewWindowCreate, OpViewWindowCreate},
    {op::ComponentViewSelectAll, OpViewSelectAll},
};

}  // namespace

void RegisterComponentViewBuiltins()
{
    DispatchRegister(kViewBuiltins);
}
