// File built-ins run by the real engine: each test builds a small tree in
// its work folder, runs one script of cases against it, and checks the
// result register after each case, the variables the script ended with and
// the files left on the drive.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "script_run.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;

// One case: a statement with {S} for the case's string variable reference,
// {N} for its number variable reference, {n} for the shared handle
// variable's value and {H} for its reference.  The result register is kept
// after each case.
struct FileCase {
    // The statement may hold several lines joined by "\n  "; every marker in it is filled in by
    // RunCases before it is assembled.
    std::string statement;
    // Compared with the result register copied right after the statement; when empty the result is
    // not checked.
    std::optional<long> result;
    std::optional<std::string> text = {};  // the case's string afterwards
    std::optional<long> number = {};       // the case's number afterwards
    // Text assigned to the case's string variable just before its statement, so a case can show
    // whether a failing call leaves the string alone.
    std::string preset = "";
};

// Case i's string variable sits at index 25 + i, after the 25 unnamed strings RunCases declares
// first.
constexpr int kFirstString = 25;
// Case i has its number at 9 + 2i and its copied result right after it; case 3, for example, uses
// indexes 15 and 16.
constexpr int kFirstNumber = 9;  // after the result register, 7 predefined and the handle

// Replaces every occurrence of from; the search resumes after the inserted text, so a replacement
// that itself contains from cannot loop.
std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Builds one script out of many cases, runs it once, and reads each case's outcome back from the
// variables by their fixed positions.
class FileBuiltins : public ScriptRun {
protected:
    // The tree the cases work on, as a Wine path ending in "\".
    std::string Root() { return to_wine_path(work_ + "/t") + "\\"; }
    // Host-side path of the same tree that Root names in Wine form.
    std::string Path(const std::string& rel) { return work_ + "/t/" + rel; }
    void Put(const std::string& rel, const std::string& bytes)
    {
        // Parent folders are made first, so nested names such as "f/sub/deeper/c.txt" can be put
        // directly.
        fs::create_directories(fs::path(Path(rel)).parent_path());
        write_file(Path(rel), bytes);
    }

    // Runs the cases in one script; SRCDIR and TARGETDIR are set first.
    RunOutcome RunCases(const std::vector<FileCase>& cases, const std::string& srcdir, const std::string& targetdir)
    {
        // Declaration order fixes the indexes the checks read: nResult is number 0.
        std::string src = ".number nResult\n";
        // Seven unnamed numbers fill indexes 1 to 7, so nHandle becomes 8.
        for (int i = 1; i < 8; ++i) src += ".number\n";
        src += ".number nHandle\n";
        // Each case gets a number and a result slot, in that order, which is what the index
        // arithmetic in the checks assumes.
        for (size_t i = 0; i < cases.size(); ++i)
            src += ".number n" + std::to_string(i) + "\n.number r" + std::to_string(i) + "\n";
        // Twenty-five unnamed strings take indexes 0 to 24; $0 and $3 among them receive the two
        // directories.
        for (int i = 0; i < kFirstString; ++i) src += ".string 260\n";
        for (size_t i = 0; i < cases.size(); ++i) src += ".string s" + std::to_string(i) + " 260\n";
        src += ".segment main\n";
        src += "  StringAssign &$0, " + Literal(srcdir) + "\n  StringAssign &$3, " + Literal(targetdir) + "\n";
        for (size_t i = 0; i < cases.size(); ++i) {
            const FileCase& c = cases[i];
            std::string k = std::to_string(i);
            // The number is reset to 99 before each case, so a case expecting 0 proves the
            // statement wrote it rather than an earlier case.
            src += "  StringAssign &$s" + k + ", " + Literal(c.preset) + "\n  NumberAssign &%n" + k + ", 99\n";
            std::string s = Replace(Replace(Replace(Replace(c.statement, "{S}", "&$s" + k), "{N}", "&%n" + k), "{H}",
                                            "&%nHandle"),
                                    "{n}", "%nHandle");
            // The register is set to 777 before each statement, so a built-in that leaves it unset
            // shows up as a mismatch instead of inheriting the previous case's result.
            src += "  NumberAssign &%nResult, 777\n  " + s + "\n  NumberAssign &%r" + k + ", %nResult\n";
        }
        src += "  ScriptExit\n";
        RunOutcome out = Run(Assemble(src));
        EXPECT_TRUE(out.loaded);
        // If the script did not load, the single failed EXPECT above is the only report and no
        // per-case values are read.
        for (size_t i = 0; i < cases.size() && out.loaded; ++i) {
            const FileCase& c = cases[i];
            SCOPED_TRACE("case " + std::to_string(i) + ": " + c.statement);
            // For i = 2 this gives n = 13, so the result is read from index 14.
            int n = kFirstNumber + 2 * static_cast<int>(i);
            if (c.result) {
                EXPECT_EQ(out.numbers[n + 1], *c.result);
            }
            if (c.number) {
                EXPECT_EQ(out.numbers[n], *c.number);
            }
            if (c.text) {
                EXPECT_EQ(out.strings[kFirstString + static_cast<int>(i)], *c.text);
            }
        }
        return out;
    }

    // Short alias of Literal, used to quote paths inside case statements.
    std::string Lit(const std::string& text) { return Literal(text); }
    // Gives a file the date and time 2001-02-03 04:05:06.
    std::string Stamp(const std::string& path)
    {
        // Sets the date (kind 3) and then the time (kind 2); the two statements are joined so they
        // fit in one case.
        return "FileInfoSet " + Lit(path) + ", 3, 0, \"2001/02/03\"\n  FileInfoSet " + Lit(path) +
               ", 2, 0, \"04:05:06\"";
    }
};

// One handle variable is shared through the whole case list, so each case depends on the opens and
// closes before it.
TEST_F(FileBuiltins, HandlesWriteAppendReadSeekAndRefuseStrangers)
{
    // The second line has no line end, for the case that checks the last line still reads back.
    Put("last.txt", "a\r\nb");
    Put("bin.dat", "0123456789");
    // The tree root, quoted once, passed as the directory argument of opens and creates.
    const std::string d = Lit(Root());
    const std::vector<FileCase> cases = {
        {"FileSetOpenMode 9", -1},
        {"FileSetOpenMode 2", 0},
        {"FileCreateHandle {H}, " + d + ", \"t.txt\"", 0},
        {"FileWriteLine {n}, \"one\"", 0},
        {"FileWriteLine {n}, \"two\"", 0},
        {"NumberAssign {N}, {n}\n  FileCloseHandle {H}", 0},
        // The handle closed above is no longer one: refused, nothing touched.
        {"NumberAssign &%nHandle, %n5\n  FileWriteLine {n}, \"x\"", -1},
        {"FileCloseHandle {H}\n  NumberAssign {N}, %nHandle", -1, {}, 0},
        {"FileReadLine 12345, {S}", -1, "keep", {}, "keep"},
        {"FileSeekBytes 0, 0, 1", -1},
        // Mode 3 cuts the end marker and appends.
        {"FileSetOpenMode 3", 0},
        {"FileOpenHandle {H}, " + d + ", \"t.txt\"", 0},
        {"FileWriteLine {n}, \"three\"", 0},
        {"FileCloseHandle {H}", 0},
        {"FileSetOpenMode 2", 0},
        {"FileOpenHandle {H}, " + d + ", \"t.txt\"", 0},
        {"FileReadLine {n}, {S}", 0, "one"},
        {"FileReadLine {n}, {S}", 0, "two"},
        {"FileReadLine {n}, {S}", 0, "three"},
        {"FileReadLine {n}, {S}", -1},
        {"FileCloseHandle {H}", 0},
        // A last line without a line end still comes back.
        {"FileOpenHandle {H}, " + d + ", \"last.txt\"", 0},
        {"FileReadLine {n}, {S}", 0, "a"},
        {"FileReadLine {n}, {S}", 0, "b"},
        {"FileReadLine {n}, {S}", -1},
        {"FileCloseHandle {H}", 0},
        {"FileOpenHandle {H}, " + d + ", \"missing.txt\"", -1},
        {"FileOpenHandle {H}, \"relative\", \"t.txt\"", -1},
        // Bytes: seek, read into a buffer at a position, write back.
        {"FileSetOpenMode 1", 0},
        {"FileOpenHandle {H}, " + d + ", \"bin.dat\"", 0},
        {"FileSeekBytes {n}, 4, 1", 0},
        {"FileReadBytes {n}, {S}, 1, 3", 3, "x456x", {}, "xxxxx"},
        {"FileSeekBytes {n}, -2, 3", 0},
        {"FileReadBytes {n}, {S}, 0, 10", 2, "89", {}, ""},
        {"FileSeekBytes {n}, 0, 7", -1},
        {"FileSeekBytes {n}, 0, 1\n  FileWriteBytes {n}, {S}, 0, 2", 2, {}, {}, "AB"},
        {"FileReadLine {n}, {S}", -1},
        {"FileCloseHandle {H}", 0},
        {"FileSetOpenMode 4", 0},
        {"FileOpenHandle {H}, " + d + ", \"bin.dat\"", 0},
        {"FileWriteBytes {n}, {S}, 0, 2", -1, {}, {}, "ZZ"},
        {"FileCloseHandle {H}", 0},
        {"FileCreateHandle {H}, " + d + ", \"mode4.txt\"", -1},
    };
    RunCases(cases, Root(), Root());
    // "three" was appended after the earlier end marker was cut, so only one marker remains, at
    // the very end.
    EXPECT_EQ(read_file(Path("t.txt")), std::string("one\r\ntwo\r\nthree\r\n\x1a"));
    // Only the write after seeking to 0 reached the file; the write in mode 4 was refused, so "ZZ"
    // never landed.
    EXPECT_EQ(read_file(Path("bin.dat")), "AB23456789");
    // The create in mode 4 returned -1 and made no file.
    EXPECT_FALSE(fs::exists(Path("mode4.txt")));
}

TEST_F(FileBuiltins, DirectoriesSearchesAndFileInformation)
{
    Put("f/a.txt", "aaa");
    Put("f/sub/b.txt", "bb");
    Put("f/sub/deeper/c.txt", "c");
    Put("f/sub/d.dat", "d");
    Put("info.txt", "12345");
    // A nested tree for the DirDelete cases, which remove it only with the one mode that returns
    // 0.
    Put("gone/x/y.txt", "y");
    // Root ends in a backslash, so r + "f" is a path below it.
    const std::string r = Root();
    const std::vector<FileCase> cases = {
        {"DriveValid \" C:\\\\ \"", 0},
        {"DriveValid \"\"", -1},
        {"DriveValid \"nodrive\"", -1},
        {"DirExists " + Lit(r + "f"), 0},
        {"DirExists " + Lit(r + "info.txt"), -1},
        {"DirExists \"\"", -1},
        {"DirMake " + Lit(r + "new\\ a \\b\\"), 0},
        {"DirMake " + Lit(r + "bad|name"), -2},
        {"DirMake \"rel\\\\dir\"", -1},
        {"DirMake " + Lit(r + std::string(300, 'x')), -2},
        {"FileFindFirst " + Lit(r + "f") + ", \"*.txt\", {S}", 0, "a.txt"},
        {"FileFindFirst " + Lit(r + "f") + ", \"*.zip\", {S}", -1, "", {}, "old"},
        // Successive files of one search, in and below the directory.
        {"FileFindAll " + Lit(r + "f") + ", \"*.txt\", {S}, 0", 0, r + "f\\a.txt"},
        {"FileFindAll " + Lit(r + "f") + ", \"*.txt\", {S}, 0", 0, r + "f\\sub\\b.txt"},
        {"FileFindAll " + Lit(r + "f") + ", \"*.txt\", {S}, 0", 0, r + "f\\sub\\deeper\\c.txt"},
        {"FileFindAll " + Lit(r + "f") + ", \"*.txt\", {S}, 0", -1},
        // A new pattern restarts; restart 1 does too.
        {"FileFindAll " + Lit(r + "f") + ", \"*.dat\", {S}, 0", 0, r + "f\\sub\\d.dat"},
        {"FileFindAll " + Lit(r + "f") + ", \"*.dat\", {S}, 1", 0, r + "f\\sub\\d.dat"},
        // Information: set the date and time from text, read them back.
        {"FileInfoSet " + Lit(r + "info.txt") + ", 3, 0, \"1998/01/15\"", 0},
        {"FileInfoSet " + Lit(r + "info.txt") + ", 2, 0, \"13:45:30\"", 0},
        {"FileInfoGet " + Lit(r + "info.txt") + ", 3, {N}, {S}", 0, "1998\\01\\15", (18 << 9) | (1 << 5) | 15},
        {"FileInfoGet " + Lit(r + "info.txt") + ", 2, {N}, {S}", 0, "13:45:30", (13 << 11) | (45 << 5) | 15},
        {"FileInfoSet " + Lit(r + "info.txt") + ", 3, 0, \"\"", -1},
        {"FileInfoGet " + Lit(r + "info.txt") + ", 3, {N}, {S}", 0, "1998\\01\\15"},
        {"FileInfoSet " + Lit(r + "info.txt") + ", 4, 3, \"\"", 0},
        {"FileInfoGet " + Lit(r + "info.txt") + ", 4, {N}, {S}", 0, "3", 3},
        // Wine's drives keep no attributes of their own: every file reads as
        // archive (32), and read-only is the file's write permission.
        {"FileInfoSet " + Lit(r + "info.txt") + ", 1, 1, \"\"", 0},
        {"FileInfoGet " + Lit(r + "info.txt") + ", 1, {N}, {S}", 0, "", 33},
        {"FileInfoSet " + Lit(r + "info.txt") + ", 1, 128, \"\"", 0},
        {"FileInfoGet " + Lit(r + "info.txt") + ", 1, {N}, {S}", 0, "", 32},
        {"FileInfoGet " + Lit(r + "info.txt") + ", 9, {N}, {S}", -1},
        {"FileInfoGet " + Lit(r + "nothing.txt") + ", 4, {N}, {S}", -1},
        // Removal: roots and the Windows directory never; a bad mode never.
        {"DirDelete \"C:\\\\\", 42676116", -1},
        {"DirDelete \"C:\", 78992057", -1},
        {"DirDelete \"C:\\\\windows\", 71590597", -1},
        {"DirDelete \"\\\\\", 71590597", -1},
        {"DirDelete " + Lit(r + "gone") + ", 12345", -1},
        {"DirDelete " + Lit(r + "gone") + ", 78992057", -1},
        {"DirDelete " + Lit(r + "gone") + ", 42676116", 0},
    };
    RunCases(cases, r, r);
    EXPECT_TRUE(fs::is_directory(Path("new/a/b")));
    EXPECT_FALSE(fs::exists(Path("gone")));
    // Searches and the refused removals left the searched files in place.
    EXPECT_TRUE(fs::exists(Path("f/a.txt")));
}

TEST_F(FileBuiltins, TextFileEditsReplaceWholeOrLeaveTheFileAlone)
{
    Put("one.txt", "only\r\n");
    Put("three.txt", "l0\r\nl1\r\nl2\r\n");
    // Line ends are LF only here; the edited file comes back with CRLF.
    Put("del.txt", "d0\nd1\nd2\nd3\n");
    Put("mid.txt", "m0\r\nm1\r\nm2\r\nm3\r\n");
    Put("grep.txt", "Alpha\r\nbeta\r\nALPHABET\r\ngamma\r\n");
    // A first line of 1100 characters, for the case where the line search returns -3.
    Put("long.txt", std::string(1100, 'z') + "\r\nalpha\r\n");
    const std::vector<FileCase> cases = {
        {"TextFileLineInsert \"one.txt\", \"new\", 0, 2", 0},
        {"TextFileLineInsert \"three.txt\", \"x\", 5, 2", -7},
        {"TextFileLineInsert \"three.txt\", \"x\", -1, 1", -7},
        {"TextFileLineInsert \"three.txt\", \"x\", 0, 9", -1},
        {"TextFileLineInsert \"absent.txt\", \"x\", 0, 1", -2},
        {"TextFileLineInsert \"mid.txt\", \"after1\", 1, 0", 0},
        {"TextFileLineInsert \"mid.txt\", \"before0\", 0, 1", 0},
        {"TextFileLineInsert \"mid.txt\", \"+tail\", 4, 3", 0},
        {"TextFileLinesDelete \"del.txt\", 2, -100", 0},
        {"TextFileLinesDelete \"three.txt\", 2, 1", -1},
        {"TextFileLinesDelete \"three.txt\", 7, 8", -7},
        // Searching goes on from the line after the last match.
        {"TextFileLineFind \"grep.txt\", \"alpha\", {S}, {N}, 1", 0, "Alpha", 0},
        {"TextFileLineFind \"grep.txt\", \"alpha\", {S}, {N}, 0", 0, "ALPHABET", 2},
        {"TextFileLineFind \"grep.txt\", \"alpha\", {S}, {N}, 0", -4, "", -1},
        {"TextFileLineFind \"grep.txt\", \"\", {S}, {N}, 1", -1},
        {"TextFileLineFind \"absent.txt\", \"a\", {S}, {N}, 1", -2},
        {"TextFileLineFind \"long.txt\", \"alpha\", {S}, {N}, 1", -3},
    };
    RunCases(cases, Root(), Root());
    EXPECT_EQ(read_file(Path("one.txt")), "new\r\n");
    // None of the refused edits on three.txt changed it.
    EXPECT_EQ(read_file(Path("three.txt")), "l0\r\nl1\r\nl2\r\n");
    EXPECT_EQ(read_file(Path("del.txt")), "d0\r\nd1\r\n");
    EXPECT_EQ(read_file(Path("mid.txt")), "before0\r\nm0\r\nm1\r\nafter1\r\nm2+tail\r\nm3\r\n");
    // No temporary file is left behind by any edit, failed or not.
    for (const auto& e : fs::directory_iterator(work_ + "/t"))
        EXPECT_EQ(e.path().filename().string().find(".00"), std::string::npos) << e.path();
}

TEST_F(FileBuiltins, VersionTextsAndFiles)
{
    // The tree folder must exist before the copy, since no Put has made it yet.
    fs::create_directories(work_ + "/t");
    // A real executable with version data; the cases expect its version text to read 5.0.0.0.
    fs::copy_file(work_ + "/script_runner.exe", Path("runner.exe"), fs::copy_options::overwrite_existing);
    Put("plain.txt", "no version here");
    const std::string r = Root();
    const std::vector<FileCase> cases = {
        {"VersionCompareText \"4.0.0.950\", \"4.0.0.1111\", 0", 1},
        {"VersionCompareText \"5.1.0.0\", \"5.0.9.9\", 0", 0},
        {"VersionCompareText \"1.2.3.4\", \"1.2.3.4.9\", 0", 2},
        {"VersionCompareText \"4.0\", \"4.0.0.0\", 0", -1},
        {"VersionCompareText \"4.0.0.x\", \"4.0.0.0\", 0", -1},
        {"VersionCompareText \"4.0.0.0\", \"4.0.0.0\", 1", -1},
        {"VersionGetText " + Lit(r + "runner.exe") + ", {S}", 0, "5.0.0.0"},
        {"VersionGetText " + Lit(r + "plain.txt") + ", {S}", -8, "0.0.0.0"},
        {"VersionGetText " + Lit(r + "none.dll") + ", {S}", -2, "0.0.0.0"},
        {"VersionGetText \"\", {S}", -1, "0.0.0.0"},
        {"VersionFindFile \"dir\\\\name.dll\", {S}, {S}", -1},
        {"FilePairCompare \"runner.exe\", \"runner.exe\", 0", 2},
        {"FilePairCompare \"runner.exe\", \"plain.txt\", 0", -1},
        {"FilePairCompare \"plain.txt\", \"runner.exe\", 1", 1},
        {"FilePairCompare \"plain.txt\", \"none.txt\", 1", -2},
        {"FilePairCompare \"plain.txt\", \"plain.txt\", 2", 2},
        {"FilePairCompare \"plain.txt\", \"plain.txt\", 5", -1},
    };
    RunCases(cases, r, r);
}

TEST_F(FileBuiltins, CopiesRenamesAndDeletions)
{
    Put("src/a.dll", "dll a");
    Put("src/b.dll", "dll b");
    Put("src/readme.txt", "text");
    Put("src/prog.exe", "program");
    Put("src/tree/one.txt", "1");
    Put("src/tree/sub/two.txt", "22");
    Put("src/tree/sub/deep/three.txt", "333");
    // Already in place before the run; the source stamped to 2001 is older, so the date rule keeps
    // this copy.
    Put("dst/keep/one.txt", "newer target");
    Put("del/x.tmp", "x");
    Put("del/y.tmp", "y");
    // A name starting with a dot; the "*.tmp" deletion leaves it, as checked below.
    Put("del/.dot.tmp", "dot");
    Put("del/z.txt", "z");
    // The only file in "kept"; DirDelete returns -1 on this directory and the file stays.
    Put("kept/.h.txt", "h");
    Put("ren/old.txt", "renamed");
    const std::string r = Root();
    const std::vector<FileCase> cases = {
        {"FileCopyRelative \"readme.txt\", \"copy\\\\readme.txt\"", 0},
        {"FileCopyRelative \"missing.txt\", \"x.txt\"", -2},
        {"FileCopyRelative \"*.dll\", \"dlls\\\\*.*\"", 0},
        {"FileCopyRelative \"prog.exe\", \"\"", 0},
        {"FileCopyPath " + Lit(r + "src\\*.txt") + ", " + Lit(r + "SRC"), -9},
        {"FileCopyPath " + Lit(r + "src\\readme.txt") + ", " + Lit(r + "src\\readme.txt"), -1},
        {"FileCopyPath \"readme.txt\", " + Lit(r + "x.txt"), -2},
        {"FileCopyPath " + Lit(r + "src\\readme.txt") + ", \"rel.txt\"", -3},
        {"FileCopyPath " + Lit(r + "src\\" + std::string(270, 'n')) + ", " + Lit(r + "x.txt"), -2},
        {"FileXCopy \"tree\\\\*.txt\", \"xc\", 0x1000000", 0},
        {"FileXCopy \"tree\\\\*.txt\", \"flat\", 0", 0},
        {"FileXCopy \"tree\\\\*.zip\", \"none\", 0", -1},
        {"FileXCopy \"readme.txt\", \"bad*.txt\", 0", -3},
        // A newer target is kept under the date rule; the same date replaces with 0x8000.
        {Stamp(r + "src\\tree\\one.txt"), 0},
        {Stamp(r + "src\\tree\\sub\\two.txt"), 0},
        {"FileXCopy \"tree\\\\one.txt\", \"keep\", 0x1000", 0},
        {"FileXCopy \"tree\\\\one.txt\", \"same\", 0", 0},
        {"FileInfoSet " + Lit(r + "dst\\same\\one.txt") + ", 4, 0, \"\"\n  " + Stamp(r + "dst\\same\\one.txt"), 0},
        {"FileXCopy \"tree\\\\one.txt\", \"same\", 0x1000", 0},
        {"FileXCopy \"tree\\\\sub\\\\two.txt\", \"eq\", 0", 0},
        {"FileInfoSet " + Lit(r + "dst\\eq\\two.txt") + ", 4, 1, \"\"\n  " + Stamp(r + "dst\\eq\\two.txt"), 0},
        {"FileXCopy \"tree\\\\sub\\\\two.txt\", \"eq\", 0x9000", 0},
        // Removal.
        {"StringAssign &$3, " + Lit(r + "del\\") + "\n  FileDeleteTarget \"*.tmp\"", 0},
        {"FileDeleteTarget \"\"", -1},
        {"StringAssign &$0, " + Lit(r + "ren\\") + "\n  StringAssign &$3, " + Lit(r + "ren\\moved\\") +
             "\n  DirMake $3\n  FileRenameTarget \"old.txt\", \"new.txt\"",
         0},
        {"FileRenameTarget \"old.txt\", \"new.txt\"", -1},
        // A file the removal does not find keeps its directory: -1.
        {"DirDelete " + Lit(r + "kept") + ", 42676116", -1},
    };
    RunCases(cases, r + "src\\", r + "dst\\");
    EXPECT_EQ(read_file(Path("dst/copy/readme.txt")), "text");
    EXPECT_EQ(read_file(Path("dst/dlls/a.dll")), "dll a");
    EXPECT_EQ(read_file(Path("dst/dlls/b.dll")), "dll b");
    EXPECT_FALSE(fs::exists(Path("dst/dlls/readme.txt")));
    EXPECT_EQ(read_file(Path("dst/prog.exe")), "program");
    EXPECT_FALSE(fs::exists(Path("dst/prog.728")));
    EXPECT_EQ(read_file(Path("dst/xc/sub/deep/three.txt")), "333");
    // Flag 0x1000000 copied the subtree with its folders kept.
    EXPECT_EQ(read_file(Path("dst/xc/one.txt")), "1");
    EXPECT_EQ(read_file(Path("dst/flat/one.txt")), "1");
    // With flag 0 only files directly in tree were copied, so no sub folder appeared.
    EXPECT_FALSE(fs::exists(Path("dst/flat/sub")));
    EXPECT_EQ(read_file(Path("dst/keep/one.txt")), "newer target");
    // The target was cut to 0 bytes and given the source's stamp; an empty file proves it was not
    // replaced.
    EXPECT_EQ(read_file(Path("dst/same/one.txt")), "");        // same date: kept without 0x8000
    // Cut to 1 byte and stamped alike, then restored to the source's "22" by the copy with 0x9000.
    EXPECT_EQ(read_file(Path("dst/eq/two.txt")), "22");        // same date: replaced with 0x8000
    EXPECT_FALSE(fs::exists(Path("del/x.tmp")));
    EXPECT_FALSE(fs::exists(Path("del/y.tmp")));
    EXPECT_TRUE(fs::exists(Path("del/.dot.tmp")));
    EXPECT_TRUE(fs::exists(Path("del/z.txt")));
    // The rename took the name from $0's folder and put the file in $3's folder, which DirMake
    // created within the same case.
    EXPECT_EQ(read_file(Path("ren/moved/new.txt")), "renamed");
    EXPECT_TRUE(fs::exists(Path("kept/.h.txt")));
}

}  // namespace
}  // namespace kv::e2e
