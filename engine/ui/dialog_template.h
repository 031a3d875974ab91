// Dialog templates as resource libraries hold them: checking one before a
// window is made from it, replacing its font, and creating the modeless
// dialog.  Both layouts are read: the classic one (an 18-byte header) and the
// extended one that resource compilers write for DIALOGEX.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

// True when `size` bytes at `data` hold a whole dialog template: the header,
// menu, class, title, font and every item with its creation data lie inside
// the bytes and every string is terminated.  A template that fails this is
// never handed to the window system.
bool DialogTemplateValid(const uint8_t* data, size_t size);

// Copies a valid template into `out` (of `outSize` bytes) with its font
// replaced: the point size by `points` when above 0, the face by `face`
// (ANSI, converted with the system code page) when not empty.  A template
// without the set-font style is copied unchanged.  The bytes written, or 0
// when they do not fit.
size_t DialogTemplateReplaceFont(const uint8_t* data, size_t size, const char* face, int points, uint8_t* out,
                                 size_t outSize);

// The dialog font override (DialogFontSet): `face` when not empty (an empty
// face keeps the one set before), `points` when above 0 (else no size).
void DialogFontOverrideSet(const char* face, int points);
// The override; face "" and points 0 when none is set.
void DialogFontOverride(const char** face, int* points);
void DialogFontOverrideReset();

// Creates a modeless dialog from template `name` (a name or MAKEINTRESOURCE
// id) of `module`, with the font override applied.  Null when the template
// is missing or malformed, or the window cannot be made.
HWND DialogCreateFromTemplate(HMODULE module, LPCSTR name, HWND parent, DLGPROC procedure, LPARAM init);
