// Control built-ins called through the dispatch table with packed slots:
// jumps, assignment, delays, calls into script functions, feature switches,
// object placement, window messages and handler segments.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/dll_registry.h"
#include "app/engine_setup.h"
#include "core/executor.h"
#include "res/resource_ids.h"
#include "core/startup_settings.h"
#include "files/transfer.h"
#include "slot_builder.h"
#include "ui/builtins_ui.h"
#include "ui/script_objects.h"
#include "core/ui_features.h"


namespace {

// Runs operation `op` as the executor does: its handler, then the result
// register written from what the handler returned.
int Op(int op, SlotBuilder& slots, ScriptContext* context)
{
    // Registers all built-ins on every call, so each test can dispatch without its own setup; a
    // missing handler fails the expectation and returns 0 without calling. The return is the
    // handler's own value, e.g. a delay's milliseconds, while the register is read with Result().
    EngineRegisterAll();
    EXPECT_NE(DispatchHandler(op), nullptr) << "operation " << op;
    return DispatchHandler(op) ? CallBuiltin(slots.At(static_cast<uint16_t>(op)), context) : 0;
}

int32_t Result() { return GetNumberVar(kNumResult); }

// Reads the WS_VISIBLE style bit instead of IsWindowVisible, because the main window is never
// shown and IsWindowVisible would report every child hidden.
bool Visible(HWND w) { return w && (GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE) != 0; }

// The rectangle of child `w` in its parent's client coordinates.
RECT ChildRect(HWND w)
{
    RECT r;
    GetWindowRect(w, &r);
    // The RECT's two corners are mapped as two points from screen to parent client coordinates.
    MapWindowPoints(nullptr, GetParent(w), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

class ControlBuiltins : public ::testing::Test {
protected:
    // 12345 marks the result register, so a test can see when an operation leaves it untouched.
    void SetUp() override { SetResult(12345); }
    TestScript script;
    ScriptContext* c = &script.context;
};

// A script with its user-interface objects on a hidden 800 x 600 main window.
class ControlObjects : public ControlBuiltins {
protected:
    void SetUp() override
    {
        ControlBuiltins::SetUp();
        // A hidden 800 x 600 popup; the layout places the objects relative to its client area.
        // Silent mode is saved and switched off so showing and capturing work, and TearDown
        // restores it.
        c->mainWindow = CreateWindowExA(0, "STATIC", "main", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 800, 600, nullptr,
                                        nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(c->mainWindow, nullptr);
        ASSERT_TRUE(ScriptObjectsCreate(c));
        ScriptObjectsLayout(c);
        savedSilent_ = g_flags.silent;
        g_flags.silent = false;
    }
    void TearDown() override
    {
        g_flags.silent = savedSilent_;
        // Releases any capture a wait-cursor test left, before the objects and the window go.
        ReleaseCapture();
        ScriptObjectsDestroy(c);
        DestroyWindow(c->mainWindow);
        UiFeaturesReset();
    }
    bool savedSilent_ = false;
};

TEST_F(ControlBuiltins, JumpIfCompareTable)
{
    // Operation 34 takes a target segment, a comparison code and two signed numbers; the table
    // shows code 1 jumps when a < b, 2 when a > b, 3 when a <= b, 4 when a >= b, 5 when equal, 6
    // when unequal, and 7 and 0 never.
    struct Case {
        int c;
        int32_t a, b;
        bool jumps;
    } cases[] = {
        {1, 4, 5, true},   {1, 5, 5, false}, {1, -1, 1, true},  // signed
        {2, 6, 5, true},   {2, 5, 5, false}, {2, 1, -1, true},
        {3, 5, 5, true},   {3, 6, 5, false},
        {4, 5, 5, true},   {4, 4, 5, false},
        {5, 5, 5, true},   {5, 5, 6, false},
        {6, 5, 6, true},   {6, 5, 5, false},
        {7, 5, 5, false},  {7, 4, 5, false}, {7, 6, 5, false}, {0, 5, 5, false},
    };
    for (const Case& k : cases) {
        // Both are reset before each case, so a jump shows as segment 2 with a fresh segment
        // start.
        c->currentSegment = 0;
        c->atSegmentStart = false;
        SlotBuilder s;
        s.Raw(2).Raw(static_cast<uint16_t>(k.c)).Num(k.a).Num(k.b);
        EXPECT_EQ(Op(34, s, c), 0);
        EXPECT_EQ(c->currentSegment, k.jumps ? 2 : 0) << "c=" << k.c << " a=" << k.a << " b=" << k.b;
        EXPECT_EQ(c->atSegmentStart, k.jumps);
    }
    EXPECT_EQ(Result(), 12345);  // jumps leave the result register alone
}

TEST_F(ControlBuiltins, JumpToAndSubroutineCall)
{
    SlotBuilder jump;
    jump.Raw(3);
    // Operation 44 moves straight to segment 3 without pushing a call.
    Op(44, jump, c);
    EXPECT_EQ(c->currentSegment, 3);

    // Position 2 in segment 3 is the return point: operation 67 saves it, enters segment 1 with
    // result 0 and one frame, and popping the frame comes back to segment 3 at position 2.
    c->segments[3].position = 2;
    SlotBuilder call;
    call.Raw(1);
    Op(67, call, c);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(CallDepth(c), 1);
    EXPECT_EQ(c->currentSegment, 1);
    ASSERT_TRUE(PopCallFrame(c));
    EXPECT_EQ(c->currentSegment, 3);
    EXPECT_EQ(c->segments[3].position, 2);  // continues after the call

    // A segment that does not exist pushes nothing.
    SlotBuilder bad;
    // Segment 9 does not exist: result -1 and the depth stays 0.
    bad.Raw(9);
    Op(67, bad, c);
    EXPECT_EQ(Result(), -1);
    EXPECT_EQ(CallDepth(c), 0);
}

TEST_F(ControlBuiltins, NumberAssignAndDelay)
{
    SlotBuilder toFive;
    // Operation 33 writes -77 to number variable 5 and leaves the register at 12345; the next
    // assignment targets index 0, the variable Result() reads.
    toFive.Index(5).Num(-77);
    Op(33, toFive, c);
    EXPECT_EQ(GetNumberVar(5), -77);
    EXPECT_EQ(Result(), 12345);
    SlotBuilder toResult;
    toResult.Index(0).NumVar(5);
    Op(33, toResult, c);
    EXPECT_EQ(Result(), -77);

    struct Case {
        int32_t seconds, ms;
    } delays[] = {{2, 2000}, {0, 0}, {-3, 0}, {3000000, 0x7FFFFFFF}};
    for (const Case& d : delays) {
        SlotBuilder s;
        s.Num(d.seconds);
        SetResult(9);
        EXPECT_EQ(Op(10, s, c), d.ms) << d.seconds;
        EXPECT_EQ(Result(), 0);
    }
}

TEST_F(ControlBuiltins, FunctionCallBindsArgumentsAndReturnRestoresCaller)
{
    ASSERT_TRUE(SetStringVar(0, "caller"));
    SetNumberVar(7, 70);
    // One prototype with four parameters, matched by the four arguments of the call below.
    script.AddPrototype("", "", 0, {{2, 0}, {3, 0}, {4, 0}, {5, 0}});
    c->currentSegment = 0;
    // The caller's position 3 must come back after the return.
    c->segments[0].position = 3;

    SlotBuilder call;
    // Operation 181 takes prototype 0 and body segment 2, then the arguments: string variable 0
    // and number variable 7 by index, a literal string and a literal number.
    call.Raw(0).Raw(2).Index(0).Index(7).Str("literal").Num(42);
    Op(181, call, c);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(CallDepth(c), 1);
    EXPECT_EQ(c->currentSegment, 2);

    SlotBuilder entry;
    // The entry declaration lives in the slot buffer: two string locals with capacities 10 and -1
    // and three number locals; operation 182 takes its address.
    FunctionEntryDecl* decl = entry.Alloc<FunctionEntryDecl>(sizeof(FunctionEntryDecl));
    int16_t* caps = entry.Alloc<int16_t>(2 * sizeof(int16_t));
    caps[0] = 10;
    caps[1] = -1;
    decl->stringCount = 2;
    decl->capacities = caps;
    decl->numberCount = 3;
    entry.Address(decl);
    Op(182, entry, c);
    EXPECT_EQ(Result(), 0);

    // By reference: the locals write the caller's variables.
    EXPECT_STREQ(StringVarText(kLocalBase), "caller");
    EXPECT_TRUE(SetStringVar(kLocalBase, "changed"));
    EXPECT_STREQ(StringVarText(0), "changed");
    SetNumberVar(kLocalBase, 71);
    EXPECT_EQ(GetNumberVar(7), 71);
    // By value: copies.
    EXPECT_STREQ(StringVarText(kLocalBase - 1), "literal");
    EXPECT_EQ(GetNumberVar(kLocalBase - 1), 42);
    SetNumberVar(kLocalBase - 2, 99);

    SlotBuilder ret;
    ret.NumVar(kLocalBase - 2);  // a local: read before the locals go
    Op(183, ret, c);
    EXPECT_EQ(Result(), 99);
    EXPECT_EQ(CallDepth(c), 0);
    EXPECT_EQ(c->currentSegment, 0);
    EXPECT_EQ(c->segments[0].position, 3);
    EXPECT_FALSE(NumberIndexValid(kLocalBase));  // the callee's locals are freed
}

TEST_F(ControlBuiltins, FunctionCallFailuresPushNothing)
{
    // Only prototypes 0 and 1 exist.
    script.AddPrototype("", "", 0, {{5, 0}});
    script.AddPrototype("", "", 0, {{9, 0}});  // a parameter kind no operand has
    struct Case {
        uint16_t prototype, body;
    } cases[] = {{7, 1}, {0, 40}, {1, 1}};
    for (const Case& k : cases) {
        SlotBuilder s;
        s.Raw(k.prototype).Raw(k.body).Num(1);
        SetResult(5);
        Op(181, s, c);
        EXPECT_EQ(Result(), -1) << k.prototype << " " << k.body;
        EXPECT_EQ(CallDepth(c), 0);
        EXPECT_EQ(c->currentSegment, 0);
    }
}

TEST_F(ControlBuiltins, HandlerSetKinds)
{
    // The cases share state: the command handler segment 3 set by the first case survives the
    // ignored -7 and the later kinds, which are refused with -1 or accepted with 0 without
    // touching it.
    struct Case {
        int32_t kind, segment, result, commandSegment;
    } cases[] = {
        {21, 3, 0, 3},
        {21, -7, 0, 3},   // below -1: ignored
        {21, -1, 0, -1},  // removes the command handler
        {4, 2, -1, -1},   {0, 2, -1, -1}, {22, 2, -1, -1},
        {1, 2, 0, -1},    {3, -9, 0, -1},
    };
    for (const Case& k : cases) {
        SlotBuilder s;
        s.Num(k.kind).Num(k.segment);
        SetResult(5);
        Op(132, s, c);
        EXPECT_EQ(Result(), k.result) << k.kind << " " << k.segment;
        EXPECT_EQ(g_run.commandHandlerSegment, k.commandSegment) << k.kind << " " << k.segment;
    }
    // Kind 2 is the exit box: its request now starts the handler segment.
    SlotBuilder exitBox;
    exitBox.Num(2).Num(3);
    // With kind 2 bound to segment 3, request 2 through operation 340 enters segment 3 as a call,
    // so the frame is popped before the handlers are removed.
    Op(132, exitBox, c);
    SlotBuilder request;
    request.Num(2);
    Op(340, request, c);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(CallDepth(c), 1);
    EXPECT_EQ(c->currentSegment, 3);
    PopCallFrame(c);
    SlotBuilder remove;
    remove.Num(2).Num(-1);
    Op(132, remove, c);
    SlotBuilder removeHelp;
    removeHelp.Num(1).Num(-1);
    Op(132, removeHelp, c);
    // Clears these run flags, so later tests start with them off.
    g_run.boxHandlerActive = g_run.modalOpen = false;
}

TEST_F(ControlBuiltins, ActionRequestSelectors)
{
    struct Case {
        int32_t selector, result;
    } cases[] = {{1, 0}, {3, 0}, {64, 0}, {0, -1}, {4, -1}, {65, -1}};
    for (const Case& k : cases) {
        SlotBuilder s;
        s.Num(k.selector);
        SetResult(5);
        Op(340, s, c);
        EXPECT_EQ(Result(), k.result) << k.selector;
    }
    EXPECT_EQ(CallDepth(c), 0);  // no handler bound: help and pause do nothing

    // In deferred mode the pending self-registrations are run; with nothing
    // collected there is nothing to fail.
    UiLogSwitchSet(kLogDeferredSelfRegister, true);
    SlotBuilder pending;
    pending.Num(64);
    Op(340, pending, c);
    EXPECT_EQ(Result(), 0);
    UiFeaturesReset();
}

TEST_F(ControlBuiltins, ReservedOperations)
{
    SlotBuilder one;
    one.Str("x");
    // Operations 276 and 280 set -1; 366 leaves the register at 5.
    Op(276, one, c);
    EXPECT_EQ(Result(), -1);
    SlotBuilder two;
    two.Num(1).Num(2);
    SetResult(5);
    Op(280, two, c);
    EXPECT_EQ(Result(), -1);
    SetResult(5);
    Op(366, two, c);
    EXPECT_EQ(Result(), 5);
}

TEST_F(ControlBuiltins, LibraryLoadAndUnload)
{
    SlotBuilder kernel;
    kernel.Str("kernel32");
    // The library is counted under its upper-case name: one load gives a use count of 1, one
    // unload 0, and a second unload is refused with -1.
    Op(178, kernel, c);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(DllUseCount("KERNEL32"), 1);
    Op(179, kernel, c);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(DllUseCount("KERNEL32"), 0);
    Op(179, kernel, c);
    EXPECT_EQ(Result(), -1);  // no longer registered
    SlotBuilder missing;
    missing.Str("kv_no_such_library_42");
    // A library that cannot be loaded is refused with -1.
    Op(178, missing, c);
    EXPECT_EQ(Result(), -1);
}

// A window that records the library-call state while it answers.
bool g_probeSawLibraryCall = false;
int g_probeBusy = -1;
// Answers WM_USER + 7 with wParam + lParam, recording the library-call flag and busy count seen
// while it answers.
LRESULT CALLBACK ProbeProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_USER + 7) {
        g_probeSawLibraryCall = g_run.libraryCall;
        g_probeBusy = g_run.busyCount;
        return static_cast<LRESULT>(wp + static_cast<WPARAM>(lp));
    }
    return DefWindowProcA(w, m, wp, lp);
}

TEST_F(ControlBuiltins, WindowFindAndSendMessage)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ProbeProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KvSendProbe";
    RegisterClassA(&wc);
    // The process id keeps the title unique to this test process.
    std::string title = "KvProbe " + std::to_string(GetCurrentProcessId());
    HWND probe = CreateWindowExA(0, "KvSendProbe", title.c_str(), WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(probe, nullptr);
    // The result register holds 32 bits, so the handle is compared truncated to int32.
    int32_t handle = static_cast<int32_t>(reinterpret_cast<intptr_t>(probe));

    // An empty class or title matches any; the class matches without regard to case; an unknown
    // class or title gives 0.
    struct Case {
        const char* cls;
        const char* title;
        bool found;
    } finds[] = {{"", title.c_str(), true}, {"KvSendProbe", "", true}, {"kvsendprobe", title.c_str(), true},
                 {"KvNoSuchClass", "", false}, {"", "KvNoSuchTitle 1", false}};
    for (const Case& k : finds) {
        SlotBuilder s;
        s.Str(k.cls).Str(k.title);
        Op(115, s, c);
        EXPECT_EQ(Result(), k.found ? handle : 0) << k.cls << "|" << k.title;
    }

    int busyBefore = g_run.busyCount;
    SlotBuilder send;
    // Sends WM_USER + 7 with 30 and 12 to the probe, so the result is 42; during the send the
    // library-call flag is set and the busy count one higher, and both are back afterwards.
    send.Num(handle).Num(WM_USER + 7).Num(30).Num(12);
    Op(116, send, c);
    EXPECT_EQ(Result(), 42);
    EXPECT_TRUE(g_probeSawLibraryCall);
    EXPECT_EQ(g_probeBusy, busyBefore + 1);
    EXPECT_FALSE(g_run.libraryCall);
    EXPECT_EQ(g_run.busyCount, busyBefore);

    SlotBuilder none;
    // Handle 0 gives result 0.
    none.Num(0).Num(WM_USER + 7).Num(1).Num(1);
    SetResult(5);
    Op(116, none, c);
    EXPECT_EQ(Result(), 0);
    DestroyWindow(probe);
}

TEST_F(ControlBuiltins, FeatureResultsForListedAndUnlistedNumbers)
{
    struct Case {
        int32_t n, enable, disable;
    } cases[] = {
        {0, -1, -1},   {6, -1, -1},  {7, -1, -1},   {13, -1, -1}, {15, -1, -1}, {18, -1, -1}, {19, -1, -1},
        {20, 0, -1},   {21, 0, -1},  {22, 0, -1},   {23, -1, -1}, {24, -1, -1}, {28, 0, -1},  {30, -1, -1},
        {49, -1, -1},  {16, 0, 0},   {17, 0, 0},    {27, 0, 0},   {50, 0, 0},   {53, 0, 0},   {55, 0, 0},
        {56, 0, 0},    {60, 0, 0},   {61, -1, -1},  {62, 0, 0},   {63, 0, 0},   {64, -1, -1}, {65, 0, 0},
        {67, -1, -1},  {255, -1, -1}, {257, -1, -1}, {-1, -1, -1}, {1000, -1, -1},
        {66, -5, -1},  // no "CoreComp.Ini" to read, so none loaded to release
    };
    for (const Case& k : cases) {
        SlotBuilder s;
        s.Num(k.n);
        SetResult(5);
        // Operation 1 enables and 2 disables a feature number; the table gives the result of each.
        Op(1, s, c);
        EXPECT_EQ(Result(), k.enable) << "enable " << k.n;
        SetResult(5);
        Op(2, s, c);
        EXPECT_EQ(Result(), k.disable) << "disable " << k.n;
    }
    UiFeaturesReset();
}

TEST_F(ControlBuiltins, FeatureSwitchesReachTheirSettings)
{
    UiFeaturesReset();
    auto on = [&](int n) { SlotBuilder s; s.Num(n); Op(1, s, c); };
    auto off = [&](int n) { SlotBuilder s; s.Num(n); Op(2, s, c); };
    // The transfer's switches are kept by the transfer (read back through
    // the old value TransferSetStatusFlags returns, and put back).
    auto transferFlags = [] {
        // TransferSetStatusFlags returns the previous flags, so setting 0 and then the value read
        // puts them back unchanged.
        uint32_t flags = TransferSetStatusFlags(0);
        TransferSetStatusFlags(flags);
        return flags;
    };
    TransferSetStatusFlags(0);
    on(16);
    EXPECT_EQ(transferFlags(), kTransferShowNames);
    off(16);
    EXPECT_EQ(transferFlags(), 0u);
    off(62);
    EXPECT_FALSE(UiFeatureState().logSwitch[kLogUninstall]);
    on(63);
    EXPECT_TRUE(UiFeatureState().logSwitch[kLogDeferredSelfRegister]);
    off(50);
    EXPECT_FALSE(UiFeatureState().dialogSwitch[kDialogBackEnabled]);
    off(17);
    on(27);
    // After off(17) and on(27), the reveal property is 0 and the palette property 1.
    EXPECT_EQ(UiFeatureState().backgroundProperty[kBackgroundReveal], 0);
    EXPECT_EQ(UiFeatureState().backgroundProperty[kBackgroundPalette], 1);

    SlotBuilder progress;
    progress.Num(1).Num(80);
    // Operation 100 with 1 and 80 sets the drive-bar flag and a bar end of 80; 0 and 0 clears the
    // flag.
    Op(100, progress, c);
    EXPECT_EQ(transferFlags(), kTransferDriveBar);
    TransferFigures figures;
    TransferGetFigures(&figures);
    EXPECT_EQ(figures.barEnd, 80);
    SlotBuilder progressOff;
    progressOff.Num(0).Num(0);
    Op(100, progressOff, c);
    EXPECT_EQ(transferFlags(), 0u);

    struct Colour {
        int32_t object;
        uint32_t in, out;
        bool gradient;
    } colours[] = {{12, 0x00112233, 0x00112233, false}, {12, 0xC2000080, 0x80, true}, {4, 0x02000010, 0xC0000010, true}};
    for (const Colour& k : colours) {
        SlotBuilder s;
        s.Num(k.object).Num(static_cast<int32_t>(k.in));
        Op(3, s, c);
        EXPECT_EQ(Result(), 0);
        COLORREF seen = k.object == 12 ? UiFeatureState().backgroundColour : UiFeatureState().statusBarColour;
        bool gradient = k.object == 12 ? UiFeatureState().backgroundGradient : UiFeatureState().statusBarGradient;
        EXPECT_EQ(seen, k.out) << std::hex << k.in;
        EXPECT_EQ(gradient, k.gradient) << std::hex << k.in;
    }
    UiFeaturesReset();
}

TEST_F(ControlObjects, DefaultLayoutStacksTheBoxesInTheCorner)
{
    RECT exitBox = ChildRect(ObjectWindows(c).exitBox), pause = ChildRect(ObjectWindows(c).pauseBox), help = ChildRect(ObjectWindows(c).helpBox);
    // From the 800 x 600 corner: the exit box ends 800 / 32 = 25 from the right and 600 / 24 = 25
    // above the bottom, pause and help stack above it with 25-pixel gaps, and the text window is
    // 533 x 200.
    EXPECT_EQ(exitBox.right, 800 - 800 / 32);
    EXPECT_EQ(exitBox.bottom, 600 - 600 / 24);
    EXPECT_EQ(pause.bottom, exitBox.top - 600 / 24);
    EXPECT_EQ(help.bottom, pause.top - 600 / 24);
    EXPECT_EQ(pause.right, exitBox.right);
    RECT text = ChildRect(ObjectWindows(c).textWindow);
    EXPECT_EQ(text.right - text.left, 800 * 2 / 3);
    EXPECT_EQ(text.bottom - text.top, 600 / 3);
    // All objects start hidden.
    for (HWND w : {ObjectWindows(c).exitBox, ObjectWindows(c).pauseBox, ObjectWindows(c).helpBox, ObjectWindows(c).statusWindow, ObjectWindows(c).textWindow, ObjectWindows(c).meterWindow})
        EXPECT_FALSE(Visible(w));
    char label[32];
    GetWindowTextA(ObjectWindows(c).exitBox, label, sizeof label);
    EXPECT_STRNE(label, "");
}

TEST_F(ControlObjects, EnableAndDisableShowAndHideObjects)
{
    // Numbers 4 and 58 both act on the status window.
    struct Case {
        int n;
        HWND window;
    } cases[] = {{1, ObjectWindows(c).helpBox}, {2, ObjectWindows(c).exitBox}, {3, ObjectWindows(c).pauseBox}, {5, ObjectWindows(c).textWindow}, {4, ObjectWindows(c).statusWindow},
                 {58, ObjectWindows(c).statusWindow}, {9, ObjectWindows(c).meterWindow}};
    for (const Case& k : cases) {
        SlotBuilder s;
        s.Num(k.n);
        Op(1, s, c);
        EXPECT_EQ(Result(), 0);
        EXPECT_TRUE(Visible(k.window)) << k.n;
        Op(2, s, c);
        EXPECT_EQ(Result(), 0);
        EXPECT_FALSE(Visible(k.window)) << k.n;
    }
    RegisterUiBuiltins();  // forget the meter switch-off of the 9 above
    // The status window brings the meter window along until the meter is
    // switched off with 8 to 11.
    SlotBuilder status;
    // Enabling the status window shows the meter too with layout 8; switching 10 off hides the
    // meter, and it stays hidden when the status window is shown again.
    status.Num(4);
    Op(1, status, c);
    EXPECT_TRUE(Visible(ObjectWindows(c).meterWindow));
    EXPECT_EQ(UiFeatureState().meterLayout, 8);
    SlotBuilder meter;
    meter.Num(10);
    Op(2, meter, c);
    EXPECT_FALSE(Visible(ObjectWindows(c).meterWindow));
    Op(2, status, c);
    Op(1, status, c);
    EXPECT_TRUE(Visible(ObjectWindows(c).statusWindow));
    EXPECT_FALSE(Visible(ObjectWindows(c).meterWindow));
    RegisterUiBuiltins();  // the meter switch lasts for the run: start afresh
}

TEST_F(ControlObjects, MainWindowShownAndHiddenExceptInSilentMode)
{
    SlotBuilder main;
    main.Num(12);
    Op(1, main, c);
    EXPECT_TRUE(Visible(c->mainWindow));
    Op(2, main, c);
    EXPECT_FALSE(Visible(c->mainWindow));
    // In silent mode enabling the main window returns 0 but leaves it hidden.
    g_flags.silent = true;
    Op(1, main, c);
    EXPECT_EQ(Result(), 0);
    EXPECT_FALSE(Visible(c->mainWindow));
}

TEST_F(ControlObjects, CaptionSwitchKeepsTheRectangleAndAddsAboutOnce)
{
    RECT before;
    GetWindowRect(c->mainWindow, &before);
    SlotBuilder caption;
    // Switch 256 adds the caption and its three buttons without moving the window and adds the
    // about item to the system menu; a second enable adds no second item, and disabling removes
    // the four style bits, again keeping the rectangle.
    caption.Num(256);
    Op(1, caption, c);
    EXPECT_EQ(Result(), 0);
    LONG style = GetWindowLongA(c->mainWindow, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
              WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    RECT after;
    GetWindowRect(c->mainWindow, &after);
    EXPECT_TRUE(EqualRect(&before, &after));
    HMENU menu = GetSystemMenu(c->mainWindow, FALSE);
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(GetMenuState(menu, SYSCMD_ABOUT, MF_BYCOMMAND), static_cast<UINT>(-1));
    int items = GetMenuItemCount(menu);
    Op(1, caption, c);
    EXPECT_EQ(GetMenuItemCount(GetSystemMenu(c->mainWindow, FALSE)), items);
    Op(2, caption, c);
    style = GetWindowLongA(c->mainWindow, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
    GetWindowRect(c->mainWindow, &after);
    EXPECT_TRUE(EqualRect(&before, &after));
}

TEST_F(ControlObjects, WindowedAndFullScreenLayouts)
{
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    SlotBuilder windowed;
    // Switch 25 gives a captioned window inset by 1/30 of the screen on each side: on 1920 x 1080,
    // at 64,36 with size 1792 x 1008.
    windowed.Num(25);
    Op(1, windowed, c);
    EXPECT_EQ(Result(), 0);
    RECT r;
    GetWindowRect(c->mainWindow, &r);
    EXPECT_EQ(r.left, sw / 30);
    EXPECT_EQ(r.top, sh / 30);
    EXPECT_EQ(r.right - r.left, sw - sw / 15);
    EXPECT_EQ(r.bottom - r.top, sh - sh / 15);
    EXPECT_NE(GetWindowLongA(c->mainWindow, GWL_STYLE) & WS_CAPTION, 0);
    // The boxes follow the new client area.
    RECT client;
    GetClientRect(c->mainWindow, &client);
    RECT exitBox = ChildRect(ObjectWindows(c).exitBox);
    EXPECT_EQ(exitBox.right, client.right - client.right / 32);
    EXPECT_EQ(exitBox.bottom, client.bottom - client.bottom / 24);

    SlotBuilder full;
    // Switch 29 covers the whole screen.
    full.Num(29);
    Op(1, full, c);
    GetWindowRect(c->mainWindow, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, sw);
    EXPECT_EQ(r.bottom, sh);
}

TEST_F(ControlObjects, WaitCursorCapturesOnlyOutsideSilentMode)
{
    HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
    SlotBuilder s;
    s.Num(26);
    // In silent mode the wait cursor is set without capturing; outside it the script window takes
    // the capture, and disabling releases it.
    g_flags.silent = true;
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    Op(1, s, c);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(GetCursor(), wait);
    g_flags.silent = false;
    Op(1, s, c);
    EXPECT_EQ(GetCapture(), c->scriptWindow);
    Op(2, s, c);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ControlObjects, ObjectPlaceAnchors)
{
    RECT start = ChildRect(ObjectWindows(c).exitBox);
    int w = start.right - start.left, h = start.bottom - start.top;
    // Operation 104 takes object, x, y and anchor: 1 top right, 2 top left, 4 bottom right, 8
    // bottom left, from the 800 x 600 client; anchor 4 with 10,20 puts the left at 800 - 10 - w.
    // Anchor 3 is none of these, so the box keeps its default place.
    struct Case {
        int32_t x, y, anchor;
        LONG left, top;
    } cases[] = {
        {10, 20, 1, 800 - 10 - w, 20},
        {10, 20, 2, 10, 20},
        {10, 20, 4, 800 - 10 - w, 600 - 20 - h},
        {10, 20, 8, 10, 600 - 20 - h},
        {0x4000, 20, 2, (800 - w) / 2, 20},      // 0x4000 stands for -1: centred
        {10, -1, 8, 10, (600 - h) / 2},
        {0x4000, 0x4000, 3, start.left, start.top},  // both: the default place
        {10, 20, 3, start.left, start.top},         // not an anchor: stays put
    };
    for (const Case& k : cases) {
        SlotBuilder s;
        s.Num(kObjExitBox).Num(k.x).Num(k.y).Num(k.anchor);
        SetResult(5);
        Op(104, s, c);
        EXPECT_EQ(Result(), 0);
        RECT r = ChildRect(ObjectWindows(c).exitBox);
        EXPECT_EQ(r.left, k.left) << k.x << "," << k.y << " anchor " << k.anchor;
        EXPECT_EQ(r.top, k.top) << k.x << "," << k.y << " anchor " << k.anchor;
        SlotBuilder back;
        // Puts the exit box back in its default place before the next case.
        back.Num(kObjExitBox).Num(0x4000).Num(0x4000).Num(0);
        Op(104, back, c);
    }
    // Object 20 puts everything back.
    SlotBuilder text;
    text.Num(kObjTextWindow).Num(0).Num(0).Num(2);
    Op(104, text, c);
    SlotBuilder size;
    size.Num(kObjTextWindow).Num(100).Num(50);
    // Operation 105 sizes the text window to 100 x 50.
    Op(105, size, c);
    RECT moved = ChildRect(ObjectWindows(c).textWindow);
    EXPECT_EQ(moved.left, 0);
    EXPECT_EQ(moved.right - moved.left, 100);
    EXPECT_EQ(moved.bottom - moved.top, 50);
    SlotBuilder reset;
    reset.Num(20).Num(0).Num(0).Num(0);
    // Object 20 undoes the moves and sizes; the main window covers the screen again and the text
    // window is laid out afresh, two thirds of the new client wide and off the left edge.
    Op(104, reset, c);
    // The main window covers the screen again, and the objects follow it.
    RECT main, client;
    GetWindowRect(c->mainWindow, &main);
    EXPECT_EQ(main.right - main.left, GetSystemMetrics(SM_CXSCREEN));
    GetClientRect(c->mainWindow, &client);
    RECT restored = ChildRect(ObjectWindows(c).textWindow);
    EXPECT_EQ(restored.right - restored.left, client.right * 2 / 3);
    EXPECT_NE(restored.left, 0);
}

}  // namespace
