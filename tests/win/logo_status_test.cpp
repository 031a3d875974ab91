// The start-up progress a launcher receives: "LOGO_MSG_LOGOSTATUS_30"
// broadcasts whose lParams add up to the bytes reported, sent in few
// messages however small the reports are.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "core/registered_messages.h"

namespace {

UINT g_statusMessage;
std::vector<LPARAM> g_received;

LRESULT CALLBACK Listener(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Engines started by other tests broadcast too; only this thread's own
    // reports (a direct call, not a message sent from elsewhere) count.
    if (g_statusMessage && message == g_statusMessage && !InSendMessage()) g_received.push_back(lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

// A hidden top-level window of this thread, as a launcher would have one;
// the broadcast is sent, so it arrives before the report call returns.
class LogoStatus : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterEngineMessages();
        g_statusMessage = RegisterWindowMessageA("LOGO_MSG_LOGOSTATUS_30");
        WNDCLASSA wc{};
        wc.lpfnWndProc = Listener;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "KvLogoListener";
        RegisterClassA(&wc);
        window_ = CreateWindowA("KvLogoListener", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(window_, nullptr);
        LogoStatusFlush();
        g_received.clear();
    }
    void TearDown() override
    {
        DestroyWindow(window_);
        g_statusMessage = 0;
    }
    static LPARAM Sum()
    {
        LPARAM sum = 0;
        for (LPARAM v : g_received) sum += v;
        return sum;
    }
    HWND window_ = nullptr;
};

TEST_F(LogoStatus, ManySmallReportsArriveAsFewBroadcastsWithTheWholeSum)
{
    // 400 blocks of 5,000 bytes, as a support file is read, in well under
    // the reporting interval.
    for (int i = 0; i < 400; ++i) LogoStatusProgress(5000);
    LogoStatusFlush();
    EXPECT_EQ(Sum(), 2000000);
    EXPECT_GE(g_received.size(), 1u);
    EXPECT_LE(g_received.size(), 3u);  // a slow moment may close one interval early

    // Nothing pending: a flush sends nothing, a zero report adds nothing.
    g_received.clear();
    LogoStatusProgress(0);
    LogoStatusFlush();
    EXPECT_TRUE(g_received.empty());
}

TEST_F(LogoStatus, ALongStepReportsAsItGoes)
{
    // A report that comes after the interval has passed goes out at once,
    // with what was pending, so a launcher sees a slow step move.
    LogoStatusProgress(1000);
    Sleep(kLogoStatusIntervalMs + 50);
    LogoStatusProgress(2000);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0], 3000);
    LogoStatusProgress(500);
    LogoStatusFlush();
    ASSERT_EQ(g_received.size(), 2u);
    EXPECT_EQ(g_received[1], 500);
}

}  // namespace
