// The text window: the file is read whole once, cut into lines in place,
// and each line remembers the colour in force at its start, so painting a
// page only splits the visible lines into runs.
#include "ui/text_window.h"

#include <cstdlib>
#include <cstring>

#include "core/message_loader.h"
#include "res/resource_ids.h"

namespace {

// Message id handed to LoadMessage in Measure; when it loads null or empty, "Xg" is measured
// instead.
constexpr unsigned kLineHeightSample = 11412;  // the text whose height is the line height
// Upper limit of the horizontal scroll range and of `offset`, in pixels, whatever the widest line
// is.
constexpr int kMaxOffset = 2500;
constexpr int kLeftMargin = 3;
// Runs per line handled by Measure and Paint; text past the 64th run joins that run and takes its
// colour.
constexpr size_t kMaxRuns = 64;
// TextWindowLoad refuses files larger than 16 MiB.
constexpr DWORD kMaxFileBytes = 16u * 1024 * 1024;

// Per-window state: zero-filled in WM_CREATE, kept in GWLP_USERDATA, freed at WM_NCDESTROY. The
// arrays have `lineCount` entries and `lines[i]` points into `text`.
struct TextView {
    char* text;          // the file, lines NUL-terminated in place
    char** lines;
    // The colour in force where line i starts, so painting can begin at any line without scanning
    // the lines above it.
    COLORREF* startColours;
    int lineCount;
    // Top visible line, kept within 0 to lineCount - perPage.
    int firstLine;
    // Horizontal scroll in pixels, 0 to kMaxOffset; reset to 0 on resize and whenever no line is
    // wider than the client.
    int offset;
    int widest;
    int lineHeight;
    // Whole lines that fit the client height, at least 1; set by UpdateScrollBars.
    int perPage;
};

TextView* ViewOf(HWND window) { return reinterpret_cast<TextView*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

// lineCount becomes 0, so Measure and Paint loop over nothing; firstLine and offset are left as
// they are.
void FreeText(TextView* v)
{
    std::free(v->text);
    std::free(v->lines);
    std::free(v->startColours);
    v->text = nullptr;
    v->lines = nullptr;
    v->startColours = nullptr;
    v->lineCount = 0;
}

// kTextDefaultColour is a marker, not an RGB value; it is turned into the system window-text
// colour only when painting.
COLORREF Resolve(COLORREF colour) { return colour == kTextDefaultColour ? GetSysColor(COLOR_WINDOWTEXT) : colour; }

HGDIOBJ Font() { return GetStockObject(DEFAULT_GUI_FONT); }

// Line height, lines per page and the widest line (measured without markup).
void Measure(HWND window, TextView* v)
{
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, Font());
    const char* sample = LoadMessage(kLineHeightSample);
    if (!sample || !*sample) sample = "Xg";
    SIZE size = {0, 0};
    GetTextExtentPoint32A(dc, sample, lstrlenA(sample), &size);
    // If the sample measures no height, 16 is used.
    v->lineHeight = size.cy > 0 ? size.cy : 16;
    v->widest = 0;
    for (int i = 0; i < v->lineCount; ++i) {
        // Each line starts in its stored colour, as in Paint. Only text runs are summed, so markup
        // adds no width: "ab<R>cd" is measured as "ab" plus "cd".
        COLORREF c = v->startColours[i];
        TextRun runs[kMaxRuns];
        size_t n = TextMarkupSplit(v->lines[i], &c, runs, kMaxRuns);
        int width = 0;
        for (size_t r = 0; r < n; ++r) {
            GetTextExtentPoint32A(dc, v->lines[i] + runs[r].start, static_cast<int>(runs[r].length), &size);
            width += size.cx;
        }
        if (width > v->widest) v->widest = width;
    }
    SelectObject(dc, old);
    ReleaseDC(window, dc);
}

void UpdateScrollBars(HWND window, TextView* v)
{
    RECT client;
    GetClientRect(window, &client);
    v->perPage = v->lineHeight ? client.bottom / v->lineHeight : 0;
    if (v->perPage < 1) v->perPage = 1;
    int maxFirst = v->lineCount > v->perPage ? v->lineCount - v->perPage : 0;
    if (v->firstLine > maxFirst) v->firstLine = maxFirst;
    if (v->firstLine < 0) v->firstLine = 0;
    // SIF_DISABLENOSCROLL shows the bar disabled, rather than hiding it, when every line fits.
    SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0, 0, 0, 0, 0};
    si.nMax = v->lineCount > 0 ? v->lineCount - 1 : 0;
    si.nPage = static_cast<UINT>(v->perPage);
    si.nPos = v->firstLine;
    SetScrollInfo(window, SB_VERT, &si, TRUE);
    // The horizontal bar appears only when the widest line plus the margin exceeds the client
    // width.
    bool wide = v->widest + kLeftMargin > client.right;
    if (!wide) v->offset = 0;
    ShowScrollBar(window, SB_HORZ, wide);
    if (wide) {
        SCROLLINFO h = {sizeof h, SIF_RANGE | SIF_PAGE | SIF_POS, 0, kMaxOffset, static_cast<UINT>(client.right), v->offset, 0};
        SetScrollInfo(window, SB_HORZ, &h, TRUE);
    }
}

void Paint(HWND window, TextView* v, HDC dc)
{
    RECT client;
    GetClientRect(window, &client);
    // WM_ERASEBKGND erases nothing, so the whole client is filled here before the text is drawn.
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    HGDIOBJ old = SelectObject(dc, Font());
    SetBkMode(dc, TRANSPARENT);
    // Lines are drawn down from y = 0 until the lines run out or y passes the bottom, so a partly
    // visible last line is still drawn.
    for (int i = v->firstLine, y = 0; i < v->lineCount && y < client.bottom; ++i, y += v->lineHeight) {
        COLORREF c = v->startColours[i];
        TextRun runs[kMaxRuns];
        size_t n = TextMarkupSplit(v->lines[i], &c, runs, kMaxRuns);
        // Runs go left to right from the margin shifted by the scroll offset, and each run
        // advances x by its own measured width.
        int x = kLeftMargin - v->offset;
        for (size_t r = 0; r < n; ++r) {
            const char* s = v->lines[i] + runs[r].start;
            int len = static_cast<int>(runs[r].length);
            SetTextColor(dc, Resolve(runs[r].colour));
            TextOutA(dc, x, y, s, len);
            SIZE size = {0, 0};
            GetTextExtentPoint32A(dc, s, len, &size);
            x += size.cx;
        }
    }
    SelectObject(dc, old);
}

// Clamps both positions the way UpdateScrollBars does, using the last perPage. Nothing is
// repainted when neither position changes.
void ScrollTo(HWND window, TextView* v, int first, int offset)
{
    int maxFirst = v->lineCount > v->perPage ? v->lineCount - v->perPage : 0;
    if (first > maxFirst) first = maxFirst;
    if (first < 0) first = 0;
    if (offset < 0) offset = 0;
    if (offset > kMaxOffset) offset = kMaxOffset;
    if (first == v->firstLine && offset == v->offset) return;
    v->firstLine = first;
    v->offset = offset;
    SetScrollPos(window, SB_VERT, first, TRUE);
    SetScrollPos(window, SB_HORZ, offset, TRUE);
    InvalidateRect(window, nullptr, FALSE);
}

LRESULT CALLBACK TextWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TextView* v = ViewOf(window);
    switch (message) {
    case WM_CREATE:
        // calloc zeroes the view, so a new window has no lines and paints only the background.
        v = static_cast<TextView*>(std::calloc(1, sizeof(TextView)));
        // Returning -1 from WM_CREATE makes window creation fail.
        if (!v) return -1;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(v));
        Measure(window, v);
        return 0;
    // WM_NCDESTROY is the window's last message. Clearing the user data afterwards makes ViewOf
    // answer null from then on.
    case WM_NCDESTROY:
        if (v) {
            FreeText(v);
            std::free(v);
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        }
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (v) Paint(window, v, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_SIZE:
        if (v) {
            // A resize scrolls back to the left edge, then recomputes perPage and clamps firstLine
            // to the new page size.
            v->offset = 0;
            UpdateScrollBars(window, v);
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case WM_VSCROLL:
        // Ignored when every line fits, so the view cannot move.
        if (v && v->lineCount > v->perPage) {
            int first = v->firstLine;
            switch (LOWORD(wParam)) {
            case SB_LINEUP: --first; break;
            case SB_LINEDOWN: ++first; break;
            case SB_PAGEUP: first -= v->perPage; break;
            case SB_PAGEDOWN: first += v->perPage; break;
            case SB_THUMBTRACK:
            case SB_THUMBPOSITION: first = HIWORD(wParam); break;
            }
            ScrollTo(window, v, first, v->offset);
        }
        return 0;
    case WM_HSCROLL:
        if (v) {
            RECT client;
            GetClientRect(window, &client);
            int offset = v->offset;
            switch (LOWORD(wParam)) {
            // Arrows step 4 pixels; page steps are an eighth of the client width.
            case SB_LINELEFT: offset -= 4; break;
            case SB_LINERIGHT: offset += 4; break;
            case SB_PAGELEFT: offset -= client.right / 8; break;
            case SB_PAGERIGHT: offset += client.right / 8; break;
            case SB_THUMBTRACK:
            case SB_THUMBPOSITION: offset = HIWORD(wParam); break;
            }
            ScrollTo(window, v, v->firstLine, offset);
        }
        return 0;
    case WM_KEYDOWN:
        // Keyboard scrolling goes through the scroll messages and so gets the same clamping. Other
        // keys fall to DefWindowProcA.
        switch (wParam) {
        case VK_PRIOR: SendMessageA(window, WM_VSCROLL, SB_PAGEUP, 0); return 0;
        case VK_NEXT: SendMessageA(window, WM_VSCROLL, SB_PAGEDOWN, 0); return 0;
        case VK_UP: SendMessageA(window, WM_VSCROLL, SB_LINEUP, 0); return 0;
        case VK_DOWN: SendMessageA(window, WM_VSCROLL, SB_LINEDOWN, 0); return 0;
        case VK_LEFT: SendMessageA(window, WM_HSCROLL, SB_LINELEFT, 0); return 0;
        case VK_RIGHT: SendMessageA(window, WM_HSCROLL, SB_LINERIGHT, 0); return 0;
        }
        break;
    case WM_SYSCOMMAND:
        // The about item: the main window pauses the script, shows the
        // engine's about box and resumes it.
        if (wParam == SYSCMD_ABOUT) {
            // Forwarded only when the text window sits below a top-level window. A top-level text
            // window swallows the command.
            HWND main = GetAncestor(window, GA_ROOT);
            if (main && main != window) SendMessageA(main, WM_SYSCOMMAND, SYSCMD_ABOUT, lParam);
            return 0;
        }
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

// COLORREF is 0x00BBGGRR, so 0xFF0000 is blue and 0x0000FF is red. Any character that is not one
// of the five letters gives the default marker.
COLORREF TextMarkupColour(char letter)
{
    switch (letter) {
    case 'B': case 'b': return 0xFF0000;
    case 'C': case 'c': return 0xFFFF00;
    case 'G': case 'g': return 0x00FF00;
    case 'R': case 'r': return 0x0000FF;
    case 'Y': case 'y': return 0x00FFFF;
    }
    return kTextDefaultColour;
}

// Trace of "ab<R>cd": "ab" is closed as a default-coloured run, the colour becomes red, i skips
// the three markup bytes, and "cd" is closed as a red run.
size_t TextMarkupSplit(const char* line, COLORREF* colour, TextRun* runs, size_t maxRuns)
{
    size_t count = 0;
    size_t runStart = 0;
    size_t i = 0;
    auto close = [&](size_t end) {
        // Empty runs, as at line start or between adjacent markups, are not stored.
        if (end <= runStart) return;
        if (count < maxRuns) {
            runs[count++] = TextRun{runStart, end - runStart, *colour};
        } else if (count) {
            // Once maxRuns are stored, the last run is stretched to the new end, so its length
            // also takes in the skipped markup bytes.
            runs[count - 1].length = end - runs[count - 1].start;
        }
    };
    while (line[i]) {
        char c = line[i];
        // Reading line[i + 1] stays in bounds because line[i] is not NUL. line[i + 2] is read only
        // after a letter was found.
        bool letter = (line[i + 1] >= 'A' && line[i + 1] <= 'Z') || (line[i + 1] >= 'a' && line[i + 1] <= 'z');
        if (c == '<' && letter && line[i + 2]) {
            close(i);
            *colour = TextMarkupColour(line[i + 1]);
            i += 3;
            runStart = i;
            continue;
        }
        ++i;
    }
    close(i);
    return count;
}

bool TextWindowRegister(HINSTANCE instance)
{
    WNDCLASSA existing;
    // A class already registered for this instance counts as success, so repeated calls are
    // harmless.
    if (GetClassInfoA(instance, "KVTWinCls", &existing)) return true;
    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = TextWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = "KVTWinCls";
    return RegisterClassA(&wc) != 0;
}

bool TextWindowLoad(HWND window, const char* title, const char* path)
{
    TextView* v = window ? ViewOf(window) : nullptr;
    if (!v || !path) return false;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    char* text = nullptr;
    // Rejects a failed size query, files of 4 GiB or more (`high` nonzero) and anything over
    // kMaxFileBytes.
    bool ok = size != INVALID_FILE_SIZE && high == 0 && size <= kMaxFileBytes;
    // One extra byte for the terminating NUL written after the read.
    if (ok) text = static_cast<char*>(std::malloc(size + 1));
    DWORD got = 0;
    ok = ok && text && ReadFile(file, text, size, &got, nullptr) && got == size;
    CloseHandle(file);
    if (!ok) {
        std::free(text);
        return false;
    }
    text[size] = '\0';
    // Lines end at CR LF, CR or LF; a NUL inside the file ends its line's text.
    int count = 1;
    for (DWORD i = 0; i < size; ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= size || text[i + 1] != '\n'))) ++count;
    char** lines = static_cast<char**>(std::malloc(sizeof(char*) * count));
    COLORREF* colours = static_cast<COLORREF*>(std::malloc(sizeof(COLORREF) * count));
    if (!lines || !colours) {
        std::free(text);
        std::free(lines);
        std::free(colours);
        return false;
    }
    int n = 0;
    lines[n++] = text;
    // Each line end becomes NUL. For CR LF both bytes are cleared and i skips the LF, so the next
    // line starts after the pair.
    for (DWORD i = 0; i < size; ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            bool pair = text[i] == '\r' && i + 1 < size && text[i + 1] == '\n';
            text[i] = '\0';
            if (pair) text[++i] = '\0';
            if (n < count) lines[n++] = text + i + 1;
        }
    }
    // A final line end does not start an empty last line.
    if (n > 1 && *lines[n - 1] == '\0' && lines[n - 1] == text + size) --n;
    // The runs are thrown away; only the colour carried from line to line is kept, as each line's
    // start colour.
    COLORREF c = kTextDefaultColour;
    for (int i = 0; i < n; ++i) {
        colours[i] = c;
        TextRun runs[kMaxRuns];
        TextMarkupSplit(lines[i], &c, runs, kMaxRuns);
    }
    // The old file is freed only after the new one has loaded, so a failed load leaves the window
    // as it was.
    FreeText(v);
    v->text = text;
    v->lines = lines;
    v->startColours = colours;
    v->lineCount = n;
    v->firstLine = 0;
    v->offset = 0;
    // widest must be measured from the new lines before UpdateScrollBars decides on the horizontal
    // bar.
    Measure(window, v);
    UpdateScrollBars(window, v);
    if (title) SetWindowTextA(window, title);
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

bool TextWindowViewGet(HWND window, TextWindowView* out)
{
    TextView* v = window ? ViewOf(window) : nullptr;
    if (!v) return false;
    *out = TextWindowView{v->lineCount, v->firstLine, v->offset, v->perPage, v->widest};
    return true;
}
