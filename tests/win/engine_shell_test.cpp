// The engine shell's own services: the per-run support directory, the error
// box, the transfer questions and the message loop.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "core/error_box.h"
#include "app/main_window.h"
#include "core/predefined_vars.h"
#include "core/message_loop.h"
#include "res/resource_ids.h"
#include "core/startup_settings.h"
#include "app/support_directory.h"
#include "ui/transfer_callbacks.h"
#include "core/resource_lookup.h"
#include "win_test_support.h"

namespace {

// The root already holds _KVTMP0.DIR and _KVTMP1.DIR, so the lowest free number is 2. The returned
// path ends in a backslash, which is why the file names below are appended to it directly.
TEST(SupportDirectory, TakesFirstFreeNumberAndRemovesOnlyItself)
{
    TempFolder root("supportdir");
    CreateDirectoryA((root / "_KVTMP0.DIR").c_str(), nullptr);
    CreateDirectoryA((root / "_KVTMP1.DIR").c_str(), nullptr);

    char run[MAX_PATH];
    ASSERT_TRUE(CreateRunSupportDirectory(root.path().c_str(), run, sizeof run));
    EXPECT_EQ(std::string(run), root / "_KVTMP2.DIR\\");
    ASSERT_TRUE(PathExists(run));

    // Files, a read-only file and a nested folder are all removed with it.
    WriteFileText(std::string(run) + "a.txt", "a");
    WriteFileText(std::string(run) + "ro.txt", "r");
    // DeleteFile fails on a read-only file, so this checks that removal still gets the file out of
    // the way.
    SetFileAttributesA((std::string(run) + "ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    CreateDirectoryA((std::string(run) + "sub").c_str(), nullptr);
    WriteFileText(std::string(run) + "sub\\b.txt", "b");

    // The second argument is the Windows directory, which is never removed. Here it differs from
    // the run directory, so removal goes ahead and returns true.
    EXPECT_TRUE(RemoveRunSupportDirectory(run, "C:\\windows\\"));
    EXPECT_FALSE(PathExists(run));
    // Only the folder this run created goes; the two older numbered folders beside it stay.
    EXPECT_TRUE(PathExists(root / "_KVTMP0.DIR"));
    EXPECT_TRUE(PathExists(root / "_KVTMP1.DIR"));
}

TEST(SupportDirectory, CreatesMissingParentsAndFailsCleanly)
{
    TempFolder root("parents");
    char run[MAX_PATH];
    std::string parent = root / "x\\y\\z\\";
    // None of x, y or z exists yet. All of them are made before the numbered folder, whose number
    // starts again at 0 in the new parent.
    ASSERT_TRUE(CreateRunSupportDirectory(parent.c_str(), run, sizeof run));
    EXPECT_EQ(std::string(run), parent + "_KVTMP0.DIR\\");

    // A parent below a file cannot be created.
    WriteFileText(root / "file", "x");
    // "file" is a regular file, so no folder can be made under it and the call reports false.
    std::string blocked = root / "file\\sub\\";
    EXPECT_FALSE(CreateRunSupportDirectory(blocked.c_str(), run, sizeof run));

    // A parent so long that the name would not fit a path is refused, not cut.
    std::string deep = root.path() + std::string(250, 'd') + "\\";
    // The temp path plus 250 characters plus "_KVTMP0.DIR\" passes MAX_PATH (260), so the call
    // fails instead of returning a shortened name.
    EXPECT_FALSE(CreateRunSupportDirectory(deep.c_str(), run, sizeof run));
}

TEST(SupportDirectory, NeverEmptiesTheWindowsDirectory)
{
    TempFolder root("windir");
    WriteFileText(root / "keep.txt", "k");
    // When the run directory is the Windows directory itself, the call returns false, and keep.txt
    // shows nothing inside was deleted.
    EXPECT_FALSE(RemoveRunSupportDirectory(root.path().c_str(), root.path().c_str()));
    std::string noSlash = root.path().substr(0, root.path().size() - 1);
    // The same folder written without its trailing backslash is still recognised and refused.
    EXPECT_FALSE(RemoveRunSupportDirectory(noSlash.c_str(), root.path().c_str()));
    EXPECT_TRUE(PathExists(root / "keep.txt"));
}

TEST(TransferCallbacks, SpaceNeededTable)
{
    struct Case {
        uint32_t size;
        bool exists;
        uint32_t existing;
        uint64_t need;
    } cases[] = {
        {0, false, 0, 8192},
        {8192, false, 0, 8192},
        {8192, true, 100000, 8192},
        {8193, false, 0, 8193 + 16384},
        {16384, false, 0, 16384 + 8192},
        {20000, true, 30000, 0},
        {30000, true, 30000, 0},
        {30000 + 8192, true, 30000, 8192},
        {40000, true, 30000, 10000 + 8192},
        {0xFFFFFFFFu, false, 0, 0xFFFFFFFFull + 16384},
    };
    // The rows pin these cases: a request of 8192 or less needs 8192 even against a larger
    // existing file. A new size no bigger than the existing file needs 0. The 0xFFFFFFFF row shows
    // the result is 64-bit, since 0xFFFFFFFF + 16384 does not fit in 32 bits.
    for (const Case& c : cases) {
        EXPECT_EQ(TransferSpaceNeeded(c.size, c.exists, c.existing), c.need)
            << c.size << " " << c.exists << " " << c.existing;
    }
}

TEST(TransferCallbacks, ReadOnlyTargetWithoutDialog)
{
    TempFolder root("readonly");
    std::string plain = root / "plain.txt";
    std::string locked = root / "locked.txt";
    WriteFileText(plain, "p");
    WriteFileText(locked, "l");
    SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY);

    // flag starts at 7 so the test can see the call overwrite it with 0 for a writable file and
    // for a missing one.
    int mode = 1, flag = 7;
    EXPECT_EQ(TransferTargetCheck(nullptr, plain.c_str(), &mode, &flag, nullptr), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(TransferTargetCheck(nullptr, (root / "missing.txt").c_str(), &mode, &flag, nullptr), 0);
    EXPECT_EQ(flag, 0);

    // "No to all" keeps the file read-only; "yes to all" clears it to archive.
    mode = 3;
    // mode 3 answers for every file without a question. flag goes to 1, marking a read-only
    // target, and the attribute is left set.
    EXPECT_EQ(TransferTargetCheck(nullptr, locked.c_str(), &mode, &flag, nullptr), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(GetFileAttributesA(locked.c_str()) & FILE_ATTRIBUTE_READONLY);
    mode = 4;
    EXPECT_EQ(TransferTargetCheck(nullptr, locked.c_str(), &mode, &flag, nullptr), 0);
    EXPECT_EQ(flag, 1);
    // With mode 4 the attributes are replaced, not just stripped of read-only: the file ends with
    // exactly FILE_ATTRIBUTE_ARCHIVE.
    EXPECT_EQ(GetFileAttributesA(locked.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
}

TEST(TransferCallbacks, ReadOnlyDialogAnswers)
{
    // The Read-only File dialog is built from the engine's resources, so they are bound before any
    // case can show it.
    ASSERT_NE(BindEngineResources(), nullptr);
    TempFolder root("rodialog");
    std::string locked = root / "locked.txt";
    // Each row gives the button, whether apply-to-all is ticked, and then the expected result,
    // stored mode and read-only state. OK gives mode 1 or 4 and clears the bit; the zero button
    // gives mode 0 or 3 and keeps it.
    struct Case {
        int button;
        bool applyToAll;
        int result;
        int mode;
        bool stillReadOnly;
    } cases[] = {
        {IDOK, false, 0, 1, false},
        {IDOK, true, 0, 4, false},
        {0, false, 0, 0, true},
        {0, true, 0, 3, true},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh read-only file, because an earlier case may have cleared
        // the bit.
        WriteFileText(locked, "l");
        SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY);
        int mode = 1, flag = 0;
        int result;
        std::string seen;
        {
            // The inner block ends the answerer's lifetime before the checks. Its seen text, read
            // from IDC_FILE_NAME_TEXT, must contain the locked file's path.
            DialogAnswerer answer("Read-only File", c.button, IDC_FILE_NAME_TEXT, c.applyToAll ? IDC_APPLY_TO_ALL : 0);
            result = TransferTargetCheck(nullptr, locked.c_str(), &mode, &flag, nullptr);
            seen = answer.seen();
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(mode, c.mode);
        // flag is 1 for every answer, so it follows the target's read-only state and not the
        // button chosen.
        EXPECT_EQ(flag, 1);
        EXPECT_NE(seen.find(locked), std::string::npos) << seen;
        EXPECT_EQ((GetFileAttributesA(locked.c_str()) & FILE_ATTRIBUTE_READONLY) != 0, c.stillReadOnly);
        // The bit is cleared so DeleteFileA can remove the file before the next case writes it
        // again.
        SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(locked.c_str());
    }
    ResourceLookupBind(nullptr, nullptr);
}

TEST(TransferCallbacks, EnoughSpaceAsksNothing)
{
    TempFolder root("space");
    int mode = 1;
    // When the drive has room, the call returns 0 without any dialog and mode keeps its value of
    // 1.
    EXPECT_EQ(TransferDiskSpace(nullptr, (root / "new.bin").c_str(), &mode, 100000, nullptr), 0);
    EXPECT_EQ(mode, 1);
}

TEST(ErrorBox, TextsAndCaptions)
{
    // The built-in texts are restored first, so texts read by another test cannot change the
    // captions. The disk-space text is then replaced by a format with several directives.
    SetBuiltinStartupTexts();
    std::strcpy(g_startupTexts.diskSpace, "need %lu KB (%d%%) %s");
    struct Case {
        unsigned id;
        const char* argument;
        long number;
        const char* caption;
        const char* text;
    } cases[] = {
        {ERR_DISK_SPACE, nullptr, 1234, "InstallError (IUO)", "need 1234 KB (%d%) %s"},
        {ERR_SUPPORT_DIR, nullptr, 0, "InstallError (IUO)", "BOOT process error (IUO)"},
        {ERR_LOW_MEMORY, nullptr, 0, "InstallError (IUO)", "low memory (IUO)"},
        {MSG_RESOURCE_LIBRARY, "ignored", 0, "Setup Initialization Error", "Setup could not load its resource library _KVRES.DLL."},
        {MSG_STRING_TABLE_ENTRY, "x", 0, "Setup Initialization Error", "%s - entry not found in the string table."},
    };
    // The MSG_ ids use their own caption and fixed texts. The argument is never inserted, so "%s"
    // stays in the string-table message.
    for (const Case& c : cases) {
        DialogAnswerer answer(c.caption, IDOK);
        // Only the disk-space message takes a number. Its expected text shows that just %lu is
        // filled (1234), %% shrinks to one %, and %d and %s stay literal.
        if (c.id == ERR_DISK_SPACE)
            EXPECT_EQ(ShowErrorBoxNumber(nullptr, c.id, c.number), 1);
        else
            EXPECT_EQ(ShowErrorBox(nullptr, c.id, c.argument), 1);
        // Every box is closed with OK and returns 1; seen() holds the text the dialog showed.
        EXPECT_EQ(answer.seen(), c.text) << c.id;
    }
    EXPECT_TRUE(ErrorTakesStringArgument(11113));
    EXPECT_FALSE(ErrorTakesStringArgument(11342));
}

TEST(StartupTexts, ReadFromSharedErrorFile)
{
    TempFolder win("winfolder");
    // The folder passed in stands for the Windows directory. Keys 7110, 7068, 7063 and 7064 of
    // [SharedErrors] supply caption, lowMemory, diskSpace and supportDirectory.
    WriteFileText(win / "_kverr31.ini",
                  "[SharedErrors]\r\n7110=My Caption\r\n7068=Out of memory`Close programs\r\n"
                  "7063=Need %d KB\r\n7064=No folder\r\n");
    ReadStartupTexts(win.path().c_str());
    EXPECT_STREQ(g_startupTexts.caption, "My Caption");
    // A backtick in the file's value becomes a newline in the text.
    EXPECT_STREQ(g_startupTexts.lowMemory, "Out of memory\nClose programs");
    EXPECT_STREQ(g_startupTexts.diskSpace, "Need %d KB");
    EXPECT_STREQ(g_startupTexts.supportDirectory, "No folder");
    // SetBuiltinStartupTexts puts back the built-in texts after a file was read, as the caption
    // shows.
    SetBuiltinStartupTexts();
    EXPECT_STREQ(g_startupTexts.caption, "InstallError (IUO)");

    // Keys the file does not set keep the built-in texts instead of going blank.
    WriteFileText(win / "_kverr31.ini", "[SharedErrors]\r\n7110=Only Caption\r\n");
    ReadStartupTexts(win.path().c_str());
    EXPECT_STREQ(g_startupTexts.caption, "Only Caption");
    // The second file has no 7064, so supportDirectory keeps the text restored above.
    EXPECT_STREQ(g_startupTexts.supportDirectory, "BOOT process error (IUO)");
    DeleteFileA((win / "_kverr31.ini").c_str());
    // With no file at all, reading leaves the built-in texts in place.
    ReadStartupTexts(win.path().c_str());
    EXPECT_STREQ(g_startupTexts.lowMemory, "low memory (IUO)");
}

// A window procedure that counts the script ticks it receives.
int g_ticks = 0;
LRESULT CALLBACK CountingProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    // Other timers and messages go to DefWindowProcA, so only the script timer id is counted.
    if (m == WM_TIMER && wp == kScriptTimerId) {
        ++g_ticks;
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

HWND MakeCountingWindow()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CountingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KvTestTickWindow";
    // RegisterClassA fails once the class exists. The result is ignored, so later calls still
    // create windows from the class registered by the first call.
    RegisterClassA(&wc);
    // HWND_MESSAGE makes a message-only window: it is never shown but still receives posted and
    // timer messages.
    return CreateWindowA("KvTestTickWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

TEST(MessageLoop, QuitIsReportedAndPostedAgain)
{
    PostQuitMessage(7);
    // In drain mode a pending WM_QUIT ends the loop with -2. The loop then posts the quit again so
    // an outer loop also sees it.
    EXPECT_EQ(RunMessageLoop(kLoopDrain), -2);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    // The reposted quit keeps the exit code 7 given to PostQuitMessage.
    EXPECT_EQ(msg.wParam, 7u);
}

TEST(MessageLoop, FastTickRunsWhenQueueIsEmpty)
{
    HWND w = MakeCountingWindow();
    ASSERT_NE(w, nullptr);
    g_ticks = 0;
    // Nothing pending: drain mode returns at once without a tick.
    EXPECT_EQ(RunMessageLoop(kLoopDrain), 0);
    EXPECT_EQ(g_ticks, 0);

    // A posted fast tick is never dispatched as a message but runs the
    // window's timer once; a script that asks for no further tick stops there.
    PostMessageA(w, SWM_FASTTICK, 0, 0);
    EXPECT_EQ(RunMessageLoop(kLoopDrain), 0);
    EXPECT_EQ(g_ticks, 1);

    // A pending tick that keeps rearming itself is cut off after 200 ms of
    // ticks with no other message.
    struct Rearm {
        // A static member of a local struct gives a plain function pointer that can serve as a
        // window procedure. Each tick requests the next fast tick, so ticks never run out by
        // themselves.
        static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
        {
            if (m == WM_TIMER && wp == kScriptTimerId) {
                ++g_ticks;
                LoopRequestFastTick(w);
                return 0;
            }
            return DefWindowProcA(w, m, wp, lp);
        }
    };
    // This replaces the procedure of this window only; the registered class keeps CountingProc for
    // later MakeCountingWindow calls.
    SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Rearm::Proc));
    g_ticks = 0;
    LoopRequestFastTick(w);
    DWORD start = GetTickCount();
    EXPECT_EQ(RunMessageLoop(kLoopDrain), 0);
    DWORD took = GetTickCount() - start;
    EXPECT_GT(g_ticks, 10);
    // The 150 ms floor, below 200, allows for GetTickCount's coarse steps; the 2500 ms ceiling
    // only catches a loop that never stops.
    EXPECT_GE(took, 150u);
    EXPECT_LT(took, 2500u);
    // The last rearmed request may still be pending, so it is cleared before the window is
    // destroyed and cannot reach later tests.
    LoopClearFastTick();
    DestroyWindow(w);
}

}  // namespace

namespace {

TEST(AboutBox, ShowsVersionAndClosesOnOk)
{
    // The test program carries the engine's own resources, version 5.0.0.0.
    char version[64];
    EngineVersionText(version, sizeof version);
    EXPECT_STREQ(version, "5.0.0.0");
    std::string seen;
    {
        // The answerer closes the About Setup box with OK and reports the text of
        // IDC_ABOUT_VERSION, which must match EngineVersionText.
        DialogAnswerer answer("About Setup", IDOK, IDC_ABOUT_VERSION);
        ShowAboutBox(nullptr);
        seen = answer.seen();
    }
    EXPECT_EQ(seen, "5.0.0.0");
}

TEST(MessageLoop, RunModeEndsAtQuit)
{
    // Messages queued before the quit are dispatched first.
    HWND w = MakeCountingWindow();
    g_ticks = 0;
    PostMessageA(w, WM_TIMER, kScriptTimerId, 0);
    PostQuitMessage(0);
    // kLoopRun keeps dispatching until WM_QUIT. The earlier timer message is handled first, so the
    // count is 1, and then -2 is returned.
    EXPECT_EQ(RunMessageLoop(kLoopRun), -2);
    EXPECT_EQ(g_ticks, 1);
    MSG msg;
    // As in drain mode, the quit is posted again. It is removed here so it cannot end a later
    // test's loop.
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    DestroyWindow(w);
}

}  // namespace
