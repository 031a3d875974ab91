// The transfer's questions in a real run: a read-only target that the update
// rules will replace brings up the engine's read-only dialog, answered here
// through kvdrive; a read-only target the rules keep is never asked about.
// A silent run asks nobody and never blocks.  Groups whose shared-file count
// or self-registration is not built yet fail instead of reporting success.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "setup_run.h"

namespace kv::e2e {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kYes = 1, kNo = 0, kCancel = 2;   // read-only dialog buttons
constexpr int kExitLeave = 2;                    // exit confirmation: leave setup
constexpr int kFileNameText = 101;               // the read-only dialog's text

bool ReadOnly(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

class TransferQuestions : public SetupRun {
protected:
    // Group "G" holds a.txt, b.txt and c.txt (b.txt lies read-only in the
    // destination); group "Keep" holds k.txt, read-only too, under the rule
    // "never overwrite".
    void Stage()
    {
        fs::create_directories(Dir("install"));
        for (const char* name : {"b.txt", "k.txt"}) {
            write_file(Dir("install/") + name, "old");
            fs::permissions(Dir("install/") + name, fs::perms::owner_write | fs::perms::group_write |
                                                        fs::perms::others_write, fs::perm_options::remove);
        }
        kvfmt::MediaSpecGroup g;
        g.name = "G";
        g.compressed = false;
        g.files = {File("", "a.txt", "new a"), File("", "b.txt", "new b"), File("", "c.txt", "new c")};
        data_.groups.push_back(g);
        kvfmt::MediaSpecGroup keep;
        keep.name = "Keep";
        keep.files = {File("", "k.txt", "new k")};
        data_.groups.push_back(keep);
        data_.components.push_back(Component("Main", WineDir("install"), {"G"}));
        data_.components.push_back(Component("Kept", WineDir("install"), {"Keep"}));
        data_.components.back().numbers[3] = 2;   // never overwrite
    }

    std::string Script(const std::string& before = "")
    {
        return Prologue() + ".segment main\n" + before + "  ComponentTransfer \"data\", &%nDisk, 0\n" +
               ReportNumber("transfer", "%nResult") + "  ScriptExit\n";
    }

    std::string Scope() const { return to_wine_path(setupDir_) + "\\"; }
};

// Yes replaces the read-only file, No keeps it as it was; either way the
// question names the file, comes once (the kept k.txt is never asked about
// nor touched) and the transfer succeeds.  With FeatureEnable 16 the status
// window names the file copied before the question; without it, it does not.
// Cancel raises the exit confirmation; leaving setup there stops the
// transfer at once, before c.txt.
TEST_F(TransferQuestions, ReadOnlyTargetIsAskedAboutAndTheAnswerObeyed)
{
    struct Case {
        const char* name;
        int button;
        bool showNames;
        const char* b;      // b.txt afterwards
        bool bReadOnly;
        bool completes;     // the script reaches its report
    } cases[] = {
        {"yes", kYes, true, "new b", false, true},
        {"no", kNo, false, "old", true, true},
        {"cancel, then leave setup", kCancel, false, "old", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Stage();
        ASSERT_TRUE(Build(Script(c.showNames ? "  FeatureEnable 16\n" : "")));
        WineProcess p = WineProcess::start({setupDir_ + "/engine.exe"}, within(120s));
        ASSERT_TRUE(p.started());
        DriveResult question = kvdrive({"wait", "--class", "#32770", "--title", "Read-only File", "--exe-contains",
                                        Scope(), "--timeout", "30000"});
        ASSERT_TRUE(question.ok()) << "no read-only question: " << question.run.err;
        ASSERT_EQ(question.windows.size(), 1u);
        const ControlRecord* text = question.control(kFileNameText);
        ASSERT_NE(text, nullptr);
        EXPECT_NE(text->text.find(WineDir("install") + "\\b.txt"), std::string::npos) << text->text;

        DriveResult main = kvdrive({"list", "--class", "Corvane_Win", "--exe-contains", Scope()});
        ASSERT_EQ(main.windows.size(), 1u) << main.run.out;
        DriveResult inside = kvdrive({"texts", hwnd_arg(main.windows[0].hwnd)});
        // The status window's file line: control 1450 of a status dialog.
        std::string status = "<no status window>";
        for (const ControlRecord& d : inside.controls) {
            if (d.cls != "#32770") continue;
            DriveResult lines = kvdrive({"texts", hwnd_arg(d.hwnd)});
            for (const ControlRecord& r : lines.controls)
                if (r.id == 1450 && !r.text.empty()) status = r.text;
        }
        // Shortened to the line's width, the path keeps its last directory and name.
        EXPECT_EQ(status.find("\\install\\a.txt") != std::string::npos, c.showNames) << status;

        DriveResult clicked = kvdrive({"click", hwnd_arg(question.windows[0].hwnd), std::to_string(c.button)});
        EXPECT_TRUE(clicked.ok()) << clicked.run.err;
        if (c.button == kCancel) {
            DriveResult leave = kvdrive({"dismiss", "--class", "#32770", "--title", "Exit Setup", "--exe-contains",
                                         Scope(), "--button", std::to_string(kExitLeave), "--timeout", "30000"});
            EXPECT_TRUE(leave.ok()) << "no exit confirmation: " << leave.run.err;
        }
        ASSERT_TRUE(p.wait(110s).has_value()) << "the run did not end (a second question?)";

        EXPECT_EQ(read_file(Dir("install/a.txt")), "new a");
        EXPECT_EQ(read_file(Dir("install/b.txt")), c.b);
        EXPECT_EQ(ReadOnly(Dir("install/b.txt")), c.bReadOnly);
        EXPECT_EQ(read_file(Dir("install/k.txt")), "old");
        EXPECT_TRUE(ReadOnly(Dir("install/k.txt"))) << "a kept file keeps its attributes";
        std::map<std::string, std::string> results = ReadResults();
        if (c.completes) {
            EXPECT_EQ(read_file(Dir("install/c.txt")), "new c");
            EXPECT_EQ(results["transfer"], "0");
        } else {
            EXPECT_FALSE(fs::exists(Dir("install/c.txt"))) << "the transfer stops at the abort";
            EXPECT_EQ(results.count("transfer"), 0u) << "an aborted script runs no further statement";
        }
    }
}

// A silent run shows no question: the read-only target is replaced as the
// update rules say, the kept one is left alone, and the run ends by itself
// with result code 0.
TEST_F(TransferQuestions, SilentRunReplacesWithoutAsking)
{
    Stage();
    ASSERT_TRUE(Build(Script()));
    std::string response = setupDir_ + "/setup.kvs";
    write_file(response, "[Corvane Silent]\r\nVersion=v5.00.000\r\nFile=Response File\r\n[DlgOrder]\r\nCount=0\r\n");
    EngineOutcome out = Run({"-s", "-f1" + to_wine_path(response)});
    ASSERT_FALSE(out.run.timed_out) << "the silent run blocked";
    EXPECT_EQ(out.results["transfer"], "0");
    EXPECT_EQ(read_file(Dir("install/b.txt")), "new b");
    EXPECT_FALSE(ReadOnly(Dir("install/b.txt")));
    EXPECT_EQ(read_file(Dir("install/k.txt")), "old");
    EXPECT_TRUE(ReadOnly(Dir("install/k.txt")));
    std::string log = read_file(setupDir_ + "/setup.log");
    EXPECT_NE(log.find("ResultCode=0"), std::string::npos) << log;
}

// A file that cannot register itself (it is no library at all) stops the
// transfer with -119; the media's last error and ERRORFILENAME name it.
TEST_F(TransferQuestions, SelfRegisteringGroupReportsItsFailure)
{
    struct Case {
        const char* name;
        uint32_t flags, selfRegister;
        const char* code;
        bool namesFile;
    } cases[] = {
        {"self-registering", 0, 1, "-119", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        kvfmt::MediaSpecGroup g;
        g.name = "G";
        g.flags = c.flags;
        g.selfRegister = c.selfRegister;
        g.files = {File("", "lib.dll", "library")};
        data_.groups.push_back(g);
        data_.components.push_back(Component("Main", WineDir("install"), {"G"}));
        ASSERT_TRUE(Build(Prologue() + ".segment main\n  ComponentTransfer \"data\", &%nDisk, 0\n" +
                          ReportNumber("transfer", "%nResult") +
                          "  MediaLastError &$sErrMedia, &$sErrComponent, &$sErrGroup, &$sErrFile, &%nScratch\n" +
                          ReportText("file", "$sErrFile") + ReportText("errorfile", "$8") + "  ScriptExit\n"));
        EngineOutcome out = Run();
        ASSERT_FALSE(out.run.timed_out);
        EXPECT_EQ(out.results["transfer"], c.code);
        std::string target = WineDir("install") + "\\lib.dll";
        EXPECT_EQ(out.results["file"], target);
        EXPECT_EQ(out.results["errorfile"], c.namesFile ? target : "");
    }
}

}  // namespace
}  // namespace kv::e2e
