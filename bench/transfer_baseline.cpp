// Baseline for the transfer benchmark: the least a Win32 program must do to
// install a media set's files.  It reads the volumes front to back, inflates
// each compressed stream with zlib (unscrambling where needed), and writes
// every file below an output folder, through the same 32000-byte buffer size
// the engine uses.  No selection, rules, logging or progress.
//
//   transfer_baseline.exe <first volume> <output folder>
//
// Prints "BYTES <n>" (bytes written) and "ELAPSED_US <n>".
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/media_format.h"

namespace {

// One chunk size for both the raw reads and each inflate output window.
constexpr size_t kBuffer = 32000;

// Seeks, then requires the whole `size` to arrive; a short read counts as failure.
bool ReadAt(HANDLE file, uint64_t offset, void* out, DWORD size)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    DWORD got = 0;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, out, size, &got, nullptr) && got == size;
}

struct Volume {
    HANDLE file = INVALID_HANDLE_VALUE;
    kvfmt::VolumeHeader header{};
};

// The header sits at offset 0 with a fixed size and is accepted only when ReadVolumeHeader returns
// 0.
bool OpenVolume(const std::string& path, Volume* v)
{
    v->file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (v->file == INVALID_HANDLE_VALUE) return false;
    uint8_t bytes[kvfmt::kVolumeHeaderSize];
    return ReadAt(v->file, 0, bytes, sizeof bytes) && kvfmt::ReadVolumeHeader(bytes, sizeof bytes, &v->header) == 0;
}

// One output file being written.  A compressed file split across two
// volumes holds one complete zlib stream per part.
struct Output {
    HANDLE file = INVALID_HANDLE_VALUE;
    z_stream z{};
    bool compressed = false;
    bool scrambled = false;
    uint64_t written = 0;
};

// Scratch buffers shared by every Pump call; Pump is only called from the one thread running Run.
std::vector<uint8_t> g_in(kBuffer), g_out(kBuffer);

bool WriteAll(HANDLE file, const uint8_t* data, size_t size)
{
    DWORD put = 0;
    return WriteFile(file, data, static_cast<DWORD>(size), &put, nullptr) && put == size;
}

// Feeds `stored` bytes at `offset` of `volume` into the output.
bool Pump(HANDLE volume, uint64_t offset, uint32_t stored, Output* out)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(volume, at, nullptr, FILE_BEGIN)) return false;
    // Offset within this part, handed to MediaUnscramble so each chunk is unscrambled at its own
    // position: the second chunk starts at 32000.
    uint32_t position = 0;
    while (position < stored) {
        // A part of 70000 bytes is read as 32000, 32000, then 6000.
        DWORD want = static_cast<DWORD>(std::min<uint64_t>(kBuffer, stored - position));
        DWORD got = 0;
        if (!ReadFile(volume, g_in.data(), want, &got, nullptr) || got != want) return false;
        // Unscrambling happens before inflate because the stored bytes, compressed or not, are
        // what is scrambled.
        if (out->scrambled) kvfmt::MediaUnscramble(g_in.data(), got, position);
        position += got;
        if (!out->compressed) {
            if (!WriteAll(out->file, g_in.data(), got)) return false;
            out->written += got;
            continue;
        }
        out->z.next_in = g_in.data();
        out->z.avail_in = got;
        // One input chunk can inflate to more than kBuffer bytes, so inflate is called again with
        // a fresh output window until the input is used up or the stream ends.
        while (out->z.avail_in > 0) {
            out->z.next_out = g_out.data();
            out->z.avail_out = kBuffer;
            int r = inflate(&out->z, Z_NO_FLUSH);
            // Any result but Z_OK or Z_STREAM_END, Z_BUF_ERROR included, stops the copy.
            if (r != Z_OK && r != Z_STREAM_END) return false;
            size_t n = kBuffer - out->z.avail_out;
            if (n && !WriteAll(out->file, g_out.data(), n)) return false;
            out->written += n;
            if (r == Z_STREAM_END) break;
        }
    }
    return true;
}

bool Finish(Output* out)
{
    // inflateInit was only called for compressed files, so only they have inflate state to
    // release.
    if (out->compressed) inflateEnd(&out->z);
    bool ok = CloseHandle(out->file);
    out->file = INVALID_HANDLE_VALUE;
    return ok;
}

std::string DirectoryOf(const std::string& path)
{
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Starts at index 3 to step over a drive root such as "C:\". "C:\out\a\b" creates "C:\out", then
// "C:\out\a", then the full path. Failures, such as a folder that already exists, are ignored, and
// only backslashes split the path.
void MakeTree(const std::string& path)
{
    for (size_t i = 3; i < path.size(); ++i)
        if (path[i] == '\\') CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
    CreateDirectoryA(path.c_str(), nullptr);
}

int Run(const char* firstVolume, const char* outFolder)
{
    std::string first = firstVolume;
    std::string dir = DirectoryOf(first);
    // The volume base name: "data1.cab" becomes "data1" at the first dot, then pop_back drops the
    // final "1" to leave "data".
    std::string name = first.substr(dir.size());
    std::string base = name.substr(0, name.find('.'));
    base.pop_back();

    Volume v1;
    if (!OpenVolume(first, &v1)) return 2;
    std::vector<uint8_t> descriptor(v1.header.descriptorSize);
    // The descriptor's position and size come from the first volume's header.
    if (!ReadAt(v1.file, v1.header.descriptorOffset, descriptor.data(), v1.header.descriptorSize)) return 2;
    if (kvfmt::ValidateDescriptor(descriptor.data(), descriptor.size()) != 0) return 2;
    const uint8_t* d = descriptor.data();
    std::vector<uint8_t> table(kvfmt::MediaLoad32(d + kvfmt::kMdFileTableSize));
    // The table position in the descriptor is relative to kFileTableBase.
    if (!ReadAt(v1.file, kvfmt::MediaLoad32(d + kvfmt::kMdFileTablePosition) + uint64_t{kvfmt::kFileTableBase},
                table.data(), static_cast<DWORD>(table.size())))
        return 2;
    // Validation runs before `entry` and `text` follow any offset taken from the table.
    if (kvfmt::ValidateFileTable(d, descriptor.size(), table.data(), table.size(), v1.header.flags) != 0) return 2;
    // Volume 1 is reopened as number 1 by the loop below.
    CloseHandle(v1.file);

    const uint8_t* t = table.data();
    uint32_t fileCount = kvfmt::MediaLoad32(d + kvfmt::kMdFileCount);
    const uint8_t* files = t + kvfmt::MediaLoad32(d + kvfmt::kMdFileArray);
    const uint8_t* dirs = t + kvfmt::MediaLoad32(d + kvfmt::kMdDirArray);
    // The file array holds 4-byte offsets into the table, one per file index.
    auto entry = [&](uint32_t i) { return t + kvfmt::MediaLoad32(files + 4 * i); };
    auto text = [&](uint32_t offset) { return reinterpret_cast<const char*>(t + offset); };

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    // Timing starts only after the metadata is read, so it measures the copy loop alone.
    QueryPerformanceCounter(&start);
    uint64_t total = 0;
    // Lives outside the volume loop so a file split at the end of one volume keeps its handle and
    // inflate state into the next.
    Output pending;  // a file split into the next volume
    for (unsigned number = 1;; ++number) {
        std::string path = dir + base + std::to_string(number) + ".cab";
        // The first missing number ends the media set.
        if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) break;
        Volume v;
        if (!OpenVolume(path, &v)) return 3;
        const kvfmt::VolumeHeader& h = v.header;
        // Each volume names the range of files it holds, clipped here to the descriptor's file
        // count.
        for (uint32_t i = h.firstFile; i <= h.lastFile && i < fileCount; ++i) {
            const uint8_t* e = entry(i);
            uint16_t flags = kvfmt::MediaLoad16(e + kvfmt::kFeEntryFlags);
            if (flags & kvfmt::kFileDirectory) continue;
            // This volume's first file is the tail of a file split from the previous volume.
            bool continuation = i == h.firstFile && (h.flags & kvfmt::kVolumeFirstContinues);
            bool splitsOn = i == h.lastFile && (h.flags & kvfmt::kVolumeLastContinues);
            // Each part is a whole zlib stream, so the inflater is reset rather than restarted,
            // and output keeps going into the same file.
            if (continuation && pending.compressed && inflateReset(&pending.z) != Z_OK) return 4;
            if (!continuation) {
                std::string folder = outFolder;
                const char* dirName = text(kvfmt::MediaLoad32(dirs + 4 * kvfmt::MediaLoad16(e + kvfmt::kFeDirIndex)));
                if (*dirName) folder += std::string("\\") + dirName;
                MakeTree(folder);
                std::string target = folder + "\\" + text(kvfmt::MediaLoad32(e + kvfmt::kFeFileName));
                // Any earlier file was already closed by Finish or continued above, so pending is
                // simply replaced.
                pending = Output{};
                pending.file = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
                if (pending.file == INVALID_HANDLE_VALUE) return 4;
                pending.compressed = flags & kvfmt::kFileCompressed;
                pending.scrambled = flags & kvfmt::kFileScrambled;
                if (pending.compressed && inflateInit(&pending.z) != Z_OK) return 4;
            }
            // Split parts take their placement from the volume header; whole files take it from
            // their table entry.
            uint64_t offset = continuation ? h.firstContOffset
                              : splitsOn   ? h.lastPartOffset
                                           : kvfmt::MediaLoad32(e + kvfmt::kFeDataOffset);
            uint32_t stored = continuation ? h.firstContStored
                              : splitsOn   ? h.lastPartStored
                                           : kvfmt::MediaLoad32(e + kvfmt::kFeStoredSize);
            if (!Pump(v.file, offset, stored, &pending)) return 5;
            // A file that goes on into the next volume stays open, and its bytes are counted once
            // it completes there, since `written` accumulates across parts.
            if (splitsOn) break;
            total += pending.written;
            if (!Finish(&pending)) return 5;
        }
        CloseHandle(v.file);
    }
    QueryPerformanceCounter(&end);
    long long micros = (end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart;
    std::printf("BYTES %llu\nELAPSED_US %lld\n", static_cast<unsigned long long>(total), micros);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: transfer_baseline <first volume> <output folder>\n");
        return 1;
    }
    // Exit codes: 2 first volume or metadata, 3 opening a later volume, 4 creating an output or
    // starting inflate, 5 copying or closing.
    int r = Run(argv[1], argv[2]);
    if (r) std::fprintf(stderr, "transfer_baseline: failed (%d)\n", r);
    return r;
}
