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
// The status flags as set (kTransferShowNames, kTransferDriveBar); the plain copy follows them too.
uint32_t TransferStatusFlags();
void TransferSetStatusEnd(int position);
int TransferPercent();
bool FileInUse(const char* path);
// 0 with `out` = target when not in use; 1 with the free "name.N" beside it;
// -1 when no name is free.
int LockedTempName(const char* target, char* out, size_t size);
int ScheduleReplace(const char* temporary, const char* target, uint32_t flags);
// The trial-run (no-copy) switch for the duration of the support-file extraction.
void TransferSetNoCopy(bool on);

// TransferMedia's results besides 0 (done) and the negative media codes.
// kTransferNextDisk: the next volume is not found; the disk number names it,
// and the caller asks for it and calls again.  kTransferLaterVolume stays
// inside the transfer: a file group starts in a later volume than the open one.
constexpr int kTransferNextDisk = 6;
constexpr int kTransferLaterVolume = 7;

// Status flags (TransferSetStatusFlags).
constexpr uint32_t kTransferShowNames = 0x1;    // each file's target in the status line
constexpr uint32_t kTransferDriveBar = 0x2;     // drive the status window's bar

// ---- Update rules ----

// Component update-rule bits (selector 3).
constexpr uint32_t kRuleAlways = 0x1;
constexpr uint32_t kRuleNever = 0x2;
constexpr uint32_t kRuleDateBits = 0xF0;
constexpr uint32_t kRuleDateNewer = 0x10;       // 0x10 and 0x20: a newer entry replaces
constexpr uint32_t kRuleDateNewerToo = 0x20;
constexpr uint32_t kRuleDateOlder = 0x40;       // an older entry replaces
constexpr uint32_t kRuleVersionBits = 0xF00;
constexpr uint32_t kRuleVersionNewerOrSame = 0x100;
constexpr uint32_t kRuleVersionNewer = 0x200;
constexpr uint32_t kRuleVersionOlder = 0x400;

// What the rules compare, for the entry and for the file on disk.
struct UpdateFacts {
    bool present;            // the target exists (ignored for the entry)
    bool hasVersion;         // a version is known
    uint32_t versionHigh;
    uint32_t versionLow;
    bool hasDate;            // the date could be read (ignored for the entry)
    uint16_t dosDate;
    uint16_t dosTime;
};

// The version rule alone: 1 transfer, 0 keep, 2 undecided, 3 keep unless
// the date rule decides otherwise.
int UpdateVersionRule(uint32_t rules, const UpdateFacts& entry, const UpdateFacts& target);
// The whole decision: 1 when the entry replaces the target, 0 when the
// target is kept.
int UpdateRules(uint32_t rules, const UpdateFacts& entry, const UpdateFacts& target);
// Reads presence, version and date of the file at `path`.
void UpdateTargetFacts(const char* path, UpdateFacts* out);

// ---- Displays ----

// The displays a transfer drives: the status line, the per-file and
// per-disk bars (percent) and the status window's bar (absolute position).
// Any member may be null; until the status windows exist the engine
// installs none and the transfer only keeps its figures.
struct TransferDisplays {
    void (*statusText)(const char* text);
    void (*fileBar)(int percent);
    void (*diskBar)(int percent);
    void (*statusBar)(int position);
    int (*statusBarPosition)();
};
// Installs the displays (null: none).  The table is copied.
void TransferSetDisplays(const TransferDisplays* displays);
// The displays installed (the plain copy drives the same ones).
const TransferDisplays& TransferDisplaysGet();
// A finished transfer or plain copy: with kTransferDriveBar, the status
// window's bar goes from `*position` to `end` (set only when it is not there
// already), whatever the bytes counted fell short by.
void TransferStatusBarToEnd(int* position, int end);

// The figures of the running transfer (for the displays and tests).
struct TransferFigures {
    uint64_t overallTotal, overallDone;
    unsigned disk;
    uint64_t diskTotal, diskDone;
    uint32_t fileSize, fileReadSize, fileDone;
    int barStart, barEnd, barPosition;
};
void TransferGetFigures(TransferFigures* out);
