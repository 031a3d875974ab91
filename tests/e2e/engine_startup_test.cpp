// The engine started under Wine in a setup folder that holds no media: it
// must report the failure in a box, clean up its support directory and end
// by itself with exit code 0, whatever its command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "wine_session.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kIdOk = 1;

class EngineStartup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(wine_display().empty()) << "no Wine session is up";
        work_ = fresh_work_dir();
        setup_ = work_ + "/setup";
        fs::create_directories(setup_);
        fs::copy_file(bin("engine.exe"), setup_ + "/engine.exe");
    }

    WineProcess Start(const std::vector<std::string>& args = {})
    {
        std::vector<std::string> argv{setup_ + "/engine.exe"};
        argv.insert(argv.end(), args.begin(), args.end());
        WineProcess p = WineProcess::start(argv, within(std::chrono::seconds(90)));
        EXPECT_TRUE(p.started());
        return p;
    }

    // Waits for the engine's box, returns its caption and texts, leaves it open.
    DriveResult WaitForBox()
    {
        return kvdrive({"wait", "--class", "#32770", "--exe-contains", to_wine_path(setup_) + "\\", "--timeout",
                        "30000"});
    }

    // Presses OK on the engine's box and returns what the box showed.
    DriveResult Dismiss()
    {
        return kvdrive({"dismiss", "--class", "#32770", "--exe-contains", to_wine_path(setup_) + "\\", "--button",
                        std::to_string(kIdOk), "--timeout", "30000"});
    }

    static std::vector<std::string> SupportDirectories(const std::string& dir)
    {
        std::vector<std::string> found;
        if (!fs::exists(dir)) return found;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            if (name.rfind("_KVTMP", 0) == 0) found.push_back(name);
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    void ExpectCleanEnd(WineProcess& engine)
    {
        std::optional<int> code = engine.wait(std::chrono::seconds(30));
        ASSERT_TRUE(code.has_value()) << "the engine did not end by itself";
        EXPECT_EQ(*code, 0);
    }

    std::string work_, setup_;
};

TEST_F(EngineStartup, EmptyFolderShowsFailureAndLeavesNothing)
{
    WineProcess engine = Start();
    DriveResult box = Dismiss();
    ASSERT_TRUE(box.ok()) << box.run.err << box.run.out;
    ASSERT_FALSE(box.windows.empty());
    EXPECT_EQ(box.windows[0].caption, "Setup Initialization Error");
    EXPECT_NE(box.all_text().find("could not find or unpack its support files"), std::string::npos)
        << box.all_text();
    ExpectCleanEnd(engine);
    EXPECT_TRUE(SupportDirectories(setup_).empty());
}

TEST_F(EngineStartup, TakesNextFreeSupportDirectoryAndRemovesIt)
{
    fs::create_directories(setup_ + "/_KVTMP0.DIR");
    fs::create_directories(setup_ + "/_KVTMP1.DIR");
    WineProcess engine = Start();
    ASSERT_TRUE(WaitForBox().ok());
    EXPECT_EQ(SupportDirectories(setup_), (std::vector<std::string>{"_KVTMP0.DIR", "_KVTMP1.DIR", "_KVTMP2.DIR"}));
    ASSERT_TRUE(Dismiss().ok());
    ExpectCleanEnd(engine);
    EXPECT_EQ(SupportDirectories(setup_), (std::vector<std::string>{"_KVTMP0.DIR", "_KVTMP1.DIR"}));
}

// Where the support directory goes, for command lines given directly or
// through the override file; each run still ends cleanly.
TEST_F(EngineStartup, SupportDirectoryFollowsCommandLine)
{
    struct Case {
        const char* name;
        bool viaOverrideFile;     // else passed as words on the command line
        std::string commandLine;  // "@" stands for the case's target folder
    };
    // Wine quotes a word that holds a blank when it builds the command line,
    // so texts with quoted values go through the override file, which the
    // engine reads as they stand.
    const std::string longText(5000, 'w');
    const Case cases[] = {
        {"switch", false, "-x@"},
        {"quoted switch", true, "-x\"@ dir\""},
        {"override file", true, "-x@"},
        {"override file after words", true, "abc def -x@ -t"},
        {"long command line", false, "-x@ " + longText},
        {"override file longer than the buffer", true, "-x@ " + std::string(10000, 'o')},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line = c.commandLine;
        bool blank = line.find("@ dir") != std::string::npos;
        std::string target = work_ + "/target" + std::to_string(n++) + (blank ? " dir" : "");
        if (blank) line.replace(line.find("@ dir"), 5, "@");
        fs::create_directories(target);
        line.replace(line.find('@'), 1, to_wine_path(target));
        std::vector<std::string> args;
        if (c.viaOverrideFile) {
            write_file(setup_ + "/_INS0432.INI", line);
        } else {
            size_t start = 0;
            while (start < line.size()) {
                size_t end = line.find(' ', start);
                if (end == std::string::npos) end = line.size();
                args.push_back(line.substr(start, end - start));
                start = end + 1;
            }
        }
        WineProcess engine = Start(args);
        ASSERT_TRUE(WaitForBox().ok());
        EXPECT_EQ(SupportDirectories(target), (std::vector<std::string>{"_KVTMP0.DIR"}));
        EXPECT_TRUE(SupportDirectories(setup_).empty());
        if (c.viaOverrideFile) {
            EXPECT_FALSE(fs::exists(setup_ + "/_INS0432.INI")) << "the override file is used once";
        }
        ASSERT_TRUE(Dismiss().ok());
        ExpectCleanEnd(engine);
        EXPECT_TRUE(SupportDirectories(target).empty());
    }
}

TEST_F(EngineStartup, UnusableSupportDirectoryIsReported)
{
    write_file(work_ + "/blocker", "a file where a folder should be");
    WineProcess engine = Start({"-x" + to_wine_path(work_ + "/blocker") + "\\sub"});
    DriveResult box = Dismiss();
    ASSERT_TRUE(box.ok());
    ASSERT_FALSE(box.windows.empty());
    EXPECT_EQ(box.windows[0].caption, "InstallError (IUO)");
    EXPECT_NE(box.all_text().find("BOOT process error (IUO)"), std::string::npos) << box.all_text();
    ExpectCleanEnd(engine);
    EXPECT_TRUE(SupportDirectories(setup_).empty());
}

}  // namespace
}  // namespace kv::e2e
