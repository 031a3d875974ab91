// A recording run followed by a silent playback of the same setup: the
// script records its setup type and component selection (as the built-in
// dialogs will), the playback reads them back, and both runs must install
// the same files.
#include <filesystem>
#include <map>

#include "setup_run.h"

namespace kv::e2e {
namespace {
namespace fs = std::filesystem;

class RecordPlayback : public SetupRun {};

TEST_F(RecordPlayback, PlaybackInstallsWhatTheRecordingRunInstalled)
{
    data_.groups = {Group("CoreFiles", {File("", "core.txt", "core"), File("bin", "tool.dat", "tool data")}),
                    Group("DocFiles", {File("docs", "guide.txt", "guide")}),
                    Group("ExtraFiles", {File("extras", "extra.txt", "extra")}),
                    Group("SubFiles", {File("extras\\sub", "deep.txt", "deep"), File("extras\\sub", "deeper.txt", "deeper")})};
    std::string install = WineDir("install");
    data_.components = {Component("Core", install, {"CoreFiles"}), Component("Docs", install, {"DocFiles"}),
                        Component("Extras", install, {"ExtraFiles"}), Component("Extras\\Sub", "", {"SubFiles"}),
                        Component("Extras\\Other", "", {})};
    data_.components[2].required = {"Core"};
    for (auto& c : data_.components) c.numbers[8] = 0;   // nothing selected until the setup type says so
    kvfmt::MediaSpecSetupType complete;
    complete.name = "Complete";
    complete.components = {"Core", "Docs", "Extras", "Extras\\Sub", "Extras\\Other"};
    data_.setupTypes = {complete};

    // The recording run plays the user: setup type Complete, then Docs and
    // Extras\Other left out.  The playback takes both from the response file.
    std::string script = Prologue() + R"(.string szType 80
.string szParent 80
.segment main
  ResponseValueRead "SetupType-0", "Type", 1, &$szType, &%nScratch
  JumpIfCompare @typeknown, @5, %nResult, 0
  StringAssign &$szType, "Complete"
  ResponseValueWrite "SetupType-0", "Type", 1, $szType, 0
.segment typeknown
  SetupTypeApply "data", $szType
  StringAssign &$szParent, ""
  ResponseValueRead "ComponentTree-0", "Component", 4, &$szParent, &%nScratch
  JumpIfCompare @selected, @5, %nResult, 0
  ComponentSelect "data", "Docs", 0
  ComponentSelect "data", "Extras\\Other", 0
  ResponseValueWrite "ComponentTree-0", "Component", 4, "", 0
.segment selected
  ComponentTransfer "data", &%nDisk, 0
)" + ReportNumber("transfer", "%nResult") +
                         "  ComponentIsSelected \"data\", \"Docs\"\n" + ReportNumber("docs", "%nResult") +
                         "  ComponentIsSelected \"data\", \"Extras\\\\Sub\"\n" + ReportNumber("sub", "%nResult") +
                         "  ScriptExit\n";
    ASSERT_TRUE(Build(script));
    std::string response = WineDir("setup.kvs");

    EngineOutcome recorded = Run({"-r", "-f1" + response});
    EXPECT_EQ(recorded.results["transfer"], "0");
    ASSERT_TRUE(fs::exists(Dir("setup.kvs")));
    std::map<std::string, std::string> first = Tree(Dir("install"));

    fs::remove_all(Dir("install"));
    fs::remove(work_ + "/results.ini");
    EngineOutcome played = Run({"-s", "-f1" + response});
    EXPECT_EQ(played.results["transfer"], "0");
    EXPECT_EQ(played.results["docs"], "0");
    EXPECT_EQ(played.results["sub"], "1");
    std::map<std::string, std::string> second = Tree(Dir("install"));

    std::map<std::string, std::string> expected = {
        {"core.txt", "core"},          {"bin/tool.dat", "tool data"},     {"extras/extra.txt", "extra"},
        {"extras/sub/deep.txt", "deep"}, {"extras/sub/deeper.txt", "deeper"}};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, first);
    std::string log = read_file(Dir("setup.log"));
    EXPECT_NE(log.find("ResultCode=0"), std::string::npos) << log;
}

}  // namespace
}  // namespace kv::e2e
