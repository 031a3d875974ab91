// An install over several volumes cancelled by the user through the exit
// confirmation, once at each file boundary and once in the middle of a large
// file: the files written before the cancel are complete, the one being
// written is removed, later ones never appear, the uninstall log is saved
// whole and reads back with kvlog, and the status MIF says the run was
// aborted.
//
// A boundary is reached exactly by leaving the next file's target read-only
// in the destination: the transfer stops there to ask about it, and Cancel
// on that question raises the exit confirmation.  The middle of a file is
// reached as exactly by splitting the file over two volumes and taking the
// second away: the transfer stops in the file to ask for the volume.
//
// With the uninstaller among the support files, a cancelled run rolls back:
// the engine starts it with -a on the log, and the destination, the log
// folder and the registry are as they were before the run.
#include <filesystem>

#include "prefix_snapshot.h"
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
    void Stage(size_t bigSize, bool bigCompressible = true)
    {
        data_.volumeSizeLimit = 150000;   // each incompressible file spans two volumes
        kvfmt::MediaSpecGroup g;
        g.name = "G";
        g.files = {File("", "one.bin", Text(PayloadBytes(200000, false, 21))),
                   File("", "two.bin", Text(PayloadBytes(200000, false, 22))),
                   File("", "big.bin", Text(PayloadBytes(bigSize, bigCompressible, 23))),
                   File("", "last.txt", "the last file\r\n")};
        data_.groups.push_back(g);
        data_.components.push_back(Component("Main", WineDir("install"), {"G"}));
        fs::create_directories(Dir("install"));
    }

    // The product's key name: its own per test, as tests run side by side
    // in one prefix.
    std::string Product() const
    {
        return std::string("KvE2eCancel") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    std::string UninstallKey() const
    {
        return "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + Product();
    }
    std::string ValueKey() const { return "HKCU\\Software\\" + Product(); }

    // Before the transfer the script creates a registry key with a value
    // and writes an INI entry, all recorded in the uninstall log.
    std::string Script()
    {
        return Prologue() + ".segment main\n"
               "  AppInfoSet \"Corvane\", \"Cancel Test\", \"1.0\", " + Literal(Product()) + "\n"
               "  UninstallStart " + Literal(WineDir("logs")) + ", &$sText, " + Literal(Product()) + ", 0\n"
               "  RegRootSet 0x80000001\n"
               "  RegKeyCreate " + Literal("Software\\" + Product()) + "\n"
               "  RegValueSet " + Literal("Software\\" + Product()) + ", \"Mode\", 1, \"fast\", 0\n"
               "  IniStringWrite " + Literal(WineDir("install") + "\\app.ini") + ", \"Main\", \"Mode\", \"fast\"\n"
               "  ComponentTransfer \"data\", &%nDisk, 0\n" +
               ReportNumber("transfer", "%nResult") + "  ScriptExit\n";
    }

    // What a rollback must restore: the destination and log folders, the
    // uninstall registration and the script's registry key.
    PrefixSnapshot Snapshot()
    {
        PrefixSnapshot s;
        for (const char* top : {"install", "logs"}) SnapshotTree(s, Dir(top), Dir(""));
        for (const std::string& k : {UninstallKey(), ValueKey()}) SnapshotKey(s, k, Dir("export.reg"));
        return s;
    }
    void ForgetProduct()
    {
        for (const std::string& k : {UninstallKey(), ValueKey()})
            run_wine({"reg", "delete", k, "/f"}, within(std::chrono::seconds(30)));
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
        ForgetProduct();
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
        fs::permissions(held, fs::perms::owner_write, fs::perm_options::add);
    }
    ForgetProduct();
}

// Cancel while the large file is being written: its partial output goes.
// big.bin (incompressible) starts in the first volume and ends in the
// second, which is taken away: the transfer stops in the middle of big.bin
// to ask for it, and the exit request comes while it waits.
TEST_F(Cancel, InTheMiddleOfALargeFile)
{
    const size_t bigSize = 3u << 20;
    Stage(bigSize, false);
    data_.volumeSizeLimit = 2u << 20;
    ASSERT_TRUE(Build(Script()));
    ASSERT_GE(dataBuilt_.volumes.size(), 2u);
    const std::string second = setupDir_ + "/" + dataBuilt_.volumes[1].name;
    const std::string aside = Dir("volume2.aside");
    fs::rename(second, aside);
    const std::string mif = "KVCANCELMID.MIF";
    fs::remove(c_drive("windows/" + mif));

    WineProcess p = WineProcess::start({setupDir_ + "/engine.exe", "-m" + mif}, within(120s));
    ASSERT_TRUE(p.started());
    DriveResult main = kvdrive({"wait", "--class", "Corvane_Win", "--exe-contains", Scope(), "--timeout", "30000"});
    ASSERT_TRUE(main.ok() && !main.windows.empty()) << main.run.err;
    DriveResult prompt = kvdrive({"wait", "--class", "#32770", "--exe-contains", Scope(), "--timeout", "60000"});
    fs::rename(aside, second);
    ASSERT_TRUE(prompt.ok() && !prompt.windows.empty()) << "the transfer never asked for the second volume";
    const std::string target = Dir("install/big.bin");
    ASSERT_TRUE(fs::exists(target) && fs::file_size(target) > 0 && fs::file_size(target) < bigSize)
        << "big.bin is not partly written while the transfer waits";
    kvdrive({"click", hwnd_arg(main.windows[0].hwnd), std::to_string(kExitRequest)});
    ConfirmExit();
    ASSERT_TRUE(p.wait(60s).has_value()) << "the run did not end";
    ExpectCancelledAt(2, "", mif);
}

// A confirmed cancel with the uninstaller shipped: the engine starts it with
// -a, and it undoes the files, the INI entry, the registry value and the
// registration the run made, and leaves the read-only file the run stopped
// at as it found it.
TEST_F(Cancel, ConfirmedCancelRollsBack)
{
    shipUninstaller_ = true;
    ForgetProduct();
    Stage(300000);
    ASSERT_TRUE(Build(Script()));
    const std::string held = Dir("install/big.bin");
    write_file(held, "old");
    fs::permissions(held, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const PrefixSnapshot before = Snapshot();

    WineProcess p = WineProcess::start({setupDir_ + "/engine.exe"}, within(120s));
    ASSERT_TRUE(p.started());
    DriveResult question = kvdrive({"wait", "--class", "#32770", "--title", "Read-only File", "--exe-contains",
                                    Scope(), "--timeout", "30000"});
    ASSERT_TRUE(question.ok() && !question.windows.empty()) << "no read-only question: " << question.run.err;
    const PrefixSnapshot during = Snapshot();
    EXPECT_TRUE(during.count("file install/two.bin") && during.count("file install/app.ini") &&
                during.at("reg " + ValueKey()) != "(absent)")
        << "the run had not written what the rollback is to undo";
    kvdrive({"click", hwnd_arg(question.windows[0].hwnd), std::to_string(kQuestionCancel)});
    ConfirmExit();
    ASSERT_TRUE(p.wait(60s).has_value()) << "the run did not end";
    // The uninstaller runs on after the engine ended; it deletes the log last.
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(Dir("logs/DeKvL1.kvu")); }, 60s)) << "the rollback did not finish";
    std::this_thread::sleep_for(1s);
    ExpectSamePrefix(before, Snapshot());
    fs::permissions(held, fs::perms::owner_write, fs::perm_options::add);
    ForgetProduct();
}

}  // namespace
}  // namespace kv::e2e
