// KvUninst.exe end to end: a script installs into its own tree on C: (files,
// a directory, INI entries, registry keys and values, the product and
// uninstall registrations), the uninstaller undoes it, and the tree and the
// registry keys are compared with their state before the install.
//
// Compared: the test's own tree C:\KvUnE2E\<test> (names, sizes, times) and
// `reg export` of every key the script touches.  Other e2e tests run at the
// same time in the same prefix and change C:\windows and other keys, so the
// comparison stays inside what this script changes.  Allowed differences:
// none within that scope (KvUninst.exe is not copied by the script runner).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "script_run.h"
#include "wine_session.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;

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
                "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + key_};
    }

    // Names, sizes and write times of the tree, and the exported keys.
    std::map<std::string, std::string> Snapshot()
    {
        std::map<std::string, std::string> s;
        const fs::path top = c_drive(root_);
        for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
            const std::string rel = fs::relative(it->path(), top).string();
            if (it->is_directory()) s["dir " + rel] = "";
            else
                s["file " + rel] = std::to_string(it->file_size()) + " " +
                                   std::to_string(fs::last_write_time(it->path()).time_since_epoch().count());
        }
        for (const std::string& k : Keys()) {
            const std::string out = work_ + "/export.reg";
            fs::remove(out);
            RunResult r = run_wine({"reg", "export", k, to_wine_path(out)}, within(std::chrono::seconds(30)));
            s["reg " + k] = r.exit_code == 0 && fs::exists(out) ? read_file(out) : "(absent)";
        }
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
  AppInfoSet )" + Literal(key_) + R"(, "Notes", "1.0", "NotesKey"
  UninstallStart )" + Literal(app + "\\log") + R"(, &$szName, )" + Literal(key_) + R"(, 0
  FileCopyPath )" + Literal(to_wine_path(work_ + "/a.txt")) + ", " + Literal(app + "\\a.txt") + R"(
  FileCopyPath )" + Literal(to_wine_path(work_ + "/b.txt")) + ", " + Literal(app + "\\data\\b.txt") + R"(
  IniStringWrite )" + Literal(app + "\\notes.ini") + R"(, "Main", "Dir", "C:\\Notes"
  IniLineAdd )" + Literal(root_ + "\\shared.ini") + R"(, "boot", "device", "b.drv"
  RegRootSet 0x80000001
  RegKeyCreate "Software\\)" + key_ + R"(\\Notes\\Settings"
  RegValueSet "Software\\)" + key_ + R"(\\Notes\\Settings", "Size", 1, "12", 0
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
    const auto after = Snapshot();
    for (const auto& [name, value] : before) {
        auto it = after.find(name);
        ASSERT_NE(it, after.end()) << name << " is gone";
        EXPECT_EQ(it->second, value) << name;
    }
    for (const auto& [name, value] : after) EXPECT_TRUE(before.count(name)) << name << " was left behind";
}

// A file the user changed after the install is kept and reported; the rest
// goes, and the directory holding the kept file stays.
TEST_F(UninstallerRun, ChangedFileIsKeptAndReported)
{
    Install();
    write_file(c_drive(root_ + "\\app\\data\\b.txt"), "edited by the user");
    RunResult r = Uninstall();
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("b.txt: changed since the install"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(c_drive(root_ + "\\app\\data\\b.txt")));
    EXPECT_FALSE(fs::exists(c_drive(root_ + "\\app\\a.txt")));
    EXPECT_FALSE(fs::exists(c_drive(LogPath())));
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

}  // namespace
}  // namespace kv::e2e
