// The plain copy's displays: the status window's bar and the file meter it
// drives through the transfer's display table.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/media_db.h"
#include "files/plain_copy.h"
#include "files/transfer.h"
#include "win_test_support.h"

namespace {

struct Shown {
    std::vector<int> bar, fileBar;
};
Shown* g_shown = nullptr;
constexpr int kBarStart = 20;
constexpr int kBarEnd = 80;

void ShowFileBar(int percent) { g_shown->fileBar.push_back(percent); }
void ShowStatusBar(int position) { g_shown->bar.push_back(position); }
int StatusBarAt() { return g_shown->bar.empty() ? kBarStart : g_shown->bar.back(); }

// The questions about an existing target: the read-only question skips
// every target it is asked about.
int SkipReadOnly(HWND, const char*, int* answer, int* asked, ScriptContext*)
{
    *answer = 0;
    *asked = 1;
    return 0;
}
int RoomEnough(HWND, const char*, int*, uint32_t, ScriptContext*) { return 0; }

std::string Sized(size_t size, char fill) { return std::string(size, fill); }

struct DisplayCase {
    const char* what;
    bool xcopy;
    bool skipExisting;  // big.bin is there already and the question skips it
};

// However the operation went through its files (copied or skipped), a copy
// that succeeds leaves the status window's bar at its end position, and
// the file meter full.
TEST(PlainCopy, StatusBarEndsAtItsEndAndEachFileMeterFull)
{
    const DisplayCase cases[] = {
        {"CopyFiles", false, false},
        {"XCopyFiles", true, false},
        {"CopyFiles skipping a target", false, true},
        {"XCopyFiles skipping a target", true, true},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder from("kvpcopy_from"), to("kvpcopy_to");
        // Sizes that are no multiple of a block or of a hundredth of the total.
        WriteFileText(from / "big.bin", Sized(70001, 'b'));
        WriteFileText(from / "mid.bin", Sized(12345, 'm'));
        WriteFileText(from / "none.bin", "");
        if (c.skipExisting) WriteFileText(to / "big.bin", "kept");
        Shown shown;
        g_shown = &shown;
        TransferDisplays displays{};
        displays.fileBar = ShowFileBar;
        displays.statusBar = ShowStatusBar;
        displays.statusBarPosition = StatusBarAt;
        TransferSetDisplays(&displays);
        uint32_t oldFlags = TransferSetStatusFlags(kTransferDriveBar);
        TransferSetStatusEnd(kBarEnd);
        CopySetHook(kCopyHookReadOnlyQuery, reinterpret_cast<uintptr_t>(&SkipReadOnly));
        CopySetHook(kCopyHookFreeSpaceQuery, reinterpret_cast<uintptr_t>(&RoomEnough));
        std::string pattern = from / "*.bin";
        std::string target = to.path();
        target.pop_back();
        int result = c.xcopy ? XCopyFiles(pattern.c_str(), target.c_str(), 0, nullptr)
                             : CopyFiles(pattern.c_str(), target.c_str(), nullptr);
        CopySetHook(kCopyHookReadOnlyQuery, 0);
        CopySetHook(kCopyHookFreeSpaceQuery, 0);
        TransferSetStatusFlags(oldFlags);
        TransferSetDisplays(nullptr);
        g_shown = nullptr;

        ASSERT_EQ(result, 0);
        EXPECT_EQ(ReadFileText(to / "mid.bin"), Sized(12345, 'm'));
        EXPECT_EQ(ReadFileText(to / "none.bin"), "");
        ASSERT_FALSE(shown.bar.empty());
        EXPECT_TRUE(std::is_sorted(shown.bar.begin(), shown.bar.end()));
        EXPECT_GT(shown.bar.front(), kBarStart);
        EXPECT_EQ(shown.bar.back(), kBarEnd);
        ASSERT_FALSE(shown.fileBar.empty());
        EXPECT_EQ(shown.fileBar.back(), 100);
        if (c.skipExisting) {
            EXPECT_EQ(ReadFileText(to / "big.bin"), "kept");
        }
    }
}

}  // namespace
