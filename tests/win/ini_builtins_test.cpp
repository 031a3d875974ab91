// Profile (INI) built-ins called directly, with the section functions and
// with the engine's own line editor.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/builtins_ini.h"
#include "app/engine_setup.h"
#include "core/executor.h"
#include "slot_builder.h"
#include "win_test_support.h"

namespace {

// Opens in binary mode so CR-LF pairs reach the caller unchanged and SectionLines sees each '\r'
// itself; a file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The lines of `section` in the file, in order.
std::vector<std::string> SectionLines(const std::string& path, const std::string& section)
{
    // Only lines after a header that is exactly "[section]" are collected. Any other '[' line ends
    // the section, and lines before the first header never count. Blank lines are skipped.
    // Example: "[a]\r\nk=1\r\n\r\n[b]\r\nz=2" with section "a" gives {"k=1"}.
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(path));
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        // Strips the CR of a CR-LF line so the results compare equal to plain text such as "x=1",
        // whichever line ending the editor wrote.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // The match is exact and case-sensitive, so "[Boot]" or "[ boot ]" would not count as
            // section "boot".
            inside = line == "[" + section + "]";
            continue;
        }
        if (inside && !line.empty()) lines.push_back(line);
    }
    return lines;
}

// Every TEST_P runs twice, with the parameter false and then true. SetUp hands that value to
// IniUseOwnLineEditor, and TearDown sets it back to false so tests that follow start from false.
class IniBuiltins : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        EngineRegisterAll();
        IniUseOwnLineEditor(GetParam());
        // path_ lies inside this test's own TempFolder, so each test writes its file from scratch
        // with WriteFileText.
        path_ = folder_ / "test.ini";
    }
    void TearDown() override { IniUseOwnLineEditor(false); }

    // The operands are pushed as strings in the given order and the op number closes the slot
    // list. The built-in's answer is read from number variable 0; the tests use 0 for success and
    // -1 for refused input.
    int Call(int op, std::vector<std::string> operands)
    {
        SlotBuilder b;
        for (const std::string& s : operands) b.Str(s.c_str());
        CallBuiltin(b.At(static_cast<uint16_t>(op)), &script_.context);
        return GetNumberVar(0);
    }

    TempFolder folder_{"ini"};
    TestScript script_;
    std::string path_;
};

TEST_P(IniBuiltins, LineAddKeepsEveryValue)
{
    // A second section follows [boot] so the test can also show that the added lines stay in
    // [boot] and leave [other] as it was.
    WriteFileText(path_, "[boot]\r\nshell=progman.exe\r\n[other]\r\nx=1\r\n");
    EXPECT_EQ(Call(238, {path_, "boot", "device", "a.drv"}), 0);
    EXPECT_EQ(Call(238, {path_, "boot", "device", "b.drv"}), 0);
    std::vector<std::string> lines = SectionLines(path_, "boot");
    int devices = 0;
    // rfind(prefix, 0) == 0 is a prefix test. Counting the matches, rather than comparing whole
    // lists, keeps the check independent of where the editor puts the two new lines.
    for (const auto& l : lines) devices += l.rfind("device=", 0) == 0;
    EXPECT_EQ(devices, 2);
    EXPECT_EQ(SectionLines(path_, "other"), std::vector<std::string>{"x=1"});
    // Missing parts are refused.
    EXPECT_EQ(Call(238, {path_, "", "device", "c.drv"}), -1);
    EXPECT_EQ(Call(238, {"", "boot", "device", "c.drv"}), -1);
}

TEST_P(IniBuiltins, ReplaceMatchesOneLineAmongSeveral)
{
    // Each case carries an expected section for each editor because they place a replaced line
    // differently. In "middle of three" the section functions give a, c, d, while the own editor
    // keeps d where b was.
    struct Case {
        const char* name;
        const char* before;
        const char* key;
        const char* oldValue;
        const char* newValue;
        std::vector<std::string> sectionSections;  // expected with the section functions
        std::vector<std::string> ownEditor;        // expected with the own editor
    } cases[] = {
        {"middle of three", "device=a.drv\r\ndevice=b.drv\r\ndevice=c.drv\r\n", "device", "b.drv", "d.drv",
         {"device=a.drv", "device=c.drv", "device=d.drv"}, {"device=a.drv", "device=d.drv", "device=c.drv"}},
        {"file at the end of a path", "shell=C:\\WINDOWS\\PROGMAN.EXE\r\n", "shell", "progman.exe", "explorer.exe",
         {"shell=explorer.exe"}, {"shell=explorer.exe"}},
        {"commented line never matches", ";load=a.exe\r\nload=a.exe\r\n", "load", "a.exe", "a.exe,b.exe",
         {";load=a.exe", "load=a.exe,b.exe"}, {";load=a.exe", "load=a.exe,b.exe"}},
        {"empty new value removes", "run=x.exe\r\nrun=y.exe\r\n", "run", "x.exe", "", {"run=y.exe"}, {"run=y.exe"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A trailing [after] section is written each time so every case also proves that the edit
        // does not reach past [windows].
        WriteFileText(path_, std::string("[windows]\r\n") + c.before + "[after]\r\nkeep=1\r\n");
        EXPECT_EQ(Call(239, {path_, "windows", c.key, c.oldValue, c.newValue}), 0);
        // The section functions drop comment lines from what they read back;
        // compare the non-comment lines only for them.
        std::vector<std::string> lines = SectionLines(path_, "windows");
        std::vector<std::string> expected = GetParam() ? c.ownEditor : c.sectionSections;
        // With the section functions, ';' lines are filtered out of both the actual and the
        // expected lines. The ";load=a.exe" line is therefore checked only with the own editor.
        if (!GetParam()) {
            std::vector<std::string> kept;
            for (const auto& l : lines)
                if (l[0] != ';') kept.push_back(l);
            std::vector<std::string> want;
            for (const auto& l : expected)
                if (l[0] != ';') want.push_back(l);
            EXPECT_EQ(kept, want);
        } else {
            EXPECT_EQ(lines, expected);
        }
        EXPECT_EQ(SectionLines(path_, "after"), std::vector<std::string>{"keep=1"});
    }
}

TEST_P(IniBuiltins, ReplaceWithoutMatchAddsTheLine)
{
    WriteFileText(path_, "[windows]\r\nload=a.exe\r\n");
    EXPECT_EQ(Call(239, {path_, "windows", "load", "zzz.exe", "b.exe"}), 0);
    std::vector<std::string> lines = SectionLines(path_, "windows");
    // When no line matches the old value, the new line is still added: first in the section with
    // the own editor, last with the section functions.
    std::vector<std::string> expected = GetParam() ? std::vector<std::string>{"load=b.exe", "load=a.exe"}
                                                   : std::vector<std::string>{"load=a.exe", "load=b.exe"};
    EXPECT_EQ(lines, expected);
}

TEST_P(IniBuiltins, OwnEditorLeavesNoBackupBehind)
{
    WriteFileText(path_, "[windows]\r\nload=a.exe\r\n");
    EXPECT_EQ(Call(239, {path_, "windows", "load", "a.exe", "b.exe"}), 0);
    WIN32_FIND_DATAA f;
    // Counts every file in the folder that matches test.*. A count of exactly one means that only
    // test.ini is left after the replacement, with either editor.
    HANDLE h = FindFirstFileA((folder_ / "test.*").c_str(), &f);
    int files = 0;
    if (h != INVALID_HANDLE_VALUE) {
        do ++files;
        while (FindNextFileA(h, &f));
        FindClose(h);
    }
    EXPECT_EQ(files, 1);
}

INSTANTIATE_TEST_SUITE_P(Editors, IniBuiltins, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("OwnEditor") : std::string("SectionFunctions"); });

TEST(IniStrings, WriteReadAndFlush)
{
    EngineRegisterAll();
    TempFolder folder("inistr");
    TestScript script;
    std::string path = folder / "app.ini";
    // A target of INT32_MIN appends no variable index. Any other target is pushed after the
    // strings and names the variable that receives the value read: a string variable for op 38, a
    // number variable for op 39.
    auto call = [&](int op, std::vector<std::string> strings, int target) {
        SlotBuilder b;
        for (const std::string& s : strings) b.Str(s.c_str());
        if (target != INT32_MIN) b.Index(target);
        CallBuiltin(b.At(static_cast<uint16_t>(op)), &script.context);
        return GetNumberVar(0);
    };
    EXPECT_EQ(call(37, {path, "app", "name", "Demo"}, INT32_MIN), 0);
    EXPECT_EQ(call(37, {path, "app", "size", "12"}, INT32_MIN), 0);
    EXPECT_EQ(call(38, {path, "app", "name"}, 0), 0);
    EXPECT_STREQ(StringVarText(0), "Demo");
    EXPECT_EQ(call(39, {path, "app", "size"}, 5), 0);
    EXPECT_EQ(GetNumberVar(5), 12);
    // Cut to the variable's capacity (80): -2.
    EXPECT_EQ(call(37, {path, "app", "long", std::string(100, 'x')}, INT32_MIN), 0);
    EXPECT_EQ(call(38, {path, "app", "long"}, 1), -2);
    EXPECT_EQ(std::string(StringVarText(1)), std::string(79, 'x'));
    // An empty key lists the key names, each followed by a zero byte.
    EXPECT_EQ(call(38, {path, "app", ""}, 3), 0);
    const char* names = StringVarText(3);
    EXPECT_STREQ(names, "name");
    EXPECT_STREQ(names + 5, "size");
    // Nothing to read, or no section: -1.
    EXPECT_EQ(call(38, {path, "app", "missing"}, 0), -1);
    EXPECT_EQ(call(38, {path, "", "name"}, 0), -1);
    // An empty value deletes the key; all three empty flushes: 0.
    EXPECT_EQ(call(37, {path, "app", "name", ""}, INT32_MIN), 0);
    EXPECT_EQ(call(38, {path, "app", "name"}, 0), -1);
    EXPECT_EQ(call(37, {path, "", "", ""}, INT32_MIN), 0);
}

TEST(IniRecordedValue, ReplacementsRecordWhatWasAdded)
{
    struct Case {
        const char* newValue;
        const char* oldValue;
        const char* recorded;
        int number;
    } cases[] = {
        {"a.exe,b.exe", "a.exe", "b.exe", 96},
        {"b.exe,a.exe", "a.exe", "b.exe", 96},
        {"b.exe a.exe", "a.exe", "b.exe ", 128},
        {"a.exe b.exe", "a.exe", " b.exe", 128},
        {"c.exe", "a.exe", "c.exe", 96},
        {"A.EXE;b.exe", "a.exe", "b.exe", 96},
    };
    for (const Case& c : cases) {
        char out[256];
        int number = 0;
        // Each case removes the old value and its separator from the new value, matching without
        // regard to case ("A.EXE;b.exe" gives "b.exe"). A space separator survives on the
        // remaining side, as in "b.exe " and " b.exe". The number comes back as 128 for the
        // space-separated cases and as 96 for the others.
        IniRecordedValue(c.newValue, c.oldValue, true, out, sizeof out, &number);
        EXPECT_STREQ(out, c.recorded) << c.newValue;
        EXPECT_EQ(number, c.number) << c.newValue;
    }
    char out[64];
    int number = 0;
    // With the flag false, the whole new value is recorded even though it contains the old one.
    IniRecordedValue("a.exe,b.exe", "a.exe", false, out, sizeof out, &number);
    EXPECT_STREQ(out, "a.exe,b.exe") << "no line removed: the whole new value";
    EXPECT_EQ(number, 96);
}

}  // namespace
