// The file transfer: moves the selected components of a media from its
// volumes to their destinations under the update rules, through temporary
// names where needed, with progress, logging and the disk loop.
#pragma once
#include <windows.h>
#include <cstdint>

// 0 when everything scheduled is done; 6 when the next volume is not found
// (`*disk` names it); a negative media code on failure.  `*disk` 1 starts a
// new transfer.  An empty name resets the transfer status.
int TransferMedia(const char* media, unsigned* disk);
void TransferReset();
uint32_t TransferSetStatusFlags(uint32_t flags);
void TransferSetStatusEnd(int position);
int TransferPercent();
bool FileInUse(const char* path);
// 0 with `out` = target when not in use; 1 with the free "name.N" beside it;
// -1 when no name is free.
int LockedTempName(const char* target, char* out, size_t size);
int ScheduleReplace(const char* temporary, const char* target, uint32_t flags);
// The trial-run (no-copy) switch for the duration of the support-file extraction.
void TransferSetNoCopy(bool on);
