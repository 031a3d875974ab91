// Custom dialogs in a real run: a script defines a dialog from our test
// template library (kvtestdlg.dll), waits on it event by event, and reads its
// controls back; kvdrive plays the user (types, selects, clicks) while the
// script waits.  What the script saw ends up in its variables, printed by
// script_runner at the end of the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "script_run.h"
#include "wine_session.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A 16 x 16 24-bit bitmap file of one colour.
std::string SolidBitmap(uint8_t r, uint8_t g, uint8_t b)
{
    // A bitmap file is a 14-byte file header plus a 40-byte info header (54 bytes), then the
    // pixels: 16 pixels of 3 bytes give a 48-byte row, already a multiple of four so no row
    // padding is needed, and size = 54 + 48 * 16 = 822.
    const int w = 16, h = 16, row = w * 3, size = 54 + row * h;
    std::string f(size, '\0');
    // Writes v little-endian, lowest byte first: 822 (0x336) becomes 0x36, 0x03, 0, 0 at
    // f[at..at+3].
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    // Offsets 2, 10, 14, 18 and 22 hold the file size, the pixel data offset, the info header
    // size, the width and the height; every field not written, compression included, stays zero
    // from the string's initial fill.
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    f[26] = 1;
    f[28] = 24;
    // The 768 pixel bytes divide by three, so the loop fills all 256 pixels, each in the blue,
    // green, red order the format stores.
    for (int i = 54; i + 2 < size; i += 3) {
        f[i] = static_cast<char>(b);
        f[i + 1] = static_cast<char>(g);
        f[i + 2] = static_cast<char>(r);
    }
    return f;
}

class CustomDialog : public ScriptRun {
protected:
    // numbers and strings are keyed by the script's variable index; ended is true only if the
    // process exited within Finish's wait.
    struct Outcome {
        std::map<int, long> numbers;
        std::map<int, std::string> strings;
        bool ended = false;
    };

    WineProcess Start(const std::string& source)
    {
        // The script names the library by its path in the work folder (see Library), so the copy
        // must be there before the run starts.
        fs::copy_file(bin("kvtestdlg.dll"), work_ + "/kvtestdlg.dll", fs::copy_options::overwrite_existing);
        std::vector<uint8_t> script = Assemble(source);
        write_file(work_ + "/SETUP.INS", std::string(script.begin(), script.end()));
        // The process is started and left running, so the caller can drive the dialog while the
        // script waits on it.
        return WineProcess::start({work_ + "/script_runner.exe", to_wine_path(work_ + "/SETUP.INS")}, within(90s));
    }

    Outcome Finish(WineProcess& p)
    {
        Outcome out;
        // Output is parsed even when the wait times out, so a test can still see what the script
        // printed before it hung.
        out.ended = p.wait(60s).has_value();
        std::istringstream lines(p.result().out);
        std::string line;
        while (std::getline(lines, line)) {
            // Lines from the Windows program end in CR LF; getline leaves the CR behind.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // rfind at position 0 tests for a prefix: "N 3 -1007" sets numbers[3] to -1007; lines
            // with any other prefix are ignored.
            if (line.rfind("N ", 0) == 0) {
                std::istringstream f(line.substr(2));
                int i;
                long v;
                f >> i >> v;
                out.numbers[i] = v;
            } else if (line.rfind("S ", 0) == 0) {
                // The index runs from after "S " to the next space: in "S 1 beta.txt" sp is 3, the
                // index "1" and the text "beta.txt".
                size_t sp = line.find(' ', 2);
                out.strings[std::stoi(line.substr(2, sp - 2))] = unescape_field(line.substr(sp + 1));
            }
        }
        return out;
    }

    DriveResult WaitDialog(const std::string& caption)
    {
        // The trailing backslash limits the match to processes started from this test's work
        // folder, so a parallel test's dialog with the same caption is not picked.
        return kvdrive({"wait", "--title", caption, "--exe-contains", to_wine_path(work_) + "\\", "--timeout",
                        "30000"});
    }

    std::string Library() const { return ScriptRun::Literal(to_wine_path(work_ + "/kvtestdlg.dll")); }
};

// Numbers of the script below, in declaration order (nResult is 0).
enum {
    // These values must follow the order of the .number declarations below, since Finish keys
    // numbers by declaration index; inserting a variable in one list but not the other shifts
    // every later check.
    kDefine = 1, kInit, kTyped, kTypedNotify, kPicked, kPickedNotify, kChecked, kOk, kOkMessage, kTextGet,
    kSelectionGet, kStateGet, kStateAfter, kWrongClass, kEnd, kEndAgain, kTextAfterEnd, kRelease, kReleaseAgain,
    kUnknownWait, kDefineTwice, kLibraryMissing, kReleaseRunning, kWindow, kMainWindow,
};

// The full round: the first wait answers the initialization (-100), the
// second shows the dialog and waits; typing, picking a list entry, ticking
// the box and pressing OK come back in order with their ids and their
// classifications, the script reads the texts back, and every operation on
// an ended, released or unknown dialog fails with its code.
TEST_F(CustomDialog, ScriptWaitsOnEventsAndReadsControlsBack)
{
    // ControlDirFill fills controls 104 and 105 from these three files; kvdrive later selects
    // "beta" in 104.
    for (const char* name : {"alpha.txt", "beta.txt", "gamma.txt"}) write_file(work_ + "/" + name, "x");
    write_file(work_ + "/pic.bmp", SolidBitmap(255, 0, 0));
    std::string pattern = ScriptRun::Literal(to_wine_path(work_) + "\\*.txt");
    // Control 108 must show this path shortened, with "\...\" in the middle and "file.txt" kept.
    std::string longPath = ScriptRun::Literal("C:\\a very long folder name\\another long folder\\yet another\\file.txt");
    std::string n;
    for (const char* v : {"nDefine", "nInit", "nTyped", "nTypedNotify", "nPicked", "nPickedNotify", "nChecked",
                          "nOk", "nOkMessage", "nTextGet", "nSelectionGet", "nStateGet", "nStateAfter",
                          "nWrongClass", "nEnd", "nEndAgain", "nTextAfterEnd", "nRelease", "nReleaseAgain",
                          "nUnknownWait", "nDefineTwice", "nLibraryMissing", "nReleaseRunning", "nWindow",
                          "nMainWindow"})
        n += std::string(".number ") + v + "\n";
    // The strings are declared first, so sText, sPick and sAfter are string variables 0, 1 and 2,
    // which the checks at the end read back.
    std::string source = ".string sText 1024\n.string sPick 1024\n.string sAfter 1024\n.number nResult\n" + n +
        ".segment main\n"
        "  DialogDefine \"Fixture\", 0, " + Library() + ", 0, \"TESTDLG\", -1, -2, 2\n"
        "  NumberAssign &%nDefine, %nResult\n"
        "  DialogDefine \"Fixture\", 0, \"\", 7, \"\", -1, -2, 0\n"
        "  NumberAssign &%nDefineTwice, %nResult\n"
        "  DialogDefine \"Missing\", 0, \"C:\\\\no\\\\such.dll\", 0, \"X\", -1, -2, 0\n"
        "  NumberAssign &%nLibraryMissing, %nResult\n"
        "  WaitOnDialog \"Fixture\"\n"
        "  NumberAssign &%nInit, %nResult\n"
        "  ControlTextSet \"Fixture\", 102, \"Set by the script\"\n"
        "  ControlTextSet \"Fixture\", -2147483540, " + longPath + "\n"
        "  ControlDirFill \"Fixture\", 104, " + pattern + ", 32\n"
        "  ControlDirFill \"Fixture\", 105, " + pattern + ", 32\n"
        "  DialogWindowGet \"Fixture\"\n"
        "  NumberAssign &%nWindow, %nResult\n"
        "  WindowHandleGet -2\n"
        "  NumberAssign &%nMainWindow, %nResult\n"
        "  WaitOnDialog \"Fixture\"\n"
        "  NumberAssign &%nTyped, %nResult\n"
        "  DialogNotifyGet \"Fixture\"\n"
        "  NumberAssign &%nTypedNotify, %nResult\n"
        "  WaitOnDialog \"Fixture\"\n"
        "  NumberAssign &%nPicked, %nResult\n"
        "  DialogNotifyGet \"Fixture\"\n"
        "  NumberAssign &%nPickedNotify, %nResult\n"
        "  WaitOnDialog \"Fixture\"\n"
        "  NumberAssign &%nChecked, %nResult\n"
        "  WaitOnDialog \"Fixture\"\n"
        "  NumberAssign &%nOk, %nResult\n"
        "  DialogMessageGet \"Fixture\"\n"
        "  NumberAssign &%nOkMessage, %nResult\n"
        "  ControlTextGet \"Fixture\", 101, &$sText\n"
        "  NumberAssign &%nTextGet, %nResult\n"
        "  ControlSelectionGet \"Fixture\", 104, &$sPick\n"
        "  NumberAssign &%nSelectionGet, %nResult\n"
        "  ControlStateGet \"Fixture\", 103\n"
        "  NumberAssign &%nStateGet, %nResult\n"
        "  ControlStateSet \"Fixture\", 103, -1002\n"
        "  ControlStateGet \"Fixture\", 103\n"
        "  NumberAssign &%nStateAfter, %nResult\n"
        "  ControlStateGet \"Fixture\", 101\n"
        "  NumberAssign &%nWrongClass, %nResult\n"
        "  DialogRelease \"Fixture\"\n"
        "  NumberAssign &%nReleaseRunning, %nResult\n"
        "  DialogEnd \"Fixture\"\n"
        "  NumberAssign &%nEnd, %nResult\n"
        "  DialogEnd \"Fixture\"\n"
        "  NumberAssign &%nEndAgain, %nResult\n"
        "  ControlTextGet \"Fixture\", 101, &$sAfter\n"
        "  NumberAssign &%nTextAfterEnd, %nResult\n"
        "  DialogRelease \"Fixture\"\n"
        "  NumberAssign &%nRelease, %nResult\n"
        "  DialogRelease \"Fixture\"\n"
        "  NumberAssign &%nReleaseAgain, %nResult\n"
        "  WaitOnDialog \"Nobody\"\n"
        "  NumberAssign &%nUnknownWait, %nResult\n"
        "  ScriptExit\n";
    // Start returns at once; the script is blocked in its waits while kvdrive acts below.
    WineProcess p = Start(source);
    ASSERT_TRUE(p.started());

    // The dialog is expected to be found only once shown, so the texts set before the second
    // WaitOnDialog are already in its controls.
    DriveResult dialog = WaitDialog("Custom Fixture");
    ASSERT_TRUE(dialog.ok()) << dialog.run.err;
    ASSERT_EQ(dialog.windows.size(), 1u);
    const std::string hwnd = hwnd_arg(dialog.windows[0].hwnd);
    // What the script set before the second wait, and the decoration.
    const ControlRecord* label = dialog.control(102);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, "Set by the script");
    const ControlRecord* path = dialog.control(108);
    ASSERT_NE(path, nullptr);
    EXPECT_NE(path->text.find("\\...\\"), std::string::npos) << path->text;
    EXPECT_NE(path->text.find("file.txt"), std::string::npos) << path->text;
    bool cut = false, image = false;
    // Any visible CutClsName control counts for the separator, but the image must be control 109.
    for (const ControlRecord& c : dialog.controls) {
        cut |= c.cls == "CutClsName" && c.visible;
        image |= c.cls == "2xImageClsName" && c.id == 109 && c.visible;
    }
    EXPECT_TRUE(cut) << "the black-frame static 1300 becomes an etched separator\n" << dialog.run.out;
    EXPECT_TRUE(image) << "the \"@pic.bmp\" static becomes an image control\n" << dialog.run.out;

    // The actions run in the order the script waits: the typed edit answers 101, the list pick
    // 104, the box click 103, and OK (id 1) the last wait.
    EXPECT_TRUE(kvdrive({"settext", hwnd, "101", "typed by the user"}).ok());
    DriveResult picked = kvdrive({"select", hwnd, "104", "beta"});
    EXPECT_TRUE(picked.ok()) << picked.run.err;
    EXPECT_TRUE(kvdrive({"click", hwnd, "103"}).ok());
    EXPECT_TRUE(kvdrive({"click", hwnd, "1"}).ok());

    Outcome out = Finish(p);
    // A script still stuck in a wait printed nothing useful, so the remaining checks would only
    // add noise.
    ASSERT_TRUE(out.ended) << "the script never got past its waits";
    // kWindow and kMainWindow are left out of the table: their values are window handles known
    // only at run time.
    struct Expect {
        int var;
        long value;
    } expected[] = {
        {kDefine, 0}, {kDefineTwice, -3}, {kLibraryMissing, -1}, {kInit, -100}, {kTyped, 101},
        {kTypedNotify, -1007}, {kPicked, 104}, {kPickedNotify, -1009}, {kChecked, 103}, {kOk, 1},
        {kOkMessage, 0x0111}, {kTextGet, 0}, {kSelectionGet, 0}, {kStateGet, -1001}, {kStateAfter, -1002},
        {kWrongClass, -1}, {kReleaseRunning, -2}, {kEnd, 0}, {kEndAgain, -1}, {kTextAfterEnd, -1},
        {kRelease, 0}, {kReleaseAgain, -1}, {kUnknownWait, -1},
    };
    for (const Expect& e : expected) EXPECT_EQ(out.numbers[e.var], e.value) << "number variable " << e.var;
    // Both sides are cut to 32 bits so a handle held in the script's long compares with the 64-bit
    // value kvdrive reports.
    EXPECT_EQ(static_cast<uint32_t>(out.numbers[kWindow]), static_cast<uint32_t>(dialog.windows[0].hwnd));
    EXPECT_NE(out.numbers[kMainWindow], 0);
    EXPECT_EQ(out.strings[0], "typed by the user");
    EXPECT_EQ(out.strings[1], "beta.txt");
    // sAfter was read after DialogEnd, when ControlTextGet returns -1.
    EXPECT_EQ(out.strings[2], "") << "a control of an ended dialog reads as an empty text";
}

// A dialog whose template is missing, or whose library is no dialog
// library, is never shown: the wait fails with -1 and the script goes on.
TEST_F(CustomDialog, MissingTemplateFailsTheWait)
{
    // A file that holds text under a .dll name, so the define for dialog "B" finds a file but no
    // dialog library in it.
    write_file(work_ + "/notalibrary.dll", "this is text, not a library");
    // nMissing, nBroken and nNumbered are number variables 1, 2 and 3, as checked at the end.
    std::string source = ".number nResult\n.number nMissing\n.number nBroken\n.number nNumbered\n"
        ".segment main\n"
        "  DialogDefine \"A\", 0, " + Library() + ", 0, \"NOSUCH\", -1, -2, 0\n"
        "  WaitOnDialog \"A\"\n"
        "  NumberAssign &%nMissing, %nResult\n"
        "  DialogDefine \"B\", 0, " + ScriptRun::Literal(to_wine_path(work_ + "/notalibrary.dll")) +
        ", 0, \"TESTDLG\", -1, -2, 0\n"
        "  WaitOnDialog \"B\"\n"
        "  NumberAssign &%nBroken, %nResult\n"
        "  DialogDefineSimple \"C\", " + Library() + ", \"\", 500\n"
        "  WaitOnDialog \"C\"\n"
        "  NumberAssign &%nNumbered, %nResult\n"
        "  DialogEnd \"C\"\n"
        "  ScriptExit\n";
    // No dialog is driven here: A and B fail their waits, and C's first wait returns the
    // initialization (-100) without user input before DialogEnd closes it.
    WineProcess p = Start(source);
    ASSERT_TRUE(p.started());
    Outcome out = Finish(p);
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.numbers[1], -1);
    EXPECT_EQ(out.numbers[2], -1);
    EXPECT_EQ(out.numbers[3], -100) << "a template named by number in the library opens";
}

}  // namespace
}  // namespace kv::e2e
