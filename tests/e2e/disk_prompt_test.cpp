// The disk prompt of a real multi-volume transfer: volume 2 of a media
// whose first volume is "prod1.cab" is not beside volume 1, so the transfer
// asks for it.  The prompt names the volume it looks for (not a fixed
// "data<n>.cab"), a folder without the volume is refused with the
// file-not-found warning and the prompt stays open, the right folder lets
// the transfer finish with every file intact; Cancel gives -109 and names
// the volume in the error record.
#include <filesystem>
#include <thread>

#include "setup_run.h"

namespace kv::e2e {
namespace {
namespace fs = std::filesystem;

class DiskPrompt : public SetupRun {
protected:
    // Media "prod" in DISK1 and DISK2 folders, its second volume moved to
    // "elsewhere" (a folder no rule finds on its own).
    bool BuildSplitMedia()
    {
        diskFolders_ = true;
        data_.firstVolume = "prod1.cab";
        data_.volumeSizeLimit = 120000;
        data_.groups = {Group("Big", {File("", "first.txt", "before the split\r\n"),
                                      File("", "split.bin", Text(PayloadBytes(150000, false, 21))),
                                      File("sub", "last.txt", "after the split\r\n")})};
        data_.components = {Component("Main", WineDir("install"), {"Big"})};
        std::string script = Prologue() + ".segment main\n  MediaOpen \"prod\", \"prod1.cab\"\n" +
                             ReportNumber("open", "%nResult") + "  ComponentTransfer \"prod\", &%nDisk, 0\n" +
                             ReportNumber("transfer", "%nResult") + ReportNumber("disk", "%nDisk") +
                             "  MediaLastError &$sErrMedia, &$sErrComponent, &$sErrGroup, &$sErrFile, &%nScratch\n" +
                             ReportText("volume", "$sErrFile") + "  ScriptExit\n";
        if (!Build(script)) return false;
        if (dataBuilt_.volumes.size() != 2) {
            ADD_FAILURE() << "expected two volumes, built " << dataBuilt_.volumes.size();
            return false;
        }
        fs::create_directories(Dir("elsewhere"));
        fs::create_directories(Dir("empty"));
        fs::rename(work_ + "/setup/DISK2/prod2.cab", Dir("elsewhere/prod2.cab"));
        return true;
    }

    static std::string Text(const kvfmt::MediaBytes& b) { return std::string(b.begin(), b.end()); }

    DriveResult WaitPrompt()
    {
        return kvdrive({"wait", "--class", "#32770", "--title", "Setup Needs the Next Disk", "--exe-contains",
                        to_wine_path(work_) + "\\", "--timeout", "60000"},
                       within(std::chrono::seconds(70)));
    }
};

TEST_F(DiskPrompt, NamesTheMissingVolumeAndContinuesFromTheFolderGiven)
{
    ASSERT_TRUE(BuildSplitMedia());
    std::string prompt, startPath, warning, secondPrompt;
    bool confirmed = false;
    std::thread user([&] {
        DriveResult page = WaitPrompt();
        if (!page.ok() || page.windows.empty()) return;
        const std::string h = hwnd_arg(page.windows[0].hwnd);
        if (const ControlRecord* c = page.control(901)) prompt = c->text;
        if (const ControlRecord* c = page.control(4)) startPath = c->text;
        // A folder without the volume: the warning, and the prompt stays.
        kvdrive({"settext", h, "4", WineDir("empty")});
        kvdrive({"click", h, "1"});
        DriveResult box = kvdrive({"dismiss", "--class", "#32770", "--title", "Setup Files Not Found", "--exe-contains",
                                   to_wine_path(work_) + "\\", "--button", "1", "--timeout", "20000"});
        if (box.ok() && !box.windows.empty()) warning = box.all_text();
        DriveResult again = kvdrive({"texts", h});
        if (const ControlRecord* c = again.control(901)) secondPrompt = c->text;
        kvdrive({"settext", h, "4", WineDir("elsewhere")});
        confirmed = kvdrive({"click", h, "1"}).ok() && kvdrive({"gone", h, "--timeout", "20000"}).ok();
    });
    EngineOutcome out = Run();
    user.join();
    ASSERT_FALSE(out.run.timed_out);
    EXPECT_EQ(out.results["open"], "0");
    EXPECT_NE(prompt.find("prod2.cab"), std::string::npos) << prompt;
    EXPECT_EQ(prompt.find("data2.cab"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("disk 2"), std::string::npos) << "the disk number replaces %d: " << prompt;
    EXPECT_EQ(startPath, to_wine_path(work_ + "/setup/DISK1") + "\\") << "the prompt starts at SRCDIR";
    EXPECT_NE(warning.find("not in this folder"), std::string::npos) << warning;
    EXPECT_EQ(secondPrompt, prompt) << "the prompt stayed open after the warning";
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(out.results["transfer"], "0");
    EXPECT_EQ(out.results["disk"], "2");
    std::map<std::string, std::string> expected = {
        {"first.txt", "before the split\r\n"},
        {"split.bin", Text(PayloadBytes(150000, false, 21))},
        {"sub/last.txt", "after the split\r\n"}};
    EXPECT_EQ(Tree(Dir("install")), expected) << "the file split across the volumes is whole";
}

TEST_F(DiskPrompt, CancelAbortsTheTransferWith109)
{
    ASSERT_TRUE(BuildSplitMedia());
    bool cancelled = false;
    std::thread user([&] {
        DriveResult page = WaitPrompt();
        if (!page.ok() || page.windows.empty()) return;
        const std::string h = hwnd_arg(page.windows[0].hwnd);
        cancelled = kvdrive({"click", h, "2"}).ok() && kvdrive({"gone", h, "--timeout", "20000"}).ok();
    });
    EngineOutcome out = Run();
    user.join();
    ASSERT_FALSE(out.run.timed_out);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(out.results["transfer"], "-109");
    EXPECT_EQ(out.results["volume"], "prod2.cab");
    EXPECT_TRUE(fs::exists(Dir("install/first.txt"))) << "what volume 1 completed stays installed";
    EXPECT_FALSE(fs::exists(Dir("install/sub/last.txt")));
}

}  // namespace
}  // namespace kv::e2e
