// Directories and drives.
#include "files/directory_ops.h"

#include <string.h>

#include "core/text_dbcs.h"
#include "files/file_io.h"
#include "files/path_string.h"

namespace {

// Called with the path of each directory that DirCreate makes. Null means no one is told.
DirObserverFn g_observer = nullptr;

// The name of the write probe DirIsWritable creates and deletes.
const char kProbeName[] = "h372jsly.zlq";

// True when `path` is a UNC share root or less ("\\server", "\\server\share").
bool IsUncShareOrAbove(const char* path)
{
    if (path[0] != '\\' || path[1] != '\\') return false;
    char root[kPathBufferSize], rest[kPathBufferSize];
    // A UNC path that PathSplitUnc cannot split, such as a bare server name, counts as above a
    // share.
    if (!PathSplitUnc(path, root, rest)) return true;
    return strcmp(rest, "\\") == 0;
}

int CreateTree(const char* path, int depth)
{
    // An empty path or a bare drive is taken as already present, which ends the recursion toward
    // the root.
    if (*path == '\0' || PathIsDriveSpec(path)) return 1;
    char buf[kPathBufferSize];
    // The length is checked before strcpy so the copy fits `buf`.
    if (strlen(path) > kPathMaxChars) return 0;
    strcpy(buf, path);
    PathCollapseSlashes(buf);
    PathTrimSlash(buf);
    DWORD a = GetFileAttributesA(buf);
    // An existing file at the path fails the call rather than being replaced.
    if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    size_t n = strlen(buf);
    if (n == 0 || buf[n - 1] == ':') return 0;
    // Servers and shares are never made; nor is anything placed relative to
    // the current drive or directory.
    if (IsUncShareOrAbove(buf) || !PathIsFullyQualified(buf)) return 0;
    // Each call goes to a shorter parent. This bound stops a path whose parent never shrinks.
    if (depth > static_cast<int>(kPathMaxChars)) return 0;
    char parent[kPathBufferSize];
    PathParentDir(buf, parent);
    // Parents are made first, from the top down, and any failure stops the chain.
    if (!CreateTree(parent, depth + 1)) return 0;
    return DirCreate(buf) == 0;
}

// Fills `root` with the root that the drive queries take for `path`; 1 for a
// drive letter, 2 for a UNC share, 0 for a UNC path without a share.
int DriveRoot(const char* path, char* root)
{
    char rest[kPathBufferSize];
    if (path[0] == '\\' && path[1] == '\\') return PathSplitUnc(path, root, rest) ? 2 : 0;
    root[0] = path[0];
    root[1] = path[0] ? path[1] : '\0';
    root[2] = '\0';
    SafeAppend(root, kPathBufferSize, "\\");
    return 1;
}

uint32_t DriveBytes(const char* path, uint32_t* reserved, bool total)
{
    if (reserved) *reserved = 0;
    if (!path || strlen(path) > kPathMaxChars) return 0;
    char root[kPathBufferSize];
    int kind = DriveRoot(path, root);
    if (kind == 0) return 0;
    DWORD sectors = 0, bytes = 0, freeClusters = 0, totalClusters = 0;
    BOOL ok;
    {
        QuietErrors quiet;
        ok = GetDiskFreeSpaceA(root, &sectors, &bytes, &freeClusters, &totalClusters);
    }
    // A share that cannot be queried reports the 32-bit maximum, while a drive reports 0.
    if (!ok) return kind == 2 ? 0xFFFFFFFFu : 0;
    // The cluster size is sectors per cluster times bytes per sector, for example 8 × 512 = 4096.
    uint64_t unit = static_cast<uint64_t>(sectors) * bytes;
    if (unit == 0) return 0;
    uint64_t value = unit * (total ? totalClusters : freeClusters);
    // The count is clamped to 32 bits. For example, 4096 × 2,000,000 clusters = 8,192,000,000,
    // which returns 0xFFFFFFFF. `*reserved` is always 0.
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

}  // namespace

int WINAPI DirCreateTree(const char* path)
{
    if (!path) return 0;
    return CreateTree(path, 0);
}

int DirCreate(const char* path)
{
    // Relative paths are refused. The observer hears only of directories this call created.
    if (!path || !PathIsFullyQualified(path)) return -1;
    if (!CreateDirectoryA(path, nullptr)) return -1;
    if (g_observer) g_observer(path);
    return 0;
}

DirObserverFn WINAPI DirObserverSet(int selector, DirObserverFn callback)
{
    // Other selectors change nothing. The previous callback is returned so it can be restored.
    if (selector != 1) return nullptr;
    DirObserverFn previous = g_observer;
    g_observer = callback;
    return previous;
}

int WINAPI DirRemove(const char* path)
{
    if (!path || strlen(path) > kPathMaxChars) return 0;
    char buf[kPathBufferSize];
    strcpy(buf, path);
    PathTrimSlash(buf);
    return RemoveDirectoryA(buf) != 0;
}

int WINAPI DirIsEmpty(const char* path)
{
    char pattern[kPathBufferSize];
    if (!path || !PathJoinName(pattern, path, "*.*")) return 0;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern, &data);
    // A failed search, for example on a missing directory, reports the directory as empty.
    if (h == INVALID_HANDLE_VALUE) return 1;
    int empty = 1;
    do {
        // Any file, or any subdirectory whose name does not begin with '.', makes the directory
        // non-empty.
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || data.cFileName[0] != '.') {
            empty = 0;
            break;
        }
    } while (FindNextFileA(h, &data));
    FindClose(h);
    return empty;
}

int DirIsWritable(const char* directory)
{
    char probe[kPathBufferSize];
    if (!directory || !PathJoinName(probe, directory, kProbeName)) return 0;
    QuietErrors quiet;
    // CREATE_ALWAYS replaces a file of the probe's name. One byte, the terminator of "", is
    // written. The directory counts as writable only when both the write and the close succeed,
    // and the probe is deleted either way.
    HANDLE h = CreateFileA(probe, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    BOOL wrote = WriteFile(h, "", 1, &written, nullptr) && written == 1;
    BOOL closed = CloseHandle(h);
    DeleteFileA(probe);
    return wrote && closed;
}

int DirSetCurrent(const char* path)
{
    if (!path || strlen(path) > kPathMaxChars) return 0;
    char buf[kPathBufferSize];
    strcpy(buf, path);
    PathTrimSlash(buf);
    return SetCurrentDirectoryA(buf) != 0;
}

int DriveTypeOf(const char* path, UINT* type)
{
    char root[kPathBufferSize];
    const char* query = nullptr;
    char rest[kPathBufferSize];
    // A single-byte letter alone or followed by ':' becomes "X:\". Otherwise a UNC root is used.
    // Otherwise the query stays null, which GetDriveTypeA takes as the current directory's root.
    if (path && path[0] && !TextIsLeadByte(static_cast<unsigned char>(path[0])) &&
        (path[1] == '\0' || path[1] == ':') && path[0] != '\\') {
        root[0] = path[0];
        strcpy(root + 1, ":\\");
        query = root;
    } else if (path && PathSplitUnc(path, root, rest)) {
        query = root;
    }
    UINT t;
    {
        QuietErrors quiet;
        t = GetDriveTypeA(query);
    }
    if (type) *type = t;
    // True only for a root whose type is known and that exists.
    return t != DRIVE_UNKNOWN && t != DRIVE_NO_ROOT_DIR;
}

uint32_t DriveFreeBytes(const char* path, uint32_t* reserved) { return DriveBytes(path, reserved, false); }

uint32_t DriveTotalBytes(const char* path, uint32_t* reserved) { return DriveBytes(path, reserved, true); }
