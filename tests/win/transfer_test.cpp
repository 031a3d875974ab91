// The file transfer, run on media built by the media writer and read through
// the real media database and VPAK51.DLL (beside this program): compressed,
// stored and scrambled files, dates and attributes, programs written through
// a temporary name, targets in use written beside and handed to the restart
// list, split files, volumes on later disks, components without a
// destination, the read-only and free-space questions, stopping, trial runs
// and the uninstall log.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/system_bindings.h"
#include "config/uninstall_log.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "files/component_select.h"
#include "files/dos_time.h"
#include "files/media_db.h"
#include "files/restart_list.h"
#include "files/transfer.h"
#include "files/transfer_writer.h"
#include "formats/media_format.h"
#include "formats/media_writer.h"
#include "formats/uninstall_log.h"
#include "core/ui_features.h"
#include "win_test_support.h"

namespace {

using kvfmt::MediaBuildResult;
using kvfmt::MediaBytes;
using kvfmt::MediaSpec;
using kvfmt::MediaSpecComponent;
using kvfmt::MediaSpecFile;
using kvfmt::MediaSpecGroup;

// Both hooks hand the path unchanged to the Windows loader: LoadHook loads a module, and
// HandleHook only finds one that is already loaded.
HMODULE LoadHook(const char* path) { return LoadLibraryA(path); }
HMODULE HandleHook(const char* path) { return GetModuleHandleA(path); }

// Copies each character of the text as one byte, with no terminating zero.
MediaBytes Bytes(const std::string& text) { return MediaBytes(text.begin(), text.end()); }

// Bytes that do not compress: a simple generator, different per seed.
MediaBytes Noise(size_t size, uint32_t seed)
{
    MediaBytes out(size);
    // Three shift-xor steps advance a 32-bit xorshift state for each byte, and only its top 8 bits
    // are kept. The multiplier is odd, so different seeds give different starting states and
    // therefore different files.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

// The inverse of Bytes, so that ReadFileText results compare directly with the bytes put on the
// media.
std::string AsText(const MediaBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// An empty dir places the file at the component's destination itself, as notes.txt shows below.
MediaSpecFile File(const std::string& dir, const std::string& name, MediaBytes bytes)
{
    MediaSpecFile f;
    f.dir = dir;
    f.name = name;
    f.bytes = std::move(bytes);
    return f;
}

// A group is compressed unless false is passed; with false its files are stored as they are.
MediaSpecGroup Group(const std::string& name, std::vector<MediaSpecFile> files, bool compressed = true)
{
    MediaSpecGroup g;
    g.name = name;
    g.files = std::move(files);
    g.compressed = compressed;
    return g;
}

// Only the name, destination, selection and rules are set. Selection becomes 1 or 0, and rules
// default to 0; callers pass 0x1, 0x2 or 0x200 where they need another update behaviour.
MediaSpecComponent Component(const std::string& name, const std::string& destination,
                             std::vector<std::string> groups, bool selected = true, uint32_t rules = 0)
{
    MediaSpecComponent c;
    c.name = name;
    c.texts[4] = destination;
    c.numbers[8] = selected ? 1 : 0;
    c.numbers[3] = rules;
    c.groups = std::move(groups);
    return c;
}

// Everything the status callback saw.
struct StatusLog {
    // One entry per callback: the target path, and the size and done figures passed with it.
    struct Call {
        std::string target;
        uint32_t size, done;
    };
    // Both triggers default to -1, which a 0-based call index never equals, so by default every
    // call answers 1 and nothing is aborted.
    std::vector<Call> calls;
    int stopAfter = -1;     // answer 0 on this call (0-based)
    int abortOnCall = -1;   // raise the abort flag on this call
};

// The engine passes back the value registered in hook slot 2 as user. The index is taken before
// the push, so the first call is index 0. Raising the abort flag still answers 1 unless stopAfter
// names the same call.
int WINAPI RecordStatus(uintptr_t user, const char* target, uint32_t size, uint32_t, uint32_t done, uint32_t)
{
    auto* log = reinterpret_cast<StatusLog*>(user);
    int index = static_cast<int>(log->calls.size());
    log->calls.push_back({target, size, done});
    if (index == log->abortOnCall) MediaAbortRequest();
    return index == log->stopAfter ? 0 : 1;
}

// The questions asked, and how they are answered.
struct Questions {
    // Names, not full paths, of each target each question was asked about, in order, including
    // targets that did not exist yet.
    std::vector<std::string> readOnly, freeSpace;
    std::string refuse;   // the read-only question for this name is answered "no"
};
// Set by a test before it installs the hooks, and cleared in TearDown; the hooks dereference it
// without a check.
Questions* g_questions = nullptr;

// Only a backslash separates: "C:\\a\\b.txt" gives "b.txt", and a path without one comes back
// whole.
std::string NameOf(const char* path)
{
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

// As the engine's question: nothing to ask for a target that is not read-only;
// otherwise "yes" makes it writable, "no" leaves it alone.
int AskReadOnly(HWND, const char* target, int* answer, int* asked, ScriptContext*)
{
    // Every call is recorded first, even when there is nothing to ask, which is why a missing
    // target such as fresh.txt still shows up in the list.
    g_questions->readOnly.push_back(NameOf(target));
    DWORD a = GetFileAttributesA(target);
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_READONLY)) return 0;
    *asked = 1;
    if (NameOf(target) == g_questions->refuse) {
        *answer = 0;
        return 0;
    }
    *answer = 1;
    // Setting only the archive attribute drops read-only; if SetFileAttributesA fails, the engine
    // is told -2.
    return SetFileAttributesA(target, FILE_ATTRIBUTE_ARCHIVE) ? 0 : -2;
}

// Records the target and always answers 1 with result 0, so free space never stops a run.
int AskFreeSpace(HWND, const char* target, int* answer, uint32_t, ScriptContext*)
{
    g_questions->freeSpace.push_back(NameOf(target));
    *answer = 1;
    return 0;
}

// One uninstall-log record as ReadLog decodes it: its kind (such as "CF" or "CSF"), its text, its
// number and any list items.
struct LogRecord {
    std::string kind, text;
    uint32_t number = 0;
    std::vector<std::string> items;
};

// Called once for each item LogGetOp finds. Returning true keeps the enumeration going, and the
// length is used, so items need no terminating zero.
bool AddItem(void* context, const char* item, size_t length)
{
    static_cast<std::vector<std::string>*>(context)->emplace_back(item, length);
    return true;
}

std::vector<LogRecord> ReadLog(const std::string& path)
{
    // The whole file is read into memory and parsed from the buffer, so the log must already be
    // closed on disk; CloseLog does that before calling here.
    std::string bytes = ReadFileText(path);
    std::vector<LogRecord> records;
    int error = 0;
    kvfmt::LogHandle* log = kvfmt::LogOpenBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error);
    // EXPECT rather than ASSERT because the function returns a value; on failure the error code is
    // printed and an empty list comes back.
    EXPECT_NE(log, nullptr) << "log refused: " << error;
    if (!log) return records;
    kvfmt::LogSetCmd(log, "");
    // The first pass asks for the first operation and every later pass for the next one; any
    // nonzero result, including the end of the log, ends the loop.
    for (int which = kvfmt::kLogGetFirst;; which = kvfmt::kLogGetNext) {
        LogRecord r;
        unsigned mask = 0;
        // Both buffers start empty on each pass, so a record that sets no text gives "" rather
        // than the previous record's text.
        char kind[256] = "", text[kvfmt::kLogTextBuffer] = "";
        if (kvfmt::LogGetOp(log, kind, sizeof kind, &mask, text, sizeof text, &r.number, AddItem, &r.items, which) != 0)
            break;
        r.kind = kind;
        r.text = text;
        records.push_back(r);
    }
    kvfmt::LogDestroy(log);
    return records;
}

class Transfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Eight number variables are created for the transfer to store into; VariablesFree in
        // TearDown releases them.
        ASSERT_TRUE(VariablesCreateNumbers(8));
        // Engine state a previous test could leave behind is cleared before this one: the transfer
        // status, the restart list and the abort flag.
        TransferReset();
        RestartListClear();
        MediaAbortClear();
        // Open writes the media into this folder, so it must exist; tests that loop remove it and
        // create it again between cases.
        CreateDirectoryA(media_.c_str(), nullptr);
    }
    void TearDown() override
    {
        // A test that failed between OpenLog and CloseLog leaves the log open; it is closed here
        // so the next test can open a new one.
        if (logOpen_) LogClose();
        TransferReset();
        // No-copy is switched off here so that a trial run cannot carry over into later tests.
        TransferSetNoCopy(false);
        MediaSystemEnd();
        RestartListClear();
        VariablesFree();
        g_questions = nullptr;
    }

    // On failure the builder's message is printed and the result is returned as it stands.
    MediaBuildResult Build(const MediaSpec& spec)
    {
        MediaBuildResult r;
        std::string error;
        EXPECT_TRUE(kvfmt::BuildMedia(spec, &r, &error)) << error;
        return r;
    }
    // Builds the media, writes it with every volume on disk 1, starts the
    // media system and opens it as "data".
    void Open(const MediaSpec& spec)
    {
        built_ = Build(spec);
        std::string error;
        ASSERT_TRUE(kvfmt::WriteMediaFolder(media_, {&built_}, false, nullptr, &error)) << error;
        ASSERT_EQ(MediaSystemInit(media_.c_str(), LoadHook, HandleHook), 0);
        ASSERT_EQ(MediaOpen("data", (media_ + "\\data1.cab").c_str()), 0);
    }
    // TransferMedia may change the disk number when it asks for the next disk, so callers that
    // need to see it pass their own variable; otherwise disk 1 is used and thrown away.
    int Run(unsigned* disk = nullptr)
    {
        unsigned local = 1;
        if (!disk) disk = &local;
        return TransferMedia("data", disk);
    }
    void OpenLog()
    {
        // The uninstall log library is loaded with empty arguments before LogOpen creates a log in
        // the temporary folder and writes its name into name.
        UninstallLogLibraryLoad("", "");
        char name[MAX_PATH] = "";
        ASSERT_EQ(LogOpen(temp_.path().c_str(), name, sizeof name, 0), 0);
        logPath_ = name;   // the full path of the new log
        logOpen_ = true;
    }
    // LogFinish(1) and LogClose must both run before ReadLog, which reads the file from disk.
    std::vector<LogRecord> CloseLog()
    {
        EXPECT_EQ(LogFinish(1), 0);
        LogClose();
        logOpen_ = false;
        return ReadLog(logPath_);
    }

    // temp_ is declared first because media_ and dest_ are built from it, and members are
    // initialised in declaration order.
    TempFolder temp_{"transfer"};
    std::string media_ = temp_ / "media";
    std::string dest_ = temp_ / "dest";
    MediaBuildResult built_;
    std::string logPath_;
    bool logOpen_ = false;
};

// ---- Data arrives intact ------------------------------------------------------------------

TEST_F(Transfer, CompressedStoredAndScrambledFilesArriveIntactWithDatesAndAttributes)
{
    MediaSpec spec;
    MediaBytes big = Noise(150000, 1), table = Noise(70000, 2), secret = Noise(50001, 3);
    // 90000 identical bytes in a compressed group make notes.txt far smaller on the media than on
    // disk.
    std::string text(90000, 'x');
    MediaSpecFile tool = File("bin", "tool.dll", big);
    tool.attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    // FAT date: the years since 1980 sit from bit 9 up, the month in bits 5-8 and the day in bits
    // 0-4; 39 + 1980 = 2019.
    tool.dosDate = (39 << 9) | (5 << 5) | 6;      // 2019-05-06
    // Seconds are stored halved, so 15 stands for 30 seconds, with 10 hours and 20 minutes in the
    // higher bits.
    tool.dosTime = (10 << 11) | (20 << 5) | 15;   // 10:20:30
    MediaSpecFile notes = File("", "notes.txt", Bytes(text));
    notes.attributes = FILE_ATTRIBUTE_HIDDEN;
    MediaSpecGroup scrambled = Group("Scrambled", {File("", "secret.dat", secret)});
    scrambled.scrambled = true;
    MediaSpecGroup scrambledStored = Group("ScrambledStored", {File("raw", "plain.dat", Bytes("scrambled but stored"))}, false);
    scrambledStored.scrambled = true;
    // An entry with an empty name and isDirectory set is a folder; both levels must be created
    // even though nothing goes in them.
    MediaSpecFile folder = File("empty\\deeper", "", {});
    folder.isDirectory = true;
    // The four groups cover each mix of compressed or stored with scrambled or not.
    spec.groups = {Group("Compressed", {tool, notes}),
                   Group("Stored", {File("data", "table.bin", table), folder}, false), scrambled, scrambledStored};
    spec.components = {Component("Main", dest_, {"Compressed", "Stored", "Scrambled", "ScrambledStored"})};
    Open(spec);

    // On failure the engine's last error code and file are printed to show where it stopped.
    ASSERT_EQ(Run(), 0) << MediaLastError().code << " " << MediaLastError().file;
    EXPECT_EQ(ReadFileText(dest_ + "\\bin\\tool.dll"), AsText(big));
    EXPECT_EQ(ReadFileText(dest_ + "\\notes.txt"), text);
    EXPECT_EQ(ReadFileText(dest_ + "\\data\\table.bin"), AsText(table));
    EXPECT_EQ(ReadFileText(dest_ + "\\secret.dat"), AsText(secret));
    EXPECT_EQ(ReadFileText(dest_ + "\\raw\\plain.dat"), "scrambled but stored");
    EXPECT_TRUE(GetFileAttributesA((dest_ + "\\empty\\deeper").c_str()) & FILE_ATTRIBUTE_DIRECTORY);

    uint16_t date = 0, time = 0;
    ASSERT_EQ(FileDosTimeGet((dest_ + "\\bin\\tool.dll").c_str(), &date, &time), 1);
    EXPECT_EQ(date, tool.dosDate);
    EXPECT_EQ(time, tool.dosTime);
    // (Wine shows every file with the archive bit, so it is not compared.)
    const DWORD kShown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    // tool.dll keeps its read-only bit and notes.txt its hidden bit once written.
    EXPECT_EQ(GetFileAttributesA((dest_ + "\\bin\\tool.dll").c_str()) & kShown, DWORD{FILE_ATTRIBUTE_READONLY});
    EXPECT_EQ(GetFileAttributesA((dest_ + "\\notes.txt").c_str()) & kShown, DWORD{FILE_ATTRIBUTE_HIDDEN});
    EXPECT_EQ(MediaWasTransferred("data"), 1);

    TransferFigures figures;
    TransferGetFigures(&figures);
    // The file sizes add up to 150000 + 90000 + 70000 + 50001 + 20 = 360021, just above the bound
    // checked below.
    EXPECT_EQ(figures.overallDone, figures.overallTotal);
    EXPECT_GT(figures.overallTotal, 360000u);
}

// ---- Programs, targets in use ---------------------------------------------------------------

TEST_F(Transfer, ProgramsAreWrittenUnderATemporaryNameAndMovedOntoTheTarget)
{
    MediaSpec spec;
    spec.groups = {Group("Programs", {File("", "APP.EXE", Bytes("new program")), File("", "tool.com", Bytes("com"))})};
    // Rules 0x1 apply to a .EXE and a .com name; the checks below require that neither leaves a
    // .728 file behind.
    spec.components = {Component("Main", dest_, {"Programs"}, true, 0x1)};
    Open(spec);
    CreateDirectoryA(dest_.c_str(), nullptr);
    // An older file already at the target shows that the new one replaces it, not just that it
    // gets created.
    WriteFileText(dest_ + "\\APP.EXE", "old program");

    ASSERT_EQ(Run(), 0) << MediaLastError().code;
    EXPECT_EQ(ReadFileText(dest_ + "\\APP.EXE"), "new program");
    EXPECT_EQ(ReadFileText(dest_ + "\\tool.com"), "com");
    EXPECT_FALSE(PathExists(dest_ + "\\APP.728"));
    EXPECT_FALSE(PathExists(dest_ + "\\tool.728"));

    // With the temporary name taken by a folder the program cannot be
    // written, and the old one stays as it was.
    TransferReset();
    // The first run replaced APP.EXE, so the old contents are written back before the second run.
    WriteFileText(dest_ + "\\APP.EXE", "old program");
    // A folder at APP.728 occupies the temporary name.
    CreateDirectoryA((dest_ + "\\APP.728").c_str(), nullptr);
    // The error names the target, not the temporary name, and the target keeps its old text.
    EXPECT_EQ(Run(), kMeCreate);
    EXPECT_EQ(NameOf(MediaLastError().file), "APP.EXE");
    EXPECT_EQ(ReadFileText(dest_ + "\\APP.EXE"), "old program");
}

TEST_F(Transfer, TargetInUseInASharedGroupIsWrittenBesideAndScheduledForRestart)
{
    MediaSpec spec;
    MediaSpecGroup shared = Group("Shared", {File("", "common.dll", Bytes("new library"))});
    // Group flag 0x4 is the same flag that the last test in this file shows being counted under
    // SharedDLLs.
    shared.flags = 0x4;
    spec.groups = {shared};
    spec.components = {Component("Main", dest_, {"Shared"})};
    Open(spec);
    CreateDirectoryA(dest_.c_str(), nullptr);
    std::string target = dest_ + "\\common.dll";
    WriteFileText(target, "old library");
    // common.1 is taken by an unrelated file, so the file written beside the target gets the next
    // number, common.2, and the unrelated file must stay as it is.
    WriteFileText(dest_ + "\\common.1", "someone else's file");
    // Share mode 0 opens the target with no sharing, so it cannot be written while this handle is
    // held.
    HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FileInUse(target.c_str()));
    // The log is opened before the run so the beside write and the shared record can be checked
    // afterwards.
    OpenLog();

    int result = Run();
    // The handle is closed before the first ASSERT, so a failing assert cannot leave the test with
    // the file still held.
    CloseHandle(held);
    ASSERT_EQ(result, 0) << MediaLastError().code;
    // The target itself still holds the old library; only the copy beside it is new.
    EXPECT_EQ(ReadFileText(target), "old library");
    EXPECT_EQ(ReadFileText(dest_ + "\\common.1"), "someone else's file");
    EXPECT_EQ(ReadFileText(dest_ + "\\common.2"), "new library");
    ASSERT_EQ(RestartListCount(), 1);
    EXPECT_EQ(std::string(RestartListAt(0)->temporary), dest_ + "\\common.2");
    EXPECT_EQ(std::string(RestartListAt(0)->target), target);
    EXPECT_EQ(RestartListAt(0)->flags, 0u);   // the target existed; counted as shared
    EXPECT_EQ(GetNumberVar(kNumRestartNeeded), 1);

    std::vector<LogRecord> log = CloseLog();
    bool besideLogged = false, sharedLogged = false;
    for (const LogRecord& r : log) {
        // A CF record for the beside file with number 64, and a CSF record whose first item is the
        // real target, must both be present.
        if (r.kind == "CF" && r.text == dest_ + "\\common.2" && r.number == 64) besideLogged = true;
        if (r.kind == "CSF" && !r.items.empty() && r.items[0] == target) sharedLogged = true;
    }
    EXPECT_TRUE(besideLogged);
    EXPECT_TRUE(sharedLogged);
}

TEST_F(Transfer, FileInUseAndLockedNames)
{
    TempFolder folder("inuse");
    std::string path = folder / "lib.dll";
    char out[MAX_PATH];
    EXPECT_FALSE(FileInUse(path.c_str()));   // missing
    WriteFileText(path, "x");
    // A read-only file that nobody holds is not in use, and the check leaves its read-only bit in
    // place.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(FileInUse(path.c_str()));
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
    // With no lock, LockedTempName returns 0 and hands back the path unchanged.
    EXPECT_EQ(LockedTempName(path.c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), path);
    EXPECT_FALSE(PathExists(folder / "_fty0.231"));   // the probe rename was undone

    // FILE_SHARE_READ lets others read but not write or delete, which is enough for the file to
    // count as in use.
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FileInUse(path.c_str()));
    // While held, it returns 1 and a name beside the file, with the extension replaced by the
    // first free number: lib.1.
    EXPECT_EQ(LockedTempName(path.c_str(), out, sizeof out), 1);
    EXPECT_EQ(std::string(out), folder / "lib.1");
    CloseHandle(held);
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
    // Read-only is cleared so the temporary folder can delete the file.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);

    // A module loaded in this process is in use.
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    EXPECT_TRUE(FileInUse(self));
}

TEST_F(Transfer, PlainMediaCopiesEachGroupFromItsFolder)
{
    MediaSpec spec;
    spec.headerFlags = kvfmt::kVolumePlain;
    // On plain media the files lie as they are, compressed or not in the model.
    MediaSpecGroup docs = Group("Docs", {File("", "a.txt", Bytes("alpha")), File("sub", "b.txt", Bytes("beta"))});
    // Each group reads from its own folder below the media folder.
    docs.sourceFolder = "docs";
    MediaSpecGroup lost = Group("Lost", {File("", "lost.txt", Bytes("lost"))}, false);
    lost.sourceFolder = "lost";
    spec.groups = {docs, lost};
    // Lost is unselected, so its missing file is not looked for in the first run.
    spec.components = {Component("Docs", dest_, {"Docs"}), Component("Lost", dest_, {"Lost"}, false)};
    Open(spec);
    // The files of plain groups are put into their folders by hand after the media is written.
    CreateDirectoryA((media_ + "\\docs").c_str(), nullptr);
    CreateDirectoryA((media_ + "\\docs\\sub").c_str(), nullptr);
    WriteFileText(media_ + "\\docs\\a.txt", "alpha");
    WriteFileText(media_ + "\\docs\\sub\\b.txt", "beta");
    ASSERT_EQ(Run(), 0) << MediaLastError().code << " " << MediaLastError().file;
    EXPECT_EQ(ReadFileText(dest_ + "\\a.txt"), "alpha");
    EXPECT_EQ(ReadFileText(dest_ + "\\sub\\b.txt"), "beta");

    // A file missing from its folder fails the transfer, naming it.
    ASSERT_EQ(ComponentSelect("data", "Lost", 1), 0);
    TransferReset();
    EXPECT_EQ(Run(), kMeRead);
    EXPECT_EQ(std::string(MediaLastError().file), media_ + "\\lost\\lost.txt");
}

// Flat media read each file from the folder its source-name entry names: a
// full path as it stands, a relative one below the media's folder (a sibling
// too: it is only read from).  Folders that hang on the process's current
// drive or directory give no source; the file's directory still may not
// leave the destination.
TEST_F(Transfer, FlatMediaReadFromTheFolderOfEachSourceName)
{
    const std::string elsewhere = temp_ / "elsewhere";
    const std::string shared = temp_ / "shared";
    struct Case {
        const char* what;
        std::string folder;     // the source-name entry
        std::string lies;       // where the test puts the file ("" nowhere)
        std::string dir;        // the entry's directory below the destination
        int result;
    } cases[] = {
        {"full path", elsewhere, elsewhere, "", 0},
        {"relative", "disk2", media_ + "\\disk2", "sub", 0},
        {"sibling", "..\\shared", shared, "", 0},
        {"the media's folder", "", media_, "", 0},
        {"rooted on the current drive", "\\rooted", "", "", kMeNoSource},
        {"drive-relative", "C:rel", "", "", kMeNoSource},
        {"target leaves the destination", elsewhere, elsewhere, "..", kMeRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MediaSpec spec;
        spec.headerFlags = kvfmt::kVolumeFlat;
        // The name check is off only in the ".." case, the one entry whose directory leaves the
        // destination.
        spec.checkNames = c.dir != "..";
        MediaSpecFile f = File(c.dir, "flat.txt", Bytes(c.what));
        f.sourceFolder = c.folder;
        spec.groups = {Group("Flat", {f}, false)};
        spec.components = {Component("Main", dest_, {"Flat"})};
        Open(spec);
        // Cases with an empty lies put no file anywhere, since they have no usable source.
        if (!c.lies.empty()) {
            CreateDirectoryA(c.lies.c_str(), nullptr);
            WriteFileText(c.lies + "\\flat.txt", c.what);
        }
        EXPECT_EQ(Run(), c.result) << MediaLastError().code << " " << MediaLastError().file;
        // ReadFileText gives "<missing>" for an absent file, so failing cases must leave no target
        // behind.
        std::string target = dest_ + (c.dir.empty() ? "" : "\\" + c.dir) + "\\flat.txt";
        EXPECT_EQ(ReadFileText(target), c.result == 0 ? c.what : "<missing>");
        if (!c.lies.empty()) {
            EXPECT_EQ(ReadFileText(c.lies + "\\flat.txt"), c.what);   // read, not moved
        }
        // Each case ends the media system and removes every folder it may have made, then creates
        // the media folder again for the next Open.
        TransferReset();
        MediaSystemEnd();
        for (const std::string& dir : {dest_, media_, elsewhere, shared}) RemoveTree(dir);
        CreateDirectoryA(media_.c_str(), nullptr);
    }
}

// ---- Volumes ----------------------------------------------------------------------------------

struct SplitCase {
    bool compressed, scrambled;
};

TEST_F(Transfer, SplitFileIsAppendedAcrossVolumesAndItsProgressContinues)
{
    for (SplitCase c : {SplitCase{false, false}, SplitCase{true, false}, SplitCase{true, true}}) {
        SCOPED_TRACE(testing::Message() << "compressed " << c.compressed << " scrambled " << c.scrambled);
        MediaSpec spec;
        // With a 100000-byte volume limit, 10000 + 160000 bytes of noise cannot fit in one volume;
        // the asserts below require exactly two volumes, with entry 1 (large.bin) split.
        spec.volumeSizeLimit = 100000;
        MediaBytes small = Noise(10000, 4), large = Noise(160000, 5);
        MediaSpecGroup group = Group("Data", {File("", "small.bin", small), File("sub", "large.bin", large)},
                                     c.compressed);
        group.scrambled = c.scrambled;
        spec.groups = {group};
        spec.components = {Component("Main", dest_, {"Data"})};
        Open(spec);
        ASSERT_EQ(built_.volumes.size(), 2u);
        ASSERT_TRUE(built_.files[1].flags & kvfmt::kFileSplit);
        // The stored size of the part in volume 1.
        uint32_t firstPart = kvfmt::MediaLoad32(built_.volumes[0].bytes.data() + kvfmt::kVhLastPartStored);
        // Both bounds leave at least 40000 stored bytes on each side of the split, so each
        // volume's part does real work in the progress figures.
        ASSERT_GT(firstPart, 40000u);
        ASSERT_LT(firstPart, built_.files[1].storedSize - 40000);
        StatusLog status;
        // Slot 1 takes the status callback, and slot 2 the value passed to it as user.
        MediaSetHook(1, reinterpret_cast<uintptr_t>(&RecordStatus));
        MediaSetHook(2, reinterpret_cast<uintptr_t>(&status));

        ASSERT_EQ(Run(), 0) << MediaLastError().code;
        EXPECT_EQ(ReadFileText(dest_ + "\\small.bin"), AsText(small));
        EXPECT_EQ(ReadFileText(dest_ + "\\sub\\large.bin"), AsText(large));
        // The first part of large.bin lies in volume 1; its figures go on
        // rising through volume 2 instead of starting again.
        std::vector<uint32_t> done;
        // Only calls for large.bin are kept; NameOf strips the destination folder.
        for (const auto& call : status.calls)
            if (NameOf(call.target.c_str()) == "large.bin") done.push_back(call.done);
        ASSERT_GE(done.size(), 4u);
        for (size_t i = 1; i < done.size(); ++i) EXPECT_GE(done[i], done[i - 1]) << "call " << i;
        // The first figure lies within volume 1's part and the last is more than 20000 past it.
        // With the non-decreasing order, this shows progress carried on rather than restarting at
        // zero.
        EXPECT_LE(done.front(), firstPart);
        EXPECT_GT(done.back(), firstPart + 20000);

        TransferReset();
        MediaSystemEnd();
        RemoveTree(dest_);
        RemoveTree(media_);
        CreateDirectoryA(media_.c_str(), nullptr);
    }
}

TEST_F(Transfer, GroupInAMissingLaterVolumeAsksForTheDiskThatHoldsIt)
{
    MediaSpec spec;
    MediaSpecGroup late = Group("Late", {File("", "late.txt", Bytes("from volume 3"))});
    // startVolume 3 puts Late in a third volume, which is kept off disk below.
    late.startVolume = 3;
    spec.groups = {Group("Early", {File("", "early.txt", Bytes("from volume 1"))}), late};
    spec.components = {Component("Main", dest_, {"Early", "Late"})};
    built_ = Build(spec);
    ASSERT_EQ(built_.volumes.size(), 3u);
    std::string error;
    // Only volumes 1 and 2 are written; data3.cab is left out.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(kvfmt::WriteMediaFile(media_ + "\\" + built_.volumes[i].name, built_.volumes[i].bytes, &error));
    // The layout puts data1 and data2 on disk 1 in the media folder, and data3 on disk 2 in the
    // "second" subfolder.
    ASSERT_TRUE(kvfmt::WriteMediaFile(media_ + "\\layout.bin",
                                      kvfmt::BuildLayout({{{"data1.cab", ""}, {"data2.cab", ""}},
                                                          {{"data3.cab", "second"}}}),
                                      &error));
    ASSERT_EQ(MediaSystemInit(media_.c_str(), LoadHook, HandleHook), 0);
    ASSERT_EQ(MediaOpen("data", (media_ + "\\data1.cab").c_str()), 0);

    unsigned disk = 1;
    // Early arrives from disk 1; the transfer then stops with kTransferNextDisk and sets disk to
    // 2.
    ASSERT_EQ(TransferMedia("data", &disk), kTransferNextDisk);
    EXPECT_EQ(disk, 2u);
    EXPECT_EQ(ReadFileText(dest_ + "\\early.txt"), "from volume 1");
    EXPECT_FALSE(PathExists(dest_ + "\\late.txt"));
    // Asking for disk 3 while disk 2 is the one wanted is refused with kMeDiskOrder.
    unsigned tooFar = 3;
    EXPECT_EQ(TransferMedia("data", &tooFar), kMeDiskOrder);

    // Still missing: asked for again.
    disk = 2;
    EXPECT_EQ(TransferMedia("data", &disk), kTransferNextDisk);
    EXPECT_EQ(disk, 2u);
    ASSERT_TRUE(kvfmt::WriteMediaFile(media_ + "\\second\\data3.cab", built_.volumes[2].bytes, &error));
    EXPECT_EQ(TransferMedia("data", &disk), 0) << MediaLastError().code;
    EXPECT_EQ(ReadFileText(dest_ + "\\late.txt"), "from volume 3");
    // The group is named "Late" but "late" still finds it.
    EXPECT_EQ(FileGroupWasTransferred(MediaFind("data"), "late"), 1);
}

// ---- Destinations -------------------------------------------------------------------------------

struct NoDestinationCase {
    const char* what;
    int files;
    bool selected;
    int expected;
    bool supportDirectory;
};

TEST_F(Transfer, ComponentWithoutDestination)
{
    // The current directory is moved to an empty folder, so any file written relative to it would
    // show up there.
    TempFolder cwd("cwd");
    char saved[MAX_PATH];
    GetCurrentDirectoryA(sizeof saved, saved);
    SetCurrentDirectoryA(cwd.path().c_str());
    // The file of a one-file group goes to the per-run support directory;
    // without one it is written nowhere rather than relative to the current
    // directory.
    TempFolder support("support");
    StartupSettings settings{};
    SafeCopy(settings.supportDirectory, sizeof settings.supportDirectory, support.path().c_str());
    // g_settings is swapped for each case and restored at the end.
    StartupSettings* savedSettings = g_settings;
    const NoDestinationCase cases[] = {
        {"unselected, one file: listed and skipped", 1, false, 0, true},
        {"unselected, two files", 2, false, kMeNoDestination, true},
        {"selected, two files", 2, true, kMeNoDestination, true},
        {"selected, one file", 1, true, 0, true},
        {"selected, one file, no support directory", 1, true, kMeNoDestination, false},
    };
    for (const NoDestinationCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A null g_settings stands for a run without a support directory.
        g_settings = c.supportDirectory ? &settings : nullptr;
        MediaSpec spec;
        std::vector<MediaSpecFile> files = {File("", "one.txt", Bytes("1"))};
        if (c.files == 2) files.push_back(File("", "two.txt", Bytes("2")));
        spec.groups = {Group("Loose", files), Group("Placed", {File("", "placed.txt", Bytes("p"))})};
        // Placed has a real destination so the run has other work; Loose has an empty destination.
        spec.components = {Component("Placed", dest_, {"Placed"}), Component("Loose", "", {"Loose"}, c.selected)};
        Open(spec);
        EXPECT_EQ(Run(), c.expected);
        if (c.expected == kMeNoDestination) {
            EXPECT_EQ(std::string(MediaLastError().group), "Loose");
        }
        EXPECT_FALSE(PathExists(cwd / "one.txt"));
        // one.txt reaches the support directory only when Loose is selected and the run succeeds;
        // an unselected one-file group is passed over.
        EXPECT_EQ(PathExists(support / "one.txt"), c.selected && c.expected == 0);
        // Removed between cases so the next case's check starts from nothing.
        DeleteFileA((support / "one.txt").c_str());
        TransferReset();
        MediaSystemEnd();
        RemoveTree(media_);
        CreateDirectoryA(media_.c_str(), nullptr);
    }
    g_settings = savedSettings;
    SetCurrentDirectoryA(saved);
}

TEST_F(Transfer, GroupNamedByTwoComponentsReachesBothDestinationsAndUnselectedOnesNone)
{
    MediaSpec spec;
    spec.groups = {Group("Shared", {File("lib", "common.txt", Bytes("common")), File("", "x.txt", Bytes("x"))}),
                   Group("Extra", {File("", "extra.txt", Bytes("extra"))})};
    std::string second = temp_ / "second";
    // A and B name Shared with different destinations. C names it too but is unselected, so its
    // folder never appears and Extra, named only by C, goes nowhere.
    spec.components = {Component("A", dest_, {"Shared"}), Component("B", second, {"Shared"}),
                       Component("C", temp_ / "third", {"Extra", "Shared"}, false)};
    Open(spec);
    ASSERT_EQ(Run(), 0) << MediaLastError().code << " " << MediaLastError().file;
    EXPECT_EQ(ReadFileText(dest_ + "\\lib\\common.txt"), "common");
    EXPECT_EQ(ReadFileText(second + "\\lib\\common.txt"), "common");
    EXPECT_EQ(ReadFileText(second + "\\x.txt"), "x");
    EXPECT_FALSE(PathExists(temp_ / "third"));
    EXPECT_FALSE(PathExists(dest_ + "\\extra.txt"));
    Media* media = MediaFind("data");
    // "shared" in lower case still finds the group named "Shared".
    EXPECT_EQ(FileGroupWasTransferred(media, "shared"), 1);
    EXPECT_EQ(FileGroupWasTransferred(media, "Extra"), 0);
}

// ---- Update rules and questions ---------------------------------------------------------------

TEST_F(Transfer, KeptFilesAreNeitherAskedAboutNorTouched)
{
    MediaSpec spec;
    spec.groups = {Group("Keep", {File("", "keep.txt", Bytes("new keep"))}),
                   Group("Swap", {File("", "swap.txt", Bytes("new swap")), File("", "deny.txt", Bytes("new deny")),
                                  File("", "fresh.txt", Bytes("new fresh"))})};
    // Kept has rules 0x2; Replaced keeps the default 0.
    spec.components = {Component("Kept", dest_, {"Keep"}, true, 0x2), Component("Replaced", dest_, {"Swap"})};
    Open(spec);
    CreateDirectoryA(dest_.c_str(), nullptr);
    // All three existing targets are read-only, so replacing any of them needs the read-only
    // question.
    for (const char* name : {"keep.txt", "swap.txt", "deny.txt"}) {
        WriteFileText(dest_ + "\\" + name, "old");
        SetFileAttributesA((dest_ + "\\" + name).c_str(), FILE_ATTRIBUTE_READONLY);
    }
    Questions questions;
    questions.refuse = "deny.txt";
    g_questions = &questions;
    // Slot 16 takes the read-only question and slot 32 the free-space question.
    MediaSetHook(16, reinterpret_cast<uintptr_t>(&AskReadOnly));
    MediaSetHook(32, reinterpret_cast<uintptr_t>(&AskFreeSpace));

    ASSERT_EQ(Run(), 0) << MediaLastError().code;
    EXPECT_EQ(ReadFileText(dest_ + "\\keep.txt"), "old");
    EXPECT_EQ(GetFileAttributesA((dest_ + "\\keep.txt").c_str()) & FILE_ATTRIBUTE_READONLY,
              DWORD{FILE_ATTRIBUTE_READONLY});
    EXPECT_EQ(ReadFileText(dest_ + "\\swap.txt"), "new swap");
    EXPECT_EQ(ReadFileText(dest_ + "\\deny.txt"), "old");
    EXPECT_EQ(ReadFileText(dest_ + "\\fresh.txt"), "new fresh");
    // keep.txt is in neither list, because a kept file is skipped before any question. fresh.txt
    // has no target yet but is still passed to both hooks.
    EXPECT_EQ(questions.readOnly, (std::vector<std::string>{"swap.txt", "deny.txt", "fresh.txt"}));
    EXPECT_EQ(questions.freeSpace, (std::vector<std::string>{"swap.txt", "deny.txt", "fresh.txt"}));

    // Without a question a read-only target about to be replaced is made writable.
    TransferReset();
    // With slot 16 cleared, no read-only question is installed.
    MediaSetHook(16, 0);
    // swap.txt is made read-only again; deny.txt is still read-only after its refusal.
    SetFileAttributesA((dest_ + "\\swap.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    ASSERT_EQ(Run(), 0) << MediaLastError().code;
    // deny.txt, refused before, is now made writable and replaced, while keep.txt stays as it was
    // under its rules.
    EXPECT_EQ(ReadFileText(dest_ + "\\deny.txt"), "new deny");
    EXPECT_EQ(ReadFileText(dest_ + "\\keep.txt"), "old");
}

TEST_F(Transfer, VersionsOfRealTargetsDecide)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);   // version 5.0.0.0
    struct Case {
        const char* name;
        uint32_t entryHigh;
        bool targetVersioned;
        bool replaced;
    };
    // The high word of entryHigh is the major version, compared with this program's 5: 0x00060000
    // is 6 and 0x00040000 is 4.
    const Case cases[] = {
        {"newer.dll", 0x00060000, true, true},
        {"older.dll", 0x00040000, true, false},
        {"unversioned.dll", 0, true, false},       // the target has a version, the entry none
        {"plain.dll", 0x00010000, false, true},     // the entry has one, the target none
    };
    MediaSpec spec;
    MediaSpecGroup group = Group("Libraries", {});
    for (const Case& c : cases) {
        MediaSpecFile f = File("", c.name, Bytes("from the media"));
        f.versionHigh = c.entryHigh;
        group.files.push_back(f);
    }
    spec.groups = {group};
    // Rules 0x200 make each replacement depend on the versions, as the four cases set out.
    spec.components = {Component("Main", dest_, {"Libraries"}, true, 0x200)};
    Open(spec);
    CreateDirectoryA(dest_.c_str(), nullptr);
    for (const Case& c : cases) {
        std::string target = dest_ + "\\" + c.name;
        // A versioned target is a copy of this program; otherwise it is a text file with no
        // version information.
        if (c.targetVersioned) ASSERT_TRUE(CopyFileA(self, target.c_str(), FALSE));
        else WriteFileText(target, "no version");
    }
    ASSERT_EQ(Run(), 0) << MediaLastError().code;
    for (const Case& c : cases)
        EXPECT_EQ(ReadFileText(dest_ + "\\" + c.name) == "from the media", c.replaced) << c.name;
}

// ---- Status switches ----------------------------------------------------------------------------

// What the displays were told.
struct DisplayLog {
    // Each status-line text in order, and each bar position in order.
    std::vector<std::string> texts;
    std::vector<int> bar;
};
DisplayLog* g_display = nullptr;
// g_display is set for each pass; both display functions write through it.
void DisplayText(const char* text) { g_display->texts.push_back(text); }
void DisplayBar(int position) { g_display->bar.push_back(position); }
// The bar's current position as the transfer reads it: 20, so the bar moves from 20 up to the end
// set below.
int DisplayBarNow() { return 20; }

// The two switches the script sets (FeatureEnable 16, ProgressAutoSet) are
// the ones the transfer reads: file names in the status line, and the
// status window's bar moved from where it stands up to the given end in
// proportion to the bytes moved.  Off, neither shows.
TEST_F(Transfer, StatusSwitchesNameEachFileAndDriveTheBar)
{
    MediaSpec spec;
    spec.groups = {Group("G", {File("", "one.bin", Noise(60000, 1)), File("", "two.bin", Noise(60000, 2))}, false)};
    spec.components = {Component("Main", dest_, {"G"})};
    Open(spec);
    // The displays are installed once for both passes; only the status flags change between them.
    TransferDisplays displays{};
    displays.statusText = DisplayText;
    displays.statusBar = DisplayBar;
    displays.statusBarPosition = DisplayBarNow;
    TransferSetDisplays(&displays);
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "switched on" : "switched off");
        DisplayLog log;
        g_display = &log;
        TransferSetStatusFlags(on ? kTransferShowNames | kTransferDriveBar : 0);
        // 80 is the end position; starting from 20, every value shown should lie above 20 and the
        // last should reach 80.
        TransferSetStatusEnd(80);
        // TransferReset lets the same media be transferred again in the second pass.
        TransferReset();
        ASSERT_EQ(Run(), 0) << MediaLastError().code;
        bool named[2] = {false, false};
        for (const std::string& t : log.texts) {
            if (t == dest_ + "\\one.bin") named[0] = true;
            if (t == dest_ + "\\two.bin") named[1] = true;
        }
        EXPECT_EQ(named[0], on);
        EXPECT_EQ(named[1], on);
        if (on) {
            ASSERT_FALSE(log.bar.empty());
            EXPECT_TRUE(std::is_sorted(log.bar.begin(), log.bar.end()));
            EXPECT_GT(log.bar.front(), 20);
            EXPECT_EQ(log.bar.back(), 80);
            EXPECT_EQ(TransferPercent(), 100);
        } else {
            EXPECT_TRUE(log.bar.empty());
        }
    }
    // Cleared so that nothing later calls these functions after g_display is reset.
    TransferSetDisplays(nullptr);
    g_display = nullptr;
}

// The file meter may skip values while blocks flow fast, but for each file
// it still starts low, only moves forward and ends full, however quickly
// the blocks come.
std::vector<int>* g_fileBar = nullptr;
void DisplayFileBar(int percent) { g_fileBar->push_back(percent); }

TEST_F(Transfer, FileMeterStartsMovesForwardAndEndsFullForEachFile)
{
    MediaSpec spec;
    // 700000 and 300000 bytes of noise give many blocks per file.
    spec.groups = {Group("G", {File("", "one.bin", Noise(700000, 3)), File("", "two.bin", Noise(300000, 4))}, true)};
    spec.components = {Component("Main", dest_, {"G"})};
    Open(spec);
    std::vector<int> shown;
    g_fileBar = &shown;
    TransferDisplays displays{};
    displays.fileBar = DisplayFileBar;
    TransferSetDisplays(&displays);
    int result = Run();
    TransferSetDisplays(nullptr);
    g_fileBar = nullptr;
    ASSERT_EQ(result, 0) << MediaLastError().code;
    // Split the values into files at each full meter.
    std::vector<std::vector<int>> files(1);
    for (int p : shown) {
        files.back().push_back(p);
        if (p == 100) files.emplace_back();
    }
    files.pop_back();
    ASSERT_EQ(files.size(), 2u) << "one full meter per file";
    for (const auto& values : files) {
        EXPECT_LT(values.front(), 50) << "the first block is shown";
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    }
}

// ---- Stopping, trial runs, binding --------------------------------------------------------------

struct StopCase {
    const char* what;
    bool userValue;
    int stopAfter, abortOnCall;
    int expected;
};

TEST_F(Transfer, StoppingDeletesThePartlyWrittenFile)
{
    // The abort flag raised on a callback gives kMeStopped, while the callback answering 0 gives
    // kMeInterrupted.
    const StopCase cases[] = {
        {"abort flag", true, -1, 0, kMeStopped},
        {"callback answers 0", true, 0, -1, kMeInterrupted},
        {"callback without a user value", false, -1, -1, kMeInterrupted},
        // Far into the file, with blocks already written by the writer thread.
        {"abort flag mid-file", true, -1, 8, kMeStopped},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        MediaSpec spec;
        MediaBytes big = Noise(1000000, 6);
        // first.txt comes before big.bin, so a stop during big.bin must leave first.txt whole and
        // remove big.bin.
        spec.groups = {Group("Data", {File("", "first.txt", Bytes("done first")), File("", "big.bin", big)})};
        spec.components = {Component("Main", dest_, {"Data"})};
        Open(spec);
        StatusLog status;
        status.stopAfter = c.stopAfter;
        status.abortOnCall = c.abortOnCall;
        MediaSetHook(1, reinterpret_cast<uintptr_t>(&RecordStatus));
        // When userValue is false, slot 2 is set to 0.
        MediaSetHook(2, c.userValue ? reinterpret_cast<uintptr_t>(&status) : 0);
        EXPECT_EQ(Run(), c.expected);
        EXPECT_EQ(MediaLastError().code, c.expected);
        EXPECT_EQ(ReadFileText(dest_ + "\\first.txt"), "done first");
        EXPECT_FALSE(PathExists(dest_ + "\\big.bin"));
        // The abort flag stays raised after a run, so it is cleared before the next case.
        MediaAbortClear();
        TransferReset();
        MediaSystemEnd();
        RemoveTree(dest_);
        RemoveTree(media_);
        CreateDirectoryA(media_.c_str(), nullptr);
    }
}

// A failed write ends the transfer with the same code and leaves nothing
// of the file behind, whether the engine's thread wrote it (a small file) or
// the writer thread did while the next blocks were expanded (a large one).
struct WriteFailureCase {
    const char* what;
    size_t size;
    bool compressed;
    uint64_t failAfter;   // bytes of the file written before the failing write
};

TEST_F(Transfer, FailedWriteDeletesTheFileWithTheSameCodeOnEitherThread)
{
    const WriteFailureCase cases[] = {
        {"small file, engine thread", 90000, true, 40000},
        {"large compressed file, writer thread", 2000000, true, 900000},
        {"large stored file, writer thread", 2000000, false, 1300000},
        {"large file, its last block", 2000000, true, 1990000},
    };
    for (const WriteFailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        MediaSpec spec;
        MediaBytes big = Noise(c.size, 9);
        spec.groups = {Group("Data", {File("", "first.txt", Bytes("done first")), File("", "big.bin", big)},
                             c.compressed)};
        spec.components = {Component("Main", dest_, {"Data"})};
        Open(spec);
        // "first.txt" is written before the count starts to matter.
        TransferWriteFailAfter(c.failAfter + 10);
        EXPECT_EQ(Run(), kMeWrite);
        // The failure count is switched off before any assertion could end the case early.
        TransferWriteFailAfter(0);
        EXPECT_EQ(MediaLastError().code, kMeWrite);
        EXPECT_EQ(NameOf(MediaLastError().file), "big.bin");
        EXPECT_EQ(ReadFileText(dest_ + "\\first.txt"), "done first");
        EXPECT_FALSE(PathExists(dest_ + "\\big.bin"));

        // Nothing of the failure stays behind: the next transfer writes it whole.
        TransferReset();
        // A rerun without the failure must produce the whole file, so no partial state from the
        // failed run is kept.
        ASSERT_EQ(Run(), 0) << MediaLastError().code;
        EXPECT_EQ(ReadFileText(dest_ + "\\big.bin"), AsText(big));

        TransferReset();
        MediaSystemEnd();
        RemoveTree(dest_);
        RemoveTree(media_);
        CreateDirectoryA(media_.c_str(), nullptr);
    }
}

// A large file split between volumes on two disks: the first part is written
// when disk 1 is read, the transfer asks for disk 2 (the writer thread does
// not outlive the call), and the rest is appended when it is there.
TEST_F(Transfer, LargeSplitFileWaitsForTheNextDiskAndIsCompletedThere)
{
    MediaSpec spec;
    // With a 600000-byte limit, 1000000 bytes of noise take two volumes, and entry 0 carries the
    // split flag.
    spec.volumeSizeLimit = 600000;
    MediaBytes large = Noise(1000000, 10);
    MediaSpecFile file = File("", "large.bin", large);
    // FAT encoding: 1980 + 40 = 2020, month 3, day 4; the time is 9:08 with 7 × 2 = 14 seconds.
    file.dosDate = (40 << 9) | (3 << 5) | 4;
    file.dosTime = (9 << 11) | (8 << 5) | 7;
    MediaSpecGroup group = Group("Data", {file});
    group.scrambled = true;
    spec.groups = {group};
    spec.components = {Component("Main", dest_, {"Data"})};
    built_ = Build(spec);
    ASSERT_EQ(built_.volumes.size(), 2u);
    ASSERT_TRUE(built_.files[0].flags & kvfmt::kFileSplit);
    std::string error;
    // Only volume 1 is written at first, in the media folder; volume 2 belongs in "second" and
    // comes later.
    ASSERT_TRUE(kvfmt::WriteMediaFile(media_ + "\\" + built_.volumes[0].name, built_.volumes[0].bytes, &error));
    ASSERT_TRUE(kvfmt::WriteMediaFile(media_ + "\\layout.bin",
                                      kvfmt::BuildLayout({{{"data1.cab", ""}}, {{"data2.cab", "second"}}}), &error));
    ASSERT_EQ(MediaSystemInit(media_.c_str(), LoadHook, HandleHook), 0);
    ASSERT_EQ(MediaOpen("data", (media_ + "\\data1.cab").c_str()), 0);

    unsigned disk = 1;
    ASSERT_EQ(TransferMedia("data", &disk), kTransferNextDisk) << MediaLastError().code;
    EXPECT_EQ(disk, 2u);
    // The part from disk 1 is in place, whole, and nothing more.
    std::string firstPart = ReadFileText(dest_ + "\\large.bin");
    ASSERT_GT(firstPart.size(), 200000u);
    ASSERT_LT(firstPart.size(), large.size());
    EXPECT_EQ(firstPart, AsText(large).substr(0, firstPart.size()));

    // Writing volume 2 where the layout puts it lets the same disk variable, now 2, finish the
    // file.
    ASSERT_TRUE(kvfmt::WriteMediaFile(media_ + "\\second\\data2.cab", built_.volumes[1].bytes, &error));
    EXPECT_EQ(TransferMedia("data", &disk), 0) << MediaLastError().code;
    EXPECT_EQ(ReadFileText(dest_ + "\\large.bin"), AsText(large));
    uint16_t date = 0, time = 0;
    ASSERT_EQ(FileDosTimeGet((dest_ + "\\large.bin").c_str(), &date, &time), 1);
    // The date and time from the entry are on the file once its last part is appended.
    EXPECT_EQ(date, file.dosDate);
    EXPECT_EQ(time, file.dosTime);
    TransferFigures figures;
    TransferGetFigures(&figures);
    EXPECT_EQ(figures.overallDone, figures.overallTotal);
}

TEST_F(Transfer, TrialRunCountsEveryByteAndWritesNothing)
{
    MediaSpec spec;
    spec.groups = {Group("Data", {File("sub", "a.bin", Noise(20000, 7)), File("", "b.txt", Bytes("b"))})};
    spec.components = {Component("Main", dest_, {"Data"})};
    Open(spec);
    // No-copy makes this a trial run; TearDown switches it off again.
    TransferSetNoCopy(true);
    ASSERT_EQ(Run(), 0);
    // Not even the destination folder is created.
    EXPECT_FALSE(PathExists(dest_));
    TransferFigures figures;
    TransferGetFigures(&figures);
    // The figure equals the stored sizes of entries 0 and 1 of the build.
    EXPECT_EQ(figures.overallDone, uint64_t{built_.files[0].storedSize} + built_.files[1].storedSize);
}

TEST_F(Transfer, OnlyOneMediaAtATimeIsBoundToTheStatus)
{
    MediaSpec data;
    data.groups = {Group("D", {File("", "d.txt", Bytes("d"))})};
    data.components = {Component("Main", dest_, {"D"})};
    MediaSpec other;
    // The second media's first volume has its own name, so both can share the media folder.
    other.firstVolume = "other1.cab";
    other.groups = {Group("O", {File("", "o.txt", Bytes("o"))})};
    other.components = {Component("Main", dest_, {"O"})};
    MediaBuildResult a = Build(data), b = Build(other);
    std::string error;
    ASSERT_TRUE(kvfmt::WriteMediaFolder(media_, {&a, &b}, false, nullptr, &error)) << error;
    ASSERT_EQ(MediaSystemInit(media_.c_str(), LoadHook, HandleHook), 0);
    ASSERT_EQ(MediaOpen("data", (media_ + "\\data1.cab").c_str()), 0);
    ASSERT_EQ(MediaOpen("other", (media_ + "\\other1.cab").c_str()), 0);
    unsigned disk = 1;
    // An unknown name gives kMeNoMedia.
    EXPECT_EQ(TransferMedia("nosuch", &disk), kMeNoMedia);
    ASSERT_EQ(TransferMedia("data", &disk), 0);
    // disk is set back to 1 before each call, since TransferMedia may change it.
    disk = 1;
    // Once data has run, other is refused while data stays bound, and it writes nothing.
    EXPECT_EQ(TransferMedia("other", &disk), kMeOtherMediaBound);
    EXPECT_FALSE(PathExists(dest_ + "\\o.txt"));
    // An empty name resets the status, unbinding data.
    TransferMedia("", &disk);   // resets the status
    disk = 1;
    EXPECT_EQ(TransferMedia("other", &disk), 0);
    EXPECT_EQ(ReadFileText(dest_ + "\\o.txt"), "o");
}

TEST_F(Transfer, GroupLibraryMustLieInTheEngineDirectory)
{
    struct Case {
        const char* library;
        int expected;
    };
    // A leading backslash and lower case still pass; a parent path, a full system path or an
    // absent file fail with kMeLibrary.
    const Case cases[] = {{"\\VPAK51.DLL", 0}, {"vpak51.dll", 0}, {"..\\VPAK51.DLL", kMeLibrary},
                          {"C:\\windows\\system32\\VPAK51.DLL", kMeLibrary}, {"missing.dll", kMeLibrary}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        MediaSpec spec;
        MediaSpecGroup group = Group("Packed", {File("", "p.txt", Bytes("packed"))});
        group.library = c.library;
        spec.groups = {group};
        spec.components = {Component("Main", dest_, {"Packed"})};
        Open(spec);
        EXPECT_EQ(Run(), c.expected);
        EXPECT_EQ(PathExists(dest_ + "\\p.txt"), c.expected == 0);
        if (c.expected) {
            // The failure names the group.
            EXPECT_EQ(std::string(MediaLastError().group), "Packed");
        }
        TransferReset();
        MediaSystemEnd();
        RemoveTree(dest_);
        RemoveTree(media_);
        CreateDirectoryA(media_.c_str(), nullptr);
    }
}

// ---- Logging ----------------------------------------------------------------------------------

TEST_F(Transfer, EveryInstalledFileIsLogged)
{
    MediaSpec spec;
    spec.groups = {Group("Plain", {File("", "p.txt", Bytes("p"))}), Group("Kept", {File("", "k.txt", Bytes("k"))})};
    spec.components = {Component("Main", dest_, {"Plain"}), Component("Keep", dest_, {"Kept"}, true, 0x2)};
    Open(spec);
    CreateDirectoryA(dest_.c_str(), nullptr);
    // The existing k.txt stays as it is under Keep's rules 0x2.
    WriteFileText(dest_ + "\\k.txt", "old");
    OpenLog();
    ASSERT_EQ(Run(), 0) << MediaLastError().code;
    std::vector<LogRecord> log = CloseLog();
    // Returns the CF record whose text is the path, or null.
    auto find = [&](const std::string& path) -> const LogRecord* {
        for (const LogRecord& r : log)
            if (r.kind == "CF" && r.text == path) return &r;
        return nullptr;
    };
    const LogRecord* plain = find(dest_ + "\\p.txt");
    ASSERT_NE(plain, nullptr);
    // A plain installed file is logged with number 0.
    EXPECT_EQ(plain->number, 0u);
    EXPECT_EQ(find(dest_ + "\\k.txt"), nullptr);   // kept, not installed
}

// Shared-file counts and self-registration are not built yet: a group that
// needs either fails with that bookkeeping's code instead of reporting a
// success that did nothing.  The file itself is in place; a self-registering
// file is logged with its 0x20 option before its registration is tried, a
// shared file is logged only once it was counted.
// A shared file is counted under "SharedDLLs" and logged as shared; a file
// that cannot register itself stops the transfer with -119 once it is in
// place and logged with option 0x20.
TEST_F(Transfer, SharedGroupsAreCountedAndAFailedRegistrationStops)
{
    struct Case {
        const char* name;
        uint32_t flags, selfRegister;
        int code;
        const char* kind;  // the record the file leaves
    } cases[] = {
        {"s.dll", 0x4, 0, 0, "CSF"},
        {"r.ocx", 0, 1, kMeSelfRegister, "CF"},
    };
    // Counts under this HKEY_LOCAL_MACHINE key are kept per full path of the shared file.
    const char* shared = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string target = dest_ + "\\" + c.name;
        HKEY key = nullptr;
        // The key is opened, or created if absent, and the target's value deleted, so each case
        // starts with no count.
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, shared, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        RegDeleteValueA(key, target.c_str());
        MediaSpec spec;
        MediaSpecGroup g = Group("G", {File("", c.name, Bytes(c.name)), File("", "after.txt", Bytes("after"))});
        g.flags = c.flags;
        g.selfRegister = c.selfRegister;
        spec.groups = {g};
        spec.components = {Component("Main", dest_, {"G"})};
        Open(spec);
        OpenLog();
        EXPECT_EQ(Run(), c.code);
        EXPECT_EQ(ReadFileText(target), c.name);
        // after.txt comes after the failing file in the group, so it stays missing when the
        // transfer stops.
        EXPECT_EQ(ReadFileText(dest_ + "\\after.txt"), c.code == 0 ? "after" : "<missing>")
            << "the transfer stops at a failure";
        if (c.code) {
            EXPECT_EQ(std::string(MediaLastError().file), target);
        }
        DWORD count = 0, size = sizeof count, type = 0;
        bool counted = RegQueryValueExA(key, target.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) ==
                       ERROR_SUCCESS;
        // Only the group with flag 0x4 leaves a count, and it is 1 after a single install.
        EXPECT_EQ(counted, c.flags == 0x4);
        if (counted) {
            EXPECT_EQ(count, 1u);
        }
        // The value is removed again so the machine keeps no count from the run.
        RegDeleteValueA(key, target.c_str());
        RegCloseKey(key);
        std::vector<LogRecord> log = CloseLog();
        bool logged = false;
        // A CF record matches on its text and a CSF record on its first item; a self-registering
        // file must also carry number 0x20.
        for (const LogRecord& r : log)
            if (r.kind == c.kind && (r.text == target || (!r.items.empty() && r.items[0] == target)) &&
                (c.selfRegister == 0 || r.number == 0x20))
                logged = true;
        EXPECT_TRUE(logged);
        TransferReset();
        MediaSystemEnd();
        RemoveTree(dest_);
        RemoveTree(media_);
        CreateDirectoryA(media_.c_str(), nullptr);
    }
}

}  // namespace
