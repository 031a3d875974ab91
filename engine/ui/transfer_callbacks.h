// The two questions the file transfer asks about each target file it will
// replace: may a read-only target be replaced, and is there room for it.
// The engine installs them at start as the media system's read-only (16)
// and free-space (32) queries; their arguments are those the media hooks
// declare.  Both share the answer mode with the file dialogs (1 at start;
// 3 and 4 are "no to all" and "yes to all" from the read-only dialog).
//
// When nobody can be asked (a silent run, or a dialog that cannot be shown)
// neither question blocks: the transfer goes on as it does with no query
// installed, so a read-only target is replaced and a full drive shows up as
// the write's own failure.
#pragma once
#include <windows.h>
#include <cstdint>

#include "core/script_context.h"

// Read-only check: sets *asked for a read-only target.  0 to go on, nonzero
// to skip the file (-1 abort pending, -2 attributes not cleared, -3
// cancelled).  After 0 with *asked set, an answer of 0, 2 or 3 skips the file.
int TransferTargetCheck(HWND owner, const char* target, int* answerMode, int* asked, ScriptContext* context);
// Free-space check for a file of `size` bytes: 0 to go on, -1 abort
// pending, -3 cancelled.
int TransferDiskSpace(HWND owner, const char* target, int* answerMode, uint32_t size, ScriptContext* context);

// The bytes a file of `size` bytes needs on its drive, given the size of the
// target it replaces (`targetExists` false when there is none).
uint64_t TransferSpaceNeeded(uint32_t size, bool targetExists, uint32_t targetSize);
