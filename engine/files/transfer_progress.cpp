// Transfer progress: the overall, per-disk and per-file figures, their
// display (throttled to one update per 5000 bytes counted), the status
// callback that may stop the transfer, the saved figures of split files,
// and the pump that keeps the interface alive while files are read.
#include <cstring>

#include "core/core_hooks.h"
#include "core/heap.h"
#include "core/message_loop.h"
#include "core/string_hash.h"
#include "core/text_dbcs.h"
#include "files/transfer.h"
#include "files/transfer_state.h"

TransferStatus g_transferStatus = {};

namespace {

constexpr uint32_t kUpdateEvery = 5000;
// Looking at the queue costs a server round trip under some hosts, so the
// queue is looked at no more often than this while data flows.
constexpr DWORD kPumpIntervalMs = 8;
// When looking at the queue is slow (a busy machine makes every server
// round trip wait), the next look waits this many times as long as the last
// one took, up to kPumpIntervalMostMs: the pump then never takes more than a
// ninth of the transfer's time, and input is still seen several times a
// second.
constexpr DWORD kPumpCostFactor = 8;
constexpr DWORD kPumpIntervalMostMs = 100;
// The file meter is redrawn for every block counted only when the blocks
// come slowly: while they flow, at most this often, and always for the first
// and the last bytes of a file, so the meter still starts, moves and ends
// where it did.  Redrawing a meter costs server round trips under Wine.
constexpr DWORD kFileBarIntervalMs = 50;

TransferDisplays g_displays;
StringHash* g_splitFigures;   // target path -> SplitFigures
int g_heap = -1;
DWORD g_lastPump;
DWORD g_pumpInterval = kPumpIntervalMs;
DWORD g_fileBarShownAt;
bool g_fileBarFresh = true;   // nothing shown for the current file yet
int g_fileBarShown = -1;      // the value shown last for the current file

// The file meter at `percent`, unless it was set less than
// kFileBarIntervalMs ago for this file and more than one update's bytes of
// the file are still to come.
void ShowFileBar(int percent, bool last)
{
    if (!g_displays.fileBar) return;
    DWORD now = GetTickCount();
    if (!g_fileBarFresh && !last && now - g_fileBarShownAt < kFileBarIntervalMs) return;
    g_fileBarFresh = false;
    g_fileBarShownAt = now;
    g_fileBarShown = percent;
    g_displays.fileBar(percent);
}

struct SplitFigures {
    uint32_t size, readSize, done;
};

int Percent(uint64_t done, uint64_t total)
{
    if (total == 0) return 100;
    uint64_t p = done * 100 / total;
    return p > 100 ? 100 : static_cast<int>(p);
}

// The status window's bar: start + percent of (end - start), capped at end.
void UpdateStatusBar()
{
    TransferStatus& s = g_transferStatus;
    if (!(s.flags & kTransferDriveBar)) return;
    // With a total below 100 bytes the hundredth part is 0: count in whole
    // percent directly instead of dividing by it.
    uint64_t hundredth = s.overallTotal / 100;
    uint64_t percent = hundredth ? s.overallDone / hundredth : (s.overallTotal ? s.overallDone * 100 / s.overallTotal : 100);
    int64_t position = s.barStart + static_cast<int64_t>(percent) * (s.barEnd - s.barStart) / 100;
    if (s.barEnd >= s.barStart ? position > s.barEnd : position < s.barEnd) position = s.barEnd;
    if (position == s.barPosition) return;
    s.barPosition = static_cast<int>(position);
    if (g_displays.statusBar) g_displays.statusBar(s.barPosition);
}

// One display update; 0, or -117 when the status callback asks to stop.
int Update()
{
    TransferStatus& s = g_transferStatus;
    ProgressDiskBar();
    if (s.fileSize == 0) {
        if (g_displays.fileBar) g_displays.fileBar(100);
        g_fileBarShown = 100;
        ProgressStatusText("");
    } else {
        bool last = s.fileDone >= s.fileReadSize || s.fileReadSize - s.fileDone <= kUpdateEvery;
        ShowFileBar(Percent(s.fileDone, s.fileReadSize), last);
    }
    const MediaHooks& hooks = MediaHooksGet();
    if (hooks.status) {
        // A callback installed without a user value stops the transfer as a
        // 0 answer would.
        if (hooks.statusUser == 0) return kMeInterrupted;
        if (hooks.status(hooks.statusUser, s.filePath, s.fileSize, 0, s.fileDone, 0) == 0) return kMeInterrupted;
    }
    UpdateStatusBar();
    return 0;
}

}  // namespace

int TransferHeap()
{
    if (g_heap < 0) g_heap = EngHeapCreate(65000, kEngineHeapFlags | kHeapZeroFill);
    return g_heap;
}

int ProgressCount(uint32_t bytes)
{
    TransferStatus& s = g_transferStatus;
    s.overallDone += bytes;
    s.diskDone += bytes;
    s.fileDone += bytes;
    s.sinceUpdate += bytes;
    if (s.sinceUpdate <= kUpdateEvery) return 0;
    s.sinceUpdate = 0;
    return Update();
}

void ProgressFileStart(const char* target, uint32_t size, uint32_t readSize, uint32_t done)
{
    TransferStatus& s = g_transferStatus;
    SafeCopy(s.filePath, sizeof s.filePath, target);
    s.fileSize = size;
    s.fileReadSize = readSize;
    s.fileDone = done;
    g_fileBarFresh = true;
    g_fileBarShown = -1;
    if (s.flags & kTransferShowNames) ProgressStatusText(target);
}

bool ProgressSaveSplit(const char* target)
{
    if (!g_splitFigures) {
        int heap = TransferHeap();
        if (heap < 0) return false;
        g_splitFigures = StringHashCreateInHeap(71, heap);
        if (!g_splitFigures) return false;
    }
    void* value = nullptr;
    auto* figures = StringHashFind(g_splitFigures, target, &value) ? static_cast<SplitFigures*>(value) : nullptr;
    if (!figures) {
        figures = static_cast<SplitFigures*>(EngHeapAlloc(TransferHeap(), sizeof(SplitFigures)));
        if (!figures) return false;
        if (StringHashInsert(g_splitFigures, target, figures, true) != kHashInserted) {
            EngHeapFree(TransferHeap(), figures);
            return false;
        }
    }
    const TransferStatus& s = g_transferStatus;
    *figures = SplitFigures{s.fileSize, s.fileReadSize, s.fileDone};
    return true;
}

bool ProgressRestoreSplit(const char* target)
{
    void* value = nullptr;
    if (!g_splitFigures || !StringHashFind(g_splitFigures, target, &value)) return false;
    auto* figures = static_cast<SplitFigures*>(value);
    ProgressFileStart(target, figures->size, figures->readSize, figures->done);
    StringHashRemove(g_splitFigures, target);
    EngHeapFree(TransferHeap(), figures);
    return true;
}

void ProgressForgetSplits()
{
    if (!g_splitFigures) return;
    void* value = nullptr;
    for (bool more = StringHashFirst(g_splitFigures, nullptr, 0, &value); more;
         more = StringHashNext(g_splitFigures, nullptr, 0, &value))
        EngHeapFree(TransferHeap(), value);
    StringHashDestroy(g_splitFigures);
    g_splitFigures = nullptr;
}

void ProgressStatusText(const char* text)
{
    if (g_displays.statusText) g_displays.statusText(text);
}

void ProgressDiskBar()
{
    const TransferStatus& s = g_transferStatus;
    if (g_displays.diskBar) g_displays.diskBar(Percent(s.diskDone, s.diskTotal));
}

void ProgressComplete()
{
    TransferStatus& s = g_transferStatus;
    // The throttle holds back the last few thousand bytes of a transfer:
    // the displays get the final figures, and the status window's bar its
    // end position, so a finished transfer never reads 99 %.
    s.sinceUpdate = 0;
    ProgressDiskBar();
    // The file meter only when its final value is not showing already, so
    // a file that ended full is not reported full a second time.
    int filePercent = s.fileSize == 0 ? 100 : Percent(s.fileDone, s.fileReadSize);
    if (g_displays.fileBar && filePercent != g_fileBarShown) {
        g_fileBarShown = filePercent;
        g_displays.fileBar(filePercent);
    }
    TransferStatusBarToEnd(&s.barPosition, s.barEnd);
}

void TransferStatusBarToEnd(int* position, int end)
{
    if (!(g_transferStatus.flags & kTransferDriveBar) || *position == end) return;
    *position = end;
    if (g_displays.statusBar) g_displays.statusBar(end);
}

int ProgressBarPositionNow() { return g_displays.statusBarPosition ? g_displays.statusBarPosition() : 0; }

void TransferPumpMessages()
{
    DWORD now = GetTickCount();
    if (now - g_lastPump < g_pumpInterval) return;
    // The engine's one loop, in drain mode: the accelerators (F1, F3, F6),
    // the debugger window and the modeless dialogs see their messages as
    // they do between statements, and a quit is left for the main loop.
    RunMessageLoop(kLoopDrain);
    g_lastPump = GetTickCount();
    DWORD spent = g_lastPump - now;
    g_pumpInterval = spent * kPumpCostFactor;
    if (g_pumpInterval < kPumpIntervalMs) g_pumpInterval = kPumpIntervalMs;
    if (g_pumpInterval > kPumpIntervalMostMs) g_pumpInterval = kPumpIntervalMostMs;
}

int TransferKeepAlive()
{
    TransferPumpMessages();
    return MediaAbortRequested() ? kMeStopped : 0;
}

void TransferSetDisplays(const TransferDisplays* displays) { g_displays = displays ? *displays : TransferDisplays{}; }

void TransferGetFigures(TransferFigures* out)
{
    const TransferStatus& s = g_transferStatus;
    *out = TransferFigures{s.overallTotal, s.overallDone, s.disk,       s.diskTotal, s.diskDone,
                           s.fileSize,     s.fileReadSize, s.fileDone, s.barStart,  s.barEnd,
                           s.barPosition};
}

uint32_t TransferSetStatusFlags(uint32_t flags)
{
    uint32_t old = g_transferStatus.flags;
    g_transferStatus.flags = flags & (kTransferShowNames | kTransferDriveBar);
    return old;
}

uint32_t TransferStatusFlags() { return g_transferStatus.flags; }

const TransferDisplays& TransferDisplaysGet() { return g_displays; }

void TransferSetStatusEnd(int position) { g_transferStatus.barEnd = position; }

int TransferPercent()
{
    const TransferStatus& s = g_transferStatus;
    if (s.barEnd == s.barStart) return 0;
    return static_cast<int>(static_cast<int64_t>(s.barPosition - s.barStart) * 100 / (s.barEnd - s.barStart));
}

void TransferSetNoCopy(bool on) { g_transferStatus.noCopy = on; }
