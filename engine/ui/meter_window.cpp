// The meter window and its meters.  The window keeps its three meter
// windows, their values and the low-disk flag; each meter also keeps its
// colour and value in its window's extra bytes, which its painting reads.
// The transfer sets values for every block it moves: the values are
// compared in the engine's own structure and the window is touched only
// when a shown whole percent changes.
#include "ui/meter_window.h"
#include "ui/script_objects.h"

#include <cstdlib>

#include "core/resource_lookup.h"

namespace {

// Resource ids of the caption bitmaps.
constexpr int kFileCaption = 11001, kDiskCaption = 11002, kTransferCaption = 11003;
constexpr int kDiskLow = 11004, kDiskEnough = 11005;
constexpr COLORREF kFileColour = 0x800000, kTransferColour = 0x808000, kDiskColour = 0x800080;
// Each meter's extra bytes hold its colour at offset 0 and its value after it; the class is
// registered with room for two LONGs.
constexpr int kColourOffset = 0;
constexpr int kValueOffset = sizeof(LONG);

// Allocated by MeterWindowCreate, kept in GWLP_USERDATA and freed at WM_NCDESTROY. The values
// mirror the meters' extra bytes, so a repeated value is caught without touching the window.
struct Meters {
    HWND file, transfer, disk;
    int fileValue, transferValue, diskValue;
    int layout;
    bool lowDisk;
};

// The last meter window looked up and its meters: the class name is asked
// once per window, not on every value set.  Forgotten when it is destroyed.
HWND g_knownWindow;
Meters* g_knownMeters;

// The meters of a meter window; null for any other window.
Meters* MetersOf(HWND w)
{
    // The cache answers without asking the window system; it is cleared at WM_NCDESTROY.
    if (w && w == g_knownWindow) return g_knownMeters;
    char name[32];
    // Any window of another class gives null.
    if (!GetClassNameA(w, name, sizeof name) || lstrcmpA(name, "FWinWindowNm") != 0) return nullptr;
    auto* m = reinterpret_cast<Meters*>(GetWindowLongPtrA(w, GWLP_USERDATA));
    if (m) {
        g_knownWindow = w;
        g_knownMeters = m;
    }
    return m;
}

struct Units {
    int u, v;
};

Units ScreenUnits()
{
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // For example, at 1024×768, u = 1024/24 = 42 and v = 768/7 = 109; at 640×480, u = 35 and v =
    // 80.
    int u = sw > 900 ? sw / 24 : (sw <= 700 ? sw / 18 : sw / 22);
    int v = sw <= 700 ? sh / 6 : sh / 7;
    return Units{u, v};
}

HBITMAP LoadCaption(int id)
{
    HMODULE module = ResourceLookup(ResourceKind::Bitmap, static_cast<unsigned>(id));
    // Their grey background becomes the button face the window is painted with.
    return static_cast<HBITMAP>(LoadImageA(module, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
}

SIZE BitmapSize(HBITMAP b)
{
    BITMAP info = {};
    if (!b || !GetObjectA(b, sizeof info, &info)) return SIZE{0, 0};
    return SIZE{info.bmWidth, info.bmHeight};
}

void Line(HDC dc, COLORREF colour, int x0, int y0, int x1, int y1)
{
    // A pen is created and deleted on each call, and the old pen is selected back first.
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SelectObject(dc, old);
    DeleteObject(pen);
}

void Fill(HDC dc, int l, int t, int r, int b, COLORREF colour)
{
    // Empty or inverted rectangles draw nothing.
    if (r <= l || b <= t) return;
    RECT rect = {l, t, r, b};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// One meter: a sunken bar of segments, coloured from the bottom up to the value.
void PaintMeter(HWND meter, HDC dc)
{
    RECT client;
    GetClientRect(meter, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    int value = static_cast<int>(GetWindowLongA(meter, kValueOffset));
    COLORREF colour = static_cast<COLORREF>(GetWindowLongA(meter, kColourOffset));
    // The bar is 14/25 of the width plus 4, centred. For example, w = 21 gives bw = 15 and x0 = 3.
    int w = client.right, bw = w * 14 / 25 + 4, x0 = (w - bw) / 2;
    // `d` is the bar's height, leaving 9 pixels above and below; below 8 only the background is
    // painted.
    int d = client.bottom - 18;
    if (d < 8) return;
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), face = GetSysColor(COLOR_BTNFACE);
    // Shadow and black on the top and left, face colour and white on the bottom and right, make
    // the bar look sunken.
    Line(dc, shadow, x0, 9, x0 + bw, 9);
    Line(dc, shadow, x0, 9, x0, 9 + d);
    Line(dc, 0, x0 + 1, 10, x0 + bw - 1, 10);
    Line(dc, 0, x0 + 1, 10, x0 + 1, 9 + d - 1);
    Line(dc, face, x0 + bw - 1, 10, x0 + bw - 1, 9 + d - 1);
    Line(dc, face, x0 + 1, 9 + d - 1, x0 + bw - 1, 9 + d - 1);
    Line(dc, RGB(255, 255, 255), x0 + bw, 9, x0 + bw, 9 + d + 1);
    Line(dc, RGB(255, 255, 255), x0, 9 + d, x0 + bw, 9 + d);
    // The y of the value line inside the bar. For example, d = 100 and value 40 give 96 × 60 / 100
    // + 2 = 59.
    int filledTop = (d - 4) * (100 - value) / 100 + 2;
    if (value > 0) {
        int count = GetSystemMetrics(SM_CXSCREEN) <= 700 ? 7 : 10;
        int s = d / count;
        // The clip keeps segments from drawing above the value line, so a partly reached segment
        // is cut there.
        HRGN clip = CreateRectRgn(x0 + 2, filledTop + 9, x0 + bw - 1, d + 8);
        SelectClipRgn(dc, clip);
        for (int i = 0; i < count && s > 0; ++i) {
            int bottom = d + 8 - i * s, top = bottom - s;
            Fill(dc, x0 + 2, top, x0 + bw - 1, bottom, RGB(255, 255, 255));
            // A segment takes the colour only once the value reaches its share. With 10 segments,
            // segment i = 3 needs a value of 40 or more.
            Fill(dc, x0 + 3, top + 1, x0 + bw - 2, bottom - 1,
                 value >= (i + 1) * 100 / count ? colour : RGB(255, 255, 255));
        }
        SelectClipRgn(dc, nullptr);
        DeleteObject(clip);
    }
    // Above the value line the bar is white; at 0 the whole inside is white.
    if (value < 100) Fill(dc, x0 + 2, 11, x0 + bw - 1, value == 0 ? d + 8 : filledTop + 9, RGB(255, 255, 255));
}

LRESULT CALLBACK MeterBarProc(HWND meter, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(meter, &ps);
        PaintMeter(meter, dc);
        EndPaint(meter, &ps);
        return 0;
    }
    return DefWindowProcA(meter, message, wParam, lParam);
}

void DrawBitmap(HDC dc, HBITMAP b, int centreX, int top)
{
    if (!b) return;
    SIZE s = BitmapSize(b);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, b);
    BitBlt(dc, centreX - s.cx / 2, top, s.cx, s.cy, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

RECT ChildRect(HWND child)
{
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void PaintWindow(HWND window, HDC dc)
{
    Meters* m = MetersOf(window);
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    if (!m) return;
    Units un = ScreenUnits();
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), white = RGB(255, 255, 255);
    Line(dc, white, 0, 0, client.right, 0);
    Line(dc, white, 0, 0, 0, client.bottom);
    Line(dc, shadow, client.right - 1, 0, client.right - 1, client.bottom);
    Line(dc, shadow, 0, client.bottom - 1, client.right, client.bottom - 1);
    // Layout 9 shows two meters with one separator, 10 shows one meter with none, and 8 and 11
    // show three meters with two. Separators sit at multiples of u.
    int separators = m->layout == 9 ? 1 : (m->layout == 10 ? 0 : 2);
    int H = client.bottom;
    for (int k = 1; k <= separators; ++k) {
        Line(dc, shadow, k * un.u, H / 20, k * un.u, H / 20 + H * 18 / 20);
        Line(dc, white, k * un.u + 1, H / 20, k * un.u + 1, H / 20 + H * 18 / 20);
    }
    struct { HWND meter; int caption; } meters[] = {{m->file, kFileCaption}, {m->transfer, kTransferCaption},
                                                    {m->disk, kDiskCaption}};
    // Each visible meter gets its caption bitmap under it. The disk meter also gets a low or
    // enough status under the caption. The bitmaps are loaded and deleted on each paint.
    for (auto& it : meters) {
        if (!it.meter || !IsWindowVisible(it.meter)) continue;
        RECT r = ChildRect(it.meter);
        HBITMAP caption = LoadCaption(it.caption);
        int top = r.bottom + un.v / 12;
        DrawBitmap(dc, caption, (r.left + r.right) / 2, top);
        if (it.meter == m->disk) {
            HBITMAP status = LoadCaption(m->lowDisk ? kDiskLow : kDiskEnough);
            DrawBitmap(dc, status, (r.left + r.right) / 2, top + BitmapSize(caption).cy);
            if (status) DeleteObject(status);
        }
        if (caption) DeleteObject(caption);
    }
}

// Sets a meter's value; `stored` is its copy in the meter window's structure.
void SetValue(HWND meter, int* stored, int percent)
{
    if (!meter) return;
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    // An unchanged value does nothing, which is where most per-block updates stop.
    if (*stored == percent) return;
    *stored = percent;
    SetWindowLongA(meter, kValueOffset, percent);
    // Repainted at once through the window's own device context when it
    // shows; a hidden meter paints the stored value when it is shown.  The
    // transfer sets values for every block, and painting hidden meters there
    // halved its speed under Wine.
    if (!IsWindowVisible(meter)) return;
    HDC dc = GetDC(meter);
    PaintMeter(meter, dc);
    ReleaseDC(meter, dc);
    // Validating drops a WM_PAINT already pending, so the meter is not painted twice.
    ValidateRect(meter, nullptr);
}

LRESULT CALLBACK MeterWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        PaintWindow(window, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case kMeterSetFileMessage:
        if (Meters* m = wParam ? MetersOf(window) : nullptr) SetValue(m->file, &m->fileValue, static_cast<int>(wParam));
        return 0;
    case kMeterSetTransferMessage:
        if (Meters* m = wParam ? MetersOf(window) : nullptr)
            SetValue(m->transfer, &m->transferValue, static_cast<int>(wParam));
        return 0;
    case WM_NCDESTROY:
        // The cache is cleared so a later window with the same handle is not taken for this one.
        std::free(MetersOf(window));
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        if (window == g_knownWindow) g_knownWindow = nullptr, g_knownMeters = nullptr;
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The lowest control id between 1 and 999 no child of `window` uses.
int FreeId(HWND window)
{
    // Gives the meter a control id not already used; 0 when all ids 1 to 999 are taken.
    for (int id = 1; id < 1000; ++id)
        if (!GetDlgItem(window, id)) return id;
    return 0;
}

HWND CreateMeter(HWND window, HINSTANCE instance, COLORREF colour)
{
    Units un = ScreenUnits();
    // Each meter is u/2 wide and v high, placed at y = 2; MeterSetLayout moves it later.
    HWND meter = CreateWindowExA(0, kMeterBarClass, "VBarWindowName", WS_CHILD | WS_VISIBLE, 0, 2, un.u / 2, un.v,
                                 window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(FreeId(window))), instance, nullptr);
    if (meter) SetWindowLongA(meter, kColourOffset, static_cast<LONG>(colour));
    return meter;
}

}  // namespace

bool MeterWindowRegister(HINSTANCE instance)
{
    return UiRegisterWindowClass(instance, "FWinWindowNm", MeterWindowProc, 0, COLOR_BTNFACE) &&
           UiRegisterWindowClass(instance, kMeterBarClass, MeterBarProc, 2 * sizeof(LONG), COLOR_BTNFACE);
}

SIZE MeterWindowSize()
{
    Units un = ScreenUnits();
    HBITMAP caption = LoadCaption(kFileCaption);
    int captionHeight = BitmapSize(caption).cy;
    if (caption) DeleteObject(caption);
    // Three units wide; the height covers a meter, the caption below it and a margin of v/6.
    return SIZE{3 * un.u, un.v + captionHeight + un.v / 6};
}

HWND MeterWindowCreate(HWND main, HINSTANCE instance)
{
    if (!MeterWindowRegister(instance)) return nullptr;
    SIZE size = MeterWindowSize();
    HWND window = CreateWindowExA(0, "FWinWindowNm", "FWinClassNm", WS_CHILD | WS_BORDER | WS_CLIPSIBLINGS, 0, 0,
                                  size.cx, size.cy, main, nullptr, instance, nullptr);
    if (!window) return nullptr;
    // calloc zeroes the values and lowDisk; `layout` stays 0 until MeterSetLayout below.
    auto* m = static_cast<Meters*>(std::calloc(1, sizeof(Meters)));
    if (!m) {
        DestroyWindow(window);
        return nullptr;
    }
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m));
    m->file = CreateMeter(window, instance, kFileColour);
    m->transfer = CreateMeter(window, instance, kTransferColour);
    m->disk = CreateMeter(window, instance, kDiskColour);
    // Destroying the window frees `m` through WM_NCDESTROY.
    if (!m->file || !m->transfer || !m->disk) {
        DestroyWindow(window);
        return nullptr;
    }
    // Layout 8 shows all three meters.
    MeterSetLayout(window, 8);
    return window;
}

void MeterSetLayout(HWND window, int layout)
{
    Meters* m = window ? MetersOf(window) : nullptr;
    // Layouts outside 8 to 11 are ignored.
    if (!m || layout < 8 || layout > 11) return;
    m->layout = layout;
    Units un = ScreenUnits();
    RECT r;
    GetWindowRect(window, &r);
    int units = layout == 9 ? 2 : (layout == 10 ? 1 : 3);
    RECT frame = {0, 0, 0, 0};
    // The border size from the window style is added, so the client area is exactly units × u
    // wide; the height is kept.
    AdjustWindowRect(&frame, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), FALSE);
    int width = units * un.u + (frame.right - frame.left);
    SetWindowPos(window, nullptr, 0, 0, width, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    int cw = units * un.u;
    auto place = [&](HWND meter, bool show, int x) {
        // SW_SHOWNA shows the meter without activating it.
        ShowWindow(meter, show ? SW_SHOWNA : SW_HIDE);
        if (show) SetWindowPos(meter, nullptr, x, 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    switch (layout) {
    case 9:
        place(m->file, false, 0);
        place(m->transfer, true, un.u / 4);
        place(m->disk, true, 5 * un.u / 4);
        break;
    case 10:
        place(m->transfer, false, 0);
        place(m->disk, false, 0);
        // The file meter sits in the last column. For example, with u = 42, cw = 42 gives x = 42 −
        // 31 − 1 = 10.
        place(m->file, true, cw - 3 * un.u / 4 - 1);
        break;
    default:
        place(m->file, true, un.u / 4);
        place(m->transfer, true, 5 * un.u / 4);
        place(m->disk, true, cw - 3 * un.u / 4 - 1);
        break;
    }
    InvalidateRect(window, nullptr, TRUE);
}

void MeterSetFile(HWND window, int percent)
{
    if (Meters* m = window ? MetersOf(window) : nullptr) SetValue(m->file, &m->fileValue, percent);
}

void MeterSetTransfer(HWND window, int percent)
{
    if (Meters* m = window ? MetersOf(window) : nullptr) SetValue(m->transfer, &m->transferValue, percent);
}

void MeterSetDiskFromPath(HWND window, const char* path)
{
    Meters* m = window ? MetersOf(window) : nullptr;
    if (!m || !path) return;
    char root[4] = {0};
    int percent = 0;
    // Only paths with a drive letter are measured; any other path gives 0, which counts as low.
    if (path[0] && path[1] == ':') {
        root[0] = path[0], root[1] = ':', root[2] = '\\';
        // SEM_FAILCRITICALERRORS stops the system from asking about a drive with no media; the old
        // mode is restored after.
        UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS);
        ULARGE_INTEGER freeBytes, total, totalFree;
        if (GetDiskFreeSpaceExA(root, &freeBytes, &total, &totalFree) && total.QuadPart)
            percent = static_cast<int>(freeBytes.QuadPart * 100 / total.QuadPart);
        SetErrorMode(oldMode);
    }
    SetValue(m->disk, &m->diskValue, percent);
    bool low = percent < 5;
    // The window is repainted only when the low flag changes, to switch the status caption.
    if (low != m->lowDisk) {
        m->lowDisk = low;
        InvalidateRect(window, nullptr, FALSE);
    }
}

// Returns the last values stored after clamping, not values read back from the meters.
bool MeterValues(HWND window, int* file, int* transfer, int* disk)
{
    Meters* m = window ? MetersOf(window) : nullptr;
    if (!m) return false;
    *file = m->fileValue;
    *transfer = m->transferValue;
    *disk = m->diskValue;
    return true;
}
