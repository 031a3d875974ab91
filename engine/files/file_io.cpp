// Thin file wrappers over the ANSI file calls.
#include "files/file_io.h"

#include <string.h>

#include "core/text_dbcs.h"
#include "files/path_string.h"

namespace {

// Casts between the engine's FileHandle and the Win32 HANDLE it carries.
HANDLE H(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }
FileHandle F(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

// Copies `path` into `buf` without a trailing '\'; false when it is too long.
bool Trimmed(const char* path, char* buf)
{
    // buf must hold kPathMaxChars plus the terminator; the length check is what makes the strcpy
    // fit.
    if (!path || strlen(path) > kPathMaxChars) return false;
    strcpy(buf, path);
    PathTrimSlash(buf);
    return true;
}

}  // namespace

int FileExists(const char* path)
{
    if (!path || !*path) return 0;
    QuietErrors quiet;
    WIN32_FIND_DATAA data;
    // FindFirstFileA also takes wildcards, so a pattern counts as existing when any name matches
    // it.
    HANDLE h = FindFirstFileA(path, &data);
    if (h == INVALID_HANDLE_VALUE) return 0;
    FindClose(h);
    return 1;
}

FileHandle FileOpen(const char* path, int mode)
{
    if (!path || !*path) return kNoFile;
    bool creates = mode == kFileModeRecreate || mode == kFileModeDelete || mode == kFileModeCreate ||
                   mode == kFileModeCreateShared;
    // The modes that make or remove a file need a fully qualified path; a relative one is refused
    // before anything changes.
    if (creates && !PathIsFullyQualified(path)) return kNoFile;
    // These defaults hold for any mode not listed below: read and write access, others may only
    // read, and the file must already exist.
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD share = FILE_SHARE_READ;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
    case kFileModeRecreate:
        // The old file is deleted first, so OPEN_ALWAYS makes an empty one. When the delete fails,
        // the existing file is opened with its contents.
        DeleteFileA(path);
        disposition = OPEN_ALWAYS;
        break;
    case kFileModeRead:
    case kFileModeReadAlt:
        access = GENERIC_READ;
        break;
    case kFileModeWriteExclusive:
        access = GENERIC_WRITE;
        share = 0;
        break;
    case kFileModeShared:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    case kFileModeCreate:
        access = GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
        break;
    case kFileModeCreateShared:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        disposition = CREATE_ALWAYS;
        break;
    case kFileModeDelete:
        // These two modes return a status instead of a handle: 0 or -1 for the delete, 1 or -1 for
        // existence.
        return DeleteFileA(path) ? 0 : -1;
    case kFileModeExists:
        return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? 1 : -1;
    default:
        break;
    }
    HANDLE h = CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? kNoFile : F(h);
}

int FileClose(FileHandle handle)
{
    if (handle == kNoFile || handle == 0) return -1;
    return CloseHandle(H(handle)) ? 0 : -1;
}

uint32_t FileSizeOf(FileHandle handle)
{
    DWORD high = 0;
    // Only the low 32 bits are returned. INVALID_FILE_SIZE can also be a real low half, so the
    // last error decides whether it means failure (0).
    DWORD low = GetFileSize(H(handle), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
    return low;
}

int32_t FileReadBlock(FileHandle handle, void* buffer, uint32_t* length)
{
    if (!length) return -1;
    DWORD done = 0;
    // *length goes in as the byte count asked for and comes back as the count done; on failure it
    // is left unchanged.
    if (!ReadFile(H(handle), buffer, *length, &done, nullptr)) return -1;
    *length = done;
    return static_cast<int32_t>(done);
}

int32_t FileWriteBlock(FileHandle handle, const void* buffer, uint32_t* length)
{
    if (!length) return -1;
    DWORD done = 0;
    if (!WriteFile(H(handle), buffer, *length, &done, nullptr)) return -1;
    *length = done;
    return static_cast<int32_t>(done);
}

int32_t FileSeekTo(FileHandle handle, uint32_t* offset)
{
    if (!offset) return -1;
    LONG high = 0;
    // A high part of 0 makes the offset an unsigned distance from the start.
    // INVALID_SET_FILE_POINTER counts as failure only when the last error says so.
    DWORD pos = SetFilePointer(H(handle), static_cast<LONG>(*offset), &high, FILE_BEGIN);
    if (pos == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    *offset = pos;
    return static_cast<int32_t>(pos);
}

int FileTell(FileHandle handle, uint32_t* out)
{
    LONG high = 0;
    DWORD pos = SetFilePointer(H(handle), 0, &high, FILE_CURRENT);
    if (pos == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    // out may be null; only the low 32 bits of the position are reported.
    if (out) *out = pos;
    return 0;
}

int FileDelete(const char* path)
{
    if (!path || !*path) return -1;
    return DeleteFileA(path) ? 0 : -1;
}

int FileMove(const char* from, const char* to)
{
    if (!from || !to) return -1;
    return MoveFileA(from, to) ? 0 : -1;
}

uint32_t FileAttrGet(const char* path)
{
    char buf[kPathBufferSize];
    if (!Trimmed(path, buf)) return 0;
    DWORD a = GetFileAttributesA(buf);
    return a == INVALID_FILE_ATTRIBUTES ? 0 : a;
}

int FileAttrGetEx(const char* path, uint32_t* attributes)
{
    char buf[kPathBufferSize];
    if (!Trimmed(path, buf) || !attributes) return -1;
    // A bare drive spec such as "C:" is queried as its root "C:\".
    if (PathIsDriveSpec(buf) && buf[2] == '\0') strcpy(buf + 2, "\\");
    DWORD a = GetFileAttributesA(buf);
    if (a == INVALID_FILE_ATTRIBUTES) return -1;
    *attributes = a;
    return 0;
}

int FileAttrSet(const char* path, uint32_t attributes)
{
    char buf[kPathBufferSize];
    if (!Trimmed(path, buf)) return 0;
    return SetFileAttributesA(buf, attributes) != 0;
}

int FileCanWrite(const char* path)
{
    // An empty path, or a file that cannot be opened even for reading (a missing one too), counts
    // as writable. The result is 0 only when reading opens but writing does not.
    if (!path || !*path) return 1;
    HANDLE r = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (r == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(r);
    HANDLE w = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (w == INVALID_HANDLE_VALUE) return 0;
    // Opening for writing must not disturb the time stamp: put it back.
    FILETIME created, accessed, written;
    if (GetFileTime(w, &created, &accessed, &written)) SetFileTime(w, &created, &accessed, &written);
    CloseHandle(w);
    return 1;
}
