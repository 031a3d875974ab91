// The response-file layer called directly: opening refusals, playback in
// dialog order with its result codes, and recording per-dialog instances.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine_list.h"
#include "ui/response_file.h"

namespace {

// Builds a per-process folder under the temp path, "kvresp" plus the process id with a trailing
// backslash, so callers can append file names directly; the result of CreateDirectoryA is ignored,
// so a folder already made earlier in the same process is simply reused.
std::string TempDir()
{
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    std::string dir = std::string(base) + "kvresp" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

// CREATE_ALWAYS replaces any earlier content, and the handle is closed before returning so the
// profile functions can open the file afterwards; write errors are not reported.
void WriteText(const std::string& path, const std::string& text)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    CloseHandle(h);
}

std::string Value(const std::string& path, const char* section, const char* key)
{
    char v[512];
    GetPrivateProfileStringA(section, key, "<none>", v, sizeof v, path.c_str());
    return v;
}

class ResponseFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both files are deleted first so no test sees a response or result file left in the
        // shared folder by an earlier test.
        dir_ = TempDir();
        response_ = dir_ + "setup.kvs";
        result_ = dir_ + "setup.log";
        DeleteFileA(response_.c_str());
        DeleteFileA(result_.c_str());
        // With every argument null this asks Windows to flush its cached profile data, so cached
        // contents of the deleted files cannot answer later reads.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        // Closing, then opening with no switch and empty paths, puts the layer back in normal mode
        // without touching any file.
        ResponseFileClose();
        ResponseFileOpen("", "", 0);
        MSG m;
        // Removes any WM_QUIT messages left in this thread's queue so none reaches a later test.
        while (PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
    }
    // Writes the response text, flushes the profile cache for that one file so the open reads the
    // new text and not cached old content, then opens it for silent playback with result_ as the
    // result log.
    int OpenSilent(const std::string& text)
    {
        WriteText(response_, text);
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, response_.c_str());
        return ResponseFileOpen(response_.c_str(), result_.c_str(), kRespSwitchSilent);
    }
    std::string ResultCode() { return Value(result_, "ResponseResult", "ResultCode"); }

    std::string dir_, response_, result_;
};

const char kHeader[] = "[Corvane Silent]\nVersion=v5.00.000\nFile=Response File\n";

// For each refusal the open returns a negative code, writes that same code and File=Log File into
// the result log, and leaves the layer out of silent mode.
TEST_F(ResponseFile, OpenRefusesMissingOrInvalidResponseFiles)
{
    struct Case {
        const char* name;
        const char* text;  // null: no response file
        int code;
    } cases[] = {
        {"missing file", nullptr, -5},
        {"no Version", "[Corvane Silent]\nFile=Response File\n[DlgOrder]\nCount=0\n", -8},
        {"no Count", "[Corvane Silent]\nVersion=v5.00.000\n", -8},
        {"missing Dlg1", "[Corvane Silent]\nVersion=v5.00.000\n[DlgOrder]\nDlg0=A-0\nCount=2\n", -8},
        {"huge Count", "[Corvane Silent]\nVersion=v5.00.000\n[DlgOrder]\nCount=2000000000\n", -8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deleting first keeps an earlier case's file from being found; with a null text nothing
        // is written, which makes the missing-file case.
        DeleteFileA(response_.c_str());
        int r = c.text ? OpenSilent(c.text)
                       : ResponseFileOpen(response_.c_str(), result_.c_str(), kRespSwitchSilent);
        EXPECT_EQ(r, c.code);
        EXPECT_EQ(ResultCode(), std::to_string(c.code));
        EXPECT_EQ(Value(result_, "Corvane Silent", "File"), "Log File");
        EXPECT_NE(ResponseFileMode(), kRespModeSilent);
        // Resets the layer and drains the queue between cases, since every case opens again with
        // the same paths.
        TearDown();
    }
}

TEST_F(ResponseFile, BothOrNeitherSwitchTouchesNoFile)
{
    // Setting both switches is accepted and gives normal mode: no response or result file is
    // created, and in that mode writes, reads and finishing all return -2.
    EXPECT_EQ(ResponseFileOpen(response_.c_str(), result_.c_str(), kRespSwitchSilent | kRespSwitchRecord), 0);
    EXPECT_EQ(ResponseFileMode(), kRespModeNormal);
    EXPECT_EQ(GetFileAttributesA(response_.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(result_.c_str()), INVALID_FILE_ATTRIBUTES);
    ResponseValue v{};
    EXPECT_EQ(ResponseFileWrite("A-0", "Result", kRespNumber, &v), -2);
    EXPECT_EQ(ResponseFileRead("A-0", "Result", kRespNumber, &v), -2);
    EXPECT_EQ(ResponseFileFinish(), -2);
}

// A playback step: read `key` of `section` as `kind` (lists: a new list of
// texts or numbers) and expect `ret`.
struct Step {
    const char* section;
    const char* key;
    int kind;
    // For list reads, picks a list of 4-byte numbers (ListCreate(4)) instead of a list of strings
    // (ListCreate(0)).
    bool numberList;
    int ret;
};

// Playback follows DlgOrder: reading any key of the next listed dialog moves on to it, more keys
// of the current dialog do not advance, and section names match without regard to case. Reading
// any other dialog returns -12, as in the out-of-order and skipped-dialog cases. A value equal to
// the Marker text, an empty value and an absent key all count as missing (-11).
TEST_F(ResponseFile, PlaybackKeepsDialogOrderAndWritesTheFirstCode)
{
    const char* body =
        "[DlgOrder]\nDlg0=AskPath-0\nDlg1=SetupType-0\nDlg2=Lists-0\nCount=3\n"
        "[AskPath-0]\nResult=1\nPath=C:\\App\nEmpty=\nMarker=silentnotpossiblevalue\n"
        "[SetupType-0]\nResult=12\n"
        "[Lists-0]\nN-type=number\nN-count=2\nN-0=7\nN-1=-3\n"
        "Big-type=string\nBig-count=10001\n"
        "Short-type=string\nShort-count=3\nShort-0=a\nShort-1=b\n";
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* code;  // ResultCode after the steps and ResponseFileFinish
    } cases[] = {
        {"complete run", {{"AskPath-0", "Result", 2, false, 0}, {"askpath-0", "Path", 1, false, 0},
                          {"SetupType-0", "Result", 2, false, 0}, {"Lists-0", "N", 3, true, 0}}, "0"},
        {"out of order", {{"SetupType-0", "Result", 2, false, -12}}, "-12"},
        {"two keys do not advance", {{"AskPath-0", "Result", 2, false, 0}, {"AskPath-0", "Path", 1, false, 0},
                                     {"SetupType-0", "Result", 2, false, 0}}, "0"},
        {"skipped dialog", {{"AskPath-0", "Result", 2, false, 0}, {"Lists-0", "N", 3, true, -12}}, "-12"},
        {"marker is missing", {{"AskPath-0", "Marker", 1, false, -11}}, "-3"},
        {"empty is missing", {{"AskPath-0", "Empty", 1, false, -11}}, "-3"},
        {"absent key", {{"AskPath-0", "Nothing", 2, false, -11}}, "-3"},
        {"number list into texts", {{"AskPath-0", "Result", 2, false, 0}, {"SetupType-0", "Result", 2, false, 0},
                                    {"Lists-0", "N", 3, false, -11}}, "-9"},
        {"count above 10000", {{"AskPath-0", "Result", 2, false, 0}, {"SetupType-0", "Result", 2, false, 0},
                               {"Lists-0", "Big", 3, false, -11}}, "-1"},
        {"missing element", {{"AskPath-0", "Result", 2, false, 0}, {"SetupType-0", "Result", 2, false, 0},
                             {"Lists-0", "Short", 3, false, -11}}, "-3"},
        {"bad kind", {{"AskPath-0", "Result", 9, false, -11}}, "-10"},
        {"first code stays", {{"AskPath-0", "Marker", 1, false, -11}, {"Other-0", "X", 1, false, -12}}, "-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens the file afresh, so playback starts again at Dlg0.
        ASSERT_EQ(OpenSilent(std::string(kHeader) + body), 0);
        for (const Step& s : c.steps) {
            char text[kRespValueSize] = "";
            ResponseValue v{};
            v.buffer = text;
            v.bufferSize = sizeof text;
            // The number-list-into-texts case hands a string list to an entry typed as numbers;
            // the read fails with -11 and the result code -9.
            v.list = s.kind == kRespList ? ListCreate(s.numberList ? 4 : 0) : nullptr;
            EXPECT_EQ(ResponseFileRead(s.section, s.key, s.kind, &v), s.ret) << s.section << " " << s.key;
            if (s.ret == 0 && s.kind == kRespText) {
                EXPECT_STREQ(text, "C:\\App");
            }
            if (s.ret == 0 && s.kind == kRespNumber) {
                // Both number reads are Result keys, 1 from AskPath-0 and 12 from SetupType-0;
                // lstrcmpiA matches the section regardless of case, as the reads do.
                EXPECT_EQ(v.number, !lstrcmpiA(s.section, "AskPath-0") ? 1 : 12);
            }
            if (s.ret == 0 && s.kind == kRespList) {
                ASSERT_EQ(ListCount(v.list), 2);
                EXPECT_EQ(*static_cast<int32_t*>(ListAt(v.list, 0)), 7);
                EXPECT_EQ(*static_cast<int32_t*>(ListAt(v.list, 1)), -3);
            }
            if (v.list) ListDestroy(v.list);
        }
        // Finishing twice: the expected codes require the second call to leave the code the first
        // one wrote.
        ResponseFileFinish();
        ResponseFileFinish();
        // The read returns -11 for every bad value while the result code tells them apart: -3 for
        // a missing value or list element, -9 for a type mismatch, -1 for a count above 10000, -10
        // for an unknown kind. The last case shows the first failure's code (-3) surviving a later
        // -12.
        EXPECT_EQ(ResultCode(), c.code);
        TearDown();
    }
}

// Recording numbers each call of a dialog name on its own (AskPath-0, AskPath-1, AskPath-2) and
// adds every instance to DlgOrder in call order, so Pick-0 sits between AskPath-0 and AskPath-1
// and Count is 4. The checks expect the header keys right after the open, and an empty result path
// is accepted when recording.
TEST_F(ResponseFile, RecordingNumbersInstancesPerKindAndPlaysBack)
{
    ASSERT_EQ(ResponseFileOpen(response_.c_str(), "", kRespSwitchRecord), 0);
    EXPECT_EQ(Value(response_, "Corvane Silent", "Version"), "v5.00.000");
    EXPECT_EQ(Value(response_, "Corvane Silent", "File"), "Response File");
    EngineList* names = ListCreate(0);
    ListAppend(names, "alpha");
    ListAppend(names, "beta");
    for (int i = 0; i < 3; ++i) {
        int32_t result = 10 + i;
        char path[64];
        wsprintfA(path, "C:\\Dir%d", i);
        // Each ResponseKey names a key and its kind and points at where the value lives: a text
        // buffer with its size, a number, or a list.
        ResponseKey ask[] = {{"Result", kRespNumber, nullptr, 0, &result, nullptr},
                             {"Path", kRespText, path, sizeof path, nullptr, nullptr}};
        ASSERT_EQ(ResponseDialogExchange("AskPath", ask, 2), 0);
        if (i == 0) {
            // A string list is recorded as Items-type=string, Items-count and one Items-N key per
            // element, N counting from 0.
            ResponseKey list[] = {{"Items", kRespList, nullptr, 0, nullptr, names}};
            ASSERT_EQ(ResponseDialogExchange("Pick", list, 1), 0);
        }
    }
    ListDestroy(names);
    // Flushes the profile cache for the response file so the reads below see what the recording
    // wrote.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, response_.c_str());
    const char* order[] = {"AskPath-0", "Pick-0", "AskPath-1", "AskPath-2"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Value(response_, "DlgOrder", ("Dlg" + std::to_string(i)).c_str()), order[i]);
    EXPECT_EQ(Value(response_, "DlgOrder", "Count"), "4");
    EXPECT_EQ(Value(response_, "AskPath-2", "Path"), "C:\\Dir2");
    EXPECT_EQ(Value(response_, "Pick-0", "Items-type"), "string");
    EXPECT_EQ(Value(response_, "Pick-0", "Items-count"), "2");
    EXPECT_EQ(Value(response_, "Pick-0", "Items-1"), "beta");

    // Playing the same calls back reads each instance's own section.
    ASSERT_EQ(ResponseFileOpen(response_.c_str(), result_.c_str(), kRespSwitchSilent), 0);
    // Replaying the same exchanges with zeroed outputs gets back each instance's own values:
    // instance i reads 10 + i and the path ending in i.
    for (int i = 0; i < 3; ++i) {
        int32_t result = 0;
        char path[64] = "";
        ResponseKey ask[] = {{"Result", kRespNumber, nullptr, 0, &result, nullptr},
                             {"Path", kRespText, path, sizeof path, nullptr, nullptr}};
        ASSERT_EQ(ResponseDialogExchange("AskPath", ask, 2), 0);
        EXPECT_EQ(result, 10 + i);
        EXPECT_EQ(std::string(path), "C:\\Dir" + std::to_string(i));
        if (i == 0) {
            // Playback appends the recorded elements to this empty string list, giving both names
            // in their recorded order.
            EngineList* back = ListCreate(0);
            ResponseKey list[] = {{"Items", kRespList, nullptr, 0, nullptr, back}};
            ASSERT_EQ(ResponseDialogExchange("Pick", list, 1), 0);
            ASSERT_EQ(ListCount(back), 2);
            EXPECT_STREQ(static_cast<char*>(ListAt(back, 1)), "beta");
            ListDestroy(back);
        }
    }
    // A run that read every dialog in order finishes with 0 and writes ResultCode 0.
    EXPECT_EQ(ResponseFileFinish(), 0);
    EXPECT_EQ(ResultCode(), "0");
}

// A 299-character name, an empty name and a 4-byte output for "Abcdef" are all refused; "Abcdef"
// plus its terminator alone needs 7 bytes.
TEST_F(ResponseFile, DialogNamesThatDoNotFitAreRefused)
{
    char tooLong[300];
    memset(tooLong, 'a', sizeof tooLong - 1);
    tooLong[sizeof tooLong - 1] = '\0';
    char section[kRespSectionSize];
    EXPECT_FALSE(ResponseDialogSection(tooLong, section, sizeof section));
    EXPECT_FALSE(ResponseDialogSection("", section, sizeof section));
    char small[4];
    EXPECT_FALSE(ResponseDialogSection("Abcdef", small, sizeof small));
}

// A small component tree: A (children A1, A2) and B at the top level.
std::vector<std::string> g_selected;
// An empty parent gives the top level A and B, A gives A1 and A2, and any other name gives no
// children while still succeeding.
bool FakeChildren(const char*, const char* parent, EngineList* names)
{
    if (!*parent) return ListAppend(names, "A") && ListAppend(names, "B");
    if (!lstrcmpiA(parent, "A")) return ListAppend(names, "A1") && ListAppend(names, "A2");
    return true;
}
bool FakeIsSelected(const char*, const char* c)
{
    for (const std::string& s : g_selected)
        if (s == c) return true;
    return false;
}
bool FakeHasChildren(const char*, const char* c) { return !lstrcmpiA(c, "A"); }
// Rebuilds the selection without any copy of c and appends c when turning it on, so a name is
// never listed twice; selecting moves a name to the end, which is why the test sorts before
// comparing.
bool FakeSelect(const char*, const char* c, bool on)
{
    std::vector<std::string> kept;
    for (const std::string& s : g_selected)
        if (s != c) kept.push_back(s);
    if (on) kept.push_back(c);
    g_selected = kept;
    return true;
}
const ResponseComponentOps kFakeComponents = {FakeChildren, FakeIsSelected, FakeHasChildren, FakeSelect};

TEST_F(ResponseFile, ComponentSelectionIsStoredPerParentAndPlayedBack)
{
    // Binds the fake tree before recording; the last line unbinds it so later tests never call
    // these fakes.
    ResponseFileBindComponents(&kFakeComponents);
    g_selected = {"A", "A2", "B"};
    ASSERT_EQ(ResponseFileOpen(response_.c_str(), "", kRespSwitchRecord), 0);
    ResponseValue v{};
    // The fakes treat an empty parent as the top level, and the recorded keys below start from
    // there.
    v.text = "";
    ASSERT_EQ(ResponseFileWrite("Components-0", "Comp", kRespComponents, &v), 0);
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, response_.c_str());
    // The top level goes under the key's own name (Comp-count 2, Comp-0 and Comp-1 for A and B),
    // and a selected parent with children gets keys named after it: A-count 1 with A-0 = A2. The
    // unselected A1 is not stored.
    EXPECT_EQ(Value(response_, "Components-0", "Comp-count"), "2");
    EXPECT_EQ(Value(response_, "Components-0", "Comp-1"), "B");
    EXPECT_EQ(Value(response_, "Components-0", "A-count"), "1");
    EXPECT_EQ(Value(response_, "Components-0", "A-0"), "A2");

    // Playback clears the children and selects the recorded leaves.
    g_selected = {"A1", "B", "Other"};
    ASSERT_EQ(ResponseFileOpen(response_.c_str(), result_.c_str(), kRespSwitchSilent), 0);
    ASSERT_EQ(ResponseFileRead("Components-0", "Comp", kRespComponents, &v), 0);
    std::sort(g_selected.begin(), g_selected.end());
    // After playback A2 and B are selected and A1 is not; A itself, though recorded, ends up
    // unselected, and Other, which no FakeChildren call returns, keeps its selection.
    EXPECT_EQ(g_selected, (std::vector<std::string>{"A2", "B", "Other"}));
    ResponseFileBindComponents(nullptr);
}

}  // namespace
