/*
 * Shows numbered pictures from a support directory on the backdrop as a transfer proceeds.
 * BillboardChooseSet finds a set's files on disk the first time and keeps the set in a fixed table
 * of up to 32, one of which is current. A timer, started by BillboardEnable or BillboardShow,
 * calls BillboardTick, which turns the current set's progress percentage into a picture number and
 * places that picture under one of two alternating backdrop ids. BillboardTransferStep drives
 * enable, choose, show and hide around each disk, and LayOut places the pictures, the status
 * windows and the meter window from the first picture's size. BillboardSetup must run first,
 * because every file name is built from its directory.
 */
#include "ui/billboard.h"

#include <cstdio>
#include <cstring>

#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "core/ui_features.h"
#include "files/transfer.h"
#include "ui/backdrop.h"
#include "ui/status_window.h"
#include "ui/ui_shell.h"

namespace {

constexpr int kMaxSets = 32;
constexpr int kKindMetafile = 3;
constexpr int kKindBitmap = 1;
// OR'd onto the kind of the fallback "BBRD" set, so any test of the kind must mask it out, as
// LayOut does.
constexpr int kKindDefault = 0x1000;
constexpr UINT_PTR kTimerId = 0x4242;

// A found set: prefix, a number and extension make each file name. total is the highest
// consecutive number on disk, and shown is the last number placed (total + 1 once the set is
// finished).
struct BillboardSet {
    char name[6];
    int kind;
    char prefix[MAX_PATH];  // directory + name (+ "L")
    const char* extension;
    int total;
    int shown;
    int (*progress)();
};

struct Billboards {
    char directory[MAX_PATH];
    // Sets are never removed one at a time, so pointers into this array, such as current, stay
    // valid until BillboardSetup or BillboardFree.
    BillboardSet sets[kMaxSets];
    int setCount;
    BillboardSet* current;
    // Holds SetTimer's return value. With no main window the timer is a thread timer whose id the
    // system picks, so StopTimer must kill it by this value and the same window.
    UINT_PTR timer;
    HWND timerWindow;
    bool enabled;
    bool visible;
    int x, y, anchor;
    bool placed;
    bool defaultUsed;
    bool laidOut;  // the automatic layout has placed the billboards
};

Billboards g_bb = {};

bool FileThere(const char* path)
{
    DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Example: prefix "dir\ABCDE", n 3 and extension "bmp" give "dir\ABCDE3.bmp".
void FileName(char* out, size_t size, const BillboardSet& s, int n)
{
    std::snprintf(out, size, "%s%d.%s", s.prefix, n, s.extension);
}

// Finds billboard 1 of set `name`: a metafile first, else a bitmap by the
// naming rule (the "L" picture preferred on screens narrower than 700).
bool FindFirst(const char* name, BillboardSet* s)
{
    // The prefix starts as directory plus name, so the metafile test never uses the "L" form.
    SafeCopy(s->name, sizeof s->name, name);
    char path[MAX_PATH + 32];
    std::snprintf(s->prefix, sizeof s->prefix, "%s%s", g_bb.directory, s->name);
    s->extension = "wmf";
    FileName(path, sizeof path, *s, 1);
    if (FileThere(path)) {
        s->kind = kKindMetafile;
        return true;
    }
    s->extension = "bmp";
    char plain[MAX_PATH], large[MAX_PATH];
    std::snprintf(plain, sizeof plain, "%s%s", g_bb.directory, s->name);
    std::snprintf(large, sizeof large, "%s%sL", g_bb.directory, s->name);
    // Example: a 640-pixel-wide screen tries "...L1.bmp" before "...1.bmp", and a 1024-pixel
    // screen tries them the other way round.
    bool wide = GetSystemMetrics(SM_CXSCREEN) >= 700;
    const char* order[2] = {wide ? plain : large, wide ? large : plain};
    for (const char* prefix : order) {
        SafeCopy(s->prefix, sizeof s->prefix, prefix);
        FileName(path, sizeof path, *s, 1);
        if (FileThere(path)) {
            s->kind = kKindBitmap;
            return true;
        }
    }
    return false;
}

void CountBillboards(BillboardSet* s)
{
    char path[MAX_PATH + 32];
    // File 1 is known to exist from FindFirst. Counting stops at the first gap, so with files 1,
    // 2, 3 and 5 on disk total is 3.
    s->total = 1;
    for (int n = 2;; ++n) {
        FileName(path, sizeof path, *s, n);
        if (!FileThere(path)) break;
        s->total = n;
    }
}

void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) { BillboardTick(); }

void StartTimer()
{
    // Enable and Show can both call this, and the guard keeps a single timer running.
    if (g_bb.timer) return;
    // A null window makes it a thread timer, whose ticks arrive only while this thread dispatches
    // messages.
    g_bb.timerWindow = g_mainWindow && IsWindow(g_mainWindow) ? g_mainWindow : nullptr;
    g_bb.timer = SetTimer(g_bb.timerWindow, kTimerId, kBillboardInterval, OnTimer);
}

void StopTimer()
{
    if (!g_bb.timer) return;
    KillTimer(g_bb.timerWindow, g_bb.timer);
    g_bb.timer = 0;
}

bool LayOut(const BillboardSet& first);

int TransferProgress()
{
    TransferFigures f;
    TransferGetFigures(&f);
    // The percentage of the whole transfer, or 0 when the total is zero, which also avoids
    // dividing by zero.
    return f.overallTotal ? static_cast<int>(f.overallDone * 100 / f.overallTotal) : 0;
}

}  // namespace

void BillboardSetup(const char* supportDirectory)
{
    // Clears every field, including the sets already found.
    g_bb = Billboards{};
    SafeCopy(g_bb.directory, sizeof g_bb.directory, supportDirectory ? supportDirectory : "");
    size_t n = std::strlen(g_bb.directory);
    // Adds a trailing backslash only when the directory is non-empty and there is room for two
    // more bytes.
    if (n && g_bb.directory[n - 1] != '\\' && n + 1 < sizeof g_bb.directory) {
        g_bb.directory[n] = '\\';
        g_bb.directory[n + 1] = '\0';
    }
    g_bb.visible = true;
    // The default placement scales with the screen: 1024 x 768 gives x = 1024/51 = 20 and y =
    // 768/38 = 20.
    g_bb.x = GetSystemMetrics(SM_CXSCREEN) / 51;
    g_bb.y = GetSystemMetrics(SM_CYSCREEN) / 38;
    g_bb.anchor = kImageTopLeft;
}

void BillboardFree()
{
    StopTimer();
    // Forgets the sets only; pictures already placed stay on the backdrop.
    g_bb.current = nullptr;
    g_bb.setCount = 0;
}

void BillboardPlace(int x, int y, int anchor)
{
    g_bb.x = x;
    g_bb.y = y;
    g_bb.anchor = anchor;
}

void BillboardPlacement(int* x, int* y, int* anchor)
{
    *x = g_bb.x;
    *y = g_bb.y;
    *anchor = g_bb.anchor;
}

void BillboardChooseSet(const char* media, int (*progress)())
{
    char name[6];
    SafeCopy(name, sizeof name, media ? media : "");
    // The match ignores case, so a set chosen again resumes from its shown count instead of
    // starting over.
    for (int i = 0; i < g_bb.setCount; ++i)
        if (lstrcmpiA(g_bb.sets[i].name, name) == 0) {
            g_bb.current = &g_bb.sets[i];
            return;
        }
    // When the table is full, or no files are found (the return below), current stays whatever set
    // was chosen before.
    if (g_bb.setCount >= kMaxSets) return;
    BillboardSet s = {};
    if (FindFirst(name, &s)) {
        CountBillboards(&s);
    } else if (!g_bb.defaultUsed && FindFirst("BBRD", &s)) {
        CountBillboards(&s);
        s.kind |= kKindDefault;
        g_bb.defaultUsed = true;
    } else {
        return;
    }
    s.progress = progress;
    g_bb.sets[g_bb.setCount] = s;
    g_bb.current = &g_bb.sets[g_bb.setCount++];
    // Without a default set the layout made when the main window appeared
    // found nothing to measure, and the pictures would sit in the top-left
    // corner under the title: the first set shown is laid out the same way.
    if (!g_bb.laidOut && UiFeatureState().billboardAutoLayout && g_mainWindow && IsWindowVisible(g_mainWindow))
        g_bb.laidOut = LayOut(s);
}

void BillboardEnable(bool on)
{
    // Enabling keeps each set's shown count.
    if (on) {
        g_bb.enabled = true;
        StartTimer();
        return;
    }
    g_bb.enabled = false;
    BackdropRemoveImage(kBillboardIdOdd);
    BackdropRemoveImage(kBillboardIdEven);
    StopTimer();
}

void BillboardShow(bool on)
{
    if (on == g_bb.visible) return;
    g_bb.visible = on;
    if (on) StartTimer();
    // Hiding leaves the images on the backdrop, so showing again brings back the same picture.
    BackdropShowImage(kBillboardIdOdd, on);
    BackdropShowImage(kBillboardIdEven, on);
    if (!on) StopTimer();
}

void BillboardTick()
{
    BillboardSet* s = g_bb.current;
    // A set whose shown count has passed total is finished, and its ticks do nothing.
    if (!g_bb.enabled || !s || s->shown > s->total) return;
    int p = s->progress ? s->progress() : 0;
    // Example: total 4 at 50% gives a target of 3. At most one picture advances per tick, so going
    // from 1 to 3 takes two ticks. At 100% the target is 5, so shown becomes 5 and the check below
    // returns, leaving picture 4 on screen and ending the set.
    int target = p * s->total / 100 + 1;
    if (s->shown >= target) return;
    if (++s->shown > s->total) return;
    char path[MAX_PATH + 32];
    FileName(path, sizeof path, *s, s->shown);
    // Odd numbers use 5000 and even numbers 5001, so picture 3 goes under 5000 while picture 2
    // under 5001 is still drawn.
    int id = s->shown % 2 ? kBillboardIdOdd : kBillboardIdEven;
    int previous = id == kBillboardIdOdd ? kBillboardIdEven : kBillboardIdOdd;
    // A picture under the id from a set shown earlier goes first.
    BackdropRemoveImage(id);
    // Placing fails on a taken id, which is why the removal comes first.
    BackdropPlaceFile(path, id, g_bb.x, g_bb.y, static_cast<uint32_t>(g_bb.anchor));
    // When hidden, the new picture is placed and hidden at once, so a later BillboardShow(true)
    // reveals it.
    if (!g_bb.visible) BackdropShowImage(id, false);
    BackdropRemoveImage(previous);
}

int BillboardShownCount() { return g_bb.current ? g_bb.current->shown : 0; }

void BillboardTransferStep(const char* media, int step)
{
    if (step > 0) {
        BillboardEnable(true);
        BillboardChooseSet(media, TransferProgress);
        BillboardShow(true);
        BillboardTick();  // the first picture at once, not half a second later
    } else if (step == 0) {
        BillboardShow(false);
    } else {
        BillboardEnable(false);
        // visible is set back to true so the next media's pictures are placed visible. The next
        // step's Show(true) then returns at once, because BillboardEnable has already started the
        // timer.
        g_bb.visible = true;
    }
}

namespace {

// Lays out the billboard area between the title and the status window, which
// moves to the bottom of the screen with the meter window beside it, from
// the size of billboard 1 of `first`.  False when that size is unknown.
bool LayOut(const BillboardSet& first)
{
    HWND main = g_mainWindow;
    if (!main || !IsWindow(main)) return false;
    // The default bit is masked out so the fallback set's metafiles are recognised too.
    const bool metafile = (first.kind & ~kKindDefault) == kKindMetafile;
    char path[MAX_PATH + 32];
    FileName(path, sizeof path, first, 1);
    int width = 0, height = 0;
    // A bitmap is measured from its file header (id -1); a metafile gets its size from the free
    // space further down.
    if (!metafile && !BackdropImageSize(-1, &width, &height, path)) return false;
    RECT client;
    GetClientRect(main, &client);
    const int W = client.right, H = client.bottom;
    // Every status window to the bottom, centred.
    RECT status = {0, H, 0, H};
    // Each style present is moved, and status ends up as the rect of the last one found. With
    // none, status is an empty rect at the client bottom, so the billboard area reaches the
    // bottom.
    for (int style = 1; style <= 3; ++style) {
        HWND w = StatusStyleWindow(style);
        if (!w) continue;
        RECT r;
        GetWindowRect(w, &r);
        int sw = r.right - r.left, sh = r.bottom - r.top;
        // The gap above the screen bottom is the screen height / 80, for example 768/80 = 9
        // pixels.
        int left = (W - sw) / 2, top = H - GetSystemMetrics(SM_CYSCREEN) / 80 - sh;
        SetWindowPos(w, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        status = RECT{left, top, left + sw, top + sh};
    }
    // The area starts 20 pixels below the top, or 20 below the height of a "T" in the title font
    // when there is one.
    int top = 20;
    if (HFONT font = BackdropTitleFont()) {
        HDC dc = GetDC(main);
        HGDIOBJ old = SelectObject(dc, font);
        SIZE t = {0, 0};
        GetTextExtentPoint32A(dc, "T", 1, &t);
        SelectObject(dc, old);
        ReleaseDC(main, dc);
        top = t.cy + 20;
    }
    // The meter window centred in the space left of the status window.
    if (HWND meter = FindWindowExA(main, nullptr, "FWinWindowNm", nullptr)) {
        RECT m;
        GetWindowRect(meter, &m);
        int mw = m.right - m.left, mh = m.bottom - m.top;
        // Example: with status.left 300 and a meter 200 wide, x is 50; the meter's bottom lines up
        // with the status window's bottom.
        SetWindowPos(meter, nullptr, (status.left - mw) / 2, status.bottom - mh, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (metafile) {
        // Example: with status.top 700 and top 40, height is (700 - 2 - 40) * 80 / 100 = 526. On a
        // 1024 x 768 screen the ratio is 102400/768 = 133, so width is 526 * 133 / 100 = 699.
        height = (status.top - 2 - top) * 80 / 100;
        int sx = GetSystemMetrics(SM_CXSCREEN), sy = GetSystemMetrics(SM_CYSCREEN);
        width = sy ? height * (sx * 100 / sy) / 100 : height;
        // Packs the width into the low 16 bits and the height into the high 16 bits: 699 | (526 <<
        // 16) in the example.
        BackdropSetProperty(kPropMetafileSize,
                            static_cast<int32_t>((static_cast<uint32_t>(width) & 0xFFFF) |
                                                 (static_cast<uint32_t>(height) << 16)));
    }
    // Centred horizontally in the client area and vertically between top and status.top; with
    // top-left anchoring, x and y are the picture's corner.
    BillboardPlace((W - width) / 2, top + (status.top - top - height) / 2, kImageTopLeft);
    // True whenever the size was known, even if no status window exists.
    return true;
}

}  // namespace

// The layout when the main window is shown: by the default set's first picture.
void UiBillboardAutoLayout()
{
    HWND main = g_mainWindow;
    if (!UiFeatureState().billboardAutoLayout || !main || !IsWindow(main)) return;
    // A local set measures the default pictures without registering them, so BillboardChooseSet
    // still finds and counts "BBRD" itself, and laidOut stops it from laying out again.
    BillboardSet first = {};
    if (FindFirst("BBRD", &first) && LayOut(first)) g_bb.laidOut = true;
}
