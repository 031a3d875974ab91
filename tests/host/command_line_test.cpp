// The command-line parser, run natively on a table of command lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/command_line.h"

namespace {

// Runs the command-line parser over a table of lines and compares the parsed options with each
// row's expected values, naming the row through SCOPED_TRACE so a failure points at its case.
// Every table row is parsed with no double-byte lead bytes and then passed through
// FinishPassThrough before it is checked. Separate tests feed Shift-JIS text, split paths with
// DirectoryOf, and give values too long for their buffers. Field turns one option into text, so
// that each row can check one more field by name.
bool NoLeadBytes(unsigned char) { return false; }
// Shift-JIS lead bytes, for the double-byte cases.
bool ShiftJisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// One expected parse. passThrough is compared after FinishPassThrough, a null mifName means
// mifWanted must stay false, and extra holds one "name=value" check that is read through Field.
struct Case {
    const char* name;
    const char* line;
    const char* passThrough;
    bool silent;
    const char* scriptPath;
    const char* selectorHex;
    const char* mifName;  // nullptr: MIF not wanted
    const char* extra;    // field=value checked besides, or nullptr
};

// Maps a check name to the option's text, so string fields and flags are compared the same way. An
// unknown name gives "?", which no expected value uses, so a misspelt name in the table fails
// instead of passing.
std::string Field(const CommandLineOptions& o, const std::string& name)
{
    if (name == "response") return o.responsePath;
    if (name == "log") return o.logPath;
    if (name == "debugger") return o.debuggerArgument;
    if (name == "override") return o.resourceOverride;
    if (name == "support") return o.supportDirectory;
    if (name == "source") return o.sourceDirectory;
    if (name == "serial") return o.mifSerial;
    if (name == "locale") return o.mifLocale;
    // Flag letters are added in a fixed order (c d o r t T w), so an expected value must list them
    // in that order: "/T /R" gives "rt", not "tr". An empty result means that no flag is set.
    if (name == "flags") {
        std::string f;
        if (o.cleanupCopy) f += "c";
        if (o.debug) f += "d";
        if (o.noAutoShow) f += "o";
        if (o.record) f += "r";
        if (o.trialRun) f += "t";
        if (o.errorTrace) f += "T";
        if (o.webMode) f += "w";
        return f;
    }
    return "?";
}

// From the rows: "-s" on its own is kept as plain text, but "-s" followed by anything else sets
// silent. A switch counts only after a blank or at the start of the line ("a-t b" stays text).
// Unknown switches such as "-y" go into the pass-through text, and a trailing blank is trimmed
// from it.
const Case kCases[] = {
    {"empty", "", "", false, "", "", nullptr, nullptr},
    {"plain words", "abc def", "abc def", false, "", "", nullptr, nullptr},
    {"silent alone is no switch", "-s", "-s", false, "", "", nullptr, nullptr},
    {"silent before another switch", "-s -r", "", true, "", "", nullptr, "flags=r"},
    {"words then silent", "abc -s ", "abc", true, "", "", nullptr, nullptr},
    {"silent then words", "-s abc", "", true, "", "", nullptr, nullptr},
    {"unknown switch is copied", "-y abc -t", "-y abc", false, "", "", nullptr, "flags=t"},
    {"switch must follow a blank", "a-t b", "a-t b", false, "", "", nullptr, "flags="},
    {"slash form and case", "/T /R", "", false, "", "", nullptr, "flags=rt"},
    {"script path with directory", "-fC:\\A\\SETUP.INS", "", false, "C:\\A\\SETUP.INS", "", nullptr, nullptr},
    {"script path quoted", "-f\"C:\\My Setup\\SETUP.INS\" -t", "", false, "C:\\My Setup\\SETUP.INS", "", nullptr, "flags=t"},
    {"response and log", "-f1C:\\r.kvs -f2\"C:\\a b\\r.log\"", "", false, "", "", nullptr, "log=C:\\a b\\r.log"},
    {"f3 ignored", "-f3whatever -f1x.kvs", "", false, "", "", nullptr, "response=x.kvs"},
    {"mif alone", "-m", "", false, "", "", "status.mif", nullptr},
    {"mif then switch", "-m -t", "", false, "", "", "status.mif", "flags=t"},
    {"mif named", "-mrun1", "", false, "", "", "run1", nullptr},
    {"mif texts", "-m1\"SN 42\" -m2de", "", false, "", "", nullptr, "locale=de"},
    {"selector hex", "-q1ff", "", false, "", "ff", nullptr, nullptr},
    {"resource override", "-qC:\\res\\_KVRES.DLL", "", false, "", "", nullptr, "override=C:\\res\\_KVRES.DLL"},
    {"support dir gets backslash", "-xC:\\tmp", "", false, "", "", nullptr, "support=C:\\tmp\\"},
    {"support dir keeps backslash", "-xC:\\tmp\\", "", false, "", "", nullptr, "support=C:\\tmp\\"},
    {"source dir", "-x1D:\\media", "", false, "", "", nullptr, "source=D:\\media"},
    {"no auto show", "-so", "", false, "", "", nullptr, "flags=o"},
    {"no auto show upper", "-sO", "", false, "", "", nullptr, "flags=o"},
    {"trace", "-td", "", false, "", "", nullptr, "flags=T"},
    {"debug with argument", "-dC:\\x.dbg", "", false, "", "", nullptr, "debugger=C:\\x.dbg"},
    {"debug alone", "-d -t", "", false, "", "", nullptr, "flags=dt"},
    {"cleanup consumes next char", "-c1 -t", "", false, "", "", nullptr, "flags=ct"},
    {"web mode", "-zi", "", false, "", "", nullptr, "flags=w"},
    {"z keeps copying", "ab -z cd -z1 ef -t", "ab  cd  ef", false, "", "", nullptr, "flags=t"},
    {"ended in blank, no switch", "abc def ", "abc def", false, "", "", nullptr, nullptr},
    {"ended in blank keeps every word", "foo bar -t ", "foo bar", false, "", "", nullptr, "flags=t"},
    {"unterminated quote runs to end", "-f\"C:\\a b", "", false, "C:\\a b", "", nullptr, nullptr},
};

TEST(CommandLine, TableOfCases)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CommandLineOptions o;
        // NoLeadBytes makes every byte a character of its own, so 0x5C is always a separator here.
        ParseCommandLine(c.line, NoLeadBytes, &o);
        FinishPassThrough(&o);
        EXPECT_STREQ(o.passThrough, c.passThrough);
        EXPECT_EQ(o.silent, c.silent);
        EXPECT_STREQ(o.scriptPath, c.scriptPath);
        EXPECT_STREQ(o.selectorHex, c.selectorHex);
        // mifWanted is checked in every row, but mifName only when a name is expected, because its
        // value is left unspecified otherwise.
        EXPECT_EQ(o.mifWanted, c.mifName != nullptr);
        if (c.mifName) {
            EXPECT_STREQ(o.mifName, c.mifName);
        }
        if (c.extra) {
            std::string e = c.extra;
            // The split is at the first '=', so an expected value may itself contain '='.
            size_t eq = e.find('=');
            EXPECT_EQ(Field(o, e.substr(0, eq)), e.substr(eq + 1));
        }
        // No row in the table comes near a buffer limit, so the overflow flag must stay clear for
        // all of them.
        EXPECT_FALSE(o.valueTooLong);
    }
}

TEST(CommandLine, DoubleByteTrailIsNotASeparator)
{
    // 0x95 0x5C is one Shift-JIS character whose trail byte is a backslash;
    // 0x83 0x20 would be malformed, but a lead byte followed by a blank must
    // still not hide the blank from the value reader.
    const char line[] = "-f\x95\x5C.INS -t";
    CommandLineOptions o;
    // With ShiftJisLead, 0x95 takes the following 0x5C as its trail byte, so the backslash belongs
    // to the file name. The blank still ends the value, which is why "-t" is read as a switch.
    ParseCommandLine(line, ShiftJisLead, &o);
    EXPECT_STREQ(o.scriptPath, "\x95\x5C.INS");
    EXPECT_TRUE(o.trialRun);

    char dir[kPathBufferSize];
    // As one Shift-JIS character, 0x95 0x5C holds no separator, so the last separator is the one
    // after "C:" and the directory is "C:\". With NoLeadBytes the 0x5C is itself the last
    // separator, and the whole string is returned as the directory.
    DirectoryOf("C:\\\x95\x5C", ShiftJisLead, dir, sizeof dir);
    EXPECT_STREQ(dir, "C:\\");
    DirectoryOf("C:\\\x95\x5C", NoLeadBytes, dir, sizeof dir);
    EXPECT_STREQ(dir, "C:\\\x95\x5C");
}

TEST(CommandLine, DirectoryOfPaths)
{
    // The directory keeps its trailing backslash. A path with no separator gives "", except that a
    // drive prefix such as "C:" is kept. An empty path also gives "".
    struct { const char* path; const char* dir; } cases[] = {
        {"C:\\A\\SETUP.INS", "C:\\A\\"},
        {"SETUP.INS", ""},
        {"\\\\srv\\share\\x.ins", "\\\\srv\\share\\"},
        {"C:x.ins", "C:"},
        {"", ""},
    };
    for (auto& c : cases) {
        char dir[kPathBufferSize];
        DirectoryOf(c.path, NoLeadBytes, dir, sizeof dir);
        EXPECT_STREQ(dir, c.dir) << c.path;
    }
}

TEST(CommandLine, OverlongValuesAreDroppedNotOverflowed)
{
    // 600 characters are more than a path buffer holds, and 40 hex digits are more than the
    // selector takes. The 5000-byte word after them goes to the pass-through text.
    std::string longPath(600, 'a');
    std::string line = "-f" + longPath + " -x" + longPath + " -q1" + std::string(40, 'f') + " " +
                       std::string(5000, 'w');
    CommandLineOptions o;
    ParseCommandLine(line.c_str(), NoLeadBytes, &o);
    FinishPassThrough(&o);
    // Each overlong value is dropped whole, leaving "" and scriptPathGiven false rather than a
    // truncated path, and valueTooLong records that this happened.
    EXPECT_TRUE(o.valueTooLong);
    EXPECT_STREQ(o.scriptPath, "");
    EXPECT_FALSE(o.scriptPathGiven);
    EXPECT_STREQ(o.supportDirectory, "");
    EXPECT_STREQ(o.selectorHex, "");

    // A pass-through text longer than its buffer is cut at the buffer.
    std::string words(3000, 'p');
    // The same options object is parsed again without being reset. The 3000-byte word is cut to
    // the array's size less one byte for its terminator.
    ParseCommandLine(words.c_str(), NoLeadBytes, &o);
    EXPECT_EQ(std::strlen(o.passThrough), sizeof o.passThrough - 1);
}

}  // namespace
