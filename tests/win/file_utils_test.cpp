// Directories, the directory walker, the buffered file layer, DOS times,
// version lookup, the environment hand-off file and the key=value reader.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/heap.h"
#include "app/support_directory.h"
#include "files/buffered_file.h"
#include "files/directory_ops.h"
#include "files/directory_walker.h"
#include "files/dos_time.h"
#include "files/environment.h"
#include "files/file_io.h"
#include "files/file_version.h"
#include "files/key_value_file.h"
#include "files/path_string.h"
#include "files/support_files.h"
#include "win_test_support.h"

namespace {

// Folders reported by the observer, in call order; the tests clear it before each check.
std::vector<std::string> g_created;
// The WINAPI calling convention lets this be passed as a DirObserverFn.
void WINAPI RecordCreated(const char* path) { g_created.push_back(path); }

// Reads the file with plain Win32 calls and returns an empty string if it cannot be opened. The
// buffered layer's output is therefore checked without relying on that layer.
std::string ReadWhole(const std::string& path)
{
    std::string text;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return text;
    char buf[4096];
    DWORD got;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) text.append(buf, got);
    CloseHandle(h);
    return text;
}

// TempFolder paths end in a backslash. This drops exactly one, so tests can append "\\name"
// themselves.
std::string NoSlash(std::string p)
{
    if (!p.empty() && p.back() == '\\') p.pop_back();
    return p;
}

// ---- Directory creation -------------------------------------------------------------

class DirCreateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RecordCreated is installed under selector 1 and the earlier observer is kept; TearDown
        // puts the earlier one back so other tests are unaffected.
        g_created.clear();
        previous_ = DirObserverSet(1, RecordCreated);
    }
    void TearDown() override { DirObserverSet(1, previous_); }
    TempFolder temp_{"DirCreate"};
    DirObserverFn previous_ = nullptr;
};

TEST_F(DirCreateTest, ReportsEachCreatedLevelOnceInOrder)
{
    std::string base = NoSlash(temp_.path());
    // The trailing backslash adds no empty level. a, b and c are each reported once, parent before
    // child, as full paths without a trailing backslash.
    EXPECT_EQ(DirCreateTree((base + "\\a\\b\\c\\").c_str()), 1);
    EXPECT_EQ(g_created, (std::vector<std::string>{base + "\\a", base + "\\a\\b", base + "\\a\\b\\c"}));
    EXPECT_TRUE(PathExists(base + "\\a\\b\\c"));

    g_created.clear();
    // A path that already exists still returns 1 but makes nothing, so the observer stays silent.
    EXPECT_EQ(DirCreateTree((base + "\\a\\b\\c").c_str()), 1);  // exists: nothing made
    EXPECT_TRUE(g_created.empty());
    // Doubled separators collapse. Since a already exists, only x and then x\y are new and
    // reported.
    EXPECT_EQ(DirCreateTree((base + "\\\\a\\\\x\\\\\\y").c_str()), 1);  // repeated backslashes collapse
    EXPECT_EQ(g_created, (std::vector<std::string>{base + "\\a\\x", base + "\\a\\x\\y"}));
}

TEST_F(DirCreateTest, RefusalsAndTrivialCases)
{
    std::string base = NoSlash(temp_.path());
    WriteFileText(base + "\\file", "x");
    // A path that is itself a file, or lies below one, fails with 0.
    EXPECT_EQ(DirCreateTree((base + "\\file").c_str()), 0);
    EXPECT_EQ(DirCreateTree((base + "\\file\\sub").c_str()), 0);
    // Null fails, while an empty path, a bare drive and a drive root succeed with nothing to make.
    EXPECT_EQ(DirCreateTree(nullptr), 0);
    EXPECT_EQ(DirCreateTree(""), 1);
    EXPECT_EQ(DirCreateTree("C:"), 1);
    EXPECT_EQ(DirCreateTree("C:\\"), 1);
    // Nothing is made relative to the current directory.
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    SetCurrentDirectoryA(base.c_str());
    // Relative paths are refused outright, with 0 from DirCreateTree and -1 from DirCreate, even
    // though the current directory is writable.
    EXPECT_EQ(DirCreateTree("relative\\dir"), 0);
    EXPECT_EQ(DirCreate("relative"), -1);
    SetCurrentDirectoryA(cwd);
    EXPECT_FALSE(PathExists(base + "\\relative"));
    // A share that does not exist is never created.
    EXPECT_EQ(DirCreateTree("\\\\kvnosuchserver\\share\\dir"), 0);
    // None of the refusals, the share included, led to an observer call.
    EXPECT_TRUE(g_created.empty());
}

TEST_F(DirCreateTest, ObserverSelector)
{
    // Only selector 1 holds an observer. Any other selector returns null and leaves it in place,
    // as the next line's return of RecordCreated shows.
    EXPECT_EQ(DirObserverSet(2, nullptr), nullptr);  // other selectors change nothing
    EXPECT_EQ(DirObserverSet(1, nullptr), RecordCreated);
    // With the observer removed, DirCreate still succeeds and reports nothing. It returns 0 on
    // success, unlike DirCreateTree's 1.
    EXPECT_EQ(DirCreate((NoSlash(temp_.path()) + "\\quiet").c_str()), 0);
    EXPECT_TRUE(g_created.empty());
    // Reinstalling returns null, the value just set; TearDown later restores the fixture's saved
    // observer.
    EXPECT_EQ(DirObserverSet(1, RecordCreated), nullptr);
}

TEST(SupportDirectory, RunDirectoryIsMadeWithItsParents)
{
    TempFolder temp("SupportDir");
    char out[kPathBufferSize];
    // Both missing parents, x and y, are made before the numbered folder is written into the
    // kPathBufferSize buffer.
    ASSERT_TRUE(CreateRunSupportDirectory((temp / "x\\y\\").c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), temp / "x\\y\\_KVTMP0.DIR\\");
    EXPECT_TRUE(PathExists(out));
    // CreateDirectoryTree also takes a path without a trailing backslash and makes every missing
    // level.
    EXPECT_TRUE(CreateDirectoryTree((temp / "p\\q").c_str()));
    EXPECT_TRUE(PathExists(temp / "p\\q"));
}

TEST(DirOps, EmptyWritableRemove)
{
    TempFolder temp("DirOps");
    std::string d = temp / "d";
    CreateDirectoryA(d.c_str(), nullptr);
    EXPECT_EQ(DirIsEmpty(d.c_str()), 1);
    // The second DirIsEmpty shows that the writability probe leaves nothing behind in the folder.
    EXPECT_EQ(DirIsWritable(d.c_str()), 1);
    EXPECT_EQ(DirIsEmpty(d.c_str()), 1);  // the probe is gone again
    // A folder that does not exist counts as not writable.
    EXPECT_EQ(DirIsWritable((temp / "none").c_str()), 0);
    CreateDirectoryA((d + "\\sub").c_str(), nullptr);
    EXPECT_EQ(DirIsEmpty(d.c_str()), 0);
    // DirRemove accepts a trailing backslash and refuses, with 0, a folder that still has
    // contents.
    EXPECT_EQ(DirRemove((d + "\\").c_str()), 0);  // not empty
    EXPECT_EQ(DirRemove((d + "\\sub\\").c_str()), 1);
    WriteFileText(d + "\\f", "x");
    // A file counts as content just as a subfolder does, with or without the trailing backslash.
    EXPECT_EQ(DirIsEmpty((d + "\\").c_str()), 0);
    DeleteFileA((d + "\\f").c_str());
    EXPECT_EQ(DirRemove(d.c_str()), 1);
    EXPECT_FALSE(PathExists(d));
}

TEST(DirOps, Drives)
{
    UINT type = 99;
    // Only the drive part of the path matters; a bare letter such as "c" is accepted as well.
    EXPECT_EQ(DriveTypeOf("C:\\windows", &type), 1);
    EXPECT_EQ(type, static_cast<UINT>(DRIVE_FIXED));
    EXPECT_EQ(DriveTypeOf("c", &type), 1);
    uint32_t reserved = 7;
    EXPECT_GT(DriveFreeBytes("C:\\", &reserved), 0u);
    // A successful query sets the second output to 0, overwriting the 7 placed there.
    EXPECT_EQ(reserved, 0u);
    EXPECT_GT(DriveTotalBytes("C:", nullptr), 0u);
    // Free bytes can never exceed the total on the same drive.
    EXPECT_GE(DriveTotalBytes("C:", nullptr), DriveFreeBytes("C:", nullptr));
    // A failed query: 0 for a drive letter, all ones for a UNC share, 0 without a share.
    DWORD drives = GetLogicalDrives();
    char unused = 0;
    // The scan runs from Y down to E for a letter whose bit in GetLogicalDrives (bit 0 for A) is
    // clear, giving a drive that is not present.
    for (char c = 'Y'; c > 'D'; --c)
        if (!(drives & (1u << (c - 'A')))) {
            unused = c;
            break;
        }
    ASSERT_NE(unused, 0);
    std::string missing = std::string(1, unused) + ":\\";
    EXPECT_EQ(DriveFreeBytes(missing.c_str(), nullptr), 0u);
    EXPECT_EQ(DriveTypeOf(missing.c_str(), &type), 0);
    EXPECT_EQ(DriveFreeBytes("\\\\kvnosuchserver\\share\\x", nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(DriveFreeBytes("\\\\kvnosuchserver", nullptr), 0u);
}

// ---- Directory walker ---------------------------------------------------------------

class DirWalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tree holds a 5-byte a.txt, b.dat, a hidden file, sub1 with a nested deep folder, a
        // dot-named folder, and Sub2 with an upper-case file. Together they cover each case the
        // walker filters or orders.
        root_ = NoSlash(temp_.path());
        WriteFileText(root_ + "\\a.txt", "12345");
        WriteFileText(root_ + "\\b.dat", "x");
        WriteFileText(root_ + "\\hidden.txt", "x");
        SetFileAttributesA((root_ + "\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
        CreateDirectoryA((root_ + "\\sub1").c_str(), nullptr);
        WriteFileText(root_ + "\\sub1\\c.txt", "x");
        CreateDirectoryA((root_ + "\\sub1\\deep").c_str(), nullptr);
        WriteFileText(root_ + "\\sub1\\deep\\d.txt", "x");
        CreateDirectoryA((root_ + "\\.dot").c_str(), nullptr);
        WriteFileText(root_ + "\\.dot\\e.txt", "x");
        CreateDirectoryA((root_ + "\\Sub2").c_str(), nullptr);
        WriteFileText(root_ + "\\Sub2\\F.TXT", "x");
        // The walker allocates from an engine heap; EngHeapCreate signals failure with -1.
        heap_ = EngHeapCreate(4096, 0);
        ASSERT_NE(heap_, -1);
    }
    void TearDown() override { EngHeapDestroy(heap_); }

    // (directory relative to the root, name) in reported order.
    std::vector<std::pair<std::string, std::string>> Walk(const std::string& pattern, int flags, DirWalkEntry* last = nullptr)
    {
        std::vector<std::pair<std::string, std::string>> seen;
        // The pattern is joined to the root. A null walker fails the check and gives an empty
        // result.
        DirWalker* w = DirWalkOpen(heap_, (root_ + "\\" + pattern).c_str(), flags);
        EXPECT_NE(w, nullptr);
        if (!w) return seen;
        DirWalkEntry entry;
        for (const char* name = DirWalkFirst(w, &entry); name; name = DirWalkNext(w, &entry)) {
            // The pointers are compared: the returned name is entry.name itself, not a copy.
            EXPECT_EQ(name, entry.name);
            std::string dir = entry.directory;
            EXPECT_EQ(dir.back(), '\\');
            // Every directory ends in a backslash. Stripping the root and its separator leaves ""
            // for the root's entries and "sub1\\" for sub1's.
            seen.emplace_back(dir.size() >= root_.size() + 1 ? dir.substr(root_.size() + 1) : dir, name);
            // When asked, last keeps the final entry for the caller's checks.
            if (last) *last = entry;
        }
        // Once the walk is exhausted, Next keeps returning null, and Close returns 1 for a valid
        // walker.
        EXPECT_EQ(DirWalkNext(w, &entry), nullptr);
        EXPECT_EQ(DirWalkClose(w), 1);
        return seen;
    }

    TempFolder temp_{"DirWalk"};
    std::string root_;
    int heap_ = -1;
};

TEST_F(DirWalkTest, RecursiveWalkIsDepthFirstAndSkipsHiddenAndDotDirectories)
{
    auto seen = Walk("*.txt", kDirWalkRecurse);
    // A file that is only hidden is passed over; Wine adds the archive bit
    // to every file, and hidden with archive is reported.
    bool hiddenOnly = GetFileAttributesA((root_ + "\\hidden.txt").c_str()) == FILE_ATTRIBUTE_HIDDEN;
    size_t rootCount = hiddenOnly ? 1 : 2;
    // The three nested matches are c.txt, d.txt and F.TXT. e.txt under .dot is skipped, and b.dat
    // does not match the pattern.
    ASSERT_EQ(seen.size(), rootCount + 3);
    auto at = [&](const std::string& dir, const std::string& name) {
        return std::find(seen.begin(), seen.end(), std::make_pair(dir, name)) - seen.begin();
    };
    // Entries in the root itself come before any entry from a subfolder.
    EXPECT_LT(at("", "a.txt"), static_cast<long>(rootCount));  // the root's own entries first
    EXPECT_EQ(at("", "hidden.txt") < static_cast<long>(rootCount), !hiddenOnly);
    EXPECT_LT(at("Sub2\\", "F.TXT"), static_cast<long>(seen.size()));
    // sub1's own entry, then its subdirectory's, with nothing between.
    EXPECT_EQ(at("sub1\\deep\\", "d.txt"), at("sub1\\", "c.txt") + 1);
}

TEST_F(DirWalkTest, FlatLowerCaseAndDirectoryWalks)
{
    DirWalkEntry entry;
    auto flat = Walk("a.txt", 0, &entry);
    ASSERT_EQ(flat.size(), 1u);
    // size is the file length in bytes: 5 for "12345".
    EXPECT_EQ(entry.size, 5u);
    WORD date = 0, time = 0;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((root_ + "\\a.txt").c_str(), &data);
    FindClose(h);
    // The expected value uses the UTC write time as stored, with no conversion to local time.
    FileTimeToDosDateTime(&data.ftLastWriteTime, &date, &time);
    EXPECT_EQ(entry.dateTime, (static_cast<uint32_t>(date) << 16) | time);  // date high, not local

    // kDirWalkLowerCase lowers both the folder and the name: Sub2\F.TXT comes back as sub2\f.txt.
    auto lower = Walk("*.txt", kDirWalkRecurse | kDirWalkLowerCase);
    EXPECT_NE(std::find(lower.begin(), lower.end(), std::make_pair(std::string("sub2\\"), std::string("f.txt"))),
              lower.end());

    // With kDirWalkDirectories and no recursion, only the root's folders are listed. "." and ".."
    // are included, the dot-named folder is not skipped here, and deep, which lies under sub1, is
    // absent.
    auto dirs = Walk("*", kDirWalkDirectories);
    std::vector<std::string> names;
    for (auto& e : dirs) names.push_back(e.second);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", ".dot", "Sub2", "sub1"}));

    // A pattern that matches nothing still opens and gives an empty walk.
    EXPECT_TRUE(Walk("*.none", kDirWalkRecurse).empty());
}

TEST_F(DirWalkTest, InvalidHeapAndNullWalker)
{
    // Heap 0 is not a live heap, so open returns null. Close and First accept a null walker and
    // return 0 and null.
    EXPECT_EQ(DirWalkOpen(0, (root_ + "\\*").c_str(), 0), nullptr);
    EXPECT_EQ(DirWalkClose(nullptr), 0);
    DirWalkEntry entry;
    EXPECT_EQ(DirWalkFirst(nullptr, &entry), nullptr);
}

// ---- Buffered files -----------------------------------------------------------------

class BufferedTest : public ::testing::Test {
protected:
    // Byte i is (i * 7) & 0x7F. The values change with position, which catches data read from the
    // wrong offset, and never reach 0xFF, which BufGetByte reports as -1.
    std::string MakeFile(const std::string& name, size_t size)
    {
        std::string text(size, '\0');
        for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7) & 0x7F);
        WriteFileText(temp_ / name, text);
        return temp_ / name;
    }
    TempFolder temp_{"Buffered"};
};

TEST_F(BufferedTest, WritesAndReadsAcrossWindowBoundaries)
{
    // The live heap count is recorded so the test can confirm that closing the only file frees the
    // pool.
    int heapsBefore = EngHeapLiveCount();
    std::string path = temp_ / "out.bin";
    FileHandle h = BufOpen(path.c_str(), kFileModeRecreate);
    ASSERT_NE(h, kNoFile);
    std::string expected;
    for (int i = 0; i < 10000; ++i) {
        // BufPutByte returns the byte it wrote.
        ASSERT_EQ(BufPutByte((i * 7) & 0x7F, h), (i * 7) & 0x7F);
        expected += static_cast<char>((i * 7) & 0x7F);
    }
    std::string block(5000, 'Z');
    EXPECT_EQ(BufWrite(h, block.data(), 5000), 5000);
    expected += block;
    // 10000 single bytes plus the 5000-byte block give 15000.
    EXPECT_EQ(BufSize(h), 15000u);
    uint32_t at = 0;
    // BufTell returns 0 for success and stores the position through the pointer.
    EXPECT_EQ(BufTell(h, &at), 0);
    EXPECT_EQ(at, 15000u);
    EXPECT_EQ(BufClose(h), 0);
    EXPECT_EQ(ReadWhole(path), expected);
    EXPECT_EQ(EngHeapLiveCount(), heapsBefore);  // the pool went with the last slot

    h = BufOpen(path.c_str(), kFileModeRead);
    ASSERT_NE(h, kNoFile);
    // 4100 single reads followed by a 6000-byte block run across buffer refills; the block holds
    // bytes 4100 to 10099.
    for (int i = 0; i < 4100; ++i) ASSERT_EQ(BufGetByte(h), (i * 7) & 0x7F) << i;
    std::string got(6000, '\0');
    EXPECT_EQ(BufRead(h, &got[0], 6000), 6000);
    EXPECT_EQ(got, expected.substr(4100, 6000));
    got.assign(10000, '\0');
    // Only 15000 - 10100 = 4900 bytes remain, so the count is short, and the next read returns -1.
    EXPECT_EQ(BufRead(h, &got[0], 10000), 4900);  // fewer at the end
    EXPECT_EQ(got.substr(0, 4900), expected.substr(10100));
    EXPECT_EQ(BufRead(h, &got[0], 1), -1);
    EXPECT_EQ(BufGetByte(h), -1);
    // A file opened with kFileModeRead refuses both byte and block writes with -1.
    EXPECT_EQ(BufPutByte('x', h), -1);  // read-only
    EXPECT_EQ(BufWrite(h, "x", 1), -1);
    EXPECT_EQ(BufClose(h), 0);
}

TEST_F(BufferedTest, SeekReadAndOverwriteInPlace)
{
    std::string path = MakeFile("seek.bin", 10000);
    std::string original = ReadWhole(path);
    FileHandle h = BufOpen(path.c_str(), kFileModeReadWrite);
    ASSERT_NE(h, kNoFile);
    // BufSeek returns 0 on success.
    EXPECT_EQ(BufSeek(h, 4100), 0);
    EXPECT_EQ(BufPutByte(0x55, h), 0x55);
    EXPECT_EQ(BufSeek(h, 10), 0);  // outside the window: the byte goes to disk
    EXPECT_EQ(BufGetByte(h), original[10]);
    EXPECT_EQ(BufSeek(h, 4100), 0);
    EXPECT_EQ(BufGetByte(h), 0x55);
    // The next byte is still the file's own, so the overwrite changed exactly one byte.
    EXPECT_EQ(BufGetByte(h), original[4101]);
    EXPECT_EQ(BufSeek(h, 9998), 0);
    // BufGetU16 is little-endian: byte 9998 is the low half and 9999 the high half, the file's
    // last two bytes.
    EXPECT_EQ(BufGetU16(h), (static_cast<uint32_t>(static_cast<unsigned char>(original[9999])) << 8) |
                                static_cast<unsigned char>(original[9998]));
    // Overwriting in place leaves the size at 10000.
    EXPECT_EQ(BufSize(h), 10000u);
    EXPECT_EQ(BufClose(h), 0);
    original[4100] = 0x55;
    EXPECT_EQ(ReadWhole(path), original);
}

TEST_F(BufferedTest, FlushAfterSeekingBackKeepsThePosition)
{
    std::string path = temp_ / "flush.bin";
    FileHandle h = BufOpen(path.c_str(), kFileModeRecreate);
    ASSERT_NE(h, kNoFile);
    EXPECT_EQ(BufWrite(h, "0123456789", 10), 10);
    EXPECT_EQ(BufSeek(h, 2), 0);
    // After the seek back to 2, BufFlush writes all 10 pending bytes and returns that count; the
    // next flush finds nothing to write.
    EXPECT_EQ(BufFlush(h), 10);
    EXPECT_EQ(BufFlush(h), 0);  // nothing pending
    uint32_t at = 0;
    BufTell(h, &at);
    // Flushing does not move the position to the end. It stays at 2, so the next byte replaces
    // '2'.
    EXPECT_EQ(at, 2u);
    EXPECT_EQ(BufPutByte('X', h), 'X');
    EXPECT_EQ(BufClose(h), 0);
    EXPECT_EQ(ReadWhole(path), "01X3456789");
}

TEST_F(BufferedTest, BinaryValuesAndTheFFByte)
{
    std::string path = temp_ / "num.bin";
    FileHandle h = BufOpen(path.c_str(), kFileModeRecreate);
    ASSERT_NE(h, kNoFile);
    // BufPutU16 and BufPutU32 return the value and write it low byte first, as the expected bytes
    // EF BE and 78 56 34 12 show.
    EXPECT_EQ(BufPutU16(0xBEEF, h), 0xBEEF);
    EXPECT_EQ(BufPutU32(0x12345678, h), 0x12345678);
    EXPECT_EQ(BufPutByte(0xFF, h), 0xFF);
    EXPECT_EQ(BufClose(h), 0);
    EXPECT_EQ(ReadWhole(path), std::string("\xEF\xBE\x78\x56\x34\x12\xFF", 7));
    h = BufOpen(path.c_str(), kFileModeRead);
    EXPECT_EQ(BufGetU16(h), 0xBEEFu);
    EXPECT_EQ(BufGetU32(h), 0x12345678u);
    EXPECT_EQ(BufGetByte(h), -1);  // 0xFF reads like the end of the file
    EXPECT_EQ(BufSeek(h, 6), 0);
    unsigned char b = 0;
    // BufRead does deliver the stored 0xFF that BufGetByte could not tell apart from the end of
    // the file.
    EXPECT_EQ(BufRead(h, &b, 1), 1);
    EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(BufClose(h), 0);
}

TEST_F(BufferedTest, FourSlotsThenRefusal)
{
    std::string path = MakeFile("slots.bin", 10);
    FileHandle open[4];
    for (FileHandle& h : open) {
        h = BufOpen(path.c_str(), kFileModeRead);
        ASSERT_NE(h, kNoFile);
    }
    // Four files can be open at once. A fifth open, even of the same file, fails with kNoFile.
    EXPECT_EQ(BufSlotsInUse(), 4);
    EXPECT_EQ(BufOpen(path.c_str(), kFileModeRead), kNoFile);
    EXPECT_EQ(BufClose(open[1]), 0);
    // Closing one frees its slot for the next open.
    open[1] = BufOpen(path.c_str(), kFileModeRead);
    EXPECT_NE(open[1], kNoFile);
    for (FileHandle h : open) EXPECT_EQ(BufClose(h), 0);
    EXPECT_EQ(BufSlotsInUse(), 0);
    // Once all are closed, the old handle belongs to no slot, so both close and seek fail with -1.
    EXPECT_EQ(BufClose(open[0]), -1);  // held by no slot
    EXPECT_EQ(BufSeek(open[0], 0), -1);
    EXPECT_EQ(BufOpen((temp_ / "missing").c_str(), kFileModeRead), kNoFile);
    // Modes that give no handle never take a slot (nor delete the file).
    EXPECT_EQ(BufOpen(path.c_str(), kFileModeDelete), kNoFile);
    EXPECT_EQ(BufOpen(path.c_str(), kFileModeExists), kNoFile);
    EXPECT_TRUE(PathExists(path));
    EXPECT_EQ(BufSlotsInUse(), 0);
}

TEST(FileIo, ModesExistenceAndRelativeCreation)
{
    TempFolder temp("FileIo");
    std::string path = temp / "f.txt";
    // In kFileModeExists, FileOpen gives no handle: it returns -1 for a missing file and 1 for one
    // that exists.
    EXPECT_EQ(FileOpen(path.c_str(), kFileModeExists), -1);
    FileHandle h = FileOpen(path.c_str(), kFileModeCreate);
    ASSERT_NE(h, kNoFile);
    uint32_t len = 3;
    // FileWriteBlock takes the length by pointer and returns the count written.
    EXPECT_EQ(FileWriteBlock(h, "abc", &len), 3);
    EXPECT_EQ(FileSizeOf(h), 3u);
    uint32_t off = 1;
    // FileSeekTo also takes the offset by pointer. FileTell returns 0 and stores the position,
    // here 1.
    EXPECT_EQ(FileSeekTo(h, &off), 1);
    EXPECT_EQ(FileTell(h, &off), 0);
    EXPECT_EQ(off, 1u);
    EXPECT_EQ(FileClose(h), 0);
    EXPECT_EQ(FileExists(path.c_str()), 1);
    // FileExists accepts wildcards and answers 1 when any file matches.
    EXPECT_EQ(FileExists((temp / "*.txt").c_str()), 1);
    EXPECT_EQ(FileExists(""), 0);
    EXPECT_EQ(FileOpen(path.c_str(), kFileModeExists), 1);
    EXPECT_EQ(FileCanWrite(path.c_str()), 1);
    {
        // Another reader that denies writers: readable, not writable.
        HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        // The open handle shares only reading, so FileCanWrite answers 0 while it stays open.
        EXPECT_EQ(FileCanWrite(path.c_str()), 0);
        CloseHandle(reader);
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    // FileAttrGet accepts a trailing backslash after a file name.
    EXPECT_EQ(FileAttrGet((path + "\\").c_str()) & FILE_ATTRIBUTE_READONLY, static_cast<uint32_t>(FILE_ATTRIBUTE_READONLY));
    EXPECT_NE(FileAttrSet(path.c_str(), FILE_ATTRIBUTE_NORMAL), 0);
    // A file that does not exist counts as writable.
    EXPECT_EQ(FileCanWrite((temp / "none").c_str()), 1);
    uint32_t attrs = 0;
    // FileAttrGetEx returns 0 for success and fills in the attributes; a bare drive reports as a
    // directory.
    EXPECT_EQ(FileAttrGetEx("C:", &attrs), 0);
    EXPECT_NE(attrs & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(FileMove(path.c_str(), (temp / "g.txt").c_str()), 0);
    // kFileModeDelete removes the file and returns 0, so the FileDelete that follows finds nothing
    // and returns -1.
    EXPECT_EQ(FileOpen((temp / "g.txt").c_str(), kFileModeDelete), 0);
    EXPECT_EQ(FileDelete((temp / "g.txt").c_str()), -1);

    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    SetCurrentDirectoryA(temp.path().c_str());
    // Every creating mode refuses a relative name with kNoFile, and no file appears in the current
    // directory.
    for (int mode : {kFileModeRecreate, kFileModeCreate, kFileModeCreateShared})
        EXPECT_EQ(FileOpen("relative.txt", mode), kNoFile) << mode;
    SetCurrentDirectoryA(cwd);
    EXPECT_FALSE(PathExists(temp / "relative.txt"));
}

// ---- DOS times ------------------------------------------------------------------------

uint16_t DosDate(int y, int m, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d); }
// These build FAT-style values. DosTime puts the hour in bits 11-15, the minute in 5-10 and the
// seconds halved in 0-4. DosDate puts years since 1980 in bits 9-15, the month in 5-8 and the day
// in 0-4, so 2000-01-01 is (20 << 9) | (1 << 5) | 1 = 10273.
uint16_t DosTime(int h, int m, int s) { return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2)); }

TEST(DosTime, CompareFieldByField)
{
    // Each row holds two packed stamps and the expected sign of comparing a with b.
    struct Case {
        uint32_t a, b;
        int result;
    } cases[] = {
        {DosTimePack(DosDate(2000, 1, 1), DosTime(10, 0, 0)), DosTimePack(DosDate(2000, 1, 1), DosTime(10, 0, 0)), 0},
        {DosTimePack(DosDate(2001, 1, 1), DosTime(0, 0, 0)), DosTimePack(DosDate(2000, 12, 31), DosTime(23, 59, 58)), 1},
        {DosTimePack(DosDate(2000, 2, 1), DosTime(0, 0, 0)), DosTimePack(DosDate(2000, 1, 31), DosTime(0, 0, 0)), 1},
        // A later day wins over an earlier hour (the date is the low half of the packing).
        {DosTimePack(DosDate(2000, 1, 2), DosTime(0, 0, 0)), DosTimePack(DosDate(2000, 1, 1), DosTime(23, 0, 0)), 1},
        {DosTimePack(DosDate(2000, 1, 1), DosTime(9, 59, 58)), DosTimePack(DosDate(2000, 1, 1), DosTime(10, 0, 0)), -1},
        {DosTimePack(DosDate(2000, 1, 1), DosTime(10, 1, 0)), DosTimePack(DosDate(2000, 1, 1), DosTime(10, 0, 58)), 1},
        {DosTimePack(DosDate(2000, 1, 1), DosTime(10, 0, 2)), DosTimePack(DosDate(2000, 1, 1), DosTime(10, 0, 0)), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DosTimeCompare(c.a, c.b), c.result) << std::hex << c.a << " " << c.b;
        // Swapping the two stamps must flip the sign.
        EXPECT_EQ(DosTimeCompare(c.b, c.a), -c.result);
    }
}

TEST(DosTime, FileTimesRoundTripAndCompare)
{
    TempFolder temp("DosTime");
    std::string a = temp / "a.txt", b = temp / "b.txt";
    WriteFileText(a, "a");
    WriteFileText(b, "b");
    struct Value {
        int y, mo, d, h, mi, s;
    } values[] = {{1980, 1, 1, 0, 0, 0}, {1999, 12, 31, 23, 59, 58}, {2024, 2, 29, 12, 30, 44}, {2107, 6, 15, 1, 2, 4}};
    // The values cover the first and last years a seven-bit DOS year can hold (1980 and 1980 + 127
    // = 2107), a year end and a leap day, all with even seconds; each must come back unchanged.
    for (const Value& v : values) {
        uint16_t date = DosDate(v.y, v.mo, v.d), time = DosTime(v.h, v.mi, v.s);
        ASSERT_EQ(FileDosTimeSet(a.c_str(), date, time), 1) << v.y;
        uint16_t gotDate = 0, gotTime = 0;
        ASSERT_EQ(FileDosTimeGet(a.c_str(), &gotDate, &gotTime), 1);
        EXPECT_EQ(gotDate, date) << v.y;
        EXPECT_EQ(gotTime, time) << v.y;
    }
    // Month 13, 29 February of a non-leap year, hour 24 and a missing file each fail with 0.
    EXPECT_EQ(FileDosTimeSet(a.c_str(), DosDate(2000, 13, 1), 0), 0);
    EXPECT_EQ(FileDosTimeSet(a.c_str(), DosDate(2001, 2, 29), 0), 0);
    EXPECT_EQ(FileDosTimeSet(a.c_str(), DosDate(2000, 1, 1), static_cast<uint16_t>(24 << 11)), 0);
    EXPECT_EQ(FileDosTimeSet((temp / "none").c_str(), DosDate(2000, 1, 1), 0), 0);

    // Times within one two-second unit are equal; two seconds apart they differ.
    auto setSeconds = [](const std::string& path, int second) {
        // SYSTEMTIME fields run year, month, day of week, day, hour, minute, second, milliseconds.
        // The local time is converted to UTC because SetFileTime takes UTC.
        SYSTEMTIME st = {2010, 6, 0, 15, 10, 20, static_cast<WORD>(second), 0};
        FILETIME local, utc;
        SystemTimeToFileTime(&st, &local);
        LocalFileTimeToFileTime(&local, &utc);
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        SetFileTime(h, nullptr, nullptr, &utc);
        CloseHandle(h);
    };
    setSeconds(a, 10);
    setSeconds(b, 11);
    // 10 and 11 seconds fall in the same two-second unit (10 / 2 = 11 / 2 = 5), so the files
    // compare equal; 12 gives 6 and compares later.
    EXPECT_EQ(FileTimeCompare(a.c_str(), b.c_str()), 0);
    setSeconds(b, 12);
    EXPECT_EQ(FileTimeCompare(a.c_str(), b.c_str()), -1);
    EXPECT_EQ(FileTimeCompare(b.c_str(), a.c_str()), 1);
    // A missing file makes the comparison return -999 instead of an order.
    EXPECT_EQ(FileTimeCompare(a.c_str(), (temp / "none").c_str()), -999);
}

// ---- Version lookup -----------------------------------------------------------------

TEST(FileVersion, WithAndWithoutAResource)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    uint32_t high = 1, low = 1;
    EXPECT_EQ(FileVersionGet(self, &high, &low), 0);
    EXPECT_EQ(high, 0x00050000u);  // 5,0,0,0 from the engine's resource script
    EXPECT_EQ(low, 0u);

    TempFolder temp("Version");
    WriteFileText(temp / "plain.txt", "no resource here");
    high = low = 7;
    // A file without a version resource returns kVersionNoResource and zeroes both outputs, which
    // were set to 7.
    EXPECT_EQ(FileVersionGet((temp / "plain.txt").c_str(), &high, &low), kVersionNoResource);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, 0u);
    // A missing file and an empty name each get their own result code.
    EXPECT_EQ(FileVersionGet((temp / "missing.dll").c_str(), &high, &low), kVersionNoFile);
    EXPECT_EQ(FileVersionGet("", &high, &low), kVersionFailed);
}

// ---- Environment ----------------------------------------------------------------------

class EnvironmentTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Hand-off entries and test variables are removed so they cannot answer lookups in later
        // tests.
        EnvironmentHandOffClear();
        SetEnvironmentVariableA("KVHO_ONE", nullptr);
        SetEnvironmentVariableA("KV_TEST_VAR", nullptr);
    }
    TempFolder temp_{"Environment"};
};

TEST_F(EnvironmentTest, ProcessEnvironmentResults)
{
    char buf[16];
    SetEnvironmentVariableA("KV_TEST_VAR", "abc");
    // On success EnvVarGet returns the value's length, 3 for "abc".
    EXPECT_EQ(EnvVarGet("KV_TEST_VAR", buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "abc");
    // Names match regardless of case. A 3-byte buffer cannot hold "abc" plus its terminator, so
    // the result is -3, while 4 bytes are enough.
    EXPECT_EQ(EnvVarGet("kv_test_var", buf, 3), -3);
    EXPECT_EQ(EnvVarGet("KV_TEST_VAR", buf, 4), 3);
    // -2 means the name is set nowhere; -1 marks a bad argument: a null name, a null buffer or a
    // zero size.
    EXPECT_EQ(EnvVarGet("KV_NO_SUCH_VARIABLE", buf, sizeof buf), -2);
    EXPECT_EQ(EnvVarGet(nullptr, buf, sizeof buf), -1);
    EXPECT_EQ(EnvVarGet("KV_TEST_VAR", nullptr, 4), -1);
    EXPECT_EQ(EnvVarGet("KV_TEST_VAR", buf, 0), -1);
}

TEST_F(EnvironmentTest, HandOffFileIsReadOnceAndDeleted)
{
    std::string file = temp_ / kEnvHandOffName;
    // Each entry ends in a NUL and the list ends with an empty one. sizeof includes the literal's
    // own final NUL, so the file ends in two NULs.
    const char entries[] = "KVHO_ONE=1\0kvho_two=a=b\0=C:=C:\\x\0NOEQUALS\0kvho_three=333\0";
    WriteFileText(file, std::string(entries, sizeof entries));
    // Loading reads the file from the given folder and deletes it, so it is used only once.
    EnvironmentHandOffLoad(temp_.path().c_str());
    EXPECT_FALSE(PathExists(file));

    char buf[64];
    EXPECT_EQ(EnvVarGet("KVHO_TWO", buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "a=b");  // only the first "=" separates
    EXPECT_EQ(EnvVarGet("KVHO_ONE", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "1");
    EXPECT_EQ(EnvVarGet("KVHO_THREE", buf, sizeof buf), 3);  // after an entry without "="
    EXPECT_STREQ(buf, "333");
    EXPECT_EQ(EnvVarGet("kvho_three", buf, 3), -3);
    // An entry without "=" is skipped and does not stop the entries after it.
    EXPECT_EQ(EnvVarGet("NOEQUALS", buf, sizeof buf), -2);
    EXPECT_EQ(EnvVarGet("KVHO_MISSING", buf, sizeof buf), -2);
    // The process environment answers first.
    SetEnvironmentVariableA("KVHO_ONE", "proc");
    EXPECT_EQ(EnvVarGet("KVHO_ONE", buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "proc");

    // Without the file, the earlier entries are forgotten.
    EnvironmentHandOffLoad(temp_.path().c_str());
    EXPECT_EQ(EnvVarGet("KVHO_TWO", buf, sizeof buf), -2);
}

// ---- Key=value file -----------------------------------------------------------------

void Collect(const char* key, const char* value, void* user)
{
    // Appends each reported pair to the vector passed through the user pointer.
    static_cast<std::vector<std::pair<std::string, std::string>>*>(user)->emplace_back(key, value);
}

TEST(KeyValueFile, SectionsBlanksCommentsAndLongLines)
{
    TempFolder temp("KeyValue");
    std::string longValue(5000, 'v');
    std::string text = "before=0\r\n[Other]\nb=1\n[DATA]\r\nkey=value\r\n  blank=no\n\tTab=no\n;comment=no\nnoequals\n=empty\n"
                       "k2=v=w\r\n\r\n[more\nk3=after\nlong=" + longValue + "\nkey=dup";
    WriteFileText(temp / "value.shl", text);
    std::vector<std::pair<std::string, std::string>> pairs;
    // "data" matches [DATA] regardless of case. Lines with leading blanks or tabs, ';' comments,
    // lines without "=" and an empty key are dropped, and only the first "=" splits. "[more" has
    // no closing bracket, so it does not end the section and k3 is still read.
    EXPECT_EQ(KeyValueFileLoad((temp / "value.shl").c_str(), "data", Collect, &pairs), 1);
    using P = std::pair<std::string, std::string>;
    // The 5000-character value arrives whole, duplicate keys are reported in file order, and the
    // last line is read even without a final newline.
    EXPECT_EQ(pairs, (std::vector<P>{{"key", "value"}, {"k2", "v=w"}, {"k3", "after"}, {"long", longValue}, {"key", "dup"}}));

    pairs.clear();
    // A section that is not in the file reports nothing and returns 0.
    EXPECT_EQ(KeyValueFileLoad((temp / "value.shl").c_str(), "absent", Collect, &pairs), 0);
    EXPECT_TRUE(pairs.empty());
    // A null section takes every valid pair in the file, 7 in all: before, b and the five from
    // [DATA].
    EXPECT_EQ(KeyValueFileLoad((temp / "value.shl").c_str(), nullptr, Collect, &pairs), 1);
    EXPECT_EQ(pairs.front(), P("before", "0"));
    EXPECT_EQ(pairs.size(), 7u);
    // A missing file returns -1, while an empty file returns 0, the same as an absent section.
    EXPECT_EQ(KeyValueFileLoad((temp / "missing.shl").c_str(), "data", Collect, &pairs), -1);
    WriteFileText(temp / "empty.shl", "");
    EXPECT_EQ(KeyValueFileLoad((temp / "empty.shl").c_str(), "data", Collect, &pairs), 0);
}

}  // namespace
