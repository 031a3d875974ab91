// The backdrop's title and background as the script sets them: the base
// colour or a vertical gradient fading to black, and the title text drawn
// top left in its font, with an optional drop shadow.
#pragma once
#include <windows.h>

#include <cstdint>

// The title style bits (BackdropFontSet): bold, italic, underline, shadow.
constexpr int kTitleBold = 0x0040;
constexpr int kTitleItalic = 0x1000;
constexpr int kTitleUnderline = 0x2000;
constexpr int kTitleShadow = 0x4000;
// BackdropTitleSet's colour that names the main window's caption instead.
constexpr uint32_t kTitleCaptionColour = 0xFF000100u;

// Sets the base colour and the gradient switch; repaints when either changed.
void BackdropSetBackground(COLORREF colour, bool gradient);
// Sets (text not null) or clears the title; false when its font cannot be made.
bool BackdropSetTitle(const char* text, COLORREF colour);
void BackdropSetTitleSize(int points);
// The title font's face (an empty face falls back to "Arial") and style (0 keeps it).
void BackdropSetTitleFont(const char* face, int style);
// Where the title is drawn (empty without a title).
RECT BackdropTitleRect();
// The number of gradient bands (1 for a solid background).
int BackdropBandCount();
// A font of `points` with the style bits above; null when it cannot be made.
HFONT FontCreate(const char* face, int points, bool bold, bool italic, bool underline);

// ---- Images ----
// The two image lists: images painted on the backdrop, and images kept for
// dialogs' bitmap controls (never painted on the backdrop).
enum class ImageList { Backdrop, Dialog };

// Image flags: anchors, display modes and centring as the script gives them.
constexpr uint32_t kImageTopRight = 0x0001;
constexpr uint32_t kImageTopLeft = 0x0002;
constexpr uint32_t kImageBottomRight = 0x0004;
constexpr uint32_t kImageBottomLeft = 0x0008;
constexpr uint32_t kImageStretch = 0x0010;
constexpr uint32_t kImageTransparent = 0x0020;
constexpr uint32_t kImageTile = 0x0040;
constexpr uint32_t kImageFullWindow = 0x0080;
constexpr uint32_t kImageCentre = 0x4000;
constexpr uint32_t kImageRemove = 0x8000;
// An x or y of this value centres the image on that axis.
constexpr int kImageCentreAxis = 0x4000;
constexpr COLORREF kDefaultTransparent = RGB(255, 0, 255);

// Backdrop properties (BackdropSetProperty): title colour, see-through
// colour, metafile size (low 16 bits width, high 16 bits height), title face
// (text), title size, title style, palette wanted, reveal effect.
enum BackdropProperty {
    kPropTextColour = 1,
    kPropTransparent = 2,
    kPropMetafileSize = 3,
    kPropFontFace = 4,
    kPropFontSize = 5,
    kPropStyle = 6,
    kPropPaletteWanted = 7,
    kPropEffect = 8,
};
// False for a property number not listed above.
bool BackdropSetProperty(int which, int32_t value, const char* text = nullptr);
int BackdropEffect();

// Loads an image file (a placeable metafile when the extension is "wmf",
// else a device-independent bitmap) and appends it to `list` under `id`;
// false when the id is taken or the file cannot be loaded (nothing remains).
bool BackdropPlaceFile(const char* path, int id, int x, int y, uint32_t flags, ImageList list = ImageList::Backdrop);
// The same for bitmap resource `id` of `module` (null: the engine's module).
bool BackdropPlaceResource(int id, HMODULE module, int x, int y, uint32_t flags,
                           ImageList list = ImageList::Backdrop);
bool BackdropRemoveImage(int id, ImageList list = ImageList::Backdrop);
bool BackdropShowImage(int id, bool visible, ImageList list = ImageList::Backdrop);
// Draws dialog image `id` at (x, y) into `dc` (top-left anchored).
bool BackdropDrawDialogImage(HDC dc, int id, int x, int y);
HBITMAP BackdropImageBitmap(int id, ImageList list = ImageList::Backdrop);
// Replaces an image's bitmap (the old one is deleted); with `rect`, its size.
bool BackdropReplaceImageBitmap(int id, HBITMAP bitmap, uint32_t flags, const RECT* rect,
                                ImageList list = ImageList::Backdrop);
// id -1: the width and height of bitmap file `path` from its header;
// otherwise the stored size of image `id`.
bool BackdropImageSize(int id, int* width, int* height, const char* path, ImageList list = ImageList::Backdrop);
// Where image `id` is drawn on the backdrop; false when it is not there.
bool BackdropImageRect(int id, RECT* rect);
bool BackdropPaletteActive();
bool BackdropRealizing();
HFONT BackdropTitleFont();
// The metafile drawing size new metafile images get.
void BackdropMetafileSize(int* width, int* height);
