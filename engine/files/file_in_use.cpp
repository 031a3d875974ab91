// Whether a target file is in use, and the free name beside it that a file
// in use is written to until the restart replaces it.
#include <cstdio>
#include <cstring>

#include "core/text_dbcs.h"
#include "files/file_io.h"
#include "files/path_string.h"
#include "files/transfer.h"

namespace {

constexpr unsigned kProbeNames = 1000;
constexpr unsigned kLockedNames = 9999;

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// The first free "_fty<n>.231" in the directory of `path`; false when none.
bool ProbeName(const char* path, char* out)
{
    char directory[MAX_PATH];
    if (!PathDirPart(path, directory)) return false;
    for (unsigned n = 0; n < kProbeNames; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "_fty%u.231", n);
        if (!PathJoinName(out, directory, name)) return false;
        if (!Exists(out)) return true;
    }
    return false;
}

// Clears a read-only attribute for the life of the object and puts it back.
class WritableForTest {
public:
    explicit WritableForTest(const char* path) : path_(path)
    {
        attributes_ = GetFileAttributesA(path);
        cleared_ = attributes_ != INVALID_FILE_ATTRIBUTES && (attributes_ & FILE_ATTRIBUTE_READONLY) &&
                   SetFileAttributesA(path, attributes_ & ~FILE_ATTRIBUTE_READONLY);
    }
    ~WritableForTest()
    {
        if (cleared_) SetFileAttributesA(path_, attributes_);
    }
    WritableForTest(const WritableForTest&) = delete;
    WritableForTest& operator=(const WritableForTest&) = delete;

private:
    const char* path_;
    DWORD attributes_;
    bool cleared_;
};

// True when renaming the file away fails (a running program or a mapped
// image keeps it in place).  A successful rename is undone at once.
bool RenameRefused(const char* path)
{
    char probe[MAX_PATH];
    if (!ProbeName(path, probe)) return false;
    WritableForTest writable(path);
    if (!MoveFileA(path, probe)) return true;
    if (!MoveFileA(probe, path)) return true;
    return false;
}

bool ExclusiveOpenRefused(const char* path)
{
    WritableForTest writable(path);
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return true;
    CloseHandle(h);
    return false;
}

}  // namespace

bool FileInUse(const char* path)
{
    if (!path || !*path) return false;
    QuietErrors quiet;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (GetModuleHandleA(path)) return true;
    if (RenameRefused(path)) return true;
    return ExclusiveOpenRefused(path);
}

int LockedTempName(const char* target, char* out, size_t size)
{
    if (!out || size == 0) return -1;
    out[0] = '\0';
    if (!target) return -1;
    if (!FileInUse(target)) {
        SafeCopy(out, size, target);
        return 0;
    }
    // The target's directory and its name without the extension.
    char stem[MAX_PATH];
    SafeCopy(stem, sizeof stem, target);
    PathDropExt(stem);
    char candidate[MAX_PATH + 16];
    for (unsigned n = 1; n <= kLockedNames; ++n) {
        std::snprintf(candidate, sizeof candidate, "%s.%u", stem, n);
        if (std::strlen(candidate) > kPathMaxChars) break;
        if (!Exists(candidate)) {
            if (SafeCopy(out, size, candidate) != std::strlen(candidate)) return -1;
            return 1;
        }
    }
    SafeCopy(out, size, stem);
    SafeAppend(out, size, "_");
    return -1;
}
