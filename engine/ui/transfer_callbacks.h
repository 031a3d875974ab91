// The two questions the file transfer asks about each target file: may a
// read-only target be replaced, and is there room for it.  Both share the
// answer mode with the file dialogs (1 at start; 3 and 4 are "no to all" and
// "yes to all" from the read-only dialog).
#pragma once
#include <windows.h>
#include <cstdint>

struct TransferCallbacks {
    // Read-only check: sets *readOnly for a read-only target.  0 to go on,
    // nonzero to skip the file (-1 abort pending, -2 attributes not cleared,
    // -3 cancelled).
    int (*targetCheck)(HWND owner, const char* target, int* answerMode, void* context, int* readOnly);
    // Free-space check for a file of `size` bytes: 0 to go on, -1 abort
    // pending, -3 cancelled.
    int (*diskSpace)(HWND owner, const char* target, int* answerMode, void* context, uint32_t size);
};

extern TransferCallbacks g_transferCallbacks;

// Installs the engine's two callbacks into g_transferCallbacks.
void InstallTransferCallbacks();

int TransferTargetCheck(HWND owner, const char* target, int* answerMode, void* context, int* readOnly);
int TransferDiskSpace(HWND owner, const char* target, int* answerMode, void* context, uint32_t size);

// The bytes a file of `size` bytes needs on its drive, given the size of the
// target it replaces (`targetExists` false when there is none).
uint64_t TransferSpaceNeeded(uint32_t size, bool targetExists, uint32_t targetSize);
