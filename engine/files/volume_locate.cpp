// Volume names and where volumes lie: the layout's disk and subfolder, and
// the sibling "DISK<n>" folder of a setup copied disk by disk.
#include <windows.h>
#include <cstring>

#include "core/predefined_vars.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "files/file_io.h"
#include "files/media_db.h"
#include "files/path_string.h"

namespace {

bool IsFile(const char* path)
{
    QuietErrors quiet;
    const DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// `dir` joined with `name`; just `name` when `dir` is empty, so that a bare
// volume name never turns into one at the root of the current drive.
bool Join(char* out, const char* dir, const char* name)
{
    if (!dir[0]) {
        if (std::strlen(name) > kPathMaxChars) return false;
        SafeCopy(out, kPathBufferSize, name);
        return true;
    }
    return PathJoinName(out, dir, name) != 0;
}

// True when `part` is "DISK" and a decimal number exactly as "%d" prints it
// (ignoring case): no sign other than "-", no leading zero, within 32 bits.
bool IsDiskFolder(const char* part)
{
    if (std::strlen(part) < 5 || std::strlen(part) > 15) return false;
    const char* digits = part + 4;
    const bool negative = *digits == '-';
    if (negative) ++digits;
    int64_t value = 0;
    for (const char* p = digits; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
    }
    if (negative) value = -value;
    if (value > 0x7FFFFFFF || value < -0x7FFFFFFFll - 1) return false;
    char printed[32];
    wsprintfA(printed, "DISK%d", static_cast<int>(value));
    return lstrcmpiA(printed, part) == 0;
}

// The file name of volume-set member `number`: base name, decimal, ".cab".
bool MemberName(const Media* media, unsigned number, char* out)
{
    char digits[16];
    wsprintfA(digits, "%u", number);
    if (std::strlen(media->baseName) + std::strlen(digits) + 4 > kPathMaxChars) return false;
    SafeCopy(out, kPathBufferSize, media->baseName);
    SafeAppend(out, kPathBufferSize, digits);
    SafeAppend(out, kPathBufferSize, ".cab");
    return true;
}

// The sibling-folder rule: when the directory of the current volume ends in
// a "DISK<n>" folder, volume file base + d + ".cab" is looked for in the
// sibling "DISK<d>"; found, it becomes the current volume and SRCDIR.
bool FindInSiblingDisk(Media* media, unsigned number, unsigned disk)
{
    char dir[kPathBufferSize], last[kPathBufferSize], parent[kPathBufferSize];
    PathDirPart(media->volumePath, dir);
    if (!PathNamePart(dir, last) || !IsDiskFolder(last)) return false;
    PathDirPart(dir, parent);
    char folder[32], name[kPathBufferSize], sibling[kPathBufferSize], path[kPathBufferSize];
    wsprintfA(folder, "DISK%u", disk);
    if (!MemberName(media, disk, name)) return false;
    if (!Join(sibling, parent, folder) || !PathJoinName(path, sibling, name) || !IsFile(path)) return false;
    SafeCopy(media->volumePath, sizeof media->volumePath, path);
    media->volumeNumber = number;
    if (StringIndexValid(kStrSrcDir)) {
        char srcdir[kPathBufferSize + 1];
        SafeCopy(srcdir, sizeof srcdir, sibling);
        SafeAppend(srcdir, sizeof srcdir, "\\");
        TrySetStringVar(kStrSrcDir, srcdir);
    }
    return true;
}

}  // namespace

int MediaVolumeName(const Media* media, unsigned number, char* out, size_t size)
{
    if (out && size) out[0] = '\0';
    if (!media || !out || !size) return kMeVolumeName;
    char name[kPathBufferSize], dir[kPathBufferSize], path[kPathBufferSize];
    if (!MemberName(media, number, name)) return kMeVolumeName;
    PathDirPart(media->volumePath, dir);
    if (!Join(path, dir, name) || std::strlen(path) >= size) return kMeVolumeName;
    SafeCopy(out, size, path);
    return 0;
}

int MediaLayoutDisk(const char* volumePath, unsigned* disk)
{
    const kvfmt::LayoutMap* layout = MediaLayoutMap();
    unsigned d = 0;
    const char* subfolder = nullptr;
    if (!layout || !volumePath || kvfmt::LayoutFindVolume(*layout, volumePath, &d, &subfolder) != kvfmt::kMediaOk)
        return kMeLayout;
    if (disk) *disk = d;
    return 0;
}

unsigned MediaLayoutDiskCount()
{
    const kvfmt::LayoutMap* layout = MediaLayoutMap();
    return layout ? layout->diskCount : 0;
}

int MediaLocateVolume(Media* media, unsigned number, unsigned* disk)
{
    if (!media || media->descriptorOnly)
        return MediaSetError(media ? media->name : nullptr, nullptr, nullptr, nullptr, kMeInternal);
    char wanted[kPathBufferSize];
    if (MediaVolumeName(media, number, wanted, sizeof wanted) != 0)
        return MediaSetError(media->name, nullptr, nullptr, media->baseName, kMeVolumeName);

    const kvfmt::LayoutMap* layout = MediaLayoutMap();
    unsigned d = 0;
    const char* subfolder = nullptr;
    if (!layout || kvfmt::LayoutFindVolume(*layout, wanted, &d, &subfolder) != kvfmt::kMediaOk)
        return MediaSetError(media->name, nullptr, nullptr, wanted, kMeLayout);
    if (disk) *disk = d;

    // The layout's place: the subfolder below the current volume's directory.
    char dir[kPathBufferSize], file[kPathBufferSize], path[kPathBufferSize] = "";
    PathDirPart(media->volumePath, dir);
    PathNamePart(wanted, file);
    bool built = true;
    if (subfolder[0]) built = dir[0] ? PathAppendName(dir, subfolder) != 0 : SafeCopy(dir, sizeof dir, subfolder) > 0;
    if (built && Join(path, dir, file) && IsFile(path)) {
        SafeCopy(media->volumePath, sizeof media->volumePath, path);
        media->volumeNumber = number;
        return 0;
    }
    if (FindInSiblingDisk(media, number, d)) return 0;
    return MediaSetError(media->name, nullptr, nullptr, built ? path : wanted, kMeNotFound);
}
