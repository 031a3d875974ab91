/*
 * Checks in-memory dialog templates and rewrites their font before a window is made from them.
 * Parse walks a template once and checks every field, string and item against the byte count. It
 * records in a Layout where the point size, the face, the first item and the end of the last item
 * lie. Validation, font replacement and creation all go through it. A process-wide face and
 * point-size override, set and reset by callers, decides whether DialogCreateFromTemplate passes
 * the resource bytes to the system as they are or builds a patched copy first.
 */
#include "ui/dialog_template.h"

#include <cstdlib>
#include <cstring>

#include "core/text_dbcs.h"

namespace {

// The face override; an empty first character means no face is set.
char g_overrideFace[LF_FACESIZE];
int g_overridePoints;

// Reads through memcpy so a field at any offset, aligned or not, can be read.
uint16_t Word(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

uint32_t Dword(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Steps over a 16-bit string (terminated by 0) at `*at`; false when it runs
// past `size`.
bool SkipString(const uint8_t* data, size_t size, size_t* at)
{
    for (;;) {
        // Each character needs two whole bytes inside `size`; for example, with at = 10 and size =
        // 11 it fails before reading.
        if (*at + 2 > size) return false;
        uint16_t c = Word(data + *at);
        *at += 2;
        if (c == 0) return true;
    }
}

// Steps over a name that is either 0xFFFF and an ordinal or a 16-bit string.
bool SkipNameOrOrdinal(const uint8_t* data, size_t size, size_t* at)
{
    if (*at + 2 > size) return false;
    // The 0xFFFF marker and its ordinal word take 4 bytes together.
    if (Word(data + *at) == 0xFFFF) {
        if (*at + 4 > size) return false;
        *at += 4;
        return true;
    }
    return SkipString(data, size, at);
}

// Rounds up to a multiple of 4: 18 becomes 20 and 20 stays 20.
size_t Align4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

bool IsExtended(const uint8_t* data, size_t size)
{
    // An extended template begins with version 1 followed by the 0xFFFF signature.
    return size >= 4 && Word(data) == 1 && Word(data + 2) == 0xFFFF;
}

// Where the parts of a template lie.
struct Layout {
    bool extended;
    bool hasFont;
    size_t pointsAt;   // the point size (when hasFont)
    size_t faceAt;     // the face name (when hasFont)
    size_t itemsAt;    // the first item, aligned
    size_t end;        // the end of the last item
};

bool Parse(const uint8_t* data, size_t size, Layout* layout)
{
    if (!data) return false;
    bool extended = IsExtended(data, size);
    size_t header = extended ? 26 : 18;
    if (size < header) return false;
    // The extended header has its help id and extended style before the style, so the style lies
    // at 12 and the item count at 16. The classic style is at 0 and its count at 8.
    uint32_t style = extended ? Dword(data + 12) : Dword(data);
    unsigned count = extended ? Word(data + 16) : Word(data + 8);
    size_t at = header;
    // The menu and the window class are each a name or an ordinal, followed by the title string.
    if (!SkipNameOrOrdinal(data, size, &at) || !SkipNameOrOrdinal(data, size, &at) || !SkipString(data, size, &at))
        return false;
    layout->extended = extended;
    layout->hasFont = (style & DS_SETFONT) != 0;
    if (layout->hasFont) {
        layout->pointsAt = at;
        // The extended font block holds the point size, weight, italic and charset (6 bytes)
        // before the face; the classic block holds only the point size.
        at += extended ? 6 : 2;
        if (at > size) return false;
        layout->faceAt = at;
        if (!SkipString(data, size, &at)) return false;
    }
    // Items start on a 4-byte boundary, so itemsAt is stored aligned and a copy can move the items
    // as one block.
    layout->itemsAt = Align4(at);
    at = layout->itemsAt;
    for (unsigned i = 0; i < count; ++i) {
        at = Align4(at);
        // The fixed item header is 24 bytes in extended form and 18 in classic form. Then come the
        // class and title, then a count word and that many bytes of creation data.
        at += extended ? 24 : 18;
        if (at > size) return false;
        if (!SkipNameOrOrdinal(data, size, &at) || !SkipNameOrOrdinal(data, size, &at)) return false;
        if (at + 2 > size) return false;
        size_t extra = Word(data + at);
        // For example, extra = 6 moves `at` past the 2-byte count and 6 data bytes, 8 in all.
        at += 2 + extra;
        if (at > size) return false;
    }
    // `end` stops at the last item's data, so any bytes after it are not part of the layout and
    // are not copied.
    layout->end = at;
    return true;
}

}  // namespace

bool DialogTemplateValid(const uint8_t* data, size_t size)
{
    Layout layout;
    return Parse(data, size, &layout);
}

size_t DialogTemplateReplaceFont(const uint8_t* data, size_t size, const char* face, int points, uint8_t* out,
                                 size_t outSize)
{
    Layout layout;
    // A malformed template gives 0, the same result as too little room.
    if (!Parse(data, size, &layout)) return 0;
    if (!layout.hasFont) {
        if (layout.end > outSize) return 0;
        std::memcpy(out, data, layout.end);
        return layout.end;
    }
    // Header up to the face name, with the point size replaced.
    if (layout.faceAt > outSize) return 0;
    std::memcpy(out, data, layout.faceAt);
    // The point size is patched in the header that was just copied; points of 0 or less keep the
    // template's own size.
    if (points > 0) {
        uint16_t p = static_cast<uint16_t>(points);
        std::memcpy(out + layout.pointsAt, &p, 2);
    }
    size_t at = layout.faceAt;
    size_t oldFaceEnd = layout.faceAt;
    // oldFaceEnd moves past the old face and its terminator; Parse has already proved the face is
    // terminated.
    SkipString(data, size, &oldFaceEnd);
    if (face && *face) {
        WCHAR wide[LF_FACESIZE];
        // With -1 the terminator is converted too and counted in n. A face too long for the buffer
        // makes the conversion return 0, and then an empty face is written.
        int n = MultiByteToWideChar(CP_ACP, 0, face, -1, wide, LF_FACESIZE);
        if (n <= 0) {
            wide[0] = 0;
            n = 1;
        }
        wide[n - 1] = 0;
        size_t bytes = static_cast<size_t>(n) * 2;
        if (at + bytes > outSize) return 0;
        std::memcpy(out + at, wide, bytes);
        at += bytes;
    } else {
        size_t bytes = oldFaceEnd - layout.faceAt;
        if (at + bytes > outSize) return 0;
        std::memcpy(out + at, data + layout.faceAt, bytes);
        at += bytes;
    }
    // The items, realigned to 4 bytes.
    size_t aligned = Align4(at);
    if (aligned > outSize) return 0;
    // The padding between the face's end and the aligned items is zeroed.
    std::memset(out + at, 0, aligned - at);
    // Both itemsAt and aligned are multiples of 4, so each item keeps its 4-byte alignment after
    // the move.
    size_t rest = layout.end - layout.itemsAt;
    if (aligned + rest > outSize) return 0;
    std::memcpy(out + aligned, data + layout.itemsAt, rest);
    return aligned + rest;
}

void DialogFontOverrideSet(const char* face, int points)
{
    // An empty face keeps the earlier one; a size of 0 or less is stored as 0, meaning no size.
    if (face && *face) SafeCopy(g_overrideFace, sizeof g_overrideFace, face);
    g_overridePoints = points > 0 ? points : 0;
}

void DialogFontOverride(const char** face, int* points)
{
    *face = g_overrideFace;
    *points = g_overridePoints;
}

void DialogFontOverrideReset()
{
    g_overrideFace[0] = '\0';
    g_overridePoints = 0;
}

HWND DialogCreateFromTemplate(HMODULE module, LPCSTR name, HWND parent, DLGPROC procedure, LPARAM init)
{
    // 5 is the standard resource type number for dialogs (RT_DIALOG).
    HRSRC found = FindResourceA(module, name, MAKEINTRESOURCEA(5));
    if (!found) return nullptr;
    HGLOBAL loaded = LoadResource(module, found);
    DWORD size = SizeofResource(module, found);
    const uint8_t* data = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    if (!data || !DialogTemplateValid(data, size)) return nullptr;
    // With no override, the resource bytes are used directly and nothing is copied.
    if (!g_overrideFace[0] && g_overridePoints <= 0)
        return CreateDialogIndirectParamA(module, reinterpret_cast<LPCDLGTEMPLATEA>(data), parent, procedure, init);
    // The copy may grow by the new face name and the realignment.
    size_t room = size + 2 * LF_FACESIZE + 8;
    uint8_t* copy = static_cast<uint8_t*>(std::calloc(1, room));
    if (!copy) return nullptr;
    HWND window = nullptr;
    if (DialogTemplateReplaceFont(data, size, g_overrideFace, g_overridePoints, copy, room))
        window = CreateDialogIndirectParamA(module, reinterpret_cast<LPCDLGTEMPLATEA>(copy), parent, procedure, init);
    // The copy is needed only while the window is created from it.
    std::free(copy);
    return window;
}
