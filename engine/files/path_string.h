// Path strings: parsing, joining, normalising, roots, drives and UNC share
// roots.  Paths are ANSI texts in the system code page, scanned one character
// at a time with double-byte awareness: a trail byte equal to '\' or ':' is
// never a separator.
//
// Buffers: every output and every in/out path is a path buffer of
// kPathBufferSize (261) bytes unless a row says otherwise.  A result longer
// than kPathMaxChars (260) characters is refused, never cut: an output
// receives "" and an in/out path is left as it was, and the function reports
// failure (0, or -1 where 0 already means something else).
//
// Functions marked "service" are handed to the shell-folder library in the
// engine service table, so they use the WINAPI convention and keep their
// documented signatures and results.
#pragma once
#include <windows.h>
#include <stddef.h>

#include "core/command_line.h"   // kPathBufferSize

constexpr size_t kPathMaxChars = kPathBufferSize - 1;
// The longest part PathNextPart copies, terminator included.
constexpr size_t kPathPartMax = 1305;

// ---- Classification -------------------------------------------------------

// "X:" or "X:\" (any single-byte character before the colon), nothing more.
int PathIsDriveSpec(const char* path);
// Service: "\" alone, or a letter, ":" and "\" and nothing more.
int WINAPI PathIsRootDir(const char* path);
// Service: begins with a letter, ":" and "\".
int WINAPI PathIsDrivePath(const char* path);
// Begins with a letter, ":" and "\", or is a UNC path with a share: a path
// that names its place without the current drive or directory.
int PathIsFullyQualified(const char* path);
// Service: 1 when the path (one trailing "\" ignored) names a directory.
int WINAPI PathIsDir(const char* path);
// 1 when the path is syntactically valid (drive, UNC share, components free
// of * / : < > ? \ |), after trimming blanks and dropping double quotes.
int PathIsValid(const char* path);

// ---- In-place edits ------------------------------------------------------------

// Service: appends "\" unless the path ends in one ("" becomes "\").  With
// keepAsIs 0 a bare name first gets ".\" in front and "X:name" becomes
// "X:.\name".  1, or 0 (unchanged) when the result would exceed 260.
int WINAPI PathEnsureSlash(char* path, int keepAsIs);
// Service: removes a final "\" unless it follows a colon or is the first
// character; always 1.
int WINAPI PathTrimSlash(char* path);
// Service: removes leading and trailing blanks and tabs; 1 (0 for null).
int WINAPI PathTrimBlanks(char* path);
// Service: 1 unchanged when it starts with a double quote; 0 when it holds no
// blank; else wraps it in double quotes and returns 1 (-1, unchanged, when the
// quoted path would exceed 260).
int WINAPI PathQuoteIfSpaced(char* path);
// Removes every double quote.
void PathDropQuotes(char* path);
// Replaces each run of backslashes by one, keeping the leading "\\" of a UNC
// path; nothing for "" or a drive spec.  1 when the path changed.
int PathCollapseSlashes(char* path);
// Trims blanks around each "\"-separated component and removes a trailing
// "\" (as PathTrimSlash).
void PathTidyParts(char* path);
// Service: cuts at the last "." of the last component; 1 when one was cut.
int WINAPI PathDropExt(char* path);
// Service: drops any extension, then appends "." (unless `ext` starts with
// one) and `ext`.  1, or 0 (unchanged) when the result would exceed 260.
int WINAPI PathSetExt(char* path, const char* ext);
// The second form of PathJoinName: appends `name` to `path` in place with
// exactly one "\" between them.  1, or 0 (unchanged) when too long.
int PathAppendName(char* path, const char* name);

// ---- Parts ---------------------------------------------------------------------

// Service: out = directory, one "\", then name (leading backslashes of `name`
// are skipped so exactly one separator joins them).  1, or 0 with out ""
// when the result would exceed 260.
int WINAPI PathJoinName(char* out, const char* directory, const char* name);
// The text before the last "\" or ":", keeping that separator when no "\"
// comes before it (C:\f -> C:\, \f -> \, C:f -> C:, d\f -> d\, C:\a\f -> C:\a).
int PathDirPart(const char* path, char* out);
// Service: the text after the last "\" or ":"; the whole path when none.
// 1, or 0 with out "" when too long.
int WINAPI PathNamePart(const char* path, char* out);
// Cuts at the last "\" that is not the final character, keeping it when what
// remains is a drive spec or empty (C:\dir -> C:\, \dir -> \); "X:name" gives
// "X:", a bare name "".
int PathParentDir(const char* path, char* out);
// Splits into drive ("X:" or ""), directory (without drive, without a leading
// ".\" or "..\", ending in "\" when not empty), name and extension ("." and
// the text after the last "." of the last component; "." alone when none).
// Blanks are trimmed first.  Any out may be null.  1 when an extension was found.
int PathSplit(const char* path, char* drive, char* directory, char* name, char* ext);
// Service: the text after the last "." of the last component ("" when none);
// 1 when a "." was found.
int WINAPI PathExtPart(const char* path, char* out);
// Service: 1 when the extension is not empty.
int WINAPI PathHasExt(const char* path);
// out = PathDirPart(path), "\" when needed, then name.  1, or 0 with out "".
int PathWithName(char* out, const char* path, const char* name);
// The destination file for copying `source` to `destination` (in/out): an
// existing directory is used as the directory, else its directory part; then
// the source's name.  0 (unchanged) when the directory is not a full path
// (drive or UNC), so nothing is ever placed relative to the current drive or
// directory, or when the result would exceed 260.
int PathDestFile(const char* source, char* destination);
// 1 when both paths name the same file: names equal ignoring case, and
// directories equal after the current drive is supplied and "\" appended.
int PathSameFile(const char* pathA, const char* pathB);
// Service: copies characters of `source` up to the first character found in
// `separators` (or the end) into `out` (at most kPathPartMax bytes with the
// terminator); returns a pointer just past that separator, or to the
// terminator.  Text beyond the limit is skipped, never run over.
const char* WINAPI PathNextPart(const char* source, char* out, const char* separators);
// As PathNextPart with an explicit out size.
const char* PathNextPartN(const char* source, char* out, size_t outSize, const char* separators);

// ---- Roots ---------------------------------------------------------------------

// For a UNC path: root = "\\server\share\", rest = what follows, starting
// with its "\" ("\" when nothing follows).  0 when the path does not start
// with two backslashes, has no server or no share, or a part is too long.
int PathSplitUnc(const char* path, char* root, char* rest);
// "X:" (length 2) when the second character is a colon, else the UNC share
// root; "" and 0 otherwise.  Returns the length, also stored in *length.
int PathRootOf(const char* path, char* out, int* length);

// ---- Forms that ask the file system ----------------------------------------

// The path with each component in the spelling the file system stores.  1;
// 0 when a component does not exist (out holds what was built so far).
int PathLongForm(char* out, const char* path);
// The 8.3 form through GetShortPathNameA (looked up at each call); when it
// is missing or fails, the path without a trailing "\".
void PathShortForm(const char* path, char* out);
