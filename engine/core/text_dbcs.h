// Double-byte aware text routines and the small text services the whole
// engine uses: bounded copies, character stepping, number parsing and
// formatting, text search, 32-bit value arrays, string duplication and the
// counted strings of binary files.  Text is ANSI in the system code page.
#pragma once
#include <windows.h>
#include <stddef.h>
#include <stdint.h>

// Test hook: make the lead-byte test follow code page `cp` (0 restores the
// system ANSI code page).  The engine itself never calls it.
void TextSetCodePageForTest(UINT cp);

// True when byte `c` starts a two-byte character in the active code page.
bool TextIsLeadByte(unsigned char c);

// The next character after `p` (stays on the terminator); a lead byte
// followed by the terminator counts as one byte.
const char* TextNext(const char* p);

// The character before `p` in the text starting at `start` (`start` itself
// when `p` is at or before it); never lands on a trail byte.
const char* TextPrev(const char* start, const char* p);

// Lower-cases the first `length` bytes of `text` in place as the user's
// locale does: through UTF-16 in the system ANSI code page, the mapping the
// window system's lower-casing uses, without loading the window system (a
// program without windows then does without it).  The converted text never
// grows past `length` bytes.
void TextLowerCase(char* text, size_t length);

// Copies the character at `src` (one byte, or a lead byte with its trail byte)
// into `dst` and terminates it; the bytes copied, 0 at the end of `src` or
// when `dstSize` cannot hold the character and a terminator.
size_t TextCopyChar(char* dst, size_t dstSize, const char* src);

// Bounded copy: copies as much of `src` as fits, never splitting a two-byte
// character, and always terminates (unless `dstSize` is 0); the bytes copied.
size_t SafeCopy(char* dst, size_t dstSize, const char* src);

// Bounded append of `src` to the text in `dst` (as SafeCopy); the resulting
// length of `dst`.
size_t SafeAppend(char* dst, size_t dstSize, const char* src);

// Hexadecimal text to a number: optional "0x", then digits up to a blank or
// the end; any other character adds its byte value minus '0'.  Wraps at 32 bits.
int32_t TextParseHex(const char* text);

// Decimal text to a number: skips blanks, tabs and line feeds, an optional
// sign, then digits up to the first non-digit.  Wraps at 32 bits.
int32_t TextParseDecimal(const char* text);

// Writes `value` as decimal digits with '-' for negatives; the length, or 0
// (and an empty text) when `dstSize` is too small.
size_t TextFromNumber(int32_t value, char* dst, size_t dstSize);

// The character position (a two-byte character counts one) of `pattern` in
// `text`, matching on character boundaries only; -1 when absent.
int TextFind(const char* text, const char* pattern);

// As TextFind after lower-casing A to Z in both texts; -1 also when either
// text is 1,024 bytes or longer.
int TextFindNoCase(const char* text, const char* pattern);

// The index of the first `value` in `values[0..count)`, or -1.
int IntArrayFind(const int32_t* values, int count, int32_t value);

// Removes the first `value` by moving the rest down; the new count.
int IntArrayRemoveValue(int32_t* values, int count, int32_t value);

// Removes the element at `index` by moving the rest down; the new count
// (unchanged when the index is out of range).
int IntArrayRemoveAt(int32_t* values, int count, int index);

// A copy of `text` in engine heap `heap`: its first `length` bytes (never past
// the terminator), or the whole text when `length` is 0 or -1; null on failure.
char* TextDuplicate(int heap, const char* text, int length);

// Reads a counted string (u16 little-endian length, then that many bytes) at
// `*pos`, refusing one that runs past `end` or does not fit `dstSize` with its
// terminator; on success terminates it in `dst`, advances `*pos` and returns
// the length, otherwise returns -1 and leaves `*pos` unchanged.
int TextReadCounted(const unsigned char** pos, const unsigned char* end, char* dst, size_t dstSize);
