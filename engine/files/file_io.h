// Thin file wrappers: open by mode code, read, write, seek, attributes,
// existence, delete and move.  A file handle travels as an intptr_t; -1 is
// the failure value (the system's invalid handle).
#pragma once
#include <windows.h>
#include <stdint.h>

typedef intptr_t FileHandle;
constexpr FileHandle kNoFile = -1;

// Mode codes of FileOpen.
enum FileOpenMode : int {
    kFileModeRecreate = 1,          // read/write, share read: delete first, then open-always
    kFileModeRead = 2,              // read, share read, open existing (also 64)
    kFileModeReadWrite = 3,         // read/write, share read, open existing (and any code not listed)
    kFileModeWriteExclusive = 17,   // write, no sharing, open existing
    kFileModeReadAlt = 64,
    kFileModeShared = 66,           // read/write, share read/write, open existing
    kFileModeDelete = 512,          // delete the file: 0 or -1, no handle
    kFileModeCreate = 4129,         // write, share read, create always
    kFileModeCreateShared = 4162,   // read/write, share read/write, create always
    kFileModeExists = 16384,        // existence test: 1 or -1, no handle
};

// 1 when a find-first search for the path or pattern has a match (system
// error boxes suppressed); 0 for null or "".
int FileExists(const char* path);
// A handle, or -1; see FileOpenMode.  A mode that creates or deletes a file
// (1, 512, 4129, 4162) needs a full path (drive or UNC): a relative one is
// refused, so nothing is created relative to the current directory.
FileHandle FileOpen(const char* path, int mode);
// 0 or -1.
int FileClose(FileHandle handle);
// The size in bytes (below 4 GiB); 0 when it cannot be read.
uint32_t FileSizeOf(FileHandle handle);
// Bytes transferred, also stored into *length, or -1 when the call fails.
int32_t FileReadBlock(FileHandle handle, void* buffer, uint32_t* length);
int32_t FileWriteBlock(FileHandle handle, const void* buffer, uint32_t* length);
// Absolute seek; the new position is stored back and returned (-1 on failure).
int32_t FileSeekTo(FileHandle handle, uint32_t* offset);
// The current position into *out; 0, or -1 on failure.
int FileTell(FileHandle handle, uint32_t* out);
// 0 or -1.
int FileDelete(const char* path);
// Rename or move; 0 or -1.
int FileMove(const char* from, const char* to);
// Attributes (a trailing "\" trimmed); 0 when they cannot be read.
uint32_t FileAttrGet(const char* path);
// As FileAttrGet with a separate result: 0 and *attributes, or -1.  "X:" is
// taken as that drive's root.
int FileAttrGetEx(const char* path, uint32_t* attributes);
// Sets the attributes (a trailing "\" trimmed); nonzero on success.
int FileAttrSet(const char* path, uint32_t attributes);
// 0 only when the file exists and opens for reading but not for reading and
// writing; 1 otherwise.  The time stamp is kept.
int FileCanWrite(const char* path);

// Suppresses critical-error and open-file boxes for its lifetime.
class QuietErrors {
public:
    QuietErrors() : old_(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX)) {}
    ~QuietErrors() { SetErrorMode(old_); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    UINT old_;
};
