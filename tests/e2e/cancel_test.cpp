// An install over several volumes cancelled by the user through the exit
// confirmation, once at each file boundary and once in the middle of a large
// file: the files written before the cancel are complete, the one being
// written is removed, later ones never appear, the uninstall log is saved
// whole and reads back with kvlog, and the status MIF says the run was
// aborted.
//
// A boundary is reached exactly by leaving the next file's target read-only
// in the destination: the transfer stops there to ask about it, and Cancel
// on that question raises the exit confirmation.
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "setup_run.h"

namespace kv::e2e {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kQuestionCancel = 2;   // read-only question
constexpr int kExitLeave = 2;        // exit confirmation: leave setup
constexpr int kExitRequest = 11100;  // the main window's exit command

std::string Text(const kvfmt::MediaBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class Cancel : public SetupRun {
protected:
    // Four files over several volumes: two incompressible ones that fill a
    // volume each, a large compressible one, and a last small one.
    void Stage(size_t bigSize)
    {
        data_.volumeSizeLimit = 150000;   // each incompressible file spans two volumes
        kvfmt::MediaSpecGroup g;
        g.name = "G";
        g.files = {File("", "one.bin", Text(PayloadBytes(200000, false, 21))),
                   File("", "two.bin", Text(PayloadBytes(200000, false, 22))),
                   File("", "big.bin", Text(PayloadBytes(bigSize, true, 23))),
                   File("", "last.txt", "the last file\r\n")};
        data_.groups.push_back(g);
        data_.components.push_back(Component("Main", WineDir("install"), {"G"}));
        fs::create_directories(Dir("install"));
    }

    std::string Script()
    {
        return Prologue() + ".segment main\n"
               "  AppInfoSet \"Corvane\", \"Cancel Test\", \"1.0\", \"KvE2eCancel\"\n"
               "  UninstallStart " + Literal(WineDir("logs")) + ", &$sText, \"KvE2eCancel\", 0\n"
               "  ComponentTransfer \"data\", &%nDisk, 0\n" +
               ReportNumber("transfer", "%nResult") + "  ScriptExit\n";
    }

    std::string Scope() const { return to_wine_path(setupDir_) + "\\"; }

    // Leaves setup on the exit confirmation.
    void ConfirmExit()
    {
        DriveResult leave = kvdrive({"dismiss", "--class", "#32770", "--title", "Exit Setup", "--exe-contains",
                                     Scope(), "--button", std::to_string(kExitLeave), "--timeout", "30000"});
        EXPECT_TRUE(leave.ok()) << "no exit confirmation: " << leave.run.err;
    }

    // What every cancelled run must leave: files before `stopped` complete,
    // `stopped` as it was before the run (`before`, or absent when empty),
    // every later file absent; a whole log naming exactly the files written;
    // the MIF at `mif` saying the run was aborted.
    void ExpectCancelledAt(size_t stopped, const std::string& before, const std::string& mif)
    {
        const auto& files = data_.groups[0].files;
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string path = Dir("install/") + files[i].name;
            if (i < stopped) {
                EXPECT_TRUE(read_file(path) == Text(files[i].bytes)) << files[i].name << " is not complete";
            } else if (i == stopped && !before.empty()) {
                EXPECT_EQ(read_file(path), before) << files[i].name << " was changed";
            } else {
                EXPECT_FALSE(fs::exists(path)) << files[i].name << " was left behind";
            }
        }
        EXPECT_TRUE(ReadResults().empty()) << "an aborted script ran on";

        RunResult kvlog = run_host({KV_KVLOG, Dir("logs") + "/DeKvL1.kvu"});
        ASSERT_EQ(kvlog.exit_code, 0) << "the log is not whole: " << kvlog.err;
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(kvlog.out.find(files[i].name) != std::string::npos, i < stopped)
                << files[i].name << " in the log:\n" << kvlog.out;

        const std::string text = read_file(c_drive("windows/" + mif));
        EXPECT_NE(text.find("\"Failed\""), std::string::npos) << text;
        EXPECT_NE(text.find("\"Installation aborted by the user.\""), std::string::npos) << text;
        fs::remove(c_drive("windows/" + mif));
    }
};

// Cancel at the boundary before each file.
TEST_F(Cancel, AtEveryFileBoundary)
{
    for (size_t stopped = 0; stopped < 4; ++stopped) {
        SCOPED_TRACE("cancelled before file " + std::to_string(stopped + 1));
        SetUp();
        Stage(300000);
        ASSERT_TRUE(Build(Script()));
        ASSERT_GT(dataBuilt_.volumes.size(), 2u);
        const std::string held = Dir("install/") + data_.groups[0].files[stopped].name;
        write_file(held, "old");
        fs::permissions(held, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        const std::string mif = "KVCANCEL" + std::to_string(stopped) + ".MIF";
        fs::remove(c_drive("windows/" + mif));

        WineProcess p = WineProcess::start({setupDir_ + "/engine.exe", "-m" + mif}, within(120s));
        ASSERT_TRUE(p.started());
        DriveResult question = kvdrive({"wait", "--class", "#32770", "--title", "Read-only File", "--exe-contains",
                                        Scope(), "--timeout", "30000"});
        ASSERT_TRUE(question.ok() && !question.windows.empty()) << "no read-only question: " << question.run.err;
        kvdrive({"click", hwnd_arg(question.windows[0].hwnd), std::to_string(kQuestionCancel)});
        ConfirmExit();
        ASSERT_TRUE(p.wait(60s).has_value()) << "the run did not end";
        ExpectCancelledAt(stopped, "old", mif);
    }
}

// Cancel while the large file is being written: its partial output goes.
TEST_F(Cancel, InTheMiddleOfALargeFile)
{
    const size_t bigSize = 96u << 20;
    Stage(bigSize);
    data_.volumeSizeLimit = 0;   // the large file does not fit two small volumes
    ASSERT_TRUE(Build(Script()));
    const std::string mif = "KVCANCELMID.MIF";
    fs::remove(c_drive("windows/" + mif));

    WineProcess p = WineProcess::start({setupDir_ + "/engine.exe", "-m" + mif}, within(120s));
    ASSERT_TRUE(p.started());
    DriveResult main = kvdrive({"wait", "--class", "Corvane_Win", "--exe-contains", Scope(), "--timeout", "30000"});
    ASSERT_TRUE(main.ok() && !main.windows.empty()) << main.run.err;
    const std::string target = Dir("install/big.bin");
    bool requested = false;
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
        struct stat st {};
        if (stat(target.c_str(), &st) == 0) {
            kvdrive({"click", hwnd_arg(main.windows[0].hwnd), std::to_string(kExitRequest)});
            requested = true;
            break;
        }
        if (!p.running()) break;
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(requested) << "big.bin never appeared";
    // On a fast machine the transfer can end before the request arrives; then
    // no confirmation comes and the run is skipped instead of failed.
    DriveResult leave = kvdrive({"dismiss", "--class", "#32770", "--title", "Exit Setup", "--exe-contains", Scope(),
                                 "--button", std::to_string(kExitLeave), "--timeout", "30000"});
    ASSERT_TRUE(p.wait(60s).has_value()) << "the run did not end";
    if (fs::exists(Dir("install/last.txt")))
        GTEST_SKIP() << "the transfer finished before the exit request arrived";
    EXPECT_TRUE(leave.ok()) << "no exit confirmation: " << leave.run.err;
    ExpectCancelledAt(2, "", mif);
}

}  // namespace
}  // namespace kv::e2e
