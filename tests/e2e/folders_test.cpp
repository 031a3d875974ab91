// Program folders run by scripts under Wine: folders and shortcuts on the
// prefix's Start menu (personal and common) through _PFOLD.DLL, read back
// through the shell's link object (lnkread.exe) and the uninstall log read
// with kvlog; and the Program Manager client against Wine's own PROGMAN
// DDE server.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "script_run.h"
#include "setup_run.h"
#include "tools/kvasm_lib.h"
#include "step_table.h"
#include "wine_session.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;

struct Link {
    std::string target, arguments, workDir, icon;
    int iconIndex = -1, show = -1, hotKey = -1;
    bool internet = false;   // a ".url" file: `target` is its address
};

// Reads shell links through lnkread.exe inside the prefix.
std::map<std::string, Link> ReadLinks(const std::vector<std::string>& winPaths)
{
    std::vector<std::string> argv{bin("lnkread.exe")};
    argv.insert(argv.end(), winPaths.begin(), winPaths.end());
    RunResult r = run_wine(argv);
    std::map<std::string, Link> links;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("URL ", 0) == 0) {
            size_t bar = line.find('|');
            if (bar == std::string::npos) continue;
            Link url;
            url.target = line.substr(bar + 1);
            url.internet = true;
            links[line.substr(4, bar - 4)] = url;
            continue;
        }
        if (line.rfind("LINK ", 0) != 0) continue;
        std::vector<std::string> f;
        std::stringstream fields(line.substr(5));
        std::string field;
        while (std::getline(fields, field, '|')) f.push_back(field);
        if (f.size() < 8) continue;
        links[f[0]] = Link{f[1], f[2], f[3], f[4], std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7])};
    }
    return links;
}

// The record lines kvlog prints for one kind.
std::vector<std::string> KindRecords(const std::string& printed, const std::string& kind)
{
    std::vector<std::string> records;
    std::istringstream lines(printed);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (line.rfind("kind ", 0) == 0) inside = line.rfind("kind \"" + kind + "\" ", 0) == 0;
        else if (inside && line.rfind("  record ", 0) == 0) records.push_back(line);
    }
    return records;
}

class Folders : public ScriptRun {};

// Every folder and item operation in shell mode, personal then common: the
// results, the links as the shell reads them, the folders on the drive, the
// bad names refused without anything created, and one log record per
// created folder and item.
TEST_F(Folders, ShellModeFoldersAndItemsPersonalAndCommon)
{
    const std::string dir = to_wine_path(work_);
    fs::create_directories(work_ + "/Kv App");
    write_file(work_ + "/Kv App/app.exe", "MZ");
    const std::string app = dir + "\\Kv App\\app.exe";
    const std::string np = "C:\\windows\\notepad.exe";
    StepScript script;
    script.numbers = {"hItems", "hFolders", "hNames", "nIndex", "nFlags"};
    script.strings = {{"szLog", 260}, {"sWork", 260}, {"sIcon", 260}, {"sHot", 260}, {"sFirst", 260}};
    const std::string longName(261, 'n');
    const std::vector<Step> steps = {
        // 0: the log, personal folders
        {"AppInfoSet \"Corvane\", \"FoldersTest\", \"1.0\", \"kvf.exe\"", 0},
        {"UninstallStart " + Literal(dir) + ", &$szLog, \"KvFoldersTest\", 0", 0},
        {"FolderModeSet 0", 0},
        {"StringAssign {S}, $23", {}, {}},
        {"ShellNameGet {S}", 0, "Explorer.exe"},
        // 4: folders
        {"FolderCreate \"KvFold\\\\Tools\"", 0},
        {"FolderCreate \"KvFold\\\\Tools\"", 0},
        {"FolderCreateUnquoted \"\\\"KvFold Two\\\"\"", 0},
        {"FolderCreateWithFile \"KvFold3\", \"C:\\\\nodir\\\\x.grp\"", -1},
        // 8: items
        {"FolderItemAddEx \"KvFold\", \"Full\", " + Literal(np + " -a file.txt") + ", \"C:\\\\windows\", " +
             Literal(np) + ", 2, \"CTRL+ALT+F5\", 1", 0},
        {"FolderItemAdd \"KvFold\", \"Plain\", " + Literal(np) + ", \"\"", 0},
        {"FolderItemAddEx \"KvFold\", \"Spaced\", " + Literal(app + " -x y") + ", \"\", \"\", 0, \"\", 8", 0},
        {"FolderItemAddUnquoted \"KvFold\", \"Unq\", \"C:\\\\Program Files\\\\Kv\", \"C:\\\\windows\\\\\", \"\", 0, "
         "\"ctrl + shift + num 5\", 4",
         0},
        {"FolderItemAddEx \"KvFold\", \"Twice.lnk\", " + Literal(np) + ", \"\", \"\", 0, \"\", 2", 0},
        {"FolderItemAddEx \"KvFold\", \"Twice\", " + Literal(np + " again") + ", \"\", \"\", 0, \"\", 2", 0},
        // 14: reading back
        {"StringAssign {S}, \"\"", {}},
        {"FolderItemQuery \"KvFold\", \"Full\", {S}, &$sWork, &$sIcon, &%nIndex, &$sHot, &%nFlags", 0,
         np + " -a file.txt"},
        {"StringAssign {S}, $sHot", {}, "Ctrl + Alt + F5"},
        {"NumberAssign {N}, %nFlags", {}},
        {"NumberAssign {N}, %nIndex", {}, {}, 2},
        {"FolderItemQuery \"KvFold\", \"Tools\", {S}, &$sWork, &$sIcon, &%nIndex, &$sHot, &%nFlags", 1},
        // 20: replacing one item
        {"FolderItemReplace \"KvFold\", \"Plain\", \"Renamed\", " + Literal(np + " -r") + ", \"\", \"\", 0, \"\", 4",
         0},
        {"FolderItemReplace \"KvFold\", \"NoSuch\", \"X\", " + Literal(np) + ", \"\", \"\", 0, \"\", 4", -1},
        // 22: lists and names
        {"ListNew 0", {}},
        {"NumberAssign &%hItems, {prev}"},
        {"ListNew 0", {}},
        {"NumberAssign &%hFolders, {prev}"},
        {"FolderItemsGet \"KvFold\", %hItems", 0},
        {"ListSize %hItems", 5},
        {"FolderTreeGet \"KvFold\", %hItems, %hFolders", 0},
        {"ListStringFirst %hFolders, {S}", 0, "Tools"},
        {"FolderNameNext &$sFirst, 1", 0},
        {"ListNew 0", {}},
        {"NumberAssign &%hNames, {prev}"},
        {"FolderNamesGet %hNames", 0},
        {"ListStringSeek %hNames, \"KvFold\"", 1},
        // 35: what shell mode does not offer, and bad input
        {"FolderReload \"KvFold\"", -1},
        {"ShellExit 0", -1},
        {"FolderInfoGet \"KvFold\", {S}, {N}", -1, "", -1},
        {"FolderShow \"KvFold\", 2", -1},
        {"FolderShow \"KvNoSuchFolder\", 1", -1},
        {"FolderCreate \"\"", -1},
        {"FolderCreate \"..\\\\KvEvil\"", -1},
        {"FolderCreate \"KvFold\\\\..\\\\..\\\\KvEvil\"", -1},
        {"FolderCreate \"C:\\\\KvEvil\"", -1},
        {"FolderCreate \"KvFold\\\\\\\\KvGap\"", -1},
        {"FolderCreate \"" + longName + "\"", -1},
        {"FolderItemAdd \"KvFold\", \"a\\\\b\", " + Literal(np) + ", \"\"", -1},
        {"FolderItemAdd \"KvFold\", \"..\", " + Literal(np) + ", \"\"", -1},
        {"FolderItemAdd \"KvFold\", \"C:x\", " + Literal(np) + ", \"\"", -1},
        {"FolderItemAdd \"KvFold\", \"NoCommand\", \"\", \"\"", -1},
        {"FolderItemAddEx \"KvFold\", \"BadKey\", " + Literal(np) + ", \"\", \"\", 0, \"CTRL+F5\", 4", -1},
        {"FolderItemAddEx \"KvFold\", \"BadKey2\", " + Literal(np) + ", \"\", \"\", 0, \"ALT+CTRL+X\", 4", -1},
        {"FolderDelete \"Programs\"", -1},
        // 53: deleting
        {"FolderItemDelete \"KvFold\", \"Unq\", \"\"", 0},
        {"FolderItemDeleteUnquoted \"KvFold\", \"Unq\"", -1},
        {"FolderDeleteUnquoted \"\\\"KvFold Two\\\"\"", 0},
        // 56: common folders
        {"FolderModeSet 1", 0},
        {"StringAssign {S}, $23", {}},
        {"FolderCreate \"KvFoldCommon\"", 0},
        {"FolderItemAdd \"KvFoldCommon\", \"Pad\", " + Literal(np) + ", \"\"", 0},
    };
    StepRun run = RunSteps(this, script, steps);
    CheckSteps(run, steps);

    const std::string personal = StepText(run, 3), common = StepText(run, 58);
    ASSERT_NE(personal.find("Programs\\"), std::string::npos) << personal;
    ASSERT_NE(common.find("Programs\\"), std::string::npos) << common;
    ASSERT_NE(personal, common);
    const std::string p = from_wine_path(personal), c = from_wine_path(common);
    EXPECT_TRUE(fs::is_directory(p + "KvFold/Tools"));
    EXPECT_FALSE(fs::exists(p + "KvFold Two")) << "deleted";
    EXPECT_FALSE(fs::exists(p + "KvFold3"));
    EXPECT_FALSE(fs::exists(p + "KvFold/Plain.lnk")) << "renamed";
    EXPECT_FALSE(fs::exists(p + "KvFold/Unq.lnk")) << "deleted";
    EXPECT_TRUE(fs::exists(p + "KvFold/Twice.lnk"));
    EXPECT_FALSE(fs::exists(p + "KvFold/Twice.lnk.lnk"));
    EXPECT_TRUE(fs::exists(c + "KvFoldCommon/Pad.lnk"));
    // Nothing escaped the Programs folder.
    for (const std::string& where : {p, p + "../", p + "../../", c + "../", std::string(c_drive(""))})
        EXPECT_FALSE(fs::exists(where + "KvEvil")) << where;
    EXPECT_FALSE(fs::exists(p + "KvFold/KvGap"));

    std::map<std::string, Link> links =
        ReadLinks({personal + "KvFold\\Full.lnk", personal + "KvFold\\Renamed.lnk", personal + "KvFold\\Spaced.lnk",
                   personal + "KvFold\\Twice.lnk", common + "KvFoldCommon\\Pad.lnk"});
    ASSERT_EQ(links.size(), 5u);
    const Link& full = links[personal + "KvFold\\Full.lnk"];
    EXPECT_EQ(full.target, np);
    EXPECT_EQ(full.arguments, "-a file.txt");
    EXPECT_EQ(full.workDir, "C:\\windows");
    EXPECT_EQ(full.icon, np);
    EXPECT_EQ(full.iconIndex, 2);
    // Wine's link object reads every show command back as 1 (normal): the
    // minimized and maximized values are not asserted here.
    EXPECT_EQ(full.hotKey, 1652);
    const Link& renamed = links[personal + "KvFold\\Renamed.lnk"];
    EXPECT_EQ(renamed.arguments, "-r");
    EXPECT_EQ(renamed.show, 1);
    const Link& spaced = links[personal + "KvFold\\Spaced.lnk"];
    EXPECT_EQ(spaced.target, app) << "the program path with blanks quoted";
    EXPECT_EQ(spaced.arguments, "-x y");
    EXPECT_EQ(links[personal + "KvFold\\Twice.lnk"].arguments, "again") << "flag 2 replaced it";
    EXPECT_EQ(links[common + "KvFoldCommon\\Pad.lnk"].target, np);

    RunResult printed = run_host({KV_KVLOG, work_ + "/DeKvL1.kvu"});
    ASSERT_EQ(printed.exit_code, 0) << printed.err;
    std::vector<std::string> cpg = KindRecords(printed.out, "CPG");
    std::vector<std::string> api = KindRecords(printed.out, "API");
    std::vector<std::string> rpi = KindRecords(printed.out, "RPI");
    EXPECT_EQ(cpg.size(), 3u) << printed.out;  // KvFold\Tools once, "KvFold Two", KvFoldCommon
    EXPECT_EQ(api.size(), 6u) << printed.out;  // Full, Plain, Spaced, Unq, Twice.lnk, Pad
    EXPECT_EQ(rpi.size(), 2u) << printed.out;  // Twice, Plain
    run_wine({"reg", "delete", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KvFoldersTest", "/f"});
    fs::remove_all(p + "KvFold");
    fs::remove_all(c + "KvFoldCommon");
}

// The Program Manager client (forced through the runner's test seam) against
// the PROGMAN DDE server of Wine's shell.  What Wine's server answered is
// printed; the client's own refusals are asserted.
TEST_F(Folders, ProgmanClientAgainstWineShell)
{
    const std::string np = "C:\\windows\\notepad.exe";
    StepScript script;
    script.numbers = {"nIndex", "nFlags"};
    script.strings = {{"sWork", 260}, {"sIcon", 260}, {"sHot", 260}};
    const std::vector<Step> steps = {
        {"FolderCreate \"KvPm\"", 0},
        {"FolderItemAddEx \"KvPm\", \"Pad\", " + Literal(np) + ", \"\", \"\", 0, \"CTRL+ALT+F5\", 4", 0},
        {"FolderNameNext {S}, 1", 0},
        {"FolderItemQuery \"KvPm\", \"Pad\", {S}, &$sWork, &$sIcon, &%nIndex, &$sHot, &%nFlags", {}},
        {"FolderShow \"KvPm\", 1", 0},
        {"FolderReload \"KvPm\"", {}},
        {"FolderItemDelete \"KvPm\", \"Pad\", \"\"", 0},
        {"FolderDelete \"KvPm\"", 0},
        {"ShellNameGet {S}", 0, "ProgMan.exe"},
        // Refused by the client before anything is sent.
        {"FolderCreate \"Kv,Pm\"", -1},
        {"FolderItemAddEx \"KvPm\", \"Max\", " + Literal(np) + ", \"\", \"\", 0, \"\", 8", -1},
        {"FolderShow \"KvPm\", 9", -1},
        {"FolderTreeGet \"KvPm\", 0, 0", -1},
    };
    StepRun run = RunSteps(this, script, steps, {}, {"-folders-progman"});
    CheckSteps(run, steps);
    for (size_t i = 0; i < steps.size(); ++i)
        std::printf("PROGMAN %s -> %ld \"%s\"\n", steps[i].statement.c_str(), StepResult(run, i),
                    StepText(run, i).c_str());
}

// FolderShow's success path: the folder's window opens (Wine's explorer),
// showing it again while it is open succeeds, and the unquoted variant
// takes the name in quotes; a folder that does not exist opens nothing.
TEST_F(Folders, FolderShowOpensTheFoldersWindow)
{
    StepScript script;
    const std::vector<Step> steps = {
        {"FolderModeSet 0", 0},
        {"StringAssign {S}, $23", {}},
        {"FolderCreate \"KvShown\"", 0},
        {"FolderShow \"KvShown\", 1", 0},
        {"FolderShowUnquoted \"\\\"KvShown\\\"\", 9", 0},
        {"FolderShow \"KvNotShown\", 1", -1},
    };
    StepRun run = RunSteps(this, script, steps);
    CheckSteps(run, steps);
    DriveResult window = kvdrive({"wait", "--title-contains", "KvShown", "--timeout", "30000"});
    EXPECT_TRUE(window.ok()) << "no window of the folder: " << window.run.out << window.run.err;
    EXPECT_FALSE(kvdrive({"list", "--title-contains", "KvNotShown"}).ok());
    for (const WindowRecord& w : kvdrive({"list", "--title-contains", "KvShown"}).windows) {
        char hwnd[32];
        std::snprintf(hwnd, sizeof hwnd, "0x%llx", static_cast<unsigned long long>(w.hwnd));
        kvdrive({"close", hwnd});
    }
    fs::remove_all(from_wine_path(StepText(run, 1)) + "/KvShown");
}

class FolderEntries : public SetupRun {};

// The media's shortcut section applied after a transfer (op 409), from a
// setup folder kvmedia builds (so the engine binds the _PFOLD.DLL shipped
// beside it): every folder entry lands in the personal or common root its
// own all-users choice names, nested entries included; links and Internet
// shortcuts only for the file groups that were transferred, read back
// through the shell; the script's all-users mode is the same after the
// operation as before it; one log record per folder and item created, with
// the folder's common flag.
TEST_F(FolderEntries, MediaShortcutSectionPerComponent)
{
    const std::string target = WineDir("install");
    fs::create_directories(Dir("payload"));
    write_file(Dir("payload/app.exe"), "MZ");
    write_file(Dir("payload/readme.txt"), "read me\r\n");
    write_file(Dir("payload/extra.txt"), "extra\r\n");
    std::vector<uint8_t> script;
    std::string error;
    const std::string apply = "  StringAssign &$22, \"data\"\n  FolderApplyComponentEntries \"\"\n";
    // The script runs in personal mode, the opposite of the engine's start;
    // the folder variables it starts with are the common ones bound at start.
    ASSERT_TRUE(kvasm::Assemble(Prologue() + ".segment main\n" + ReportText("startPrograms", "$23") +
                                    ReportText("startMenu", "$18") +
                                "  AppInfoSet \"Corvane\", \"Entries\", \"1.0\", \"kve.exe\"\n"
                                "  UninstallStart " + Literal(WineDir("logs")) + ", &$sText, \"KvEntriesTest\", 0\n"
                                "  FolderModeSet 0\n" + ReportText("modeBefore", "$23") +
                                    apply + ReportNumber("before", "%nResult") +
                                    "  ComponentTransfer \"data\", &%nDisk, 0\n" + ReportNumber("transfer", "%nResult") +
                                    apply + ReportNumber("entries", "%nResult") + ReportText("modeAfter", "$23") +
                                    ReportText("modeAfterMenu", "$18") + "  FolderModeSet 1\n" +
                                    ReportText("commonPrograms", "$23") + ReportText("commonMenu", "$18") +
                                    "  FolderModeSet 0\n" + ReportText("personalPrograms", "$23") +
                                    ReportText("personalMenu", "$18") + "  ScriptExit\n",
                                "setup.kva", &script, &error))
        << error;
    write_file(Dir("SETUP.INS"), std::string(script.begin(), script.end()));
    write_file(Dir("setup.json"), R"({
  "engine": {"dir": "."},
  "script": "SETUP.INS",
  "groups": [
    {"name": "Main", "files": [{"source": "payload/app.exe"}, {"source": "payload/readme.txt"}]},
    {"name": "Extra", "files": [{"source": "payload/extra.txt"}]}
  ],
  "components": [
    {"name": "Main", "destination": "<TARGETDIR>", "groups": ["Main"]},
    {"name": "Extra", "destination": "<TARGETDIR>", "groups": ["Extra"], "selected": false}
  ],
  "textSubstitution": [{"name": "<TARGETDIR>", "type": "text", "value": )" + Literal(target) + R"(}],
  "shortcuts": {
    "programs": {"allUsers": 0, "folders": [
      {"name": "KvEntries", "allUsers": 0, "shortcuts": [
        {"name": "App", "target": "<TARGETDIR>\\app.exe", "arguments": "-open last", "workingDir": "<TARGETDIR>",
         "iconFile": "<TARGETDIR>\\app.exe", "iconIndex": 1, "hotKey": "CTRL+ALT+F6", "show": "maximized",
         "groups": ["Main"]},
        {"name": "Extra", "target": "<TARGETDIR>\\extra.txt", "groups": ["Extra"]},
        {"name": "Site", "internet": true, "target": "http://example.com/kv?a=1", "groups": ["Main"]}],
       "folders": [{"name": "Tools", "allUsers": 0, "shortcuts": [
        {"name": "Readme", "target": "<TARGETDIR>\\readme.txt", "groups": ["Main", "Extra"]}]}]},
      {"name": "KvMine", "allUsers": 1, "shortcuts": [
        {"name": "Mine", "target": "<TARGETDIR>\\app.exe", "groups": ["Main"]},
        {"name": "Web", "internet": true, "target": "http://example.com/mine"}],
       "folders": [{"name": "Shared", "allUsers": 0, "shortcuts": [
        {"name": "Notes", "target": "<TARGETDIR>\\readme.txt"}]}]}]},
    "startMenu": {"allUsers": 1, "shortcuts": [
        {"name": "KvEntries Home", "internet": true, "target": "http://example.com/home"}],
      "folders": [{"name": "KvMenu", "allUsers": 1, "shortcuts": [
        {"name": "Mine Home", "internet": true, "target": "http://example.com/mine/home"}]}]}
  }
})");
    RunResult built = run_host({KV_KVMEDIA, "build", Dir("setup.json"), "-o", Dir("setup"), "--engine-dir", win64_bin()});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    ASSERT_TRUE(fs::is_regular_file(Dir("setup/_PFOLD.DLL"))) << "kvmedia ships the shell-folder library";
    setupDir_ = Dir("setup");
    EngineOutcome out = Run();
    ASSERT_FALSE(out.run.timed_out);
    EXPECT_EQ(out.results["before"], "-2") << "no transfer yet";
    EXPECT_EQ(out.results["transfer"], "0");
    EXPECT_EQ(out.results["entries"], "0");

    auto slash = [](std::string w) { return w.empty() || w.back() == '\\' ? w : w + "\\"; };
    // Indexed by common (1) or personal (0): the Programs folder and the Start menu.
    const std::string programs[2] = {slash(out.results["personalPrograms"]), slash(out.results["commonPrograms"])};
    const std::string menus[2] = {slash(out.results["personalMenu"]), slash(out.results["commonMenu"])};
    for (int common = 0; common < 2; ++common) {
        ASSERT_NE(programs[common].find("Programs"), std::string::npos) << programs[common];
        ASSERT_FALSE(menus[common].empty());
    }
    ASSERT_NE(programs[0], programs[1]) << "the prefix has separate personal and common folders";
    EXPECT_EQ(slash(out.results["startPrograms"]), programs[1]) << "filled before the first statement";
    EXPECT_EQ(slash(out.results["startMenu"]), menus[1]);
    EXPECT_EQ(slash(out.results["modeBefore"]), programs[0]);
    EXPECT_EQ(slash(out.results["modeAfter"]), programs[0]) << "the mode in force before is given back";
    EXPECT_EQ(slash(out.results["modeAfterMenu"]), menus[0]);

    struct Expected {
        int common;            // the root its entry's choice names
        bool inPrograms;       // else the Start menu
        const char* path;      // below the root
        const char* target;    // "" when it must not exist; a leading '/' is below the target directory
    };
    const Expected table[] = {
        {1, true, "KvEntries\\App.lnk", "/app.exe"},
        {1, true, "KvEntries\\Extra.lnk", ""},  // its group was not transferred
        {1, true, "KvEntries\\Site.lnk", ""},   // an Internet shortcut is no link
        {1, true, "KvEntries\\Site.url", "http://example.com/kv?a=1"},
        {1, true, "KvEntries\\Tools\\Readme.lnk", "/readme.txt"},  // one of its groups transferred
        {0, true, "KvMine\\Mine.lnk", "/app.exe"},
        {0, true, "KvMine\\Web.url", "http://example.com/mine"},
        {1, true, "KvMine\\Shared\\Notes.lnk", "/readme.txt"},  // common, nested in a personal entry
        // A root's stored choice is replaced by -1 when the media is opened:
        // common for an administrator, which the prefix's user is.
        {1, false, "KvEntries Home.url", "http://example.com/home"},
        {0, false, "KvMenu\\Mine Home.url", "http://example.com/mine/home"},
    };
    std::vector<std::string> wanted;
    for (const Expected& e : table)
        if (e.target[0]) wanted.push_back((e.inPrograms ? programs : menus)[e.common] + e.path);
    std::map<std::string, Link> links = ReadLinks(wanted);
    for (const Expected& e : table) {
        const std::string own = (e.inPrograms ? programs : menus)[e.common] + e.path;
        const std::string other = (e.inPrograms ? programs : menus)[1 - e.common] + e.path;
        EXPECT_FALSE(fs::exists(from_wine_path(other))) << other << ": in the root its choice does not name";
        if (!e.target[0]) {
            EXPECT_FALSE(fs::exists(from_wine_path(own))) << own;
            continue;
        }
        if (!links.count(own)) {
            ADD_FAILURE() << own << " was not created";
            continue;
        }
        const std::string expected = e.target[0] == '/' ? target + "\\" + (e.target + 1) : e.target;
        EXPECT_EQ(links[own].target, expected) << own;
        EXPECT_EQ(links[own].internet, own.substr(own.size() - 4) == ".url") << own;
    }
    const Link& app = links[programs[1] + "KvEntries\\App.lnk"];
    EXPECT_EQ(app.arguments, "-open last");
    EXPECT_EQ(app.workDir, target);
    EXPECT_EQ(app.icon, target + "\\app.exe");
    EXPECT_EQ(app.iconIndex, 1);
    EXPECT_EQ(app.hotKey, 1653);  // Ctrl and Alt with F6

    RunResult printed = run_host({KV_KVLOG, Dir("logs") + "/DeKvL1.kvu"});
    ASSERT_EQ(printed.exit_code, 0) << printed.err;
    std::vector<std::string> cpg = KindRecords(printed.out, "CPG");
    std::vector<std::string> api = KindRecords(printed.out, "API");
    EXPECT_TRUE(KindRecords(printed.out, "RPI").empty()) << printed.out;
    // One record per folder and item created, numbered with the common flag
    // of the root it went to.
    const struct {
        const std::vector<std::string>& records;
        const char* name;  // the end of the folder's text as kvlog quotes it, or the item's name
        const char* number;
    } logged[] = {
        {cpg, R"(\\KvEntries\\")", " number 1"}, {cpg, R"(\\KvEntries\\Tools\\")", " number 1"},
        {cpg, R"(\\KvMine\\")", " number 0"},    {cpg, R"(\\KvMine\\Shared\\")", " number 1"},
        {cpg, R"(\\KvMenu\\")", " number 0"},    {api, "\"App\"", " number 1"},
        {api, "\"Site\"", " number 1"},          {api, "\"Readme\"", " number 1"},
        {api, "\"Mine\"", " number 0"},          {api, "\"Web\"", " number 0"},
        {api, "\"Notes\"", " number 1"},         {api, "\"KvEntries Home\"", " number 1"},
        {api, "\"Mine Home\"", " number 0"},
    };
    EXPECT_EQ(cpg.size(), 5u) << printed.out;
    EXPECT_EQ(api.size(), 8u) << printed.out;
    for (const auto& l : logged) {
        int seen = 0;
        for (const std::string& r : l.records)
            if (r.find(l.name) != std::string::npos) {
                ++seen;
                EXPECT_NE(r.find(l.number), std::string::npos) << r;
            }
        EXPECT_EQ(seen, 1) << l.name << "\n" << printed.out;
    }
    run_wine({"reg", "delete", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KvEntriesTest", "/f"});
    for (int common = 0; common < 2; ++common) {
        fs::remove_all(from_wine_path(programs[common]) + "/KvEntries");
        fs::remove_all(from_wine_path(programs[common]) + "/KvMine");
        fs::remove(from_wine_path(menus[common]) + "/KvEntries Home.url");
        fs::remove_all(from_wine_path(menus[common]) + "/KvMenu");
    }
}

}  // namespace
}  // namespace kv::e2e
