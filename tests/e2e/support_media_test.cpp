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
        AddUserGroup("SetupFiles", c.platform, File("", "user.dat", "the author's setup file\r\n"));
        // Meant only for a platform the support media never deliver (bit 0x1).
        AddUserGroup("OtherPlatform", "00000001", File("", "other.dat", "not for this platform"));
        AddUserGroup("TableFiles", c.platform, File("", "value.shl", "[data]\r\nGreeting=Hello from setuplib\r\n"));
        AddUserGroup("ExtraFiles", c.platform, File("", "extra.dat", "not a support component"));
        user_.components.push_back(Component("Setup", "", {"SetupFiles", "OtherPlatform"}));
        user_.components.push_back(Component("StrTbl", "", {"TableFiles"}));
        user_.components.push_back(Component("Extra", "", {"ExtraFiles"}));

        std::string script = Prologue() + ".segment main\n" + ReportText("support", "$s10") +
                             "  FileFindFirst $s10, \"user.dat\", &$sText\n" + ReportNumber("user", "%nResult") +
                             "  FileFindFirst $s10, \"other.dat\", &$sText\n" + ReportNumber("other", "%nResult") +
                             "  FileFindFirst $s10, \"extra.dat\", &$sText\n" + ReportNumber("extra", "%nResult") +
                             "  FileFindFirst $s10, \"value.shl\", &$sText\n" + ReportNumber("table", "%nResult") +
                             "  StringTableGet \"Greeting\", &$sText\n" + ReportText("greeting", "$sText") +
                             "  ScriptExit\n";
        ASSERT_TRUE(Build(script));
        ASSERT_TRUE(std::filesystem::exists(setupDir_ + "/_user1.cab"));
        EngineOutcome out = Run();
        ASSERT_FALSE(out.run.timed_out);
        EXPECT_EQ(out.results["support"], to_wine_path(setupDir_) + "\\_KVTMP0.DIR\\");
        EXPECT_EQ(out.results["user"], "0");
        EXPECT_EQ(out.results["table"], "0");
        EXPECT_EQ(out.results["greeting"], "Hello from setuplib");
        EXPECT_EQ(out.results["other"], "-1") << "a group for another platform was unpacked";
        EXPECT_EQ(out.results["extra"], "-1") << "a component other than Setup and StrTbl was unpacked";
        // The per-run support directory is gone at the end.
        EXPECT_FALSE(std::filesystem::exists(setupDir_ + "/_KVTMP0.DIR"));
    }
}

}  // namespace
}  // namespace kv::e2e
