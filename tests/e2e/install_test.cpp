// Installs from real setup folders: engine.exe starts, unpacks its support
// files from the support media, runs the script, and the script's
// ComponentTransfer moves the product media to its destinations.  Every test
// checks what lies on the Wine drive afterwards.
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "setup_run.h"
#include "tools/kvasm_lib.h"

namespace kv::e2e {
namespace {
namespace fs = std::filesystem;

std::string Text(const kvfmt::MediaBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The Unix modification time a DOS date and time in local time stands for.
time_t DosToUnix(uint16_t date, uint16_t time)
{
    std::tm tm{};
    tm.tm_year = (date >> 9) + 80;
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_mday = date & 31;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 63;
    tm.tm_sec = (time & 31) * 2;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

time_t ModifiedAt(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

class Install : public SetupRun {
protected:
    // A script that transfers media "data" once and reports the result and disk.
    std::string TransferScript(const std::string& before = "", const std::string& after = "")
    {
        return Prologue() + ".segment main\n" + before + "  ComponentTransfer \"data\", &%nDisk, 0\n" +
               ReportNumber("transfer", "%nResult") + ReportNumber("disk", "%nDisk") +
               "  MediaLastError &$sErrMedia, &$sErrComponent, &$sErrGroup, &$sErrFile, &%nScratch\n" + after + "  ScriptExit\n";
    }

    // Adds group `name` of `files` to the data media.
    kvfmt::MediaSpecGroup& AddGroup(const std::string& name, std::vector<kvfmt::MediaSpecFile> files,
                                    bool compressed = true, bool scrambled = false)
    {
        kvfmt::MediaSpecGroup g;
        g.name = name;
        g.files = std::move(files);
        g.compressed = compressed;
        g.scrambled = scrambled;
        data_.groups.push_back(std::move(g));
        return data_.groups.back();
    }

    void ExpectInstalled(const std::string& root, const kvfmt::MediaSpecGroup& group)
    {
        for (const kvfmt::MediaSpecFile& f : group.files) {
            std::string dir = f.dir;
            std::replace(dir.begin(), dir.end(), '\\', '/');
            std::string path = root + "/" + (dir.empty() ? "" : dir + "/") + f.name;
            ASSERT_TRUE(fs::exists(path)) << path;
            EXPECT_EQ(read_file(path), Text(f.bytes)) << path;
            EXPECT_EQ(ModifiedAt(path), DosToUnix(f.dosDate, f.dosTime)) << path;
        }
    }
};

// Compressed, stored and scrambled groups of three components land in their
// destinations byte for byte with their dates, attributes and log records.
TEST_F(Install, InstallsEveryGroupByteForByte)
{
    kvfmt::MediaSpecFile readme = File("", "README.TXT", "Read me first.\r\n");
    readme.dosDate = (20 << 9) | (2 << 5) | 29;   // 2000-02-29
    readme.dosTime = (23 << 11) | (59 << 5) | 58 / 2;
    readme.attributes = 0x21;  // read-only, archive
    kvfmt::MediaSpecFile big = File("bin", "core.dat", Text(PayloadBytes(300000, true, 1)));
    kvfmt::MediaSpecFile noise = File("bin\\lib", "noise.bin", Text(PayloadBytes(70000, false, 2)));
    kvfmt::MediaSpecFile empty = File("", "empty.txt", "");
    AddGroup("Program", {readme, big, noise, empty});
    AddGroup("Data", {File("data", "table.csv", "a,b\r\n1,2\r\n"), File("data", "raw.bin", Text(PayloadBytes(5000, false, 3)))},
             false, true);
    AddGroup("Docs", {File("", "guide.txt", Text(PayloadBytes(40000, true, 4)))}, true, true);
    data_.components.push_back(Component("App", WineDir("install/app"), {"Program"}));
    data_.components.push_back(Component("App\\Data", "", {"Data"}));
    data_.components.push_back(Component("Docs", WineDir("install/docs"), {"Docs"}));

    std::string log = WineDir("install/app");
    ASSERT_TRUE(Build(TransferScript("  AppInfoSet \"Corvane\", \"Demo\", \"1.0\", \"DemoKey\"\n"
                                     "  UninstallStart " + Literal(WineDir("logs")) + ", &$sText, \"KvE2eInstall\", 0\n")));
    EngineOutcome out = Run();
    ASSERT_FALSE(out.run.timed_out);
    EXPECT_EQ(out.results["transfer"], "0");
    ExpectInstalled(Dir("install/app"), data_.groups[0]);
    ExpectInstalled(Dir("install/app"), data_.groups[1]);   // a subcomponent without a destination uses its parent's
    ExpectInstalled(Dir("install/docs"), data_.groups[2]);
    struct stat st {};
    ASSERT_EQ(stat(Dir("install/app/README.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWUSR, 0u) << "the read-only attribute was set";

    // Every installed file is recorded in the uninstall log.
    RunResult kvlog = run_host({KV_KVLOG, Dir("logs") + "/DeKvL1.kvu"});
    ASSERT_EQ(kvlog.exit_code, 0) << kvlog.err;
    for (const char* name : {"README.TXT", "core.dat", "noise.bin", "table.csv", "raw.bin", "guide.txt"})
        EXPECT_NE(kvlog.out.find(name), std::string::npos) << name << " not logged:\n" << kvlog.out;
}

// A file split between volumes, with the volumes in DISK1 and DISK2 folders:
// volume 2 is found in the sibling folder and the file is appended to.
TEST_F(Install, SplitFileContinuesInTheSiblingDiskFolder)
{
    diskFolders_ = true;
    data_.volumeSizeLimit = 120000;
    AddGroup("Big", {File("", "first.bin", Text(PayloadBytes(90000, false, 5))),
                     File("", "split.bin", Text(PayloadBytes(100000, false, 6))),
                     File("", "last.txt", "after the split\r\n")});
    data_.components.push_back(Component("Main", WineDir("install"), {"Big"}));
    ASSERT_TRUE(Build(TransferScript()));
    ASSERT_GE(dataBuilt_.volumes.size(), 2u);
    ASSERT_TRUE(fs::exists(work_ + "/setup/DISK2/data2.cab"));
    EngineOutcome out = Run();
    EXPECT_EQ(out.results["transfer"], "0");
    EXPECT_EQ(out.results["disk"], "2");
    ExpectInstalled(Dir("install"), data_.groups[0]);
}

// A missing volume makes the transfer ask for the disk the layout puts it on;
// cancelling gives -109 and the error record names the volume.  A group that starts in volume 3
// asks for disk 3 straight away.
TEST_F(Install, MissingVolumeAsksForItsDiskAndCancelGives109)
{
    struct Case {
        const char* name;
        uint32_t startVolume;
        const char* removed;
        const char* expectedVolume;
    } cases[] = {
        {"next volume", 0, "DISK2/data2.cab", "data2.cab"},
        {"group in volume 3", 3, "DISK3/data3.cab", "data3.cab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        diskFolders_ = true;   // volume n on disk n
        data_.volumeSizeLimit = 60000;
        AddGroup("One", {File("", "a.bin", Text(PayloadBytes(50000, false, 7)))}, false);
        AddGroup("Two", {File("", "b.bin", Text(PayloadBytes(50000, false, 8)))}, false).startVolume = c.startVolume;
        data_.components.push_back(Component("Main", WineDir("install"), {"One", "Two"}));
        ASSERT_TRUE(Build(TransferScript("", ReportText("volume", "$sErrFile"))));
        ASSERT_TRUE(fs::remove(work_ + "/setup/" + c.removed)) << c.removed;
        EngineOutcome out = Run({}, {{"Setup", 2}});
        EXPECT_EQ(out.results["transfer"], "-109");
        ASSERT_EQ(out.boxes.size(), 1u);
        EXPECT_NE(out.boxes[0].all_text().find(c.expectedVolume), std::string::npos) << out.boxes[0].all_text();
        EXPECT_EQ(out.results["volume"], c.expectedVolume);
        EXPECT_TRUE(fs::exists(Dir("install/a.bin"))) << "files before the missing volume stay installed";
        EXPECT_FALSE(fs::exists(Dir("install/b.bin")));
    }
}

// An executable target is written under its ".728" name and moved onto the
// old file at the end; nothing of the temporary name is left.
TEST_F(Install, ExecutableReplacedThroughTemporaryName)
{
    fs::create_directories(Dir("install"));
    write_file(Dir("install/APP.EXE"), "old program");
    AddGroup("Prog", {File("", "APP.EXE", "new program"), File("", "TOOL.COM", "tool")});
    data_.components.push_back(Component("Main", WineDir("install"), {"Prog"}));
    data_.components.back().numbers[3] = 1;   // always overwrite
    ASSERT_TRUE(Build(TransferScript()));
    EngineOutcome out = Run();
    EXPECT_EQ(out.results["transfer"], "0");
    EXPECT_EQ(read_file(Dir("install/APP.EXE")), "new program");
    EXPECT_EQ(read_file(Dir("install/TOOL.COM")), "tool");
    EXPECT_FALSE(fs::exists(Dir("install/APP.728")));
    EXPECT_FALSE(fs::exists(Dir("install/TOOL.728")));
}

// Date rules against existing targets: each component has its own rule and
// its own folder holding an older or newer copy of the file.
TEST_F(Install, DateRulesDecideWhichExistingFilesAreReplaced)
{
    constexpr uint16_t kEntryDate = (30 << 9) | (6 << 5) | 15;   // 2010-06-15
    struct Case {
        const char* folder;
        uint32_t rules;
        int targetYearOffset;   // target's year relative to the entry's; 99: no target
        bool replaced;
    } cases[] = {
        {"newer_only_old", 0x10, -1, true},   {"newer_only_new", 0x10, +1, false},
        {"older_only_old", 0x40, -1, false},  {"older_only_new", 0x40, +1, true},
        {"never", 0x2, -1, false},            {"always", 0x1, +1, true},
        {"absent_never", 0x2, 99, true},      {"same_date_newer", 0x10, 0, true},
    };
    for (const Case& c : cases) {
        kvfmt::MediaSpecFile f = File("", "f.txt", std::string("from media ") + c.folder);
        f.dosDate = kEntryDate;
        AddGroup(std::string("G_") + c.folder, {f});
        data_.components.push_back(Component(std::string("C_") + c.folder, WineDir(std::string("install/") + c.folder),
                                             {std::string("G_") + c.folder}));
        data_.components.back().numbers[3] = c.rules;
        if (c.targetYearOffset == 99) continue;
        std::string target = Dir(std::string("install/") + c.folder + "/f.txt");
        fs::create_directories(fs::path(target).parent_path());
        write_file(target, "on disk");
        time_t t = DosToUnix(static_cast<uint16_t>(kEntryDate + (c.targetYearOffset << 9)), f.dosTime);
        fs::last_write_time(target, fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(t)));
    }
    ASSERT_TRUE(Build(TransferScript()));
    EngineOutcome out = Run();
    EXPECT_EQ(out.results["transfer"], "0");
    for (const Case& c : cases) {
        std::string content = read_file(Dir(std::string("install/") + c.folder + "/f.txt"));
        EXPECT_EQ(content == std::string("from media ") + c.folder, c.replaced) << c.folder << ": " << content;
    }
}

// A component without any destination: a one-file group is still moved, into
// the per-run support directory (never relative to the current directory),
// and logged there; a group of two files fails with -145.  An empty media
// name only resets.
TEST_F(Install, ComponentWithoutDestination)
{
    struct Case {
        const char* name;
        int files;
        const char* expected;
    } cases[] = {{"one file", 1, "0"}, {"two files", 2, "-145"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::vector<kvfmt::MediaSpecFile> files{File("", "one.txt", "1")};
        if (c.files == 2) files.push_back(File("", "two.txt", "2"));
        AddGroup("G", files);
        data_.components.push_back(Component("Lonely", "", {"G"}));
        ASSERT_TRUE(Build(TransferScript("  ComponentTransfer \"\", &%nDisk, 0\n" + ReportNumber("reset", "%nResult") +
                                         "  AppInfoSet \"Corvane\", \"Demo\", \"1.0\", \"DemoKey\"\n"
                                         "  UninstallStart " + Literal(WineDir("logs")) +
                                         ", &$sText, \"KvE2eLonely\", 0\n",
                                         ReportText("support", "$10"))));
        EngineOutcome out = Run();
        EXPECT_EQ(out.results["reset"], "0");
        EXPECT_EQ(out.results["transfer"], c.expected);
        if (c.files != 1) continue;
        std::string support = out.results["support"];
        ASSERT_FALSE(support.empty());
        if (support.back() != '\\') support += '\\';
        RunResult kvlog = run_host({KV_KVLOG, Dir("logs") + "/DeKvL1.kvu"});
        ASSERT_EQ(kvlog.exit_code, 0) << kvlog.err;
        std::string logged;   // kvlog prints texts with backslashes escaped
        for (char ch : support + "one.txt") logged += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        EXPECT_NE(kvlog.out.find("CF;" + logged), std::string::npos) << logged << "\n" << kvlog.out;
    }
}

// A file table whose directory name climbs out of the destination is
// refused: the transfer fails with a media error and nothing is written
// outside the destination.
TEST_F(Install, NameLeavingTheDestinationIsRefused)
{
    AddGroup("G", {File("zz", "escape.txt", "should never be written"), File("", "ok.txt", "ok")}, false);
    data_.components.push_back(Component("Main", WineDir("install/app"), {"G"}));
    ASSERT_TRUE(Build(TransferScript()));
    // Turn the directory name "zz" into ".." in the stored file table.
    std::string volume = read_file(setupDir_ + "/data1.cab");
    size_t at = volume.find(std::string("zz\0", 3), dataBuilt_.fileTableOffset);
    ASSERT_NE(at, std::string::npos);
    volume.replace(at, 2, "..");
    write_file(setupDir_ + "/data1.cab", volume);
    EngineOutcome out = Run();
    EXPECT_NE(out.results["transfer"], "0");
    EXPECT_LT(std::stoi(out.results["transfer"].empty() ? "0" : out.results["transfer"]), 0);
    EXPECT_FALSE(fs::exists(Dir("install/escape.txt")));
    EXPECT_FALSE(fs::exists(Dir("install/app/escape.txt")));
}

// Flat media: each file is read from the folder its source-name entry names,
// a full path or a folder relative to the media's folder (a sibling folder
// too: reading is not writing), and lands below its destination.
TEST_F(Install, FlatMediaReadsEachFileFromItsSourceFolder)
{
    data_.headerFlags = kvfmt::kVolumeFlat;
    kvfmt::MediaSpecFile full = File("", "full.txt", "from a full path\r\n");
    full.sourceFolder = WineDir("elsewhere/disk1");
    kvfmt::MediaSpecFile below = File("bin", "below.bin", Text(PayloadBytes(50000, false, 21)));
    below.sourceFolder = "disk2";
    kvfmt::MediaSpecFile beside = File("", "beside.txt", "from a sibling folder\r\n");
    beside.sourceFolder = "..\\shared";
    AddGroup("Flat", {full, below, beside}, false);
    data_.components.push_back(Component("Main", WineDir("install"), {"Flat"}));
    ASSERT_TRUE(Build(TransferScript()));
    fs::create_directories(Dir("elsewhere/disk1"));
    fs::create_directories(setupDir_ + "/disk2");
    fs::create_directories(Dir("shared"));
    write_file(Dir("elsewhere/disk1/full.txt"), Text(full.bytes));
    write_file(setupDir_ + "/disk2/below.bin", Text(below.bytes));
    write_file(Dir("shared/beside.txt"), Text(beside.bytes));
    EngineOutcome out = Run();
    ASSERT_FALSE(out.run.timed_out);
    EXPECT_EQ(out.results["transfer"], "0");
    ExpectInstalled(Dir("install"), data_.groups[0]);
    // The files were read where they lie, not moved.
    EXPECT_TRUE(fs::exists(Dir("elsewhere/disk1/full.txt")));
    EXPECT_TRUE(fs::exists(Dir("shared/beside.txt")));
}

// Version rules against an existing program that carries a version resource
// (1.2.0.7) or a text file without one; each case has its own component,
// rule and folder.
TEST_F(Install, VersionRulesDecideWhichExistingFilesAreReplaced)
{
    constexpr uint32_t kHigh = (1 << 16) | 2;   // the program's 1.2
    constexpr uint32_t kLow = 7;                // and .0.7
    constexpr uint16_t kOldDate = (20 << 9) | (1 << 5) | 1;   // 2000-01-01, older than any target here
    struct Case {
        const char* folder;
        uint32_t rules;
        uint32_t high, low;      // the entry's version (0, 0: none)
        const char* target;      // "exe": the versioned program, "txt": a file without version, "": none
        bool newerDate;          // the entry's date is newer than the target's
        bool replaced;
    } cases[] = {
        {"newer_replaces", 0x100, (1 << 16) | 3, 0, "exe", false, true},
        {"older_kept", 0x100, (1 << 16) | 1, 0, "exe", false, false},
        {"older_with_0x400", 0x400, (1 << 16) | 1, 0, "exe", false, true},
        {"equal_0x200_no_dates", 0x200, kHigh, kLow, "exe", false, true},
        {"equal_0x400_kept", 0x400, kHigh, kLow, "exe", false, false},
        {"equal_0x400_dates_decide", 0x410, kHigh, kLow, "exe", true, true},
        {"entry_without_version", 0x100, 0, 0, "exe", false, false},
        {"target_without_version", 0x400, (1 << 16) | 1, 0, "txt", false, true},
        {"no_target", 0x100, (1 << 16) | 1, 0, "", false, true},
    };
    std::string program = read_file(bin("CorvNote.exe"));
    for (const Case& c : cases) {
        kvfmt::MediaSpecFile f = File("", "app.exe", std::string("from media ") + c.folder);
        f.versionHigh = c.high;
        f.versionLow = c.low;
        f.dosDate = c.newerDate ? static_cast<uint16_t>((60 << 9) | (1 << 5) | 1) : kOldDate;   // 2040 or 2000
        AddGroup(std::string("G_") + c.folder, {f});
        data_.components.push_back(Component(std::string("C_") + c.folder, WineDir(std::string("install/") + c.folder),
                                             {std::string("G_") + c.folder}));
        data_.components.back().numbers[3] = c.rules;
        if (!*c.target) continue;
        std::string target = Dir(std::string("install/") + c.folder + "/app.exe");
        fs::create_directories(fs::path(target).parent_path());
        write_file(target, std::string(c.target) == "exe" ? program : "plain text, no version");
    }
    ASSERT_TRUE(Build(TransferScript()));
    EngineOutcome out = Run();
    EXPECT_EQ(out.results["transfer"], "0");
    for (const Case& c : cases) {
        std::string content = read_file(Dir(std::string("install/") + c.folder + "/app.exe"));
        EXPECT_EQ(content == std::string("from media ") + c.folder, c.replaced) << c.folder;
    }
}

// kvmedia builds the setup folder from a manifest; the engine installs it and
// every file is identical to its source, compressed and stored groups alike.
TEST_F(Install, KvmediaFolderInstallsTheManifestsFiles)
{
    std::string payload = work_ + "/payload";
    fs::create_directories(payload + "/docs/more");
    write_file(payload + "/readme.txt", "read me\r\n");
    write_file(payload + "/docs/guide.txt", Text(PayloadBytes(120000, true, 11)));
    write_file(payload + "/docs/more/noise.bin", Text(PayloadBytes(90000, false, 12)));
    write_file(payload + "/data.bin", Text(PayloadBytes(150000, false, 13)));
    std::vector<uint8_t> script;
    std::string error;
    ASSERT_TRUE(kvasm::Assemble(TransferScript(), "setup.kva", &script, &error)) << error;
    write_file(work_ + "/SETUP.INS", std::string(script.begin(), script.end()));
    std::string dest = Literal(WineDir("install"));
    write_file(work_ + "/setup.json", R"({
  "engine": {"dir": "."},
  "script": "SETUP.INS",
  "volumeSize": 100000,
  "groups": [
    {"name": "Docs", "files": [{"folder": "payload/docs", "dir": "docs"}, {"source": "payload/readme.txt"}]},
    {"name": "Data", "compressed": false, "scrambled": true, "files": [{"source": "payload/data.bin"}]}
  ],
  "components": [{"name": "Main", "destination": )" + dest + R"(, "groups": ["Docs", "Data"]}]
})");
    RunResult built = run_host({KV_KVMEDIA, "build", work_ + "/setup.json", "-o", work_ + "/setup", "--engine-dir",
                                win64_bin()});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    setupDir_ = work_ + "/setup";
    EngineOutcome out = Run();
    EXPECT_EQ(out.results["transfer"], "0");
    for (const char* f : {"readme.txt", "docs/guide.txt", "docs/more/noise.bin", "data.bin"}) {
        std::string installed = Dir(std::string("install/") + f);
        ASSERT_TRUE(fs::exists(installed)) << f;
        EXPECT_EQ(read_file(installed), read_file(payload + "/" + f)) << f;
    }
}

}  // namespace
}  // namespace kv::e2e
