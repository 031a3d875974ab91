// Path strings: tables of cases for every operation, UNC paths and roots,
// trailing backslashes, Shift-JIS names whose trail byte is '\' (code page
// 932 through the lead-byte test hook), and the 260-character limit checked
// with guard bytes after 261-byte buffers.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <string>

#include "core/text_dbcs.h"
#include "files/path_display.h"
#include "files/path_string.h"
#include "files/wildcard.h"
#include "win_test_support.h"

namespace {

// A 261-byte path buffer followed by guard bytes.
struct Guarded {
    // Holds a path of at most 260 characters plus its terminator, the size every output buffer in
    // these tests is given.
    char buf[kPathBufferSize];
    // Sits right after buf, so a write that runs past buf's end lands here and intact() reports
    // it.
    unsigned char guard[32];
    explicit Guarded(const std::string& text = "")
    {
        memset(buf, 0x5A, sizeof buf);
        memset(guard, 0xCC, sizeof guard);
        // Text longer than 260 bytes is cut, and the last byte is forced to zero, so buf always
        // holds a terminated string; the default empty text leaves buf all zeros.
        strncpy(buf, text.c_str(), sizeof buf - 1);
        buf[sizeof buf - 1] = '\0';
    }
    // Returns true only while every guard byte still holds the fill value set in the constructor.
    bool intact() const
    {
        for (unsigned char g : guard)
            if (g != 0xCC) return false;
        return true;
    }
    // Copies buf up to its first zero byte, so unterminated output shows up as extra characters in
    // the result.
    std::string str() const { return buf; }
};

// One input path and the single string an operation is expected to produce from it.
struct InOut {
    const char* in;
    const char* out;
};

// The directory keeps its trailing backslash only when it is a root or a bare relative directory
// ("dir\\"); otherwise it is dropped ("C:\\a\\file" gives "C:\\a"). The call still reports success
// when the result is empty.
TEST(PathParts, DirectoryPart)
{
    const InOut cases[] = {
        {"C:\\file", "C:\\"}, {"\\file", "\\"}, {"C:file", "C:"}, {"dir\\file", "dir\\"}, {"C:\\a\\file", "C:\\a"},
        {"file", ""}, {"C:\\a\\b\\", "C:\\a\\b"}, {"\\\\srv\\share\\f", "\\\\srv\\share"}, {"", ""},
    };
    for (const InOut& c : cases) {
        Guarded out;
        EXPECT_TRUE(PathDirPart(c.in, out.buf)) << c.in;
        EXPECT_EQ(out.str(), c.out) << c.in;
    }
}

TEST(PathParts, NameAndParent)
{
    // The name is whatever follows the last backslash or a drive colon, so "C:f" gives "f" and a
    // trailing backslash gives an empty name.
    const InOut names[] = {{"C:\\a\\f.txt", "f.txt"}, {"C:f", "f"}, {"f", "f"}, {"C:\\a\\", ""}, {"\\\\s\\h\\x", "x"}};
    for (const InOut& c : names) {
        Guarded out;
        PathNamePart(c.in, out.buf);
        EXPECT_EQ(out.str(), c.out) << c.in;
    }
    // Unlike PathDirPart, a trailing backslash is skipped first, so "C:\\a\\b\\" gives "C:\\a"
    // rather than "C:\\a\\b".
    const InOut parents[] = {
        {"C:\\dir", "C:\\"}, {"\\dir", "\\"}, {"C:\\a\\b", "C:\\a"}, {"C:\\a\\b\\", "C:\\a"}, {"C:\\dir\\", "C:\\"},
        {"C:name", "C:"},   {"name", ""},    {"a\\b", "a"},
    };
    for (const InOut& c : parents) {
        Guarded out;
        PathParentDir(c.in, out.buf);
        EXPECT_EQ(out.str(), c.out) << c.in;
    }
}

TEST(PathParts, EnsureAndTrimSlash)
{
    // With keepAsIs 0, a relative path gets ".\\" inserted after any drive ("C:name" becomes
    // "C:.\\name\\"). Rooted paths and keepAsIs 1 only gain one trailing backslash, and an empty
    // path becomes "\\".
    struct Case {
        const char* in;
        int keepAsIs;
        const char* out;
    } cases[] = {
        {"", 1, "\\"},       {"C:", 1, "C:\\"},          {"C:\\", 1, "C:\\"},      {"a\\b", 1, "a\\b\\"},
        {"name", 0, ".\\name\\"}, {"C:name", 0, "C:.\\name\\"}, {"C:\\x", 0, "C:\\x\\"}, {"name", 1, "name\\"},
    };
    for (const Case& c : cases) {
        Guarded p(c.in);
        EXPECT_EQ(PathEnsureSlash(p.buf, c.keepAsIs), 1) << c.in;
        EXPECT_EQ(p.str(), c.out) << c.in << " keep " << c.keepAsIs;
    }
    // Only one backslash is removed per call ("a\\\\" gives "a\\"). A root such as "C:\\" or "\\"
    // keeps its backslash, and the call returns 1 even when nothing changes.
    const InOut trims[] = {{"C:\\", "C:\\"}, {"\\", "\\"}, {"C:\\a\\", "C:\\a"}, {"a", "a"}, {"C:", "C:"}, {"a\\\\", "a\\"}};
    for (const InOut& c : trims) {
        Guarded p(c.in);
        EXPECT_EQ(PathTrimSlash(p.buf), 1);
        EXPECT_EQ(p.str(), c.out) << c.in;
    }
}

// Blanks around the input are dropped, and leading "." and ".." components vanish from the
// directory. The extension starts at the name's last dot, so "f.a.b" splits into "f.a" and ".b".
TEST(PathParts, SplitIntoDriveDirectoryNameExtension)
{
    struct Case {
        const char* in;
        const char *drive, *dir, *name, *ext;
        // 0 when the name has no dot; ext then holds just "." and a dot in a directory ("d.x\\f")
        // does not count.
        int found;
    } cases[] = {
        {"  C:\\dir\\sub\\name.ext ", "C:", "\\dir\\sub\\", "name", ".ext", 1},
        {".\\x\\f", "", "x\\", "f", ".", 0},
        {"..\\f.txt", "", "", "f", ".txt", 1},
        {"C:f.a.b", "C:", "", "f.a", ".b", 1},
        {"d.x\\f", "", "d.x\\", "f", ".", 0},
    };
    for (const Case& c : cases) {
        Guarded drive, dir, name, ext;
        EXPECT_EQ(PathSplit(c.in, drive.buf, dir.buf, name.buf, ext.buf), c.found) << c.in;
        EXPECT_EQ(drive.str(), c.drive) << c.in;
        EXPECT_EQ(dir.str(), c.dir) << c.in;
        EXPECT_EQ(name.str(), c.name) << c.in;
        EXPECT_EQ(ext.str(), c.ext) << c.in;
    }
}

// A trailing dot ("c.") counts as found for PathExtPart and PathDropExt but not for PathHasExt,
// which needs a character after the dot. A name made only of ".cfg" is all extension, so dropping
// it leaves the directory.
TEST(PathParts, Extensions)
{
    struct Case {
        const char* in;
        const char* ext;
        int found, has;
        const char* dropped;
    } cases[] = {
        {"c.txt", "txt", 1, 1, "c"},        {"a.b\\c", "", 0, 0, "a.b\\c"}, {"c.", "", 1, 0, "c"},
        {"c.tar.gz", "gz", 1, 1, "c.tar"}, {"C:\\d\\.cfg", "cfg", 1, 1, "C:\\d\\"},
    };
    for (const Case& c : cases) {
        Guarded out;
        EXPECT_EQ(PathExtPart(c.in, out.buf), c.found) << c.in;
        EXPECT_EQ(out.str(), c.ext) << c.in;
        EXPECT_EQ(PathHasExt(c.in), c.has) << c.in;
        Guarded p(c.in);
        EXPECT_EQ(PathDropExt(p.buf), c.found) << c.in;
        EXPECT_EQ(p.str(), c.dropped) << c.in;
    }
    Guarded p("a\\b.txt");
    // The new extension replaces everything after the last dot, and a leading dot in the argument
    // is not doubled.
    EXPECT_EQ(PathSetExt(p.buf, "log"), 1);
    EXPECT_EQ(p.str(), "a\\b.log");
    EXPECT_EQ(PathSetExt(p.buf, ".x"), 1);
    EXPECT_EQ(p.str(), "a\\b.x");
}

// Leading backslashes on the name are trimmed, and exactly one is placed after the directory. An
// empty directory gives a rooted "\\f", and a bare drive gives "C:\\f", not the drive-relative
// "C:f".
TEST(PathParts, JoinAlwaysGivesOneSeparator)
{
    struct Case {
        const char *dir, *name, *out;
    } cases[] = {
        {"C:\\d", "f", "C:\\d\\f"}, {"C:\\d\\", "f", "C:\\d\\f"}, {"C:\\d\\", "\\f", "C:\\d\\f"},
        {"C:\\d", "\\\\f", "C:\\d\\f"}, {"", "f", "\\f"}, {"C:", "f", "C:\\f"},
    };
    for (const Case& c : cases) {
        Guarded out;
        EXPECT_EQ(PathJoinName(out.buf, c.dir, c.name), 1);
        EXPECT_EQ(out.str(), c.out) << c.dir << " + " << c.name;
        Guarded inPlace(c.dir);
        EXPECT_EQ(PathAppendName(inPlace.buf, c.name), 1);
        EXPECT_EQ(inPlace.str(), c.out);
    }
    Guarded out;
    // Keeps the directory of the second argument and replaces its name part.
    EXPECT_EQ(PathWithName(out.buf, "C:\\d\\old.txt", "new"), 1);
    EXPECT_EQ(out.str(), "C:\\d\\new");
}

TEST(PathParts, Classification)
{
    struct Case {
        const char* in;
        // Drive spec means a drive and colon, optionally with one backslash, and accepts a digit.
        // Root and drive path need a letter, so "1:\\" is a drive spec but not a root. Full paths
        // are letter-drive paths or UNC paths with both server and share.
        int driveSpec, root, drivePath, full;
    } cases[] = {
        {"C:", 1, 0, 0, 0},        {"C:\\", 1, 1, 1, 1},    {"C:\\a", 0, 0, 1, 1},      {"\\", 0, 1, 0, 0},
        {"\\a", 0, 0, 0, 0},       {"1:", 1, 0, 0, 0},      {"1:\\", 1, 0, 0, 0},       {"C:a", 0, 0, 0, 0},
        {"\\\\s\\h", 0, 0, 0, 1},  {"\\\\s", 0, 0, 0, 0},   {"a", 0, 0, 0, 0},          {"", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathIsDriveSpec(c.in), c.driveSpec) << c.in;
        EXPECT_EQ(PathIsRootDir(c.in), c.root) << c.in;
        EXPECT_EQ(PathIsDrivePath(c.in), c.drivePath) << c.in;
        EXPECT_EQ(PathIsFullyQualified(c.in), c.full) << c.in;
    }
}

// The UNC root always ends in a backslash, and the rest always starts with one, becoming "\\" when
// nothing follows the share. A missing or empty server or share fails and leaves both outputs
// empty.
TEST(PathRoots, UncShareRootsAndRootOf)
{
    struct Case {
        const char* in;
        int ok;
        const char *root, *rest;
    } cases[] = {
        {"\\\\srv\\share\\a\\b", 1, "\\\\srv\\share\\", "\\a\\b"},
        {"\\\\srv\\share", 1, "\\\\srv\\share\\", "\\"},
        {"\\\\srv\\share\\", 1, "\\\\srv\\share\\", "\\"},
        {"\\\\srv", 0, "", ""},
        {"\\\\srv\\", 0, "", ""},
        {"\\\\\\share", 0, "", ""},
        {"C:\\x", 0, "", ""},
    };
    for (const Case& c : cases) {
        Guarded root, rest;
        EXPECT_EQ(PathSplitUnc(c.in, root.buf, rest.buf), c.ok) << c.in;
        EXPECT_EQ(root.str(), c.root) << c.in;
        EXPECT_EQ(rest.str(), c.rest) << c.in;
    }
    // The return value and *length both give the root's length. A drive root stops before its
    // backslash ("C:"), a UNC root includes it, and relative or drive-less rooted paths have no
    // root.
    struct RootCase {
        const char* in;
        const char* root;
    } roots[] = {{"C:\\x", "C:"}, {"d:", "d:"}, {"\\\\srv\\share\\x", "\\\\srv\\share\\"}, {"x\\y", ""}, {"\\x", ""}};
    for (const RootCase& c : roots) {
        Guarded out;
        int length = -1;
        EXPECT_EQ(PathRootOf(c.in, out.buf, &length), static_cast<int>(strlen(c.root))) << c.in;
        EXPECT_EQ(length, static_cast<int>(strlen(c.root)));
        EXPECT_EQ(out.str(), c.root) << c.in;
    }
}

// Runs of backslashes become one, except that a leading run keeps two as the UNC prefix. The
// return value is 1 only when something was removed.
TEST(PathEdits, CollapseTidyTrimQuote)
{
    struct Case {
        const char* in;
        const char* out;
        int changed;
    } collapse[] = {
        {"C:\\\\a\\\\\\b", "C:\\a\\b", 1}, {"\\\\\\srv\\\\s", "\\\\srv\\s", 1}, {"\\\\srv\\s", "\\\\srv\\s", 0},
        {"C:", "C:", 0},                 {"C:\\a", "C:\\a", 0},             {"", "", 0},
    };
    for (const Case& c : collapse) {
        Guarded p(c.in);
        EXPECT_EQ(PathCollapseSlashes(p.buf), c.changed) << c.in;
        EXPECT_EQ(p.str(), c.out) << c.in;
    }
    // Blanks around each component and the trailing backslash are removed, while spaces inside a
    // component ("a b") stay.
    const InOut tidy[] = {{" C: \\ a b \\ c \\", "C:\\a b\\c"}, {"\\ x", "\\x"}, {"C:\\", "C:\\"}};
    for (const InOut& c : tidy) {
        Guarded p(c.in);
        PathTidyParts(p.buf);
        EXPECT_EQ(p.str(), c.out) << c.in;
    }
    // Spaces and tabs go from both ends, and a null pointer returns 0 instead of failing.
    Guarded blanks(" \t a b \t ");
    EXPECT_EQ(PathTrimBlanks(blanks.buf), 1);
    EXPECT_EQ(blanks.str(), "a b");
    EXPECT_EQ(PathTrimBlanks(nullptr), 0);

    Guarded spaced("C:\\Program Files\\x");
    // Returns 1 when the path holds a space, whether it is quoted now or already was, and 0 when
    // there is no space; the limit test below shows -1 when the quotes would not fit.
    EXPECT_EQ(PathQuoteIfSpaced(spaced.buf), 1);
    EXPECT_EQ(spaced.str(), "\"C:\\Program Files\\x\"");
    EXPECT_EQ(PathQuoteIfSpaced(spaced.buf), 1);  // already quoted: unchanged
    EXPECT_EQ(spaced.str(), "\"C:\\Program Files\\x\"");
    PathDropQuotes(spaced.buf);
    EXPECT_EQ(spaced.str(), "C:\\Program Files\\x");
    Guarded plain("C:\\x");
    EXPECT_EQ(PathQuoteIfSpaced(plain.buf), 0);
    EXPECT_EQ(plain.str(), "C:\\x");
}

TEST(PathValidity, Table)
{
    // Surrounding quotes and blanks and doubled inner backslashes are accepted. Wildcards, "/",
    // "<", ">", "|", a colon anywhere but after a letter drive, an empty or null input and an
    // incomplete UNC root are rejected.
    struct Case {
        const char* in;
        int valid;
    } cases[] = {
        {"C:\\a\\b.txt", 1}, {"a\\\\b", 1},        {"\"C:\\a b\"", 1},  {"  C:\\x  ", 1}, {"\\\\srv\\share\\d", 1},
        {"C:\\a*b", 0},      {"C:\\a?b", 0},       {"C:\\a/b", 0},      {"C:\\a<b", 0},   {"C:\\a>b", 0},
        {"C:\\a|b", 0},      {"C:\\a:b", 0},       {"1:\\a", 0},        {"", 0},          {"\\\\srv", 0},
        {"\\\\srv\\share\\a*", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(PathIsValid(c.in), c.valid) << c.in;
    EXPECT_EQ(PathIsValid(nullptr), 0);
}

TEST(PathParts, NextPart)
{
    // Each call copies up to the next character from the delimiter set and returns a pointer just
    // past that delimiter. ";;" yields an empty part instead of being skipped, and after the last
    // part the pointer rests on the terminator.
    const char* p = "a;b,c;;d";
    char out[kPathPartMax];
    p = PathNextPart(p, out, ";,");
    EXPECT_STREQ(out, "a");
    p = PathNextPart(p, out, ";,");
    EXPECT_STREQ(out, "b");
    p = PathNextPart(p, out, ";,");
    EXPECT_STREQ(out, "c");
    p = PathNextPart(p, out, ";,");
    EXPECT_STREQ(out, "");
    p = PathNextPart(p, out, ";,");
    EXPECT_STREQ(out, "d");
    EXPECT_EQ(*p, '\0');
}

TEST(PathDisplay, ShortenRemovesOneComponentPerCall)
{
    // The first call replaces the first component after the root with "...", and each later call
    // removes one more component after it. The call returns 0 once only the name is left; the bare
    // name case expects 1 with the text unchanged.
    Guarded p("C:\\a\\b\\c\\f.txt");
    const char* steps[] = {"C:\\...\\b\\c\\f.txt", "C:\\...\\c\\f.txt", "C:\\...\\f.txt"};
    for (const char* step : steps) {
        EXPECT_EQ(PathShortenForDisplay(p.buf), 1);
        EXPECT_EQ(p.str(), step);
    }
    EXPECT_EQ(PathShortenForDisplay(p.buf), 0);
    EXPECT_EQ(p.str(), "C:\\...\\f.txt");
    Guarded one("C:\\f.txt");
    EXPECT_EQ(PathShortenForDisplay(one.buf), 0);
    EXPECT_EQ(one.str(), "C:\\f.txt");
    Guarded bare("f.txt");
    EXPECT_EQ(PathShortenForDisplay(bare.buf), 1);
    EXPECT_EQ(bare.str(), "f.txt");
}

TEST(PathWildcards, DosMatchingRules)
{
    struct Case {
        const char *name, *pattern;
        int match;
    } cases[] = {
        {"readme", "*", 1},      {"read.me", "*", 0},      {"read.me", "*.*", 1},   {"readme", "*.*", 1},
        {"ab", "a?", 1},         {"a", "a?", 1},           {"abc", "a?", 0},        {"a.b", "a?b", 0},
        {"SETUP.EXE", "s*.exe", 1}, {"setup.exe", "*.ex?", 1}, {"setup.ex", "*.ex?", 1}, {"setup.dll", "*.exe", 0},
        {"readme", "readme.*", 1}, {"readme", "*.t??", 0},  {"readme", "*.???", 1}, {"", "", 1},
        {"a", "", 0},            {"x.txt", "X.TXT", 1},    {"ab.c.d", "*.d", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(NameMatchesPattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
    EXPECT_EQ(NameMatchesPattern(nullptr, "*"), 0);
    EXPECT_EQ(NameMatchesPattern("a", nullptr), 0);
    // A long run of "?" against a long name ends promptly.
    std::string name(200, 'a'), pattern(100, '?');
    // The name never contains a "b", so the match must fail after the run of "?" consumes what it
    // can.
    pattern += "b";
    EXPECT_EQ(NameMatchesPattern(name.c_str(), pattern.c_str()), 0);
}

TEST(PathWildcards, DetectAndNormalize)
{
    // Any "*" or "?" counts as a wildcard.
    EXPECT_EQ(PathHasWildcards("C:\\a*"), 1);
    EXPECT_EQ(PathHasWildcards("C:\\a?"), 1);
    EXPECT_EQ(PathHasWildcards("C:\\a"), 0);
    struct Case {
        const char* in;
        const char* out;
        // Characters after a "*" up to the next dot or the end are dropped, since the star already
        // covers them ("ab*cd" gives "ab*"). Returns 0 and leaves the text as is when there is no
        // wildcard.
        int wild;
    } cases[] = {
        {"C:\\d\\ab*cd.t*x", "C:\\d\\ab*.t*", 1}, {"abc.txt", "abc.txt", 0}, {"ab*cd", "ab*", 1}, {"a?c.*zz", "a?c.*", 1},
    };
    for (const Case& c : cases) {
        Guarded p(c.in);
        EXPECT_EQ(PathWildNormalize(p.buf), c.wild) << c.in;
        EXPECT_EQ(p.str(), c.out) << c.in;
    }
}

TEST(PathCompare, SameFile)
{
    // The first two characters of the current directory are taken as its drive, e.g. "C:", so this
    // test expects a drive-letter current directory.
    char current[MAX_PATH];
    GetCurrentDirectoryA(sizeof current, current);
    std::string drive(current, 2);
    // Comparison ignores case, and paths without a drive or without a root are resolved against
    // the current drive and directory before comparing.
    EXPECT_EQ(PathSameFile("C:\\A\\f.TXT", "c:\\a\\F.txt"), 1);
    EXPECT_EQ(PathSameFile("C:\\a\\f", "C:\\b\\f"), 0);
    EXPECT_EQ(PathSameFile("C:\\a\\f", "C:\\a\\g"), 0);
    EXPECT_EQ(PathSameFile("\\a\\f", (drive + "\\a\\f").c_str()), 1);
    EXPECT_EQ(PathSameFile(".\\f", (drive + "f").c_str()), 1);
    EXPECT_EQ(PathSameFile((drive + ".\\f").c_str(), (drive + "f").c_str()), 1);
}

TEST(PathFileSystem, DestFileLongFormAndIsDir)
{
    TempFolder temp("PathFs");
    std::string dir = temp / "LongDirectoryName";
    // TempFolder and WriteFileText come from the shared Windows test support.
    CreateDirectoryA(dir.c_str(), nullptr);
    WriteFileText(dir + "\\Some File.TXT", "x");

    Guarded dest(dir);  // an existing directory, without its backslash
    // When the destination is an existing directory, the source's name part is appended after one
    // added backslash.
    EXPECT_EQ(PathDestFile("A:\\src\\new.bin", dest.buf), 1);
    EXPECT_EQ(dest.str(), dir + "\\new.bin");
    Guarded dest2("C:\\x\\old.txt");
    // When the destination is a full file path, its name is replaced by the source's name.
    EXPECT_EQ(PathDestFile("src.txt", dest2.buf), 1);
    EXPECT_EQ(dest2.str(), "C:\\x\\src.txt");
    // Never relative to the current drive or directory.
    for (const char* relative : {"old.txt", "sub\\old.txt", "\\root.txt"}) {
        Guarded d(relative);
        EXPECT_EQ(PathDestFile("src.txt", d.buf), 0) << relative;
        EXPECT_EQ(d.str(), relative);
    }

    std::string lower = dir;
    // CharLowerA lowercases the string in place, so the long form must recover the on-disk case of
    // each component.
    CharLowerA(&lower[0]);
    Guarded longForm;
    EXPECT_EQ(PathLongForm(longForm.buf, (lower + "\\some file.txt\\").c_str()), 1);
    // 31 is the length of "LongDirectoryName\\Some File.TXT" (17 + 1 + 13), and the input's
    // trailing backslash is gone.
    EXPECT_EQ(longForm.str().substr(longForm.str().size() - 31), "LongDirectoryName\\Some File.TXT");
    // Returns 0 when a component does not exist or holds a wildcard; a bare root comes back
    // unchanged with 1.
    EXPECT_EQ(PathLongForm(longForm.buf, (dir + "\\missing\\x").c_str()), 0);
    EXPECT_EQ(PathLongForm(longForm.buf, (dir + "\\*").c_str()), 0);
    EXPECT_EQ(PathLongForm(longForm.buf, "C:\\"), 1);
    EXPECT_EQ(longForm.str(), "C:\\");

    // A trailing backslash is accepted, while a file or a missing name gives 0.
    EXPECT_EQ(PathIsDir(dir.c_str()), 1);
    EXPECT_EQ(PathIsDir((dir + "\\").c_str()), 1);
    EXPECT_EQ(PathIsDir((dir + "\\Some File.TXT").c_str()), 0);
    EXPECT_EQ(PathIsDir((dir + "\\none").c_str()), 0);

    Guarded shortForm;
    // An existing directory yields a non-empty short form. When a component is missing, the input
    // comes back with only its trailing backslash trimmed.
    PathShortForm((dir + "\\").c_str(), shortForm.buf);
    EXPECT_NE(shortForm.str(), "");
    PathShortForm((dir + "\\missing\\").c_str(), shortForm.buf);
    EXPECT_EQ(shortForm.str(), dir + "\\missing");
}

// The 260-character limit: results that would not fit are refused whole,
// and nothing is written past the 261-byte buffer.
TEST(PathLimit, LongResultsAreRefusedNeverCut)
{
    // 3 + 247 = 250 characters. Adding a separator and ten more gives 261, one over the limit, so
    // the output is left empty; nine more give exactly 260, and the terminator takes the last
    // byte.
    std::string dir250 = "C:\\" + std::string(247, 'd');
    Guarded out;
    EXPECT_EQ(PathJoinName(out.buf, dir250.c_str(), "0123456789"), 0);  // 261 characters
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(out.intact());
    EXPECT_EQ(PathJoinName(out.buf, dir250.c_str(), "012345678"), 1);  // exactly 260
    EXPECT_EQ(out.str().size(), 260u);
    EXPECT_TRUE(out.intact());

    // 260 characters, so even one added backslash would need 262 bytes.
    std::string p260 = "C:\\" + std::string(257, 'p');
    Guarded full(p260);
    EXPECT_EQ(PathEnsureSlash(full.buf, 1), 0);
    EXPECT_EQ(full.str(), p260);
    EXPECT_TRUE(full.intact());
    Guarded almost(p260.substr(0, 259));
    EXPECT_EQ(PathEnsureSlash(almost.buf, 1), 1);
    EXPECT_EQ(almost.str().size(), 260u);
    EXPECT_TRUE(almost.intact());
    // keepAsIs 0 would add ".\\" plus a trailing backslash, making 262 characters.
    Guarded bare(std::string(259, 'n'));
    EXPECT_EQ(PathEnsureSlash(bare.buf, 0), 0);  // ".\" would not fit
    EXPECT_TRUE(bare.intact());

    // 258 characters; swapping "a" for "long" would make 261, so the path stays as it was.
    Guarded ext(std::string(256, 'e') + ".a");
    EXPECT_EQ(PathSetExt(ext.buf, "long"), 0);
    EXPECT_EQ(ext.str(), std::string(256, 'e') + ".a");
    EXPECT_TRUE(ext.intact());

    // 129 + 1 + 129 = 259 characters; the two quotes would make 261, so -1 leaves the path
    // unquoted.
    Guarded spaced(std::string(129, 'a') + " " + std::string(129, 'b'));
    EXPECT_EQ(PathQuoteIfSpaced(spaced.buf), -1);
    EXPECT_EQ(spaced.str().front(), 'a');
    EXPECT_TRUE(spaced.intact());

    // A long input whose part fits gives the part; a part that does not fit is refused.
    std::string longInput = "C:\\d\\" + std::string(300, 'x');
    Guarded part;
    EXPECT_EQ(PathDirPart(longInput.c_str(), part.buf), 1);
    EXPECT_EQ(part.str(), "C:\\d");
    EXPECT_EQ(PathNamePart(longInput.c_str(), part.buf), 0);
    EXPECT_EQ(part.str(), "");
    EXPECT_TRUE(part.intact());
    Guarded parent;
    EXPECT_EQ(PathParentDir((std::string(300, 'y') + "\\z").c_str(), parent.buf), 0);
    EXPECT_TRUE(parent.intact());

    // Shortening for display must not grow a path past the limit.
    std::string display = "C:\\a\\b\\" + std::string(253, 'f');
    Guarded shown(display);
    EXPECT_EQ(PathShortenForDisplay(shown.buf), 0);
    EXPECT_EQ(shown.str(), display);
    EXPECT_TRUE(shown.intact());

    // PathNextPart copies at most its documented part size.
    struct {
        char buf[kPathPartMax];
        unsigned char guard[16];
    } next;
    memset(next.guard, 0xCC, sizeof next.guard);
    std::string huge(2000, 'h');
    huge += ";tail";
    // The 2000-character part is cut to kPathPartMax - 1 characters plus a terminator, while the
    // returned pointer still skips the whole part and its ";" to reach "tail".
    const char* rest = PathNextPart(huge.c_str(), next.buf, ";");
    EXPECT_EQ(strlen(next.buf), kPathPartMax - 1);
    EXPECT_STREQ(rest, "tail");
    for (unsigned char g : next.guard) EXPECT_EQ(g, 0xCC);
}

// Shift-JIS names: "\x95\x5C" is one character whose trail byte is '\'.
class PathDbcs : public ::testing::Test {
protected:
    // The assertion ends the test early when code page 932 is not installed. TearDown calls the
    // hook again so the 932 setting does not carry into later tests.
    void SetUp() override
    {
        CPINFO info;
        ASSERT_TRUE(GetCPInfo(932, &info));
        TextSetCodePageForTest(932);
    }
    void TearDown() override { TextSetCodePageForTest(0); }
};

// Each "\x95\x5C" pair is one character, so its second byte must never split a name, end a
// directory, be trimmed as a trailing slash or count as a UNC separator. A real backslash after it
// still does all of these.
TEST_F(PathDbcs, TrailBackslashIsNeverASeparator)
{
    const std::string sj = "\x95\x5C";
    Guarded out;
    PathNamePart(("C:\\dir\\" + sj).c_str(), out.buf);
    EXPECT_EQ(out.str(), sj);
    PathDirPart(("C:\\" + sj + "\\f").c_str(), out.buf);
    EXPECT_EQ(out.str(), "C:\\" + sj);
    PathDirPart(("C:\\a\\" + sj).c_str(), out.buf);
    EXPECT_EQ(out.str(), "C:\\a");
    PathParentDir(("C:\\a" + sj + "\\b").c_str(), out.buf);
    EXPECT_EQ(out.str(), "C:\\a" + sj);

    Guarded trim("C:\\a" + sj);
    PathTrimSlash(trim.buf);
    EXPECT_EQ(trim.str(), "C:\\a" + sj);
    EXPECT_EQ(PathEnsureSlash(trim.buf, 1), 1);
    EXPECT_EQ(trim.str(), "C:\\a" + sj + "\\");

    Guarded collapse("C:\\" + sj + "\\\\x");
    EXPECT_EQ(PathCollapseSlashes(collapse.buf), 1);
    EXPECT_EQ(collapse.str(), "C:\\" + sj + "\\x");

    Guarded join;
    EXPECT_EQ(PathJoinName(join.buf, ("C:\\" + sj).c_str(), "f"), 1);
    EXPECT_EQ(join.str(), "C:\\" + sj + "\\f");

    Guarded root, rest;
    EXPECT_EQ(PathSplitUnc(("\\\\s" + sj + "v\\h\\x").c_str(), root.buf, rest.buf), 1);
    EXPECT_EQ(root.str(), "\\\\s" + sj + "v\\h\\");
    EXPECT_EQ(rest.str(), "\\x");

    EXPECT_EQ(PathIsValid(("C:\\" + sj + "\\f.txt").c_str()), 1);
    // "?" matches the two-byte character as one character, so one "?" does not match two of them.
    EXPECT_EQ(NameMatchesPattern((sj + ".txt").c_str(), "*.txt"), 1);
    EXPECT_EQ(NameMatchesPattern(sj.c_str(), "?"), 1);
    EXPECT_EQ(NameMatchesPattern((sj + sj).c_str(), "?"), 0);

    // The double-byte component is treated as the first component after the root, so it is
    // replaced by "...".
    Guarded shown("C:\\" + sj + "\\b\\f");
    EXPECT_EQ(PathShortenForDisplay(shown.buf), 1);
    EXPECT_EQ(shown.str(), "C:\\...\\b\\f");
}

}  // namespace
