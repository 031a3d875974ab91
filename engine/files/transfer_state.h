// The transfer's own records, shared by its source files (transfer.cpp,
// transfer_file.cpp, transfer_progress.cpp, vpak_binding.cpp): the transfer
// list, the per-file state kept in each media and the progress figures.
// Not for use outside the transfer.
#pragma once
#include <windows.h>
#include <cstdint>

#include "core/engine_list.h"
#include "formats/vpak_protocol.h"
#include "files/file_io.h"
#include "files/media_db.h"

// One file group scheduled for transfer.
struct TransferEntry {
    MdComponent* component;      // whose selection scheduled the group
    MdFileGroup* group;
    uint32_t flags;              // kEntry*
    char destination[MAX_PATH];  // resolved
    char source[MAX_PATH];       // plain media and copies from an earlier destination
};

constexpr uint32_t kEntryCabinet = 0x1;     // the data comes from the volumes
constexpr uint32_t kEntryFolder = 0x2;      // from plain files in a folder
constexpr uint32_t kEntryCopy = 0x4;        // copied from an earlier entry's destination
constexpr uint32_t kEntrySkipped = 0x10;    // scheduled only because an unselected component names it

// Per-file flags.
constexpr uint32_t kFileNeeded = 0x1;       // the update rules replace the target
constexpr uint32_t kFileTargetNew = 0x2;    // the target did not exist before
constexpr uint32_t kFileShared = 0x4;       // shared and counted
constexpr uint32_t kFileInUseCheck = 0x8;   // tested for use first
constexpr uint32_t kFileLocked = 0x10;      // written beside the target, replaced at restart
constexpr uint32_t kFileViaTemp = 0x20;     // written to a temporary name, then moved
constexpr uint32_t kFileScrambledData = 0x40;
constexpr uint32_t kFileCompressedData = 0x80;
constexpr uint32_t kFileSplitting = 0x100;  // a split is in progress: the rest follows in the next volume
constexpr uint32_t kFileStarted = 0x200;    // the written file was created: a failure deletes it
constexpr uint32_t kFileAttributesSet = 0x400;  // created new with all of the entry's attributes
// Forgets the directories the transfer made, found or listed (at each call).
void TransferForgetDirectory();

// The file being transferred.
struct TransferFile {
    char source[MAX_PATH];
    char target[MAX_PATH];
    char temporary[MAX_PATH];    // the path written instead of the target (locked or via temp)
    uint32_t flags;
    int32_t index;               // file-entry index
    FileHandle input;            // the volume or the source file
    bool inputIsVolume;
    FileHandle output;
    uint32_t readPosition;       // where the stored part starts
    uint32_t writeOffset;
    uint32_t remaining;          // stored bytes of the part still to read
    uint32_t partPosition;       // bytes of the part read so far (the unscrambling position)
    uint32_t expected;           // expanded size of the part
};

struct TransferMediaState {
    EngineList* current;         // of TransferEntry, ordered by the groups' first file
    EngineList* previous;        // the list of the last transfer that ended without error
    int position;                // the entry the entry loop resumes at
    bool locatePending;          // the volume number moved on but the volume was not found yet
    char firstVolume[MAX_PATH];  // where volume 1 was last read
    FileHandle volume;           // the open current volume (kNoFile when closed)
    TransferEntry* entry;        // the entry being transferred
    TransferFile file;
};

// ---- Progress (transfer_progress.cpp) ----

struct TransferStatus {
    Media* media;                // the media bound to the status
    uint64_t overallTotal, overallDone;
    unsigned disk;
    uint64_t diskTotal, diskDone;
    char filePath[MAX_PATH];
    uint32_t fileSize;           // expanded
    uint32_t fileReadSize;
    uint32_t fileDone;
    uint32_t sinceUpdate;
    uint32_t flags;              // kTransferShowNames / kTransferDriveBar
    int barStart, barEnd, barPosition;
    int readOnlyAnswer;          // persists through a transfer
    bool noCopy;
};

extern TransferStatus g_transferStatus;

// Counts `bytes` stored bytes; 0, or -117 when the status callback asks to stop.
int ProgressCount(uint32_t bytes);
// A file starts: its target, expanded size and the bytes to be read for it.
void ProgressFileStart(const char* target, uint32_t size, uint32_t readSize, uint32_t done);
// Saves / restores the per-file figures of a split file under its path.
bool ProgressSaveSplit(const char* target);
bool ProgressRestoreSplit(const char* target);
void ProgressForgetSplits();
// Displays.
void ProgressStatusText(const char* text);
void ProgressDiskBar();
// The transfer of a media ended without error: final figures on every display.
void ProgressComplete();
int ProgressBarPositionNow();
// Looks at the message queue when enough time has passed since the last
// look, so the interface stays responsive without a round trip per block.
void TransferPumpMessages();
// Pumps when due and checks the abort flag: 0, or -100.
int TransferKeepAlive();

// The transfer's heap (below 4 GiB); -1 when it cannot be created.
int TransferHeap();

// ---- The per-file work (transfer_file.cpp) ----

// Prepares, copies and finishes file `index` of `entry`.  0 when done; 6
// when the file continues in the next volume; a negative media code.
int TransferOneFile(Media* media, TransferMediaState* state, TransferEntry* entry, uint32_t index);
// Closes what the file still has open and deletes what was written of it.
void TransferAbandonFile(TransferMediaState* state);
// Records a failure of the current file with the names at hand; returns `code`.
int TransferFail(Media* media, const TransferEntry* entry, const char* file, int code);

// The callbacks the compression library and the plain copy share: stored
// bytes in from the file's part (unscrambled when needed, counted as
// progress), expanded bytes out to the target.  `user` is the Media.
int VPAK_CALL TransferReadCallback(void* buffer, uint32_t* length, void* user);
int VPAK_CALL TransferWriteCallback(void* buffer, uint32_t* length, void* user);
