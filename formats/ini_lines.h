// The line rules of the INI editing built-ins, on text in memory: which line
// is a section header, which key=value line a replacement removes, how a
// section's entries are rebuilt for the profile section functions, the
// line-by-line editor that works on the file's text itself, and the value a
// replacement records.  The engine supplies the file access and the system's
// case and double-byte rules; the host tests and the fuzz target run the same
// code with plain single-byte rules.  Portable: no <windows.h>.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kvfmt {

// The text rules of the system the engine runs on.
struct IniTextRules {
    // True when byte `c` starts a two-byte character (null: single-byte text).
    bool (*isLeadByte)(unsigned char c);
    // True when a[0..an) and b[0..bn) are equal ignoring case (null: A to Z
    // folded, same length).
    bool (*sameNoCase)(const char* a, size_t an, const char* b, size_t bn);
};

// Single-byte text, A to Z folded.
const IniTextRules& IniPlainRules();

// A profile value or key is at most this many bytes with its terminator; an
// editor line is compared on at most this many bytes less one.
constexpr size_t kIniValueSize = 1024;
constexpr size_t kIniLineSize = 1024;

// Values recorded for a line replacement in the uninstall log.
constexpr int32_t kIniWholeValue = 96;
constexpr int32_t kIniPartialValue = 128;

// True when `line`, after its leading blanks and tabs, is not a comment and
// begins with key=value, or begins with key= and its text after the last
// '=' or '\' equals `value` (so `value` may name only the file of a path).
bool IniLineMatches(const char* line, const char* key, const char* value, const IniTextRules& rules);

// True when `line` is the header `header` ("[name]"): with `anywhere`, a line
// that is not a comment and holds the header anywhere; otherwise one that
// begins with it after blanks and tabs.
bool IniLineIsHeader(const char* line, const char* header, bool anywhere, const IniTextRules& rules);

// The value a replacement of `oldValue` by `newValue` records, into `out`,
// and its number (kIniWholeValue, or kIniPartialValue when only part of a
// list value was added).
void IniReplacementRecord(const char* newValue, const char* oldValue, bool lineRemoved, char* out, size_t size,
                          int32_t* number, const IniTextRules& rules);

// ---- Section entries (the profile section functions' form) -----------------
// Entries are zero-terminated "key=value" texts ending with an empty one.

// The bytes of `entries` before its closing empty text.
size_t IniEntriesLength(const char* entries);
// Appends key=value; false (nothing changed) when it does not fit `size`.
bool IniEntriesAppend(char* entries, size_t size, const char* key, const char* value);
// `entries` without its first line matching key and `oldValue`, and with
// key=`newValue` at the end unless `newValue` is empty, into `out` of `size`
// bytes; `*removed` tells whether a line was dropped.  False when the result
// does not fit.
bool IniEntriesReplace(const char* entries, char* out, size_t size, const char* key, const char* oldValue,
                       const char* newValue, bool* removed, const IniTextRules& rules);

// ---- The own line editor ----------------------------------------------------

// One edit: add key=`newValue` after the header of `section` (`oldValue`
// null), or replace the first line of that section matching key and
// `oldValue` by key=`newValue` (dropped when `newValue` is empty).
struct IniEdit {
    const char* section;
    const char* key;
    const char* oldValue;
    const char* newValue;
};

// Receives the edited file's bytes in order; false stops the edit.
using IniWriteFn = bool (*)(void* context, const char* bytes, size_t count);

enum IniEditResult : int { kIniEdited = 0, kIniEditFailed = -1, kIniNoSection = 1 };

// Edits the file text `text` of `size` bytes, writing the new file through
// `write`: lines end at LF (CR bytes are dropped) and are written with CR LF,
// a Ctrl-Z ends the file, lines longer than an editor line are kept whole
// (they are compared on their first bytes).  kIniEdited when done;
// kIniNoSection when the section header never came (the caller writes the
// profile string instead); kIniEditFailed when a write failed or a
// replacement found no matching line in its section.  On anything but
// kIniEdited the output is to be thrown away.  `*lineRemoved` is set when a
// replacement dropped its line.
int IniEditLines(const char* text, size_t size, const IniEdit& edit, IniWriteFn write, void* context,
                 bool* lineRemoved, const IniTextRules& rules);

}  // namespace kvfmt
