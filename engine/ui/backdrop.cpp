// The backdrop: the main window's client area painted as one picture.  A
// solid base colour or a vertical gradient fading to black, the images the
// script placed (bitmaps from files or resource libraries, placeable
// metafiles) in paint order, and the title on top.  On 8-bit screens one
// logical palette holds the images' colours, the gradient and the title.
#include "ui/backdrop.h"

#include <cstdlib>
#include <cstring>

#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "ui/ui_shell.h"

namespace {

// RebuildBands uses one band per eight pixels of client height, plus one, up to this cap.
constexpr int kMaxBands = 60;
// Only the slots that fit below the bands reach the palette; RebuildPalette maps slot i to palette
// index i + 10.
constexpr int kColourTableSize = 236;
// Image files above this size are refused rather than read.
constexpr DWORD kMaxImageFile = 64u << 20;
// Bitmaps larger than this many pixels are refused (compressed data could
// otherwise ask for any size).
constexpr long long kMaxImagePixels = 16LL << 20;
// Compared with the first four bytes of a .wmf file, read little-endian.
constexpr uint32_t kPlaceableMagic = 0x9AC6CDD7u;
// ORed into a COLORREF it makes the colour palette-relative (see Shown).
constexpr COLORREF kPaletteMarker = 0x02000000;

// Depth markers kept in an image's flags.
constexpr uint32_t kDepth8 = 0x0100, kDepth24 = 0x0200, kDepth4 = 0x0400, kDepth1 = 0x0800;

// A placed image, one node of a singly linked list that owns it; FreeImage releases everything it
// holds.
struct Image {
    // The lists keep placement order, which is paint order: Place appends at the tail.
    Image* next;
    // An image has a bitmap or a metafile; DrawImage refuses one with neither.
    HBITMAP bitmap;
    HMETAFILE metafile;
    // From the placeable header; PlayAt maps this box onto the image's width and height.
    short boundsLeft, boundsTop, boundsRight, boundsBottom;
    // Set once a reveal effect, or the full-window conversion, has run, so later paints draw the
    // image plainly.
    bool revealed;
    bool visible;
    // Unique within its list: NewImage refuses an id already there.
    int id;
    // For a metafile, the backdrop's metafile size when it was loaded; a full-window bitmap takes
    // the client size.
    int width, height;
    // The colours left after compaction; they stay counted in the colour table only on 8-bit
    // screens, and this is 0 otherwise.
    int colorCount;
    // Taken from the backdrop's see-through colour when the image is made.
    COLORREF transparent;
    // The caller's placement flags plus the depth markers LoadDib adds.
    uint32_t flags;
    // Offsets from the anchored corner, or kImageCentreAxis to centre on that axis.
    int x, y;
    COLORREF* colors;
    // A see-through image's mask and its picture with the see-through pixels
    // blacked out, made on its first paint and kept for the next ones.
    HBITMAP mask;
    HBITMAP cutout;
};

// A palette colour and how many images use it; a count of 0 marks the slot free.
struct ColourSlot {
    COLORREF colour;
    int count;
};

struct Backdrop {
    HWND window;
    COLORREF baseColour;
    bool gradient;
    // Black at index 0 up to the base colour at bandCount - 1.
    COLORREF bands[kMaxBands];
    int bandCount;
    char fontFace[32];
    int fontSize;
    int style;
    COLORREF textColour;
    char* titleText;
    HFONT titleFont;
    // Measured by BackdropSetTitle; empty when there is no title or no window.
    RECT titleRect;
    // Images and the palette.
    HMODULE module;
    // Together with eightBit this decides PaletteActive.
    bool paletteWanted;
    bool eightBit;
    // Handed to the next image made, and set back to the default after every see-through draw.
    COLORREF transparent;
    // Reveal effects 1 to 6; any other value reveals nothing.
    int effect;
    int metafileWidth, metafileHeight;
    // Set when bands, counted colours or the title colour change; RebuildPalette clears it.
    bool paletteDirty;
    // True only while a palette is being selected and realized; BackdropRealizing reports it.
    bool realizing;
    HPALETTE palette;
    // Allocated only on 8-bit screens, by BackdropCreate.
    ColourSlot* colourTable;
    Image* images;
    // Kept apart from the backdrop: Render never paints these; dialogs draw them through
    // BackdropDrawDialogImage.
    Image* dialogImages;
};

// The values follow the field order of Backdrop one by one, so a field added or moved needs its
// value placed to match.
Backdrop g_backdrop = {nullptr, RGB(0, 128, 128), false, {}, 0, "Times New Roman", 28, 0x5040, 0,
                       nullptr, nullptr, {0, 0, 0, 0}, nullptr, true, false, kDefaultTransparent, 0, 100, 100,
                       false, false, nullptr, nullptr, nullptr, nullptr};

// The finished backdrop (background, images, title) kept in an off-screen
// bitmap of the client size: a paint copies the part asked for, and the
// picture is drawn again only after something drawn on it has changed.
// The first paint of a new picture draws straight on the window; the copy
// is made when the same picture is painted again, so a backdrop painted
// once (the start, a setup that never covers it) costs neither the time
// nor the screen-sized bitmap.  Every change of what the backdrop shows
// goes through InvalidateCache().
struct Cache {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ oldBitmap;
    int width, height;
    // The bitmap holds the current picture; false makes the next paint that uses the cache render
    // into it first.
    bool valid;
    bool paintedOnce;  // the current picture has been drawn on the window...
    int paintedWidth, paintedHeight;  // ...at this size
};

// Cache state is separate from g_backdrop, so freeing the cache never touches images or palette.
Cache g_cache = {nullptr, nullptr, nullptr, 0, 0, false, false, 0, 0};

void InvalidateCache()
{
    // Clearing paintedOnce too sends the next paint straight to the window, and the screen-sized
    // copy is only made if that picture is painted again.
    g_cache.valid = false;
    g_cache.paintedOnce = false;
}

void FreeCache()
{
    Cache& c = g_cache;
    if (c.dc) {
        // The original bitmap goes back into the DC before it is deleted, so the cache bitmap is
        // no longer selected when DeleteObject frees it.
        SelectObject(c.dc, c.oldBitmap);
        DeleteDC(c.dc);
    }
    if (c.bitmap) DeleteObject(c.bitmap);
    // Resets every field, including the painted size, so the next paint takes the first-paint
    // path.
    c = Cache{nullptr, nullptr, nullptr, 0, 0, false, false, 0, 0};
}

// The cache's device context with a bitmap of W x H made like `window`'s
// client area; null when the bitmap cannot be made (the caller then paints
// directly).
HDC CacheFor(HWND window, int W, int H)
{
    Cache& c = g_cache;
    // Same size: reused even when invalid; the caller checks valid and renders.
    if (c.dc && c.width == W && c.height == H) return c.dc;
    FreeCache();
    if (W <= 0 || H <= 0) return nullptr;
    HDC windowDc = GetDC(window);
    if (!windowDc) return nullptr;
    c.dc = CreateCompatibleDC(windowDc);
    // Made compatible with the window's DC rather than the fresh memory DC, whose bitmap is
    // monochrome.
    c.bitmap = c.dc ? CreateCompatibleBitmap(windowDc, W, H) : nullptr;
    ReleaseDC(window, windowDc);
    if (!c.bitmap) {
        FreeCache();
        return nullptr;
    }
    c.oldBitmap = SelectObject(c.dc, c.bitmap);
    c.width = W;
    c.height = H;
    // A new bitmap holds nothing yet.
    c.valid = false;
    return c.dc;
}

// The window painted: the one the backdrop was created on, else the main
// window (programs that run a script without the full startup).
HWND Window()
{
    // A main window is adopted lazily and kept once taken.
    if (!g_backdrop.window && g_mainWindow && IsWindow(g_mainWindow)) g_backdrop.window = g_mainWindow;
    return g_backdrop.window;
}

SIZE ClientSize()
{
    RECT r = {0, 0, 0, 0};
    if (Window()) GetClientRect(g_backdrop.window, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

bool PaletteActive() { return g_backdrop.paletteWanted && g_backdrop.eightBit; }

// A colour as handed to the display: palette-relative while a palette is used.
COLORREF Shown(COLORREF c) { return PaletteActive() && g_backdrop.palette ? (c | kPaletteMarker) : c; }

// Black at index 0, the base colour at the last index, even steps between.
void RebuildBands(bool gradientAllowed)
{
    Backdrop& b = g_backdrop;
    InvalidateCache();
    b.bandCount = 0;
    // With no window bandCount stays 0, which Render draws as a plain fill and which makes
    // BackdropSetBackground build the bands again next time.
    if (!Window()) return;
    int n = 1;
    if (b.gradient && gradientAllowed) {
        // Example: a client 300 pixels high gives h8 = 37 and 38 bands; 600 pixels gives 75,
        // capped at 60.
        int h8 = ClientSize().cy / 8;
        n = h8 < kMaxBands ? h8 + 1 : kMaxBands;
    }
    b.bands[0] = RGB(0, 0, 0);
    // With a single band this overwrites the black just set, so one band is plain base colour.
    b.bands[n - 1] = b.baseColour;
    // Runs only for n >= 3, so n - 2 is never 0. Example: n = 4 and red 200 give reds 0, 100, 200,
    // 200, so the last two bands match.
    for (int i = 1; i <= n - 2; ++i)
        b.bands[i] = RGB(GetRValue(b.baseColour) * i / (n - 2), GetGValue(b.baseColour) * i / (n - 2),
                         GetBValue(b.baseColour) * i / (n - 2));
    b.bandCount = n;
    b.paletteDirty = true;
}

// The logical palette of an 8-bit screen: the twenty system colours, the
// images' colours, the gradient bands and the title colour.
void RebuildPalette()
{
    Backdrop& b = g_backdrop;
    // Cleared first so that the early return on a non-8-bit screen also counts as rebuilt.
    b.paletteDirty = false;
    if (b.palette) {
        DeleteObject(b.palette);
        b.palette = nullptr;
        InvalidateCache();
    }
    if (!b.eightBit || !b.colourTable) return;
    struct {
        WORD version, count;
        PALETTEENTRY entries[256];
    } lp = {0x300, 256, {}};
    HDC screen = GetDC(nullptr);
    // The first ten and last ten entries come from the screen's system palette, keeping the system
    // colours in place.
    GetSystemPaletteEntries(screen, 0, 10, lp.entries);
    GetSystemPaletteEntries(screen, 246, 10, lp.entries + 246);
    ReleaseDC(nullptr, screen);
    auto set = [&](int i, COLORREF c) {
        // PC_NOCOLLAPSE asks for free system palette entries instead of matching colours already
        // there.
        lp.entries[i] = PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), PC_NOCOLLAPSE};
    };
    // Table slots fill indices 10 up to just below the bands. Example: 60 bands put slots 0 to 174
    // at 10 to 184, bands at 185 to 244 and the title at 245.
    for (int i = 10; i <= 244 - b.bandCount; ++i) set(i, b.colourTable[i - 10].colour);
    for (int i = 0; i < b.bandCount; ++i) set(245 - b.bandCount + i, b.bands[i]);
    set(245, b.textColour);
    b.palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&lp));
    InvalidateCache();
}

// Counts an image's colours in (or out of) the palette's colour table.
void CountColours(const Image* im, int delta)
{
    Backdrop& b = g_backdrop;
    if (!b.colourTable || !im->colors) return;
    // Each image colour is searched linearly among used slots, noting the first free slot on the
    // way.
    for (int k = 0; k < im->colorCount; ++k) {
        int found = -1, freeSlot = -1;
        for (int i = 0; i < kColourTableSize; ++i) {
            if (b.colourTable[i].count > 0 && b.colourTable[i].colour == im->colors[k]) {
                found = i;
                break;
            }
            if (freeSlot < 0 && b.colourTable[i].count == 0) freeSlot = i;
        }
        // A count that falls to 0 frees the slot and dirties the palette; raising an existing
        // count leaves the palette as it is.
        if (found >= 0) {
            b.colourTable[found].count += delta;
            if (b.colourTable[found].count <= 0) {
                b.colourTable[found].count = 0;
                b.paletteDirty = true;
            }
        } else if (delta > 0 && freeSlot >= 0) {
            b.colourTable[freeSlot] = ColourSlot{im->colors[k], 1};
            b.paletteDirty = true;
        }
    }
}

// Selects and realizes the palette in `dc` (when one is in use); the old one.
HPALETTE UsePalette(HDC dc)
{
    Backdrop& b = g_backdrop;
    if (!PaletteActive() || !b.palette) return nullptr;
    b.realizing = true;
    // FALSE selects it as a foreground palette.
    HPALETTE old = SelectPalette(dc, b.palette, FALSE);
    RealizePalette(dc);
    b.realizing = false;
    return old;
}

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour)
{
    RECT r = {left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void DrawTitle(HDC dc)
{
    Backdrop& b = g_backdrop;
    if (!b.titleText || !b.titleFont) return;
    HPALETTE oldPalette = UsePalette(dc);
    HGDIOBJ old = SelectObject(dc, b.titleFont);
    SetBkMode(dc, TRANSPARENT);
    const UINT format = DT_NOPREFIX | DT_NOCLIP | DT_EXPANDTABS | DT_WORDBREAK;
    // The shadow is drawn first, 4 pixels down and right in black, so the text lies on top of it.
    if (b.style & kTitleShadow) {
        RECT shadow = b.titleRect;
        OffsetRect(&shadow, 4, 4);
        SetTextColor(dc, Shown(RGB(0, 0, 0)));
        DrawTextA(dc, b.titleText, -1, &shadow, format);
    }
    SetTextColor(dc, Shown(b.textColour));
    RECT r = b.titleRect;
    DrawTextA(dc, b.titleText, -1, &r, format);
    SelectObject(dc, old);
    if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
}

// Invalidates the title rectangle together with its 4-pixel shadow offset.
void InvalidateTitle(const RECT& r)
{
    if (!Window() || IsRectEmpty(&r)) return;
    RECT moved = r;
    OffsetRect(&moved, 4, 4);
    RECT both;
    UnionRect(&both, &r, &moved);
    InvalidateRect(g_backdrop.window, &both, FALSE);
}

// ---- Image lists ----

Image*& Head(ImageList list) { return list == ImageList::Dialog ? g_backdrop.dialogImages : g_backdrop.images; }

// Linear search in paint order.
Image* Find(int id, ImageList list)
{
    for (Image* im = Head(list); im; im = im->next)
        if (im->id == id) return im;
    return nullptr;
}

void DropCutout(Image* im)
{
    if (im->mask) DeleteObject(im->mask);
    if (im->cutout) DeleteObject(im->cutout);
    im->mask = im->cutout = nullptr;
}

// Colours are uncounted only for images that counted them; CountColours does nothing without the
// table or colours.
void FreeImage(Image* im)
{
    if (im->colorCount > 0) CountColours(im, -1);
    DropCutout(im);
    if (im->bitmap) DeleteObject(im->bitmap);
    if (im->metafile) DeleteMetaFile(im->metafile);
    std::free(im->colors);
    std::free(im);
}

void FreeList(ImageList list)
{
    Image*& head = Head(list);
    while (head) {
        Image* next = head->next;
        FreeImage(head);
        head = next;
    }
}

// Where an image goes in a client area of W x H.
RECT PlacementRect(const Image* im, int W, int H)
{
    // A centred axis ignores the corner anchors; of several corner flags the last tested wins, and
    // kImageCentre overrides all. Example: W = 640, width 100, x = 10 with kImageBottomRight gives
    // left = 640 - 10 - 100 = 530.
    int left = 0, top = 0;
    bool fixedX = false, fixedY = false;
    if (im->x == kImageCentreAxis) {
        left = (W - im->width) / 2;
        fixedX = true;
    }
    if (im->y == kImageCentreAxis) {
        top = (H - im->height) / 2;
        fixedY = true;
    }
    auto anchor = [&](int l, int t) {
        if (!fixedX) left = l;
        if (!fixedY) top = t;
    };
    if (im->flags & kImageBottomLeft) anchor(im->x, H - im->y - im->height);
    if (im->flags & kImageBottomRight) anchor(W - im->x - im->width, H - im->y - im->height);
    if (im->flags & kImageTopLeft) anchor(im->x, im->y);
    if (im->flags & kImageTopRight) anchor(W - im->x - im->width, im->y);
    if (im->flags & kImageCentre) {
        left = (W - im->width) / 2;
        top = (H - im->height) / 2;
    }
    return RECT{left, top, left + im->width, top + im->height};
}

// Little-endian; the top byte is widened first so a byte of 0x80 or more is not shifted into the
// sign of an int.
uint32_t Read32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
int16_t Read16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

// Renumbers an 8-bit bitmap's colour table to the indices its pixels use,
// so the palette holds only colours that are drawn.  False when the pixels
// the header promises are not all there.
bool CompactColours(uint8_t* data, size_t size, Image* im)
{
    BITMAPINFOHEADER* h = reinterpret_cast<BITMAPINFOHEADER*>(data);
    // biClrUsed 0 means a full table of 256.
    uint32_t table = h->biClrUsed ? h->biClrUsed : 256;
    if (table > 256) return false;
    // Without biSizeImage, rows are rounded up to four bytes: width 10 gives (80 + 31) / 32 * 4 =
    // 12 bytes a row.
    uint64_t pixels = h->biSizeImage ? h->biSizeImage
                                     : ((8ULL * h->biWidth + 31) / 32) * 4 * static_cast<uint64_t>(std::labs(h->biHeight));
    uint64_t start = h->biSize + 4ULL * table;
    if (start + pixels > size) return false;
    uint8_t* px = data + start;
    RGBQUAD* colours = reinterpret_cast<RGBQUAD*>(data + h->biSize);
    bool used[256] = {};
    // Row padding bytes are scanned too, so their values count as used.
    for (uint64_t i = 0; i < pixels; ++i) used[px[i]] = true;
    uint8_t renumber[256] = {};
    int n = 0;
    // Used indices move down in order: pixels using 3 and 7 leave the table as [colour 3, colour
    // 7] and the pixels as 0 and 1.
    for (uint32_t i = 0; i < 256; ++i) {
        if (!used[i]) continue;
        if (i >= table) return false;  // a pixel names a colour the table lacks
        renumber[i] = static_cast<uint8_t>(n);
        // n never exceeds i, so moving an entry down never overwrites one not yet read.
        colours[n++] = colours[i];
    }
    for (uint64_t i = 0; i < pixels; ++i) px[i] = renumber[px[i]];
    // biClrUsed is left as it was, so the table keeps its length in memory and the pixel offset
    // does not move.
    h->biClrImportant = static_cast<DWORD>(n);
    im->colorCount = n;
    return true;
}

// Makes the image's bitmap from a packed bitmap (header, colour table,
// pixels).  False for data that is cut short or out of bounds; a depth other
// than 1, 4, 8 or 24 bits leaves the image without a bitmap but succeeds.
bool LoadDib(uint8_t* data, size_t size, Image* im)
{
    Backdrop& b = g_backdrop;
    if (size < sizeof(BITMAPINFOHEADER)) return false;
    BITMAPINFOHEADER* h = reinterpret_cast<BITMAPINFOHEADER*>(data);
    // The header must fit inside the data before any field past it is trusted.
    if (h->biSize < sizeof(BITMAPINFOHEADER) || h->biSize > size) return false;
    long long w = h->biWidth, hh = std::labs(h->biHeight);
    // Sizes are checked in long long, so the product cannot overflow before the pixel limit
    // applies.
    if (w <= 0 || hh <= 0 || w > 32767 || hh > 32767 || w * hh > kMaxImagePixels) return false;
    // Only uncompressed 8-bit data is compacted; other 8-bit data keeps colorCount 0 from
    // NewImage's calloc.
    if (h->biBitCount == 8 && h->biCompression == BI_RGB && !CompactColours(data, size, im)) return false;
    // On an 8-bit screen the colours are counted and the palette rebuilt at once, so
    // CreateDIBitmap below maps through the new palette.
    if (h->biBitCount == 8 && b.eightBit && im->colorCount > 0) {
        im->colors = static_cast<COLORREF*>(std::calloc(static_cast<size_t>(im->colorCount), sizeof(COLORREF)));
        if (!im->colors) return false;
        const RGBQUAD* q = reinterpret_cast<const RGBQUAD*>(data + h->biSize);
        for (int i = 0; i < im->colorCount; ++i) im->colors[i] = RGB(q[i].rgbRed, q[i].rgbGreen, q[i].rgbBlue);
        CountColours(im, 1);
        if (b.paletteDirty) RebuildPalette();
    } else {
        im->colorCount = 0;
    }
    im->width = static_cast<int>(w);
    im->height = static_cast<int>(hh);
    size_t tableBytes;
    switch (h->biBitCount) {
    // Table bytes per depth: 2 entries of 4 bytes at 1 bit, 16 at 4 bits, biClrUsed or 256 at 8
    // bits, none at 24.
    case 1: im->flags |= kDepth1; tableBytes = 8; break;
    case 4: im->flags |= kDepth4; tableBytes = 64; break;
    case 8: im->flags |= kDepth8; tableBytes = 4 * (h->biClrUsed ? h->biClrUsed : 256); break;
    case 24: im->flags |= kDepth24; tableBytes = 0; break;
    // An unsupported depth succeeds without a bitmap; Place keeps the image and DrawImage then
    // returns false for it.
    default: return true;
    }
    uint64_t stride = ((static_cast<uint64_t>(h->biBitCount) * w + 31) / 32) * 4;
    uint64_t pixels = h->biCompression == BI_RGB ? stride * hh : h->biSizeImage;
    // Compressed data is accepted only at 4 or 8 bits and must state its size in biSizeImage.
    if (h->biCompression != BI_RGB && (pixels == 0 || h->biBitCount == 24 || h->biBitCount == 1)) return false;
    if (h->biSize + tableBytes + pixels > size) return false;
    HDC screen = GetDC(nullptr);
    // Selected into the screen DC so the bitmap is made against the backdrop's palette.
    HPALETTE old = b.eightBit && b.palette ? SelectPalette(screen, b.palette, FALSE) : nullptr;
    if (old) RealizePalette(screen);
    im->bitmap = CreateDIBitmap(screen, h, CBM_INIT, data + h->biSize + tableBytes,
                                reinterpret_cast<BITMAPINFO*>(data), DIB_RGB_COLORS);
    if (old) SelectPalette(screen, old, FALSE);
    ReleaseDC(nullptr, screen);
    return im->bitmap != nullptr;
}

// The whole of a file, at most kMaxImageFile bytes; null when it cannot be
// read, is empty or is larger.
uint8_t* ReadWholeFile(const char* path, size_t* size)
{
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return nullptr;
    DWORD high = 0;
    DWORD low = GetFileSize(f, &high);
    uint8_t* data = nullptr;
    // A file over 4 GiB, empty or over the limit gives null and leaves *size unchanged.
    if (low != INVALID_FILE_SIZE && high == 0 && low > 0 && low <= kMaxImageFile) {
        data = static_cast<uint8_t*>(std::malloc(low));
        DWORD got = 0;
        if (data && (!ReadFile(f, data, low, &got, nullptr) || got != low)) {
            std::free(data);
            data = nullptr;
        }
        *size = low;
    }
    CloseHandle(f);
    return data;
}

bool LoadMetafile(const uint8_t* data, size_t size, Image* im)
{
    // 22 bytes of placeable header; 18 is the standard metafile header that must follow it.
    const size_t kHeader = 22;
    if (size < kHeader + 18 || Read32(data) != kPlaceableMagic) return false;
    im->boundsLeft = Read16(data + 6);
    im->boundsTop = Read16(data + 8);
    im->boundsRight = Read16(data + 10);
    im->boundsBottom = Read16(data + 12);
    // The standard header's size field, at offset 6, counts 16-bit words, hence the doubling.
    uint64_t bytes = 2ULL * Read32(data + kHeader + 6);
    if (bytes < 18 || bytes > size - kHeader) return false;
    // Drawn at the backdrop's metafile size at load time, not at its bounds.
    im->width = g_backdrop.metafileWidth;
    im->height = g_backdrop.metafileHeight;
    im->metafile = SetMetaFileBitsEx(static_cast<UINT>(bytes), data + kHeader);
    return im->metafile != nullptr;
}

bool EndsWithNoCase(const char* s, const char* tail)
{
    size_t n = std::strlen(s), t = std::strlen(tail);
    return n >= t && lstrcmpiA(s + n - t, tail) == 0;
}

bool LoadFile(const char* path, Image* im)
{
    size_t size = 0;
    uint8_t* data = ReadWholeFile(path, &size);
    if (!data) return false;
    bool ok;
    // Chosen by the ".wmf" ending, ignoring case; anything else must begin "BM", whose 14-byte
    // file header is skipped so LoadDib starts at the info header.
    if (EndsWithNoCase(path, ".wmf"))
        ok = LoadMetafile(data, size, im);
    else
        ok = size > 14 && data[0] == 'B' && data[1] == 'M' && LoadDib(data + 14, size - 14, im);
    std::free(data);
    return ok;
}

bool LoadResource(int id, HMODULE module, Image* im)
{
    // No module given: the backdrop's module, else the program itself.
    if (!module) module = g_backdrop.module ? g_backdrop.module : GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_BITMAP));
    if (!found) return false;
    HGLOBAL loaded = LoadResource(module, found);
    const void* bits = loaded ? LockResource(loaded) : nullptr;
    DWORD size = SizeofResource(module, found);
    if (!bits || !size) return false;
    // A copy: compaction rewrites the table and pixels.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size));
    if (!copy) return false;
    std::memcpy(copy, bits, size);
    bool ok = LoadDib(copy, size, im);
    std::free(copy);
    return ok;
}

// Waits, polling the clock, until `deadline`; the effects block on purpose.
void WaitUntil(DWORD deadline)
{
    // The signed difference keeps the comparison right when GetTickCount wraps, for deadlines
    // within about 24 days; messages are not pumped while it spins.
    while (static_cast<int32_t>(GetTickCount() - deadline) < 0) {
    }
}

void PlayAt(HDC dc, const Image* im, int left, int top, int width, int height)
{
    // Maps the metafile's bounds onto width x height. Example: bounds -100..100 across give a
    // window extent of 200. Callers save and restore the DC around it.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, im->boundsLeft, im->boundsTop, nullptr);
    SetWindowExtEx(dc, std::abs(im->boundsLeft) + std::abs(im->boundsRight),
                   std::abs(im->boundsTop) + std::abs(im->boundsBottom), nullptr);
    SetViewportOrgEx(dc, left, top, nullptr);
    SetViewportExtEx(dc, width, height, nullptr);
    PlayMetaFile(dc, im->metafile);
}

void DrawPlain(HDC dc, HDC mem, const Image* im, const RECT& r)
{
    if (im->bitmap) {
        // Expects the image's bitmap already selected into `mem`.
        BitBlt(dc, r.left, r.top, im->width, im->height, mem, 0, 0, SRCCOPY);
    } else {
        int saved = SaveDC(dc);
        PlayAt(dc, im, r.left, r.top, im->width, im->height);
        RestoreDC(dc, saved);
    }
}

// Pixels of the see-through colour are left as they were: a mask ANDed in,
// then the image with its see-through pixels blacked out ORed in.  Both are
// made once and reused by later paints (rebuilt on each paint while an 8-bit
// palette is in use, whose realisation may change the picture's pixels).
void DrawTransparent(HDC dc, HDC mem, Image* im, const RECT& r)
{
    const int w = im->width, h = im->height;
    // Under an active palette the mask and cutout are rebuilt before and dropped after every draw.
    const bool keep = !PaletteActive();
    if (!keep) DropCutout(im);
    if (!im->mask || !im->cutout) {
        DropCutout(im);
        // In a colour-to-monochrome blit, pixels equal to the source's background colour become
        // white, so the mask is white exactly where the image is see-through.
        SetBkColor(mem, im->transparent);
        HDC maskDc = CreateCompatibleDC(dc);
        im->mask = CreateBitmap(w, h, 1, 1, nullptr);
        HGDIOBJ oldMask = SelectObject(maskDc, im->mask);
        BitBlt(maskDc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
        HDC colourDc = CreateCompatibleDC(dc);
        im->cutout = CreateCompatibleBitmap(dc, w, h);
        HGDIOBJ oldColour = SelectObject(colourDc, im->cutout);
        BitBlt(colourDc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
        SetBkColor(colourDc, RGB(255, 255, 255));
        SetTextColor(colourDc, RGB(0, 0, 0));
        // Destination AND NOT source: the cutout turns black wherever the mask is white.
        BitBlt(colourDc, 0, 0, w, h, maskDc, 0, 0, 0x220326);
        SelectObject(colourDc, oldColour);
        DeleteDC(colourDc);
        SelectObject(maskDc, oldMask);
        DeleteDC(maskDc);
        if (!im->mask || !im->cutout) {
            DropCutout(im);
            return;
        }
    }
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ oldSrc = SelectObject(src, im->mask);
    // Monochrome-to-colour maps white bits to the background and black to the text colour, so
    // SRCAND keeps the backdrop under see-through pixels and blacks out the rest, and SRCPAINT
    // then ORs the picture in.
    SetBkColor(dc, RGB(255, 255, 255));
    SetTextColor(dc, RGB(0, 0, 0));
    BitBlt(dc, r.left, r.top, w, h, src, 0, 0, SRCAND);
    SelectObject(src, im->cutout);
    BitBlt(dc, r.left, r.top, w, h, src, 0, 0, SRCPAINT);
    SelectObject(src, oldSrc);
    DeleteDC(src);
    if (!keep) DropCutout(im);
    // The next image made takes the default see-through colour unless kPropTransparent is set
    // again.
    g_backdrop.transparent = kDefaultTransparent;
}

void RandomDissolve(HDC dc, HDC mem, const Image* im, const RECT& r)
{
    // Over 19 steps of 3 to 6 random picks each (k / 5 + 3), bits only accumulate, so each step's
    // brush lets more of the image through; repeated picks may hit one bit.
    uint8_t pattern[8] = {};  // one byte per row; a set bit is white
    std::srand(GetTickCount());
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    for (int k = 1; k <= 19; ++k) {
        for (int n = 0; n < k / 5 + 3; ++n) {
            int pick = std::rand() % 64;
            pattern[pick % 8] |= static_cast<uint8_t>(0x80 >> (pick / 8));
        }
        WORD rows[8];
        // Monochrome bitmap rows are word-aligned, so each 8-pixel row goes in the high byte of a
        // WORD.
        for (int i = 0; i < 8; ++i) rows[i] = static_cast<WORD>(pattern[i] << 8);
        HBITMAP bits = CreateBitmap(8, 8, 1, 1, rows);
        HBRUSH brush = CreatePatternBrush(bits);
        HGDIOBJ old = SelectObject(dc, brush);
        BitBlt(dc, r.left, r.top, im->width, im->height, mem, 0, 0, 0xCA0749);
        SelectObject(dc, old);
        DeleteObject(brush);
        DeleteObject(bits);
    }
    // The final copy completes whatever bits the picks never set.
    BitBlt(dc, r.left, r.top, im->width, im->height, mem, 0, 0, SRCCOPY);
}

// Box (full == false) or centre band (full == true) growing from the middle.
void GrowingReveal(HDC dc, HDC mem, const Image* im, const RECT& r, bool band)
{
    // Each step draws the whole image clipped to a growing region, 25 ms apart. Example: width 400
    // grows the half-width by 10 a step, reaching 190 at step 19, and the unclipped draw
    // afterwards completes it.
    const int w = im->width, h = im->height;
    for (int k = 1; k <= 19; ++k) {
        DWORD t = GetTickCount();
        int cx = r.left + w / 2, cy = r.top + h / 2;
        HRGN clip = band ? CreateRectRgn(cx - (w / 40) * k, r.top, cx + (w / 40) * k, r.top + h)
                         : CreateRectRgn(cx - (w / 40) * k, cy - (h / 40) * k, cx + (w / 40) * k, cy + (h / 40) * k);
        SelectClipRgn(dc, clip);
        DrawPlain(dc, mem, im, r);
        DeleteObject(clip);
        WaitUntil(t + 25);
    }
    // Clipping is removed before the final full draw.
    SelectClipRgn(dc, nullptr);
    DrawPlain(dc, mem, im, r);
}

// Columns (4 pixels wide, step 8) or rows (2 high, step 4) from both ends.
void Interleave(HDC dc, HDC mem, const Image* im, const RECT& r, bool columns)
{
    // a walks forward and b backward, both by `step`, so a covers offsets 0, 8, 16... and b those
    // at 4 mod 8 (columns). Example: width 100 gives q = 25 and b starting at 92.
    const int extent = columns ? im->width : im->height;
    const int piece = columns ? 4 : 2, step = columns ? 8 : 4;
    int q = extent / piece, b;
    if (extent % piece) b = piece * q - (q % 2 == 0 ? piece : 0);
    else b = extent - (q % 2 ? 2 * piece : piece);
    int a = 0;
    DWORD deadline = GetTickCount() + 15;
    while (b > 0 || a < extent) {
        bool ok;
        if (columns)
            ok = BitBlt(dc, r.left + a, r.top, piece, im->height, mem, a, 0, SRCCOPY) &&
                 BitBlt(dc, r.left + b, r.top, piece, im->height, mem, b, 0, SRCCOPY);
        else
            ok = BitBlt(dc, r.left, r.top + a, im->width, piece, mem, 0, a, SRCCOPY) &&
                 BitBlt(dc, r.left, r.top + b, im->width, piece, mem, 0, b, SRCCOPY);
        // The loop stops at the first blit that fails.
        if (!ok) break;
        a += step;
        b -= step;
        // The deadline advances from the previous one, not from now, so pacing does not drift with
        // drawing time.
        WaitUntil(deadline);
        deadline += 15;
    }
}

// A one-pixel outline inset `d` from every edge: top, left, bottom, then right.
bool Ring(HDC dc, HDC mem, const Image* im, const RECT& r, int d)
{
    const int w = im->width, h = im->height;
    return BitBlt(dc, r.left + d, r.top + d, w - 2 * d, 1, mem, d, d, SRCCOPY) &&
           BitBlt(dc, r.left + d, r.top + d, 1, h - 2 * d, mem, d, d, SRCCOPY) &&
           BitBlt(dc, r.left + d, r.top + d + (h - 2 * d), w - 2 * d + 1, 1, mem, d, d + (h - 2 * d), SRCCOPY) &&
           BitBlt(dc, r.left + d + (w - 2 * d), r.top + d, 1, h - 2 * d + 1, mem, d + (w - 2 * d), d, SRCCOPY);
}

void RingReveal(HDC dc, HDC mem, const Image* im, const RECT& r)
{
    // `a` draws even insets from the edge inward while `i` draws odd ones from the middle outward.
    // Example: the smaller side 10 gives o = 7, so a = 0, 2, 4, 6 and i = 7, 5, 3, 1; DrawImage's
    // plain draw follows.
    int m = im->width < im->height ? im->width : im->height;
    int o = m / 2 + (m % 2 == 0 ? 1 : 0);
    if (o % 2 == 0) ++o;
    int a = 0, i = o;
    DWORD deadline = GetTickCount() + 15;
    for (;;) {
        if (a > o) break;
        bool drawn = false, ok = true;
        if (a <= o) {
            ok = Ring(dc, mem, im, r, a);
            drawn = true;
        }
        if (ok && i >= 0) {
            ok = Ring(dc, mem, im, r, i);
            drawn = true;
        }
        if (!ok || !drawn) break;
        a += 2;
        i -= 2;
        WaitUntil(deadline);
        deadline += 15;
    }
}

// Draws one image into `dc` (the backdrop, or a dialog's device context).
// Without `effects` (the off-screen backdrop, which nobody watches being
// drawn) an image not yet revealed is drawn whole at once.
bool DrawImage(HDC dc, Image* im, bool onBackdrop, bool effects = true)
{
    Backdrop& b = g_backdrop;
    // A hidden image counts as drawn.
    if (!im->visible) return true;
    if (!im->bitmap && !im->metafile) return false;
    SIZE client = ClientSize();
    const int W = client.cx, H = client.cy;
    RECT r = PlacementRect(im, W, H);
    int saved = SaveDC(dc);
    HDC mem = CreateCompatibleDC(dc);
    // Both DCs need the palette for the blits to keep colours; RestoreDC restores dc's selection
    // and mem is deleted.
    if (PaletteActive() && b.palette) {
        b.realizing = true;
        SelectPalette(dc, b.palette, FALSE);
        RealizePalette(dc);
        SelectPalette(mem, b.palette, FALSE);
        RealizePalette(mem);
        b.realizing = false;
    }
    HGDIOBJ oldBitmap = nullptr;
    // Full-window images are laid once on a full-window copy of the base colour.
    if (im->bitmap && (im->flags & kImageFullWindow) && !im->revealed && !(im->flags & kImageTransparent) &&
        !(im->flags & kImageTile) && W > 0 && H > 0) {
        HBITMAP whole = CreateCompatibleBitmap(dc, W, H);
        if (whole) {
            HDC src = CreateCompatibleDC(dc);
            HGDIOBJ oldSrc = SelectObject(src, im->bitmap);
            HGDIOBJ oldMem = SelectObject(mem, whole);
            Fill(mem, 0, 0, W, H, b.baseColour);
            BitBlt(mem, (W - im->width) / 2, (H - im->height) / 2, im->width, im->height, src, 0, 0, SRCCOPY);
            SelectObject(mem, oldMem);
            SelectObject(src, oldSrc);
            DeleteDC(src);
            DeleteObject(im->bitmap);
            im->bitmap = whole;
            im->width = W;
            im->height = H;
            r = PlacementRect(im, W, H);
        }
        im->revealed = true;
    }
    if (im->bitmap) oldBitmap = SelectObject(mem, im->bitmap);

    bool finished = true;
    if ((im->flags & kImageTransparent) && im->bitmap) {
        DrawTransparent(dc, mem, im, r);
    } else if (im->flags & kImageTile) {
        // Tiles start at the origin, ignoring x and y; the inclusive bound covers a partial last
        // tile. Example: W = 640 and width 300 give lefts 0, 300 and 600.
        for (int i = 0; im->width > 0 && i <= W / im->width; ++i)
            for (int j = 0; im->height > 0 && j <= H / im->height; ++j) {
                RECT at = {i * im->width, j * im->height, 0, 0};
                DrawPlain(dc, mem, im, at);
            }
        finished = false;
    } else if (im->flags & kImageFullWindow) {
        if (im->bitmap) BitBlt(dc, 0, 0, im->width, im->height, mem, 0, 0, SRCCOPY);
        else PlayAt(dc, im, 0, 0, W, H);
    } else if (im->flags & kImageStretch) {
        if (im->bitmap) StretchBlt(dc, 0, 0, W, H, mem, 0, 0, im->width, im->height, SRCCOPY);
        else PlayAt(dc, im, 0, 0, W, H);
    } else if (im->revealed || b.effect < 1 || b.effect > 6) {
        finished = false;
    } else if (!effects) {
        im->revealed = true;
        finished = false;
    } else if (b.effect == 2 || b.effect == 3) {
        im->revealed = true;
        GrowingReveal(dc, mem, im, r, b.effect == 3);
        finished = b.effect == 3;
    } else if (!im->bitmap) {
        // A metafile under effects 1, 4, 5 or 6 is drawn plainly and stays unrevealed.
        finished = false;  // the other effects need a bitmap
    } else {
        im->revealed = true;
        switch (b.effect) {
        case 1: RandomDissolve(dc, mem, im, r); break;
        case 4: Interleave(dc, mem, im, r, true); break;
        case 5: Interleave(dc, mem, im, r, false); break;
        case 6: RingReveal(dc, mem, im, r); finished = false; break;
        }
    }
    if (!finished) DrawPlain(dc, mem, im, r);
    if (oldBitmap) SelectObject(mem, oldBitmap);
    DeleteDC(mem);
    RestoreDC(dc, saved);
    // The title is drawn again after each image placed on the window, so an image never covers it.
    if (onBackdrop) DrawTitle(dc);
    return true;
}

bool CoversBackground(const Image* first)
{
    // Only the first image is checked: a tiled or full-window bitmap there makes Render skip the
    // background.
    return first && first->bitmap && (first->flags & (kImageTile | kImageFullWindow));
}

bool Place(Image* im, bool loaded, ImageList list)
{
    // A failed load frees the image, which is in no list yet.
    if (!loaded) {
        FreeImage(im);
        return false;
    }
    Image** tail = &Head(list);
    while (*tail) tail = &(*tail)->next;
    *tail = im;
    if (list == ImageList::Backdrop && Window()) {
        // These images hide the gradient, so the bands collapse to a single band of base colour.
        if (im->flags & (kImageTile | kImageFullWindow)) RebuildBands(false);
        // Drawn straight on the window so a reveal effect shows frame by
        // frame; the off-screen copy is drawn again on the next paint.
        HDC dc = GetDC(g_backdrop.window);
        DrawImage(dc, im, true);
        ReleaseDC(g_backdrop.window, dc);
    }
    if (list == ImageList::Backdrop) InvalidateCache();
    return true;
}

Image* NewImage(int id, int x, int y, uint32_t flags, ImageList list)
{
    // A duplicate id gives null, so the Place calls return false.
    if (Find(id, list)) return nullptr;
    Image* im = static_cast<Image*>(std::calloc(1, sizeof(Image)));
    if (!im) return nullptr;
    im->id = id;
    im->x = x;
    im->y = y;
    im->flags = flags;
    im->visible = true;
    im->transparent = g_backdrop.transparent;
    return im;
}

}  // namespace

HFONT FontCreate(const char* face, int points, bool bold, bool italic, bool underline)
{
    HDC screen = GetDC(nullptr);
    // Negative asks for character height; example: 28 points at 96 dpi give MulDiv(28, 96, 72) =
    // 37, so -37.
    int height = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    return CreateFontA(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, italic, underline, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       face && *face ? face : "Arial");
}

bool BackdropCreate(HWND window, COLORREF baseColour, const char* titleFace)
{
    Backdrop& b = g_backdrop;
    // The old cache belongs to whatever window came before; images already placed are kept.
    FreeCache();
    b.window = window;
    b.module = GetModuleHandleA(nullptr);
    b.baseColour = baseColour;
    b.gradient = false;
    b.paletteWanted = true;
    HDC screen = GetDC(nullptr);
    // Only a screen of exactly 8 bits a pixel uses the palette; the colour table, once allocated,
    // is kept until BackdropDestroy.
    b.eightBit = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES) == 8;
    ReleaseDC(nullptr, screen);
    if (b.eightBit && !b.colourTable)
        b.colourTable = static_cast<ColourSlot*>(std::calloc(kColourTableSize, sizeof(ColourSlot)));
    if (titleFace) SafeCopy(b.fontFace, sizeof b.fontFace, titleFace);
    RebuildBands(true);
    return true;
}

void BackdropDestroy()
{
    Backdrop& b = g_backdrop;
    // Clearing the title first invalidates its old rectangle while the window is still set.
    BackdropSetTitle(nullptr, 0);
    FreeList(ImageList::Backdrop);
    FreeList(ImageList::Dialog);
    if (b.palette) DeleteObject(b.palette);
    b.palette = nullptr;
    std::free(b.colourTable);
    b.colourTable = nullptr;
    FreeCache();
    b.window = nullptr;
    b.bandCount = 0;
    // Effect, see-through colour and metafile size go back to their initial values; base colour
    // and font stay.
    b.effect = 0;
    b.transparent = kDefaultTransparent;
    b.metafileWidth = b.metafileHeight = 100;
}

namespace {

// Draws the whole backdrop into `dc`: the background (unless the first
// image covers it), the images in paint order and the title.
void Render(HDC dc, int W, int H)
{
    Backdrop& b = g_backdrop;
    int saved = SaveDC(dc);
    if (!CoversBackground(b.images)) {
        // The palette is rebuilt before it is selected, so the fill uses current colours.
        if (b.paletteDirty) RebuildPalette();
        HPALETTE oldPalette = UsePalette(dc);
        if (b.bandCount <= 1) {
            Fill(dc, 0, 0, W + 1, H + 1, Shown(b.baseColour));
        } else {
            // The base colour at the top, fading to black at the bottom.
            int h = H / b.bandCount;
            for (int i = 1; i <= b.bandCount - 1; ++i)
                Fill(dc, 0, (i - 1) * h, W + 1, i * h + 1, Shown(b.bands[b.bandCount - i]));
            Fill(dc, 0, (b.bandCount - 1) * h, W + 1, H + 1, Shown(RGB(0, 0, 0)));
        }
        if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
    }
    // Images are drawn without effects and without the title, which is drawn once after them.
    for (Image* im = b.images; im; im = im->next) DrawImage(dc, im, false, false);
    DrawTitle(dc);
    RestoreDC(dc, saved);
}

}  // namespace

// Example: the first paint after a change renders on the window; a second paint of the same size
// builds the cache, renders into it and copies; later paints only copy.
void BackdropPaint(HWND window, HDC dc)
{
    Backdrop& b = g_backdrop;
    RECT client;
    GetClientRect(window, &client);
    const int W = client.right, H = client.bottom;
    if (b.paletteDirty) RebuildPalette();
    const bool cached = g_cache.valid && g_cache.dc && g_cache.width == W && g_cache.height == H;
    // seen means this exact picture and size has already gone to the window once, so it is worth
    // caching.
    const bool seen = g_cache.paintedOnce && g_cache.paintedWidth == W && g_cache.paintedHeight == H;
    if (!cached && !seen) {
        // A picture (or size) not painted before: straight on the window.
        Render(dc, W, H);
        g_cache.paintedOnce = true;
        g_cache.paintedWidth = W;
        g_cache.paintedHeight = H;
        return;
    }
    HDC cache = CacheFor(window, W, H);
    // With no bitmap available the paint falls back to drawing straight on the window every time.
    if (!cache) {
        Render(dc, W, H);
        return;
    }
    if (!g_cache.valid) {
        Render(cache, W, H);
        g_cache.valid = true;
    }
    // Only the part that needs painting is copied.
    RECT part;
    // NULLREGION means nothing to copy; ERROR copies the whole client area.
    int clip = GetClipBox(dc, &part);
    if (clip == NULLREGION) return;
    if (clip == ERROR) part = client;
    if (!IntersectRect(&part, &part, &client)) return;
    // Both DCs get the palette so the copy keeps its colours.
    HPALETTE oldTarget = UsePalette(dc);
    HPALETTE oldCache = UsePalette(cache);
    BitBlt(dc, part.left, part.top, part.right - part.left, part.bottom - part.top, cache, part.left, part.top,
           SRCCOPY);
    if (oldCache) SelectPalette(cache, oldCache, FALSE);
    if (oldTarget) SelectPalette(dc, oldTarget, FALSE);
}

void BackdropInvalidateCache() { InvalidateCache(); }

void BackdropDisplayChanged()
{
    // The cache bitmap matches the old display settings, so it is dropped and the whole window
    // repainted.
    FreeCache();
    if (Window()) InvalidateRect(g_backdrop.window, nullptr, FALSE);
}

void BackdropSetBackground(COLORREF colour, bool gradient)
{
    Backdrop& b = g_backdrop;
    // bandCount 0 forces a rebuild even when colour and gradient are unchanged.
    if (b.baseColour == colour && b.gradient == gradient && b.bandCount) return;
    InvalidateCache();
    b.baseColour = colour;
    b.gradient = gradient;
    RebuildBands(true);
    // When the first image stretches, tiles or fills the window, the bands are emptied and no
    // repaint is asked for; Render then falls back to a plain fill if the image does not cover the
    // background.
    if (b.images && (b.images->flags & (kImageStretch | kImageTile | kImageFullWindow))) {
        b.paletteDirty = false;
        b.bandCount = 0;
        return;
    }
    if (b.paletteDirty) RebuildPalette();
    if (b.window) InvalidateRect(b.window, nullptr, FALSE);
}

bool BackdropSetTitle(const char* text, COLORREF colour)
{
    Backdrop& b = g_backdrop;
    InvalidateCache();
    RECT old = b.titleRect;
    std::free(b.titleText);
    b.titleText = nullptr;
    if (b.titleFont) DeleteObject(b.titleFont);
    b.titleFont = nullptr;
    SetRectEmpty(&b.titleRect);
    bool ok = true;
    if (text) {
        // The title colour is palette entry 245, so a new colour dirties the palette.
        if (colour != b.textColour) b.paletteDirty = true;
        b.textColour = colour;
        // The font is made from the current face, size and style, so BackdropSetTitleSize and
        // BackdropSetTitleFont take effect at the next call here.
        b.titleFont = FontCreate(b.fontFace, b.fontSize, (b.style & kTitleBold) != 0, (b.style & kTitleItalic) != 0,
                                 (b.style & kTitleUnderline) != 0);
        size_t n = std::strlen(text);
        b.titleText = static_cast<char*>(std::malloc(n + 1));
        if (b.titleText) std::memcpy(b.titleText, text, n + 1);
        if (!b.titleFont || !b.titleText) {
            ok = false;
        } else if (Window()) {
            // The measurement starts at (5, 5) and DT_CALCRECT resizes the rectangle to the text.
            GetClientRect(b.window, &b.titleRect);
            b.titleRect.left = 5;
            b.titleRect.top = 5;
            HDC dc = GetDC(b.window);
            HGDIOBJ was = SelectObject(dc, b.titleFont);
            DrawTextA(dc, b.titleText, -1, &b.titleRect, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
            SelectObject(dc, was);
            ReleaseDC(b.window, dc);
        }
    }
    // Both the old and the new title areas are repainted, shadows included.
    InvalidateTitle(old);
    InvalidateTitle(b.titleRect);
    return ok;
}

void BackdropSetTitleSize(int points)
{
    InvalidateCache();
    // 0 keeps the current size; the cache is invalidated either way.
    if (points) g_backdrop.fontSize = points;
}

void BackdropSetTitleFont(const char* face, int style)
{
    InvalidateCache();
    SafeCopy(g_backdrop.fontFace, sizeof g_backdrop.fontFace, face ? face : "");
    // The face is copied even when empty; style 0 keeps the current style.
    if (style) g_backdrop.style = style;
}

RECT BackdropTitleRect() { return g_backdrop.titleRect; }
int BackdropBandCount() { return g_backdrop.bandCount; }
HFONT BackdropTitleFont() { return g_backdrop.titleFont; }

bool BackdropSetProperty(int which, int32_t value, const char* text)
{
    Backdrop& b = g_backdrop;
    // Everything but the effect and the metafile size (which only images
    // placed later use) changes what the next paint draws.
    if (which != kPropEffect && which != kPropMetafileSize) InvalidateCache();
    switch (which) {
    case kPropTextColour: b.textColour = static_cast<COLORREF>(value); return true;
    case kPropTransparent: b.transparent = static_cast<COLORREF>(value); return true;
    case kPropMetafileSize:
        // Width in the low 16 bits, height in the high 16: 0x00C80140 gives 320 x 200.
        b.metafileWidth = value & 0xFFFF;
        b.metafileHeight = (static_cast<uint32_t>(value) >> 16) & 0xFFFF;
        return true;
    case kPropFontFace:
        if (text) SafeCopy(b.fontFace, sizeof b.fontFace, text);
        return true;
    case kPropFontSize: if (value) b.fontSize = value; return true;
    case kPropStyle: if (value) b.style = value; return true;
    case kPropPaletteWanted:
        if ((value != 0) != b.paletteWanted) {
            // The bands are rebuilt, dirtying the palette, before the flag changes.
            RebuildBands(true);
            b.paletteWanted = value != 0;
            if (Window()) InvalidateRect(b.window, nullptr, FALSE);
        }
        return true;
    case kPropEffect: b.effect = value; return true;
    }
    // An unknown property returns false after the cache has already been invalidated.
    return false;
}

int BackdropEffect() { return g_backdrop.effect; }

void BackdropMetafileSize(int* width, int* height)
{
    *width = g_backdrop.metafileWidth;
    *height = g_backdrop.metafileHeight;
}

bool BackdropPlaceFile(const char* path, int id, int x, int y, uint32_t flags, ImageList list)
{
    Image* im = path ? NewImage(id, x, y, flags, list) : nullptr;
    // A null path returns false before any image is made.
    return im && Place(im, LoadFile(path, im), list);
}

bool BackdropPlaceResource(int id, HMODULE module, int x, int y, uint32_t flags, ImageList list)
{
    Image* im = NewImage(id, x, y, flags, list);
    return im && Place(im, LoadResource(id, module, im), list);
}

bool BackdropRemoveImage(int id, ImageList list)
{
    // Walks link pointers so the match can be unlinked in place.
    Image** link = &Head(list);
    while (*link && (*link)->id != id) link = &(*link)->next;
    Image* im = *link;
    if (!im) return false;
    SIZE client = ClientSize();
    RECT r = PlacementRect(im, client.cx, client.cy);
    bool repaint = list == ImageList::Backdrop;
    if (repaint) {
        for (Image* other = Head(list); other; other = other->next) {
            if (other == im) continue;
            RECT o = PlacementRect(other, client.cx, client.cy);
            // An image wholly inside another's rectangle is not repainted; visibility and
            // see-through flags are not checked here.
            if (r.left >= o.left && r.top >= o.top && r.right <= o.right && r.bottom <= o.bottom) {
                repaint = false;
                break;
            }
        }
    }
    uint32_t flags = im->flags;
    *link = im->next;
    FreeImage(im);
    if (list == ImageList::Backdrop) InvalidateCache();
    if (repaint && Window()) {
        // Removing a stretched, tiled or full-window image brings the gradient back and repaints
        // everything.
        if (flags & (kImageStretch | kImageTile | kImageFullWindow)) {
            RebuildBands(true);
            InvalidateRect(g_backdrop.window, nullptr, FALSE);
        } else {
            InvalidateRect(g_backdrop.window, &r, FALSE);
        }
    }
    return true;
}

bool BackdropShowImage(int id, bool visible, ImageList list)
{
    Image* im = Find(id, list);
    if (!im) return false;
    if (im->visible == visible) return true;
    im->visible = visible;
    // Dialog images change no backdrop paint.
    if (list != ImageList::Backdrop) return true;
    InvalidateCache();
    if (!Window()) return true;
    SIZE client = ClientSize();
    RECT r = PlacementRect(im, client.cx, client.cy);
    for (Image* other = Head(list); other; other = other->next) {
        if (other == im || !other->visible) continue;
        RECT o = PlacementRect(other, client.cx, client.cy);
        // Only a visible image can cover this one and spare the repaint.
        if (r.left >= o.left && r.top >= o.top && r.right <= o.right && r.bottom <= o.bottom) return true;
    }
    InvalidateRect(g_backdrop.window, &r, FALSE);
    // Paints at once instead of waiting for the next WM_PAINT.
    UpdateWindow(g_backdrop.window);
    return true;
}

bool BackdropDrawDialogImage(HDC dc, int id, int x, int y)
{
    Image* im = Find(id, ImageList::Dialog);
    if (!im) return false;
    im->x = x;
    im->y = y;
    // x, y and kImageTopLeft stay on the image; placement still uses the backdrop window's client
    // size, and a kImageTopRight flag still wins.
    im->flags |= kImageTopLeft;
    return DrawImage(dc, im, false);
}

HBITMAP BackdropImageBitmap(int id, ImageList list)
{
    Image* im = Find(id, list);
    // The bitmap stays owned by the image.
    return im ? im->bitmap : nullptr;
}

bool BackdropReplaceImageBitmap(int id, HBITMAP bitmap, uint32_t flags, const RECT* rect, ImageList list)
{
    Image* im = Find(id, list);
    if (!im) return false;
    // The mask and cutout were made from the old bitmap, so they go first.
    DropCutout(im);
    if (im->bitmap) DeleteObject(im->bitmap);
    im->bitmap = bitmap;
    // The flags are replaced whole, depth markers included; the size changes only when `rect` is
    // given.
    im->flags = flags;
    if (list == ImageList::Backdrop) InvalidateCache();
    if (rect) {
        im->width = rect->right - rect->left;
        im->height = rect->bottom - rect->top;
    }
    return true;
}

bool BackdropImageSize(int id, int* width, int* height, const char* path, ImageList list)
{
    // With id -1 the file's header is read directly: width and height at offsets 18 and 22, and
    // the compression field at 30 must be 0.
    if (id == -1) {
        if (!path) return false;
        HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) return false;
        uint8_t head[999];
        DWORD got = 0;
        bool read = ReadFile(f, head, sizeof head, &got, nullptr);
        CloseHandle(f);
        if (!read || got < 34 || head[0] != 'B' || head[1] != 'M' || Read32(head + 30) != 0) return false;
        *width = static_cast<int>(Read32(head + 18));
        *height = static_cast<int>(Read32(head + 22));
        return true;
    }
    Image* im = Find(id, list);
    if (!im) return false;
    *width = im->width;
    *height = im->height;
    return true;
}

bool BackdropImageRect(int id, RECT* rect)
{
    Image* im = Find(id, ImageList::Backdrop);
    if (!im) return false;
    SIZE client = ClientSize();
    *rect = PlacementRect(im, client.cx, client.cy);
    return true;
}

bool BackdropPaletteActive() { return PaletteActive(); }
bool BackdropRealizing() { return g_backdrop.realizing; }
// Null whenever no palette is in use, even if one was built.
HPALETTE BackdropPalette() { return PaletteActive() ? g_backdrop.palette : nullptr; }
