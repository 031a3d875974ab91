// KvUninst.exe end to end: a script installs into its own tree on C: (files,
// a directory, INI entries, registry keys and values, the product and
// uninstall registrations), the uninstaller undoes it, and the tree and the
// registry keys are compared with their state before the install.
//
// Compared: the test's own tree C:\KvUnE2E\<test> (names, sizes, times) and
// `reg export` of every key the script touches.  Other e2e tests run at the
// same time in the same prefix and change C:\windows and other keys, so the
// comparison stays inside what this script changes.  Allowed differences are
// listed in kAllowed with their reason (KvUninst.exe is not copied by the
// script runner, so the Windows directory is not part of it).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "prefix_snapshot.h"
#include "script_run.h"
#include "setup_run.h"
#include "wine_session.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;

// Snapshot entries allowed to differ after an uninstall, and why.  Each
// file's content is compared separately, so an allowed time never hides a
// changed file.
const std::map<std::string, const char*> kAllowed = {
    {"file shared.ini", "existed before; the install added a line and the uninstall removed it: two writes move its "
                        "time, its content is back as it was"},
};

class UninstallerRun : public ScriptRun {
protected:
    void SetUp() override
    {
        ScriptRun::SetUp();
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        root_ = "C:\\KvUnE2E\\" + name;
        key_ = "KvUnE2E" + name;
        remove_tree(c_drive(root_));
        for (const std::string& k : Keys()) run_wine({"reg", "delete", k, "/f"}, within(std::chrono::seconds(30)));
        fs::create_directories(c_drive(root_));
        // A file that was there before the install: the install adds a line.
        write_file(c_drive(root_ + "\\shared.ini"), "[boot]\r\ndevice=a.drv\r\n");
        write_file(work_ + "/a.txt", "alpha");
        write_file(work_ + "/b.txt", "bravo bravo");
    }
    void TearDown() override { remove_tree(c_drive(root_)); }

    std::vector<std::string> Keys() const
    {
        return {"HKCU\\Software\\" + key_, "HKLM\\Software\\" + key_,
                "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + key_,
                AppPathsKey(key_ + ".exe"), AppPathsKey(key_ + "Tool.exe")};
    }
    static std::string AppPathsKey(const std::string& program)
    {
        return "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + program;
    }

    // Names, sizes and write times of the tree, and the exported keys.
    PrefixSnapshot Snapshot()
    {
        PrefixSnapshot s;
        SnapshotTree(s, c_drive(root_), c_drive(root_));
        for (const std::string& k : Keys()) SnapshotKey(s, k, work_ + "/export.reg");
        return s;
    }

    std::string Script() const
    {
        const std::string app = root_ + "\\app";
        std::string predefined;   // the 25 predefined strings come first
        for (int i = 0; i < 25; ++i) predefined += ".string 260\n";
        return predefined + R"(
.string szName 260
.number nResult
.segment main
  AppInfoSet )" + Literal(key_) + R"(, "Notes", "1.0", )" + Literal(key_ + ".exe;" + key_ + "Tool.exe") + R"(
  UninstallStart )" + Literal(app + "\\log") + R"(, &$szName, )" + Literal(key_) + R"(, 0
  FileCopyPath )" + Literal(to_wine_path(work_ + "/a.txt")) + ", " + Literal(app + "\\a.txt") + R"(
  FileCopyPath )" + Literal(to_wine_path(work_ + "/b.txt")) + ", " + Literal(app + "\\data\\b.txt") + R"(
  IniStringWrite )" + Literal(app + "\\notes.ini") + R"(, "Main", "Dir", "C:\\Notes"
  IniLineAdd )" + Literal(root_ + "\\shared.ini") + R"(, "boot", "device", "b.drv"
  RegRootSet 0x80000001
  RegKeyCreate "Software\\)" + key_ + R"(\\Notes\\Settings"
  RegValueSet "Software\\)" + key_ + R"(\\Notes\\Settings", "Size", 1, "12", 0
  RegValueSet "Software\\)" + key_ + R"(\\Notes\\Prefs", "Mode", 1, "fast", 0
  AppPathSet 2, )" + Literal(app + "\\a.txt") + R"(
  AppPathSet 1, )" + Literal(app) + R"(
  ScriptExit
)";
    }

    std::string LogPath() const { return root_ + "\\app\\log\\DeKvL1.kvu"; }

    RunResult Uninstall(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> argv = {bin("KvUninst.exe"), "-y", "-f" + LogPath()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return run_wine(argv, within(std::chrono::seconds(60)));
    }

    void Install()
    {
        RunOutcome out = Run(Assemble(Script()));
        ASSERT_TRUE(out.loaded) << out.output;
        ASSERT_TRUE(fs::exists(c_drive(LogPath()))) << out.output;
        ASSERT_TRUE(fs::exists(c_drive(root_ + "\\app\\data\\b.txt")));
    }

    std::string root_, key_;
};

TEST_F(UninstallerRun, InstallThenUninstallLeavesEverythingAsBefore)
{
    const auto before = Snapshot();
    Install();
    ASSERT_NE(Snapshot(), before) << "the install changed nothing to undo";
    RunResult r = Uninstall();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Everything the installation changed was removed"), std::string::npos) << r.out;
    ExpectSamePrefix(before, Snapshot(), kAllowed);
}

// A file the user changed after the install is kept and reported; the rest
// goes, and the directory holding the kept file stays.
TEST_F(UninstallerRun, ChangedFileIsKeptAndReported)
{
    Install();
    write_file(c_drive(root_ + "\\app\\data\\b.txt"), "edited by the user");
    // Another program took over one of the product's App Paths names: its
    // key stays.
    const std::string taken = AppPathsKey(key_ + "Tool.exe");
    ASSERT_EQ(run_wine({"reg", "add", taken, "/ve", "/d", "C:\\Other\\tool.exe", "/f"}, within(std::chrono::seconds(30)))
                  .exit_code,
              0);
    RunResult r = Uninstall();
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("b.txt: changed since the install"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(c_drive(root_ + "\\app\\data\\b.txt")));
    EXPECT_FALSE(fs::exists(c_drive(root_ + "\\app\\a.txt")));
    EXPECT_FALSE(fs::exists(c_drive(LogPath())));
    EXPECT_NE(r.out.find("another program's registration"), std::string::npos) << r.out;
    EXPECT_EQ(run_wine({"reg", "query", taken}, within(std::chrono::seconds(30))).exit_code, 0);
    EXPECT_NE(run_wine({"reg", "query", AppPathsKey(key_ + ".exe")}, within(std::chrono::seconds(30))).exit_code, 0);
    run_wine({"reg", "delete", taken, "/f"}, within(std::chrono::seconds(30)));
}

// A truncated or foreign log is refused with exit code 16 and nothing on the
// drive or in the registry changes.
TEST_F(UninstallerRun, BadLogIsRefusedAndNothingChanges)
{
    Install();
    const std::string log = c_drive(LogPath());
    const std::string good = read_file(log);
    for (const std::string& bad : {good.substr(0, good.size() - 7), std::string("MZ not a log at all")}) {
        write_file(log, bad);
        const auto before = Snapshot();
        RunResult r = Uninstall();
        EXPECT_EQ(r.exit_code, 16) << r.out;
        EXPECT_NE(r.out.find("Nothing was changed"), std::string::npos) << r.out;
        EXPECT_EQ(Snapshot(), before);
    }
}


// ---- What the uninstaller loads at start ----------------------------------

// The names of the libraries a PE image imports at load time (its import
// directory; delay-loaded libraries are not in it), or nothing when the file
// is not a PE image.
std::vector<std::string> LoadTimeImports(const std::string& file)
{
    const std::string image = read_file(file);
    auto u16 = [&](size_t at) -> uint32_t { return at + 2 <= image.size() ? uint8_t(image[at]) | uint8_t(image[at + 1]) << 8 : 0; };
    auto u32 = [&](size_t at) -> uint32_t { return at + 4 <= image.size() ? u16(at) | u16(at + 2) << 16 : 0; };
    std::vector<std::string> names;
    const size_t pe = u32(0x3c);
    if (image.compare(0, 2, "MZ") != 0 || image.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return names;
    const size_t optional = pe + 24;
    const bool plus = u16(optional) == 0x20b;
    const uint32_t importRva = u32(optional + (plus ? 120 : 104));
    const size_t sections = optional + u16(pe + 20);
    auto offsetOf = [&](uint32_t rva) -> size_t {
        for (uint32_t i = 0; i < u16(pe + 6); ++i) {
            const size_t h = sections + 40 * i;
            const uint32_t va = u32(h + 12), size = u32(h + 16), raw = u32(h + 20);
            if (rva >= va && rva < va + size) return raw + (rva - va);
        }
        return 0;
    };
    for (size_t d = offsetOf(importRva); d != 0 && u32(d + 12) != 0; d += 20) {
        const size_t name = offsetOf(u32(d + 12));
        if (name == 0 || name >= image.size()) break;
        names.push_back(image.substr(name, image.find('\0', name) - name));
        if (names.size() > 64) break;
    }
    return names;
}

// A silent uninstall shows no window, so the uninstaller does not import the
// window system (loading it and what it loads in turn is most of a silent
// run's start); windows, message boxes and the restart service load it on
// first use, which the rollback test (-a, with its progress window) runs.
TEST(UninstallerImage, LoadsNoWindowLibraryAtStart)
{
    std::vector<std::string> imports = LoadTimeImports(bin("KvUninst.exe"));
    std::string all;
    for (std::string& name : imports) {
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        all += name + " ";
    }
    ASSERT_NE(all.find("kernel32.dll"), std::string::npos) << "the import table was not read: " << all;
    for (const char* windowLibrary : {"user32.dll", "gdi32.dll", "comctl32.dll", "comdlg32.dll", "shell32.dll"})
        EXPECT_EQ(all.find(windowLibrary), std::string::npos) << windowLibrary << " is imported: " << all;
}

// ---- Installed by a built setup: shared files, files in use, rollback -------

using namespace std::chrono_literals;

constexpr char kSharedKey[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
constexpr char kSessionManager[] = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager";

// The data `reg query` prints for one value ("0x2"), or "none".
std::string QueryValue(const std::string& key, const std::string& name)
{
    RunResult r = run_wine({"reg", "query", key, "/v", name}, within(30s));
    if (r.exit_code != 0) return "none";
    size_t at = r.out.find("REG_DWORD");
    if (at == std::string::npos) return "?";
    size_t from = r.out.find_first_not_of(' ', at + 9);
    size_t to = r.out.find_first_of("\r\n", from);
    return r.out.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

class UninstallSetup : public SetupRun {
protected:
    // Group "Plain" holds a.txt and b.txt; group "Shared" (shared files)
    // holds lib.dll; both go to install\.
    void Stage()
    {
        fs::create_directories(Dir("install"));
        kvfmt::MediaSpecGroup plain;
        plain.name = "Plain";
        plain.compressed = false;
        plain.files = {File("", "a.txt", "new a"), File("", "b.txt", "new b")};
        data_.groups.push_back(plain);
        kvfmt::MediaSpecGroup shared;
        shared.name = "Shared";
        shared.flags = 0x4;
        shared.files = {File("", "lib.dll", "shared library")};
        data_.groups.push_back(shared);
        data_.components.push_back(Component("Main", WineDir("install"), {"Plain", "Shared"}));
        run_wine({"reg", "delete", kSharedKey, "/v", Lib(), "/f"}, within(30s));
        run_wine({"reg", "delete", UninstallKey(), "/f"}, within(30s));
    }
    std::string Lib() const { return WineDir("install") + "\\lib.dll"; }
    std::string UninstallKey() const
    {
        return "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KvUnE2E" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string Script() const
    {
        return Prologue() + ".string szLog 260\n.segment main\n" +
               "  AppInfoSet \"Corvane\", \"UninstTest\", \"1.0\", \"app.exe\"\n"
               "  UninstallStart " + Literal(WineDir("logs")) + ", &$szLog, " +
               Literal(UninstallKey().substr(UninstallKey().rfind('\\') + 1)) + ", 0\n" +
               "  ComponentTransfer \"data\", &%nDisk, 0\n" + ReportNumber("transfer", "%nResult") + "  ScriptExit\n";
    }
    std::string Log() const { return Dir("logs/DeKvL1.kvu"); }
    RunResult Uninstall()
    {
        return run_wine({bin("KvUninst.exe"), "-y", "-f" + to_wine_path(Log())}, within(60s));
    }
    // Names, sizes, times and contents under install\ and logs\, the shared
    // count and the uninstall registration.
    PrefixSnapshot Snapshot()
    {
        PrefixSnapshot s;
        for (const char* top : {"install", "logs"}) SnapshotTree(s, Dir(top), Dir(""));
        s["shared count"] = QueryValue(kSharedKey, Lib());
        s["registration"] = run_wine({"reg", "query", UninstallKey()}, within(30s)).exit_code == 0 ? "present" : "absent";
        return s;
    }
};

// What happens to the shared library and to a.txt when another product
// still counts the library, or when a.txt is held open during the uninstall.
TEST_F(UninstallSetup, SharedFileInUseOrStillCountedStays)
{
    struct Case {
        const char* name;
        const char* countBefore;   // SharedDLLs count before the install ("none": new)
        bool holdA;                // a.txt held open by another process during the uninstall
        int exitCode;
        const char* countAfter;
        bool libStays, aStays;
    } cases[] = {
        // Nobody else counts it: at zero, silent mode keeps the file (nobody to ask).
        {"new shared file, silent", "none", false, 1, "none", true, false},
        // Another product counts it: decremented, the file stays (reported as kept).
        {"still used by another product", "0x1", false, 1, "0x1", true, false},
        // a.txt in use: deleted at restart through a delayed delete.
        {"file in use", "0x1", true, 1 | 2, "0x1", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Stage();
        if (std::string(c.countBefore) != "none") {
            write_file(Dir("install/lib.dll"), "from another product");
            run_wine({"reg", "add", kSharedKey, "/v", Lib(), "/t", "REG_DWORD", "/d", "1", "/f"}, within(30s));
        }
        ASSERT_TRUE(Build(Script()));
        EngineOutcome out = Run();
        ASSERT_FALSE(out.run.timed_out);
        ASSERT_EQ(out.results["transfer"], "0");
        ASSERT_EQ(read_file(Dir("install/a.txt")), "new a");
        EXPECT_NE(QueryValue(kSharedKey, Lib()), c.countBefore) << "the install counted the library";

        std::optional<WineProcess> holder;
        if (c.holdA) {
            fs::copy_file(bin("launch_fixture.exe"), Dir("holder.exe"), fs::copy_options::overwrite_existing);
            holder.emplace(WineProcess::start(
                {Dir("holder.exe"), "hold", WineDir("install") + "\\a.txt", "sleep", "120000"}, within(150s)));
            ASSERT_TRUE(WaitFor([&] { return fs::exists(Dir("install/a.txt.held")); }, 30s)) << "not held";
        }
        RunResult r = Uninstall();
        if (holder) holder->kill();
        EXPECT_EQ(r.exit_code, c.exitCode) << r.out << r.err;
        EXPECT_EQ(QueryValue(kSharedKey, Lib()), c.countAfter);
        EXPECT_EQ(fs::exists(Dir("install/lib.dll")), c.libStays);
        EXPECT_EQ(fs::exists(Dir("install/a.txt")), c.aStays);
        EXPECT_FALSE(fs::exists(Dir("install/b.txt")));
        EXPECT_EQ(run_wine({"reg", "query", UninstallKey()}, within(30s)).exit_code, 1) << "registration removed";
        if (c.holdA) {
            // Wine's record of the delayed delete: the file, then an empty
            // target (the line ends there, or the next pair follows).
            RunResult reg = run_wine({"reg", "query", kSessionManager, "/v", "PendingFileRenameOperations"}, within(60s));
            std::string pending = reg.out;
            for (char& ch : pending) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            std::string wanted = "\\??\\" + WineDir("install") + "\\a.txt\\0";
            for (char& ch : wanted) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            size_t at = pending.find(wanted);
            ASSERT_NE(at, std::string::npos) << reg.out;
            const std::string next = pending.substr(at + wanted.size(), 2);
            EXPECT_TRUE(next.empty() || next[0] == '\r' || next[0] == '\n' || next == "\\0") << "a rename, not a delete: " << reg.out;
            EXPECT_NE(r.out.find("a.txt"), std::string::npos) << r.out;
        }
        run_wine({"reg", "delete", kSharedKey, "/v", Lib(), "/f"}, within(30s));
    }
}

// Leaving setup at a question in the middle of the transfer aborts the run;
// the engine starts the uninstaller it copied with -a, which undoes what the
// transfer had done: the install and log folders, the shared count and the
// registration are as before the run.
TEST_F(UninstallSetup, AbortDuringTheTransferRollsBack)
{
    shipUninstaller_ = true;
    Stage();
    // b.txt is read-only in the destination: the transfer asks about it after a.txt is copied.
    write_file(Dir("install/b.txt"), "old");
    fs::permissions(Dir("install/b.txt"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const auto before = Snapshot();
    ASSERT_TRUE(Build(Script()));
    WineProcess p = WineProcess::start({setupDir_ + "/engine.exe"}, within(120s));
    ASSERT_TRUE(p.started());
    const std::string scope = to_wine_path(setupDir_) + "\\";
    DriveResult question = kvdrive({"wait", "--class", "#32770", "--title", "Read-only File", "--exe-contains", scope,
                                    "--timeout", "30000"});
    ASSERT_TRUE(question.ok()) << "no read-only question: " << question.run.err;
    EXPECT_EQ(read_file(Dir("install/a.txt")), "new a") << "the transfer is under way";
    ASSERT_TRUE(kvdrive({"click", hwnd_arg(question.windows[0].hwnd), "2"}).ok());   // Cancel
    DriveResult leave = kvdrive({"dismiss", "--class", "#32770", "--title", "Exit Setup", "--exe-contains", scope,
                                 "--button", "2", "--timeout", "30000"});
    ASSERT_TRUE(leave.ok()) << "no exit confirmation: " << leave.run.err;
    ASSERT_TRUE(p.wait(110s).has_value());
    // The uninstaller runs on its own after the engine ended; it deletes the log last.
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(Dir("logs")) || fs::is_empty(Dir("logs")); }, 60s))
        << "the rollback did not finish";
    std::this_thread::sleep_for(1s);
    ExpectSamePrefix(before, Snapshot(), kAllowed);
    fs::permissions(Dir("install/b.txt"), fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
}  // namespace kv::e2e
