// Silent mode end to end: script_runner.exe starts and finishes the
// response-file layer as the engine does, scripts record and play back
// values with ResponseValueWrite/ResponseValueRead, and the response and
// result files are read back on the host.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "script_run.h"
#include "wine_session.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;

// The value of `key` in `[section]` of an INI text ("<none>" when absent).
std::string IniValue(const std::string& text, const std::string& section, const std::string& key)
{
    std::string current;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        pos = end + 1;
        // The section name is the text between '[' and the first ']'.
        if (!line.empty() && line[0] == '[') current = line.substr(1, line.find(']') - 1);
        else if (current == section && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return "<none>";
}

// Declaration order sets the number indices: nResult 0, n1 1, n2 2, nA 3, nB 4, which the tests
// read as out.numbers[i].
const char kGlobals[] = ".string s0 600\n.number nResult\n.number n1\n.number n2\n.number nA\n.number nB\n";

class SilentRun : public ScriptRun {
protected:
    std::string Response() { return work_ + "/setup.kvs"; }
    std::string Result() { return read_file(work_ + "/setup.log"); }
    // setup.log is removed first so that a file from an earlier case cannot pass the checks. An
    // empty responseText deletes the response file instead of writing one.
    RunOutcome Play(const std::string& body, const std::string& responseText)
    {
        fs::remove(work_ + "/setup.log");
        if (!responseText.empty()) write_file(Response(), responseText);
        else fs::remove(Response());
        return Run(Assemble(std::string(kGlobals) + ".segment main\n" + body + "  ScriptExit\n"),
                   {"-s", "-resp", to_wine_path(Response())});
    }
};

// The first read's result code goes to n1. The second read's code overwrites n2, which was also
// passed as its number target.
const char kReads[] =
    "  NumberAssign &%nB, 5\n"
    "  ResponseValueRead \"AskPath-0\", \"Result\", 2, &$s0, &%nA\n"
    "  NumberAssign &%n1, %nResult\n"
    "  ResponseValueRead \"AskPath-0\", \"Path\", 1, &$s0, &%n2\n"
    "  NumberAssign &%n2, %nResult\n";

TEST_F(SilentRun, PlaybackWritesOneResultCodeOrRefusesBeforeTheScript)
{
    const std::string header = "[Corvane Silent]\r\nVersion=v5.00.000\r\nFile=Response File\r\n";
    struct Case {
        const char* name;
        std::string response;  // empty: no response file
        bool runs;
        const char* code;
    } cases[] = {
        {"complete", header + "[DlgOrder]\r\nDlg0=AskPath-0\r\nCount=1\r\n[AskPath-0]\r\nResult=12\r\nPath=C:\\App\r\n",
         true, "0"},
        {"out of order", header + "[DlgOrder]\r\nDlg0=SdFolder-0\r\nCount=1\r\n[AskPath-0]\r\nResult=12\r\n", true,
         "-12"},
        {"missing value", header + "[DlgOrder]\r\nDlg0=AskPath-0\r\nCount=1\r\n[AskPath-0]\r\nResult=12\r\n"
                                   "Path=SILENTNOTPOSSIBLEVALUE\r\n",
         true, "-3"},
        {"no response file", "", false, "-5"},
        {"no Version", "[Corvane Silent]\r\nFile=Response File\r\n[DlgOrder]\r\nCount=0\r\n", false, "-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOutcome out = Play(kReads, c.response);
        EXPECT_EQ(out.loaded, c.runs);
        std::string result = Result();
        EXPECT_EQ(IniValue(result, "Corvane Silent", "File"), "Log File");
        EXPECT_EQ(IniValue(result, "ResponseResult", "ResultCode"), c.code);
        // Only the complete response yields values to read back, so the number and string checks
        // are limited to it.
        if (std::string(c.name) == "complete") {
            EXPECT_EQ(out.numbers[3], 12);   // nA read back
            EXPECT_EQ(out.numbers[1], 0);    // first read succeeded
            EXPECT_EQ(out.numbers[2], 0);    // second read succeeded
            EXPECT_EQ(out.strings[0], "C:\\App");
        }
        if (!c.runs) {
            EXPECT_EQ(out.exitCode, 4);  // the script never ran
        }
    }
}

// AskPath-0 is written twice but listed once, and the order follows the first write of each
// dialog. The kind 9 write is refused, so AskPath-2 never enters DlgOrder and Count is 3.
TEST_F(SilentRun, RecordingNumbersDialogOrderInCallOrder)
{
    std::string body =
        "  ResponseValueWrite \"AskPath-0\", \"Result\", 2, \"\", 1\n"
        "  NumberAssign &%n1, %nResult\n"
        "  ResponseValueWrite \"AskPath-0\", \"Path\", 1, \"C:\\\\One\", 0\n"
        "  ResponseValueWrite \"AskPath-1\", \"Path\", 1, \"C:\\\\Two\", 0\n"
        "  ResponseValueWrite \"Welcome-0\", \"Result\", 2, \"\", -4\n"
        "  ResponseValueWrite \"AskPath-2\", \"Result\", 9, \"\", 0\n"
        "  NumberAssign &%n2, %nResult\n"
        "  ScriptExit\n";
    // The response file is removed so that the file read back afterwards was written only by this
    // recording.
    fs::remove(Response());
    RunOutcome out = Run(Assemble(std::string(kGlobals) + ".segment main\n" + body),
                         {"-r", "-resp", to_wine_path(Response())});
    ASSERT_TRUE(out.loaded);
    EXPECT_EQ(out.numbers[1], 0);
    EXPECT_EQ(out.numbers[2], -1);  // kind 9 is refused
    std::string text = read_file(Response());
    EXPECT_EQ(IniValue(text, "Corvane Silent", "Version"), "v5.00.000");
    EXPECT_EQ(IniValue(text, "DlgOrder", "Dlg0"), "AskPath-0");
    EXPECT_EQ(IniValue(text, "DlgOrder", "Dlg1"), "AskPath-1");
    EXPECT_EQ(IniValue(text, "DlgOrder", "Dlg2"), "Welcome-0");
    EXPECT_EQ(IniValue(text, "DlgOrder", "Dlg3"), "<none>");
    EXPECT_EQ(IniValue(text, "DlgOrder", "Count"), "3");
    EXPECT_EQ(IniValue(text, "AskPath-1", "Path"), "C:\\Two");
    EXPECT_EQ(IniValue(text, "Welcome-0", "Result"), "-4");
    // Recording alone writes no result file.
    EXPECT_FALSE(fs::exists(work_ + "/setup.log"));
}

// The mode variable (number variable 4) follows the switches: with both
// -s and -r the response-file layer stays in normal mode (reads and writes
// are refused, neither file is touched) while the variable says silent (2).
TEST_F(SilentRun, ModeVariableFollowsTheSwitches)
{
    const std::string header = "[Corvane Silent]\r\nVersion=v5.00.000\r\nFile=Response File\r\n";
    const std::string response = header + "[DlgOrder]\r\nDlg0=AskPath-0\r\nCount=1\r\n[AskPath-0]\r\nResult=12\r\n";
    const char globals[] = ".string s0 600\n.number nResult\n.number nRead\n.number nWrite\n.number nA\n.number nMode\n";
    const char body[] =
        "  ResponseValueRead \"AskPath-0\", \"Result\", 2, &$s0, &%nA\n"
        "  NumberAssign &%nRead, %nResult\n"
        "  ResponseValueWrite \"AskPath-0\", \"Result\", 2, \"\", 7\n"
        "  NumberAssign &%nWrite, %nResult\n"
        "  ScriptExit\n";
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        // mode is the value expected in number 4; read and write are the result codes of the two
        // calls.
        long mode, read, write;
        bool responseTouched, resultWritten;
    } cases[] = {
        {"both, silent first", {"-s", "-r"}, 2, -1, -1, false, false},
        {"both, record first", {"-r", "-s"}, 2, -1, -1, false, false},
        {"silent alone", {"-s"}, 2, 0, -1, false, true},
        {"record alone", {"-r"}, 1, -1, 0, true, false},
        {"neither", {}, 0, -1, -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(work_ + "/setup.log");
        // Every case rewrites the same response text, so "touched" means the file differs from it
        // after the run.
        write_file(Response(), response);
        std::vector<std::string> args = c.switches;
        args.insert(args.end(), {"-resp", to_wine_path(Response())});
        RunOutcome out = Run(Assemble(std::string(globals) + ".segment main\n" + body), args);
        ASSERT_TRUE(out.loaded);
        EXPECT_EQ(out.numbers[4], c.mode);
        EXPECT_EQ(out.numbers[1], c.read);
        EXPECT_EQ(out.numbers[2], c.write);
        // Only recording alone changes the response file, and only silent alone writes setup.log.
        EXPECT_EQ(read_file(Response()) != response, c.responseTouched);
        EXPECT_EQ(fs::exists(work_ + "/setup.log"), c.resultWritten);
    }
}

}  // namespace
}  // namespace kv::e2e
