// The author's support media "setuplib" (_user1.cab) beside the engine's own
// "setupsys": at start the engine unpacks components "Setup" and "StrTbl" of
// it, filtered to this platform, into the per-run support directory, where
// the script finds the files and the string table is read from.
#include <filesystem>

#include "setup_run.h"

namespace kv::e2e {
namespace {

class SupportMedia : public SetupRun {
protected:
    void AddUserGroup(const std::string& name, const std::string& platform, kvfmt::MediaSpecFile file)
    {
        kvfmt::MediaSpecGroup g;
        g.name = name;
        g.platform = platform;
        g.files.push_back(std::move(file));
        user_.groups.push_back(std::move(g));
    }
};

TEST_F(SupportMedia, UserSupportMediaIsUnpackedAndTheScriptRuns)
{
    struct Case {
        const char* what;
        const char* platform;   // the code of every group meant for this platform
    } cases[] = {{"groups without a platform code", ""}, {"groups with a platform code", "00000010"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        AddUserGroup("SetupFiles", c.platform, File("", "user.ini", "[Setup]\r\nText=the author's setup file\r\n"));
        // Meant only for a platform the support media never deliver (bit 0x1).
        AddUserGroup("OtherPlatform", "00000001", File("", "other.ini", "[Setup]\r\nText=not for this platform\r\n"));
        AddUserGroup("TableFiles", c.platform, File("", "value.shl", "[data]\r\nGreeting=Hello from setuplib\r\n"));
        AddUserGroup("ExtraFiles", c.platform, File("", "extra.ini", "[Setup]\r\nText=not a support component\r\n"));
        user_.components.push_back(Component("Setup", "", {"SetupFiles", "OtherPlatform"}));
        user_.components.push_back(Component("StrTbl", "", {"TableFiles"}));
        user_.components.push_back(Component("Extra", "", {"ExtraFiles"}));

        // Each file is looked for in SUPPORTDIR (string variable 10) and its
        // text reported ("" when it is not there).
        std::string script = Prologue() + ".segment main\n" + ReportText("support", "$10");
        for (const char* name : {"user", "other", "extra"}) {
            script += std::string("  StringConcat &$sErrFile, $10, \"") + name + ".ini\"\n" +
                      "  StringAssign &$sText, \"\"\n"
                      "  IniStringGet $sErrFile, \"Setup\", \"Text\", &$sText\n" + ReportText(name, "$sText");
        }
        script += "  StringTableGet \"Greeting\", &$sText\n" + ReportText("greeting", "$sText") + "  ScriptExit\n";
        ASSERT_TRUE(Build(script));
        ASSERT_TRUE(std::filesystem::exists(setupDir_ + "/_user1.cab"));
        EngineOutcome out = Run();
        ASSERT_FALSE(out.run.timed_out);
        EXPECT_EQ(out.results["support"], to_wine_path(setupDir_) + "\\_KVTMP0.DIR\\");
        EXPECT_EQ(out.results["user"], "the author's setup file");
        EXPECT_EQ(out.results["greeting"], "Hello from setuplib");
        EXPECT_EQ(out.results["other"], "") << "a group for another platform was unpacked";
        EXPECT_EQ(out.results["extra"], "") << "a component other than Setup and StrTbl was unpacked";
        // The per-run support directory is gone at the end.
        EXPECT_FALSE(std::filesystem::exists(setupDir_ + "/_KVTMP0.DIR"));
    }
}

}  // namespace
}  // namespace kv::e2e
