// AUTOEXEC.BAT and CONFIG.SYS editing: each file is loaded into a table of
// lines known by their key, edited there, and written back on request; a
// directory-list buffer edits ";"-separated lists such as the PATH value.
// Every function returns 0 or one of the negative codes below; the built-ins
// report any failure as -1.
#pragma once
#include <cstddef>

enum StartupFileCode : int {
    kStartupOk = 0,
    kStartupBadArgument = -1,
    kStartupBufferTooSmall = -2,
    kStartupNoMemory = -3,
    kStartupNotLoaded = -5,
    kStartupNotWritable = -7,  // also: a relative directory where none is allowed
    kStartupWriteFailed = -8,
    kStartupNotFound = -9,
    kStartupAutoexecBackupFailed = -10,  // also: a number line without "="
    kStartupMalformedNumber = -11,
    kStartupConfigBackupFailed = -13,
};

constexpr unsigned kStartupProgramLine = 0x100;

enum StartupFile : int { kAutoexecFile = 0, kConfigFile = 1 };

// Position modes for a new line or directory.
enum StartupPosition : int {
    kAfterLastReference = 0,
    kBeforeFirstReference = 1,
    kAtStart = 2,
    kAtEnd = 3,
    kBeforeReference = 4,
    kAfterReference = 5,
};

// The file's current name (the boot drive's file when none was set).
void StartupNameGet(int file, char* out, size_t size);
void StartupNameSet(int file, const char* name);
// Reads the file (`name` empty: the current name) into its line table; a
// missing file gives an empty table, a file with a zero byte is refused.
int StartupLoad(int file, const char* name);
// Writes the table back through a temporary file.  With a backup name that
// differs from the file's own, the old file is first renamed to a free
// backup path beside it, returned in `backup` ("" when there was no file).
int StartupSave(int file, char* backup, size_t backupSize);
// Adds `line` by position mode `mode` against `reference`; with `replace`
// the last line with the same key and class takes its place instead.
int StartupLineAdd(int file, const char* line, const char* reference, int mode, bool replace);
// The next line with `key` from the search cursor (from the start when
// `restart`), any class; the whole line goes to `out`.
int StartupLineFind(int file, const char* key, bool restart, char* out, size_t size);
// Moves every line with `key` (of `keyClass`, or any class when -1) before
// the first or after the last line with `reference` (start or end when the
// reference is empty).
int StartupLineMove(int file, const char* key, const char* reference, bool before, int keyClass);
// Deletes every line with `key` of class `keyClass`.
int StartupLineDelete(int file, const char* key, int keyClass);
// CONFIG.SYS numbers: the first number of the last line with `key`; setting
// replaces that line's value or adds KEY=number.
int ConfigNumberGet(const char* key, int* value);
int ConfigNumberSet(const char* key, int value);
// AUTOEXEC.BAT: loads the current file, moves or adds `directory` in the
// list of variable `name` before (bit 0 of flags) or after `reference`,
// writes the variable's line back (flags 0x20 and 0x40 as for a new line)
// and saves.
int AutoexecPathAdd(const char* name, const char* directory, const char* reference, int flags);

// The directory-list buffer.
int PathBufferLoad(const char* text);
int PathBufferGet(char* out, size_t size);  // joins and releases the buffer
int PathBufferAdd(const char* directory, const char* reference, bool relative, int mode);
int PathBufferMove(const char* directory, const char* reference, bool relative, bool referenceRelative, bool before);
int PathBufferFind(const char* directory, bool relative, bool restart, char* out, size_t size);
int PathBufferDelete(const char* directory, bool relative);

// The key and class of a line as the tables compute them (for tests).
void StartupLineKey(int file, const char* line, char* key, size_t size, unsigned* lineClass);
// The loaded table, for tests: line count (-1 when none is loaded) and text.
int StartupLineCount(int file);
const char* StartupLineText(int file, int index);
