// The restart service against the real file system and registry under Wine:
// the Windows 95 files ("wininit.ini" and the "winstart.bat" chain) and the
// 16-bit host's batch files by their contents, written to a test folder
// instead of the Windows directory; the NT host's delayed moves as Wine
// records them in the registry; the restart request stopped at the system
// call by the service's seam (the machine is never restarted).
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/reboot_service.h"
#include "files/restart_list.h"
#include "win_test_support.h"

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Short(const std::string& path)
{
    char out[MAX_PATH];
    DWORD n = GetShortPathNameA(path.c_str(), out, sizeof out);
    return n && n < sizeof out ? std::string(out) : path;
}

std::vector<UINT> g_calls;
bool g_refuse = false;

BOOL RecordCall(UINT flags, DWORD)
{
    g_calls.push_back(flags);
    return g_refuse ? FALSE : TRUE;
}

class RebootService : public ::testing::Test {
protected:
    void SetUp() override
    {
        RebootServiceReset();
        RestartListClear();
        RebootSetFilesDirectory(dir_.path().c_str());
        RebootSetSystemCall(RecordCall);
        g_calls.clear();
        g_refuse = false;
    }
    void TearDown() override
    {
        RebootServiceReset();
        RestartListClear();
        RebootSetFilesDirectory(nullptr);
        RebootSetSystemCall(nullptr);
    }
    // A file in the test folder with some content.
    std::string Make(const std::string& name)
    {
        std::string path = dir_ / name;
        WriteFileText(path, "x");
        return path;
    }
    std::string File(const std::string& name) { return ReadAll(dir_ / name); }

    TempFolder dir_{"reboot"};
};

TEST_F(RebootService, RefusesWorkBeforeInitialisationAndForUnknownKinds)
{
    std::string f = Make("a.txt");
    EXPECT_EQ(RebootDeleteFile(f.c_str()), -1);
    EXPECT_EQ(RebootReplaceFile(f.c_str(), f.c_str()), -1);
    EXPECT_EQ(RebootDeleteDir(dir_.path().c_str()), -1);
    EXPECT_EQ(RebootRequest(kRebootOptionRestart), -1);
    EXPECT_TRUE(g_calls.empty());
    ASSERT_EQ(RebootServiceInit(9, nullptr, "", ""), 0);
    EXPECT_EQ(RebootDeleteFile(f.c_str()), -1);
    EXPECT_EQ(RebootRequest(kRebootOptionRestart), -1);
    EXPECT_FALSE(PathExists(dir_ / "wininit.ini"));
    EXPECT_TRUE(g_calls.empty());
}

// Windows 95: lines go into "[rename]", before the section that follows it,
// or a new "[rename]" is appended; paths in their 8.3 forms.
TEST_F(RebootService, Win95AddsRenameLinesInTheRightPlace)
{
    std::string longName = Make("A long file name.dll");
    std::string temp = Make("A long file name.1");
    struct Case {
        const char* before;  // the wininit.ini found, null: none
        std::string after;
    } cases[] = {
        {nullptr, "[rename]\r\nNUL=" + Short(longName) + "\r\n"},
        {"[rename]\r\nC:\\OLD=C:\\NEW\r\n[other]\r\nk=v\r\n",
         "[rename]\r\nC:\\OLD=C:\\NEW\r\nNUL=" + Short(longName) + "\r\n[other]\r\nk=v\r\n"},
        {"[Other]\r\nk=v", "[Other]\r\nk=v\r\n[rename]\r\nNUL=" + Short(longName) + "\r\n"},
        {"[RENAME]\r\nx=y", "[RENAME]\r\nx=y\r\nNUL=" + Short(longName) + "\r\n"},
    };
    ASSERT_EQ(RebootServiceInit(kHostWin95, nullptr, "", ""), 0);
    for (const Case& c : cases) {
        DeleteFileA((dir_ / "wininit.ini").c_str());
        if (c.before) WriteFileText(dir_ / "wininit.ini", c.before);
        ASSERT_EQ(RebootDeleteFile(longName.c_str()), 0);
        EXPECT_EQ(File("wininit.ini"), c.after) << (c.before ? c.before : "(none)");
    }
    DeleteFileA((dir_ / "wininit.ini").c_str());
    ASSERT_EQ(RebootReplaceFile(temp.c_str(), longName.c_str()), 0);
    EXPECT_EQ(File("wininit.ini"), "[rename]\r\n" + Short(longName) + "=" + Short(temp) + "\r\n");
    EXPECT_NE(Short(longName), longName) << "Wine gives long names an 8.3 form";
}

// Windows 95: a directory's files through "wininit.ini" (names starting with
// "." and subdirectories left out), the "rd" through the batch chain that
// "winstart.bat" starts; an earlier "winstart.bat" is kept and run again.
TEST_F(RebootService, Win95RemovesADirectoryThroughTheBatchChain)
{
    std::string sub = dir_ / "Support Dir";
    CreateDirectoryA(sub.c_str(), nullptr);
    CreateDirectoryA((sub + "\\inner").c_str(), nullptr);
    Make("Support Dir\\one.dll");
    Make("Support Dir\\.hidden");
    WriteFileText(dir_ / "winstart.bat", "echo earlier\r\n");
    ASSERT_EQ(RebootServiceInit(kHostWin95, nullptr, "", ""), 0);
    ASSERT_EQ(RebootDeleteDir((sub + "\\").c_str()), 0);

    std::string win = dir_.path();
    EXPECT_EQ(File("wininit.ini"), "[rename]\r\nNUL=" + Short(sub + "\\one.dll") + "\r\n");
    EXPECT_EQ(File("winstart.bat"), "@" + win + "tmpcpykv.bat\r\n");
    EXPECT_EQ(File("winstart.kvk"), "echo earlier\r\n");
    EXPECT_EQ(File("tmpcpykv.bat"), "@rd " + sub + "\r\n" +                                          //
                                        "@if exist " + win + "winstart.bat del " + win + "winstart.bat \r\n" +  //
                                        "@if exist " + win + "winstart.kvk ren " + win + "winstart.kvk winstart.bat\r\n" +
                                        "@" + win + "tmpdelkv.bat\r\n");
    EXPECT_EQ(File("tmpdelkv.bat"), "@if exist " + win + "tmpcpykv.bat del " + win + "tmpcpykv.bat\r\n" +  //
                                        "@if exist " + win + "winstart.bat " + win + "winstart.bat\r\n");
    // A second preparation finds the chain in place and keeps the saved file.
    std::string other = dir_ / "Other";
    CreateDirectoryA(other.c_str(), nullptr);
    ASSERT_EQ(RebootDeleteDir(other.c_str()), 0);
    EXPECT_EQ(File("winstart.kvk"), "echo earlier\r\n");
    EXPECT_EQ(File("winstart.bat"), "@" + win + "tmpcpykv.bat\r\n");
    EXPECT_EQ(File("tmpcpykv.bat").rfind("@rd " + other + "\r\n@rd " + sub + "\r\n", 0), 0u);
}

// A 16-bit host under DOS before 5.0: batch lines without "@"; a file
// replaced twice gives two pairs, the newer first; the directory's file
// deletions come before its "rd".
TEST_F(RebootService, SixteenBitHostSchedulesThroughTheBatchFile)
{
    std::string target = Make("app.dll");
    std::string t1 = Make("app.1");
    std::string t2 = Make("app.2");
    ASSERT_EQ(RebootServiceInit(kHost16Bit, nullptr, "", ""), 0);
    RebootSetEcho(false);
    ASSERT_EQ(RebootReplaceFile(t1.c_str(), target.c_str()), 0);
    ASSERT_EQ(RebootReplaceFile(t2.c_str(), target.c_str()), 0);
    std::string win = dir_.path();
    EXPECT_EQ(File("tmpcpykv.bat"), "if exist " + target + " del " + target + "\r\n" +  //
                                        "if exist " + t2 + " ren " + t2 + " app.dll\r\n" +  //
                                        "if exist " + target + " del " + target + "\r\n" +  //
                                        "if exist " + t1 + " ren " + t1 + " app.dll\r\n" +  //
                                        "if exist " + win + "winstart.bat del " + win + "winstart.bat \r\n" + win +
                                        "tmpdelkv.bat\r\n");
    EXPECT_EQ(File("winstart.bat"), win + "tmpcpykv.bat\r\n");
    EXPECT_FALSE(PathExists(dir_ / "winstart.kvk"));
    EXPECT_FALSE(PathExists(dir_ / "wininit.ini"));

    std::string sub = dir_ / "d";
    CreateDirectoryA(sub.c_str(), nullptr);
    Make("d\\f.txt");
    ASSERT_EQ(RebootDeleteDir(sub.c_str()), 0);
    EXPECT_EQ(File("tmpcpykv.bat").rfind("if exist " + sub + "\\f.txt del " + sub + "\\f.txt\r\nrd " + sub + "\r\n", 0),
              0u);
}

TEST_F(RebootService, ExistingChainIsLeftAlone)
{
    ASSERT_EQ(RebootServiceInit(kHost16Bit, nullptr, "", ""), 0);
    RebootSetEcho(true);
    std::string chained = "@" + dir_.path() + "TMPCPYKV.BAT\r\n";
    WriteFileText(dir_ / "winstart.bat", chained);
    std::string f = Make("x.txt");
    ASSERT_EQ(RebootDeleteFile(f.c_str()), 0);
    EXPECT_EQ(File("winstart.bat"), chained);
    EXPECT_FALSE(PathExists(dir_ / "winstart.kvk"));
    EXPECT_EQ(File("tmpcpykv.bat").rfind("@if exist " + f + " del " + f + "\r\n", 0), 0u);
}

// The replacement list is committed once: the second commit gives -1 and
// schedules nothing more.
TEST_F(RebootService, ListIsCommittedOnce)
{
    std::string target = Make("lib.dll");
    std::string temp = Make("lib.1");
    ASSERT_EQ(RebootServiceInit(kHostWin95, nullptr, "", ""), 0);
    ASSERT_EQ(RestartListAppend(temp.c_str(), target.c_str(), kRestartNotShared), 0);
    EXPECT_EQ(RebootListCommit(), 0);
    std::string once = File("wininit.ini");
    EXPECT_EQ(once, "[rename]\r\n" + Short(target) + "=" + Short(temp) + "\r\n");
    EXPECT_EQ(RebootListCommit(), -1);
    EXPECT_EQ(File("wininit.ini"), once);
}

TEST_F(RebootService, CommitReportsAPairItCouldNotSchedule)
{
    ASSERT_EQ(RebootServiceInit(kHostWin95, nullptr, "", ""), 0);
    std::string target = Make("t.dll");
    ASSERT_EQ(RestartListAppend("", target.c_str(), kRestartNotShared), 0);
    EXPECT_EQ(RebootListCommit(), -1);
}

// Windows NT: delayed moves, as Wine records them under Session Manager
// ("\??\" paths; a replacement's target marked with "!", a deletion's empty).
TEST_F(RebootService, NtRecordsDelayedMoves)
{
    std::string target = Make("nt target.dll");
    std::string temp = Make("nt target.1");
    std::string sub = dir_ / "ntdir";
    CreateDirectoryA(sub.c_str(), nullptr);
    std::string inner = Make("ntdir\\inner.txt");
    ASSERT_EQ(RebootServiceInit(kHostNtIntel, nullptr, "", ""), 0);
    ASSERT_EQ(RebootReplaceFile(temp.c_str(), target.c_str()), 0);
    ASSERT_EQ(RebootDeleteDir(sub.c_str()), 0);

    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    std::string data(size, '\0');
    RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size);
    RegCloseKey(key);
    ASSERT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    std::vector<std::string> items;
    for (size_t p = 0; p < data.size();) {
        size_t e = data.find('\0', p);
        if (e == std::string::npos) e = data.size();
        items.push_back(data.substr(p, e - p));
        p = e + 1;
    }
    auto pairFor = [&](const std::string& from) -> std::string {
        for (size_t i = 0; i + 1 < items.size(); ++i)
            if (_stricmp(items[i].c_str(), ("\\??\\" + from).c_str()) == 0) return items[i + 1];
        return "(missing)";
    };
    EXPECT_STRCASEEQ(pairFor(temp).c_str(), ("!\\??\\" + target).c_str());
    EXPECT_EQ(pairFor(inner), "");
    EXPECT_EQ(pairFor(sub), "");
}

// The request: restart (1, 2), shut down (8), log off (10); other options
// refused before any system call; a refused call is asked once more (after
// the shutdown privilege) and leaves no restart in progress.
TEST_F(RebootService, RequestAsksTheSystemOnce)
{
    ASSERT_EQ(RebootServiceInit(kHostNtIntel, nullptr, "", ""), 0);
    struct Case {
        int option;
        int result;
        std::vector<UINT> calls;
    } cases[] = {
        {1, 0, {EWX_REBOOT}}, {2, 0, {EWX_REBOOT}}, {8, 0, {EWX_SHUTDOWN}}, {10, 0, {EWX_LOGOFF}}, {5, -1, {}}, {0, -1, {}},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        EXPECT_EQ(RebootRequest(c.option), c.result) << c.option;
        EXPECT_EQ(g_calls, c.calls) << c.option;
        EXPECT_EQ(RestartInProgress(), c.result == 0) << c.option;
    }
    g_calls.clear();
    g_refuse = true;
    EXPECT_EQ(RebootRequest(2), -1);
    EXPECT_EQ(g_calls.size(), 2u);
    EXPECT_FALSE(RestartInProgress());
}

// The pending-deletions list is read once, before the first request: every
// "main" and "altN" of the sections "file0", "file1", ... is deleted at
// restart, up to the first missing section or key.
TEST_F(RebootService, PendingListIsDeletedAtRestart)
{
    std::string a = Make("a.txt"), b = Make("b.txt"), c = Make("c.txt"), d = Make("d.txt");
    std::string ini = dir_ / "_delkv43.ini";
    WriteFileText(ini, "[file0]\r\nmain=" + a + "\r\nalt0=" + b + "\r\nalt2=" + d + "\r\n[file1]\r\nmain=" + c +
                           "\r\n[file3]\r\nmain=" + d + "\r\n");
    ASSERT_EQ(RebootServiceInit(kHostWin95, nullptr, "", ""), 0);
    RebootSetPendingList(ini.c_str());
    ASSERT_EQ(RebootRequest(2), 0);
    EXPECT_EQ(File("wininit.ini"), "[rename]\r\nNUL=" + Short(a) + "\r\nNUL=" + Short(b) + "\r\nNUL=" + Short(c) + "\r\n");
    ASSERT_EQ(RebootRequest(2), 0);
    EXPECT_EQ(File("wininit.ini"), "[rename]\r\nNUL=" + Short(a) + "\r\nNUL=" + Short(b) + "\r\nNUL=" + Short(c) + "\r\n");
}

}  // namespace

namespace {

// 16-bit hosts: the request goes to the restart program's window.  An
// option the program does not know is answered -1 (the machine is never
// restarted); a missing program gives -1 at once.
TEST_F(RebootService, SixteenBitHostAsksTheRestartProgram)
{
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    while (n > 0 && self[n - 1] != '\\') --n;
    self[n] = '\0';
    std::string boot16 = std::string(self) + "boot16.exe";
    ASSERT_TRUE(PathExists(boot16));
    ASSERT_EQ(RebootServiceInit(kHostWin32s, nullptr, boot16.c_str(), ""), 0);
    DWORD start = GetTickCount();
    EXPECT_EQ(RebootRequest(99), -1);
    EXPECT_LT(GetTickCount() - start, 6000u) << "the program's window was found and answered";
    EXPECT_FALSE(RestartInProgress());
    EXPECT_TRUE(g_calls.empty());

    RebootServiceReset();
    ASSERT_EQ(RebootServiceInit(kHostWin32s, nullptr, (dir_ / "no boot16.exe").c_str(), ""), 0);
    start = GetTickCount();
    EXPECT_EQ(RebootRequest(2), -1);
    EXPECT_LT(GetTickCount() - start, 3000u);
}

}  // namespace
