// The folder browser the built-in dialogs open: SelectDir and every Browse
// button.  The user types or picks a folder; the browser checks that it is a
// well-formed full path on a drive that exists and, when asked to, that the
// folder can be written (or creates it after asking).
#pragma once
#include <windows.h>
#include <cstddef>

// Shows the browser (template 10500) owned by `owner`.  `title` "" takes
// resource string 14003.  The starting folder is `start` with components
// removed from its end until it names an existing directory.  1 with the
// accepted folder in `out`, or 0 when the user cancelled (or the template
// is missing).
int FolderBrowse(HWND owner, const char* title, const char* prompt, const char* start, bool create, char* out,
                 size_t outSize);

// The check the browser runs on OK, shared with the tests: 0 when `path`
// (already trimmed, a leading single "\" completed with `drive`) is accepted;
// else the message id that refuses it (14002), or 14001 when the folder does
// not exist and must be created (the caller asks and creates).
int FolderBrowseCheck(const char* path, bool create);

// The starting folder: `path` with components removed from its end until it
// names an existing directory (an empty path, a bare drive or a root stops).
void FolderBrowseStart(const char* path, char* out, size_t outSize);

// A message text with its first "%s" replaced by `text` (no other format).
void MessageWithText(const char* format, const char* text, char* out, size_t size);
