// The status MIF written in the Windows directory when the engine is asked
// for it (-m, -m1, -m2), parsed back field by field after a successful run
// and after a failed start; and a run started by a web-download parent that
// fetches a missing volume in place of the disk prompt.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "setup_run.h"
#include "wine_session.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;

// group name -> attribute name -> value, from the MIF's DMTF text; every line
// must end with CR LF and stay within 255 characters.
using MifGroups = std::map<std::string, std::map<std::string, std::string>>;

// The quoted text of a line that reads (after blanks) `key` "text".
bool Quoted(const std::string& line, const std::string& key, std::string* text)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, key.size(), key) != 0) return false;
    std::string rest = line.substr(at + key.size());
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') return false;
    *text = rest.substr(1, rest.size() - 2);
    return true;
}

bool IsInstallationTime(const std::string& t)
{
    if (t.size() != 27) return false;
    for (size_t i = 0; i < 14; ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    return t.substr(14) == "00.000000+000";
}

MifGroups ParseMif(const std::string& text, std::string* component)
{
    MifGroups groups;
    std::istringstream in(text);
    std::string line, group, attribute;
    int depth = 0;  // 1 component, 2 group, 3 attribute
    while (std::getline(in, line)) {
        EXPECT_FALSE(line.empty() || line.back() != '\r') << "line without CR LF: " << line;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        EXPECT_LE(line.size(), 255u);
        std::string m;
        if (line.find("START COMPONENT") != std::string::npos) depth = 1;
        else if (line.find("START GROUP") != std::string::npos) depth = 2;
        else if (line.find("START ATTRIBUTE") != std::string::npos) depth = 3;
        else if (line.find("END ATTRIBUTE") != std::string::npos) depth = 2;
        else if (line.find("END GROUP") != std::string::npos) depth = 1;
        else if (Quoted(line, "NAME = ", &m)) {
            if (depth == 1) *component = m;
            if (depth == 2) group = m;
            if (depth == 3) attribute = m;
        } else if (Quoted(line, "VALUE = ", &m)) {
            groups[group][attribute] = m;
        }
    }
    return groups;
}

class StatusMif : public SetupRun {
protected:
    std::string MifPath(const std::string& name) { return c_drive("windows/" + name); }
};

// -m names the file (extension MIF), -m1 and -m2 give serial number and
// locale; AppInfoSet's fields and the successful end are reported.
TEST_F(StatusMif, SuccessfulRunReportsEveryField)
{
    const std::string path = MifPath("KVMIFOK.MIF");
    fs::remove(path);
    ASSERT_TRUE(Build(Prologue() + ".segment main\n" +
                      "  AppInfoSet \"Corvane Test Co\", \"Mif Product\", \"2.5\", \"KvMifTest\"\n"
                      "  AppInfoSet " + Literal(std::string(300, 'M')) + ", \"Other\", \"9\", \"KvMifTest\"\n"
                      "  ScriptExit\n"));
    EngineOutcome out = Run({"-mKVMIFOK.txt", "-m1SER-42", "-m2DEU"});
    ASSERT_TRUE(fs::exists(path)) << out.run.out << out.run.err;
    std::string component;
    MifGroups g = ParseMif(read_file(path), &component);
    EXPECT_EQ(component, "WORKSTATION");
    // A manufacturer of 255 characters or more is ignored; the rest follows the second call.
    EXPECT_EQ(g["ComponentID"]["Manufacturer"], "Corvane Test Co");
    EXPECT_EQ(g["ComponentID"]["Product"], "Other");
    EXPECT_EQ(g["ComponentID"]["Version"], "9");
    EXPECT_EQ(g["ComponentID"]["Locale"], "DEU");
    EXPECT_EQ(g["ComponentID"]["Serial Number"], "SER-42");
    EXPECT_TRUE(IsInstallationTime(g["ComponentID"]["Installation"]))
        << g["ComponentID"]["Installation"];
    EXPECT_EQ(g["InstallStatus"]["Status"], "Success");
    EXPECT_EQ(g["InstallStatus"]["Description"], "Installation Successful.");
    fs::remove(path);
}

// A start that fails (no support media) writes the failure: status
// "Failed", the step's text as description, the locale "ENU" by default.
TEST_F(StatusMif, FailedStartReportsTheFailure)
{
    const std::string path = MifPath("kvmifbad.MIF");
    fs::remove(path);
    ASSERT_TRUE(Build(Prologue() + ".segment main\n  ScriptExit\n"));
    fs::remove(setupDir_ + "/_sys1.cab");
    EngineOutcome out = Run({"-mkvmifbad"}, {{"Setup", 1}});
    ASSERT_TRUE(fs::exists(path)) << out.run.out << out.run.err;
    std::string component;
    MifGroups g = ParseMif(read_file(path), &component);
    EXPECT_EQ(g["InstallStatus"]["Status"], "Failed");
    EXPECT_EQ(g["InstallStatus"]["Description"], "Failed to decompress compressed lib file.");
    EXPECT_EQ(g["ComponentID"]["Locale"], "ENU");
    EXPECT_EQ(g["ComponentID"]["Manufacturer"], "");
    fs::remove(path);
}

// Started by the web-download parent, the engine asks it for the missing
// second volume (on the first disk: index 0) instead of showing the disk prompt; the parent copies it
// in, the install completes and the parent hears of the end of the run.
TEST_F(StatusMif, WebParentFetchesAMissingVolume)
{
    data_.volumeSizeLimit = 60000;
    kvfmt::MediaSpecGroup group;
    group.name = "Payload";
    group.compressed = false;
    group.files = {File("", "a.bin", std::string(50000, 'a')), File("", "b.bin", std::string(50000, 'b'))};
    data_.groups.push_back(group);
    data_.components.push_back(Component("Main", WineDir("install"), {"Payload"}));
    ASSERT_TRUE(Build(Prologue() + ".segment main\n  ComponentTransfer \"data\", &%nDisk, 0\n" +
                      ReportNumber("transfer", "%nResult") + "  ScriptExit\n"));
    ASSERT_TRUE(fs::exists(setupDir_ + "/data2.cab"));
    fs::rename(setupDir_ + "/data2.cab", work_ + "/stashed2.cab");
    RunResult r = run_wine({bin("web_parent.exe"), to_wine_path(setupDir_ + "/engine.exe"),
                            to_wine_path(work_ + "/stashed2.cab"), to_wine_path(setupDir_ + "/data2.cab")},
                           within(std::chrono::seconds(120)));
    EXPECT_NE(r.out.find("REQUEST 0"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("REQUEST", r.out.find("REQUEST") + 1), std::string::npos) << "one request only: " << r.out;
    EXPECT_NE(r.out.find("END 10 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("EXIT 0"), std::string::npos) << r.out;
    EXPECT_EQ(ReadResults()["transfer"], "0");
    EXPECT_EQ(read_file(Dir("install/b.bin")), std::string(50000, 'b'));
}

}  // namespace
}  // namespace kv::e2e
