// AUTOEXEC.BAT and CONFIG.SYS editing run by scripts under Wine on files of
// the prefix's C: drive, read back from the host line by line (CR LF, order,
// backups), and the directory-list buffer as a table of steps.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "script_run.h"
#include "step_table.h"
#include "wine_session.h"

namespace kv::e2e {
namespace {

class StartupFiles : public ScriptRun {
protected:
    // A fresh folder C:\kvstartup\<name>\ for one test.
    void Folder(const std::string& name)
    {
        winDir_ = "C:\\kvstartup\\" + name + "\\";
        unixDir_ = c_drive(winDir_);
        remove_tree(unixDir_);
        std::string mk = c_drive("C:\\kvstartup");
        ::mkdir(mk.c_str(), 0755);
        ::mkdir(unixDir_.c_str(), 0755);
    }
    std::string Win(const std::string& file) const { return winDir_ + file; }
    std::string Unix(const std::string& file) const { return unixDir_ + file; }
    static std::string Lit(const std::string& s) { return ScriptRun::Literal(s); }
    static std::string CrLf(const std::vector<std::string>& lines)
    {
        std::string s;
        for (const std::string& l : lines) s += l + "\r\n";
        return s;
    }
    std::string winDir_, unixDir_;
};

const std::vector<std::string> kAutoexec = {
    "@ECHO OFF", "PROMPT $P$G", "PATH C:\\DOS;C:\\WINDOWS", "SET TEMP=C:\\TEMP", "LH C:\\DOS\\MOUSE.COM",
    "C:\\DOS\\SMARTDRV.EXE"};

// Loading, finding by key, adding, replacing, moving, deleting by class and
// saving with a backup that is chosen free each time.
TEST_F(StartupFiles, AutoexecEditedLineByLineAndSavedWithBackups)
{
    Folder("autoexec");
    std::string original = CrLf(kAutoexec);
    original.resize(original.size() - 2);  // no line end after the last line
    write_file(Unix("AUTOEXEC.BAT"), original);
    StepScript script;
    script.strings = {{"sBak", 260}};
    std::vector<Step> steps = {
        {"AutoexecNameSet " + Lit(Win("AUTOEXEC.BAT")), 0},
        {"AutoexecNameGet {S}", 0, Win("AUTOEXEC.BAT")},
        {"AutoexecLoad \"\"", 0},
        {"AutoexecLineFind \"MOUSE\", {S}, 1", 0, "LH C:\\DOS\\MOUSE.COM"},
        {"AutoexecLineFind \"path\", {S}, 1", 0, "PATH C:\\DOS;C:\\WINDOWS"},
        {"AutoexecLineFind \"SMARTDRV.EXE\", {S}, 0", 0, "C:\\DOS\\SMARTDRV.EXE"},
        {"AutoexecLineFind \"PATH\", {S}, 0", -1},  // the cursor is past it
        {"AutoexecLineFind \"MOUSE.EXE\", {S}, 1", -1},
        {"AutoexecLineAdd \"BLASTER\", \"A220 I5\", \"TEMP\", 0", 0},
        {"AutoexecLineAdd \"TEMP\", \"D:\\\\TMP\", \"\", 2", 0},
        {"AutoexecLineAdd \"\", \"C:\\\\NC\\\\NC.EXE\", \"SMARTDRV\", 1", 0},
        {"AutoexecLineMove \"MOUSE.COM\", \"\", 1", 0},
        {"AutoexecLineMove \"NOSUCH\", \"\", 1", -1},
        {"AutoexecLineDelete \"SMARTDRV.EXE\"", -1},  // a program line is not ordinary
        {"AutoexecLineDeleteEx \"SMARTDRV\", 0x100", 0},
        {"StringAssign &$sBak, \"AUTOEXEC.BAK\"\n  AutoexecSave &$sBak", 0},
        {"StringAssign {S}, $9", {}, Win("AUTOEXEC.BAK")},
        {"StringAssign {S}, $sBak", {}, Win("AUTOEXEC.BAK")},
        {"StringAssign &$sBak, \"AUTOEXEC.BAK\"\n  AutoexecSave &$sBak", 0},
        {"StringAssign {S}, $sBak", {}, Win("AUTOEXEC.001")},
        {"StringAssign &$sBak, \"autoexec.bat\"\n  AutoexecSave &$sBak", 0},  // the file's own name: no backup
    };
    StepRun run = RunSteps(this, script, steps);
    CheckSteps(run, steps);
    EXPECT_EQ(read_file(Unix("AUTOEXEC.BAT")),
              CrLf({"LH C:\\DOS\\MOUSE.COM", "@ECHO OFF", "PROMPT $P$G", "PATH C:\\DOS;C:\\WINDOWS",
                    "SET TEMP=D:\\TMP", "SET BLASTER=A220 I5", "C:\\NC\\NC.EXE"}));
    EXPECT_EQ(read_file(Unix("AUTOEXEC.BAK")), original);
    EXPECT_EQ(read_file(Unix("AUTOEXEC.001")), read_file(Unix("AUTOEXEC.BAT")));
    struct stat st;
    EXPECT_NE(::stat(Unix("AUTOEXEC.002").c_str(), &st), 0);
}

// The operations that load, edit and save by themselves, and the PATH
// directory list kept with each directory once.
TEST_F(StartupFiles, AutoexecSelfSavingOperationsAndPathAdd)
{
    Folder("autopath");
    write_file(Unix("AUTOEXEC.BAT"), CrLf({"PATH C:\\DOS;C:\\WINDOWS", "SET TEMP=C:\\TEMP"}));
    StepScript script;
    std::vector<Step> steps = {
        {"AutoexecNameSet " + Lit(Win("AUTOEXEC.BAT")), 0},
        {"AutoexecPathAdd \"PATH\", \"C:\\\\TOOLS\", \"C:\\\\DOS\", 0x20", 0},
        {"AutoexecPathAdd \"PATH\", \"c:\\\\windows\\\\\", \"C:\\\\DOS\", 0x21", 0},
        {"AutoexecSetAdd \"KVHOME=C:\\\\KV\", \"TEMP\", 1", 0},
        {"AutoexecLineSet \"SET KVHOME=C:\\\\KV2\"", 0},
        {"AutoexecPathAdd \"INCLUDE\", \"C:\\\\KV\\\\INC\", \"\", 0", 0},
        {"AutoexecPathAdd \"PATH\", \"C:\\\\..\\\\X\", \"\", 0", -1},
    };
    StepRun run = RunSteps(this, script, steps);
    CheckSteps(run, steps);
    EXPECT_EQ(read_file(Unix("AUTOEXEC.BAT")),
              CrLf({"PATH=c:\\windows\\;C:\\DOS;C:\\TOOLS", "SET KVHOME=C:\\KV2", "SET TEMP=C:\\TEMP",
                    "SET INCLUDE=C:\\KV\\INC"}));
}

const std::vector<std::string> kConfig = {"DEVICE=C:\\WINDOWS\\HIMEM.SYS", "FILES=30", "BUFFERS=20 0",
                                          "DOS=HIGH,UMB", "SHELL=C:\\COMMAND.COM /P", "BREAK=ON"};

// CONFIG.SYS: keys of DEVICE lines, numbers, positions and a backup; then
// the operations that save by themselves.
TEST_F(StartupFiles, ConfigLinesNumbersAndDevices)
{
    Folder("config");
    write_file(Unix("CONFIG.SYS"), CrLf(kConfig));
    StepScript script;
    script.strings = {{"sBak", 260}};
    std::vector<Step> steps = {
        {"ConfigNameSet " + Lit(Win("CONFIG.SYS")), 0},
        {"ConfigLoad \"\"", 0},
        {"ConfigLineFind \"HIMEM\", {S}, 1", 0, "DEVICE=C:\\WINDOWS\\HIMEM.SYS"},
        {"ConfigNumberGet \"FILES\", {N}", 0, {}, 30},
        {"ConfigNumberGet \"buffers\", {N}", 0, {}, 20},
        {"ConfigNumberGet \"DOS\", {N}", -1},      // not a number
        {"ConfigNumberGet \"STACKS\", {N}", -1},   // no such line
        {"ConfigNumberGet \"BREAK\", {N}", -1},
        {"ConfigNumberSet \"FILES\", 40", 0},
        {"ConfigNumberSet \"STACKS\", 9", 0},
        {"ConfigLineAdd \"DEVICE\", \"C:\\\\KV\\\\KVDRV.SYS\", \"HIMEM.SYS\", 0", 0},
        {"ConfigLineAdd \"LASTDRIVE\", \"Z\", \"\", 1", 0},
        {"ConfigLineMove \"SHELL\", \"DOS\", 1", 0},
        {"ConfigLineMove \"FILES\", \"MISSING\", 1", 0},  // unchanged, succeeds
        {"ConfigLineDelete \"KVDRV\"", 0},
        {"ConfigLineDelete \"KVDRV\"", -1},
        {"ConfigLineDelete \"BREAK\"", 0},
        {"StringAssign &$sBak, \"CONFIG.BAK\"\n  ConfigSave &$sBak", 0},
        {"StringAssign {S}, $sBak", {}, Win("CONFIG.BAK")},
    };
    StepRun run = RunSteps(this, script, steps);
    CheckSteps(run, steps);
    EXPECT_EQ(read_file(Unix("CONFIG.SYS")),
              CrLf({"LASTDRIVE=Z", "DEVICE=C:\\WINDOWS\\HIMEM.SYS", "FILES=40", "BUFFERS=20 0",
                    "SHELL=C:\\COMMAND.COM /P", "DOS=HIGH,UMB", "STACKS=9"}));
    EXPECT_EQ(read_file(Unix("CONFIG.BAK")), CrLf(kConfig));

    std::vector<Step> saving = {
        {"ConfigNameSet " + Lit(Win("CONFIG.SYS")), 0},
        {"ConfigDeviceAdd \"C:\\\\WINDOWS\\\\EMM386.EXE NOEMS\", \"HIMEM.SYS\", 0", 0},
        {"ConfigDeviceAdd \"D:\\\\NEW\\\\HIMEM.SYS\", \"\", 3", 0},  // the same driver: replaced
        {"ConfigNumberWrite \"BUFFERS\", 30", 0},
        {"ConfigNumberRead \"buffers\", {N}", 0, {}, 30},
        {"ConfigLineInsert \"COUNTRY=049\", \"\", 2", 0},
        {"ConfigLineInsert \"FILES=60\", \"\", 2", 0},  // replaces FILES in place
    };
    StepRun second = RunSteps(this, StepScript{}, saving);
    CheckSteps(second, saving);
    EXPECT_EQ(read_file(Unix("CONFIG.SYS")),
              CrLf({"COUNTRY=049", "LASTDRIVE=Z", "DEVICE=D:\\NEW\\HIMEM.SYS", "DEVICE=C:\\WINDOWS\\EMM386.EXE NOEMS",
                    "FILES=60", "BUFFERS=30", "SHELL=C:\\COMMAND.COM /P", "DOS=HIGH,UMB", "STACKS=9"}));
}

// The directory-list buffer: normalised comparison, relative matches at a
// component boundary, gathering, moving, deleting and joining.
TEST_F(StartupFiles, PathBufferSteps)
{
    StepScript script;
    std::vector<Step> steps = {
        {"PathBufferAdd \"C:\\\\X\", \"\", 0, 3", -1},  // nothing loaded
        {"PathBufferLoad \"PATH=C:\\\\DOS;C:\\\\WINDOWS;d:\\\\tools\\\\bin;C:\\\\DOS\"", 0},
        {"PathBufferFind \"c:/dos/\", {S}, 0, 1", 0, "C:\\DOS"},
        {"PathBufferFind \"C:\\\\DOS\", {S}, 0, 0", 0, "C:\\DOS"},
        {"PathBufferFind \"C:\\\\DOS\", {S}, 0, 0", -1},
        {"PathBufferFind \"TOOLS\\\\BIN\", {S}, 1, 1", 0, "d:\\tools\\bin"},
        {"PathBufferFind \"BIN\", {S}, 0, 1", -1},      // relative, not allowed
        {"PathBufferFind \"OLS\\\\BIN\", {S}, 1, 1", -1}, // not at a component boundary
        {"PathBufferAdd \"C:\\\\NEW\", \"C:\\\\WINDOWS\", 0, 1", 0},
        {"PathBufferAdd \"C:\\\\DOS\", \"\", 0, 3", 0},  // present: gathered at its last place
        {"PathBufferMove \"C:\\\\DOS\", \"\", 0, 0, 1", 0},
        {"PathBufferMove \"C:\\\\DOS\", \"C:\\\\NONE\", 0, 0, 1", -1},
        {"PathBufferDelete \"C:\\\\.\\\\WINDOWS\", 0", 0},
        {"PathBufferDelete \"C:\\\\..\\\\X\", 0", -1},
        {"PathBufferAdd \"E:\\\\LAST\\\\\", \"\", 0, 7", 0},  // an unknown mode: the end
        {"PathBufferGet {S}", 0, "C:\\DOS;C:\\NEW;d:\\tools\\bin;E:\\LAST\\"},
        {"PathBufferGet {S}", -1},  // released
        {"PathBufferLoad \"@PATH C:\\\\A;;  C:\\\\B;\"", 0},
        {"PathBufferGet {S}", 0, "C:\\A;C:\\B"},
    };
    StepRun run = RunSteps(this, script, steps);
    CheckSteps(run, steps);
}

// A missing file is created, a file with zero bytes is refused and left
// alone, a long line stays whole, and a save that cannot replace the file
// leaves it as it was with no temporary behind.
TEST_F(StartupFiles, BadInputIsRefusedOrKeptNeverCut)
{
    Folder("bad");
    std::string binary = std::string("SET A=1\r\n") + std::string(1, '\0') + "XYZ\r\n";
    write_file(Unix("BINARY.BAT"), binary);
    std::string longLine = "SET LONG=" + std::string(2000, 'x');
    write_file(Unix("LONG.BAT"), CrLf({longLine, "SET B=2"}));
    write_file(Unix("LOCKED.BAT"), CrLf({"SET C=3"}));
    ::chmod(Unix("LOCKED.BAT").c_str(), 0444);
    StepScript script;
    script.strings = {{"sBak", 260}};
    std::vector<Step> steps = {
        {"ConfigLoad " + Lit(Win("NEW.SYS")), 0},
        {"ConfigLineAdd \"FILES\", \"30\", \"\", 0", 0},
        {"ConfigSave &$sBak", 0},
        {"AutoexecLoad " + Lit(Win("BINARY.BAT")), -1},
        {"AutoexecLineAdd \"X\", \"1\", \"\", 0", -1},
        {"AutoexecSave &$sBak", -1},
        {"AutoexecLoad " + Lit(Win("LONG.BAT")), 0},
        {"AutoexecLineFind \"LONG\", {S}, 1", -1},  // longer than the variable: refused, not cut
        {"AutoexecLineAdd \"C\", \"3\", \"\", 0", 0},
        {"AutoexecSave &$sBak", 0},
        {"AutoexecLoad " + Lit(Win("LOCKED.BAT")), 0},
        {"AutoexecLineAdd \"D\", \"4\", \"\", 0", 0},
        {"AutoexecSave &$sBak", -1},
        {"StringAssign {S}, $9", {}, ""},
    };
    StepRun run = RunSteps(this, script, steps);
    CheckSteps(run, steps);
    EXPECT_EQ(read_file(Unix("NEW.SYS")), "FILES=30\r\n");
    EXPECT_EQ(read_file(Unix("BINARY.BAT")), binary);
    EXPECT_EQ(read_file(Unix("LONG.BAT")), CrLf({longLine, "SET B=2", "SET C=3"}));
    EXPECT_EQ(read_file(Unix("LOCKED.BAT")), CrLf({"SET C=3"}));
    RunResult listing = run_host({"sh", "-c", "ls " + unixDir_});
    EXPECT_EQ(listing.out.find(".tmp"), std::string::npos) << listing.out;
    EXPECT_EQ(listing.out.find(".TMP"), std::string::npos) << listing.out;
    ::chmod(Unix("LOCKED.BAT").c_str(), 0644);
}

// The default names: the boot drive's AUTOEXEC.BAT and COMSPEC's drive's
// CONFIG.SYS; and the keys of typical lines.
TEST_F(StartupFiles, DefaultNames)
{
    StepScript script;
    std::vector<Step> steps = {
        {"AutoexecNameGet {S}", 0, "C:\\AUTOEXEC.BAT"},
        {"ConfigNameGet {S}", 0, "C:\\CONFIG.SYS"},
    };
    StepRun run = RunSteps(this, script, steps);
    CheckSteps(run, steps);
}

}  // namespace
}  // namespace kv::e2e
