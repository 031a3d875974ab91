// The component view in a real window: rows, states and sizes as the
// component database has them; mouse clicks and keys change the selection
// through the selection rules (parents and subcomponents, required and
// locked components, exclusive views); chained views follow each other;
// the statics bound to a view show the database's figures.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "files/component_select.h"
#include "files/media_db.h"
#include "formats/media_writer.h"
#include "ui/component_view.h"
#include "win_test_support.h"

namespace {

using kvfmt::MediaBuildResult;
using kvfmt::MediaSpec;
using kvfmt::MediaSpecComponent;
using kvfmt::MediaSpecFile;
using kvfmt::MediaSpecGroup;

HMODULE NoModule(const char*) { return nullptr; }

constexpr int kPlace = 502, kChildPlace = 510, kNeeded = 503, kFree = 504, kDescription = 505, kButton = 506;

MediaSpecGroup Group(const std::string& name, size_t size)
{
    MediaSpecGroup g;
    g.name = name;
    MediaSpecFile f;
    f.name = name + ".bin";
    f.bytes = kvfmt::MediaBytes(size, static_cast<uint8_t>('v'));
    g.files = {f};
    return g;
}

MediaSpecComponent Component(const std::string& name, std::vector<std::string> groups = {},
                             std::vector<std::string> required = {}, const std::string& description = "")
{
    MediaSpecComponent c;
    c.name = name;
    c.numbers[kSelSelected] = 0;
    c.groups = std::move(groups);
    c.required = std::move(required);
    c.texts[kSelDescription] = description;
    return c;
}

// App (2 K) with Docs (1.5 M) and Samples (4 K), requiring the visible Help
// (8 K); Extras (3 K); Lang with En and De (1 K each).
MediaSpec Model()
{
    MediaSpec s;
    s.groups = {Group("app", 2048), Group("docs", 1572864), Group("samples", 4096), Group("help", 8192),
                Group("extras", 3072), Group("en", 1024), Group("de", 1024)};
    s.components = {Component("App", {"app"}, {"Help"}, "The program itself"),
                    Component("App\\Docs", {"docs"}),
                    Component("App\\Samples", {"samples"}),
                    Component("Help", {"help"}),
                    Component("Extras", {"extras"}),
                    Component("Lang"),
                    Component("Lang\\En", {"en"}),
                    Component("Lang\\De", {"de"})};
    return s;
}

class ComponentView : public ::testing::Test {
protected:
    void SetUp() override
    {
        ComponentViewsReset();
        std::string error;
        ASSERT_TRUE(kvfmt::BuildMedia(Model(), &built_, &error)) << error;
        ASSERT_TRUE(kvfmt::WriteMediaFolder(dir_, {&built_}, false, nullptr, &error)) << error;
        ASSERT_EQ(MediaSystemInit(dir_.c_str(), NoModule, NoModule), 0);
        ASSERT_EQ(MediaOpen("data", (dir_ + "\\data1.cab").c_str()), 0);
        host_ = CreateWindowExA(0, "STATIC", "host", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(host_, nullptr);
        for (int id : {kPlace, kChildPlace})
            CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_BORDER, 10, id == kPlace ? 10 : 200, 300, 150, host_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        for (int id : {kNeeded, kFree, kDescription})
            CreateWindowExA(0, "STATIC", "", WS_CHILD, 320, id, 200, 20, host_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        CreateWindowExA(0, "BUTTON", "Change", WS_CHILD, 320, 600, 80, 20, host_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButton)), nullptr, nullptr);
    }
    void TearDown() override
    {
        if (host_) DestroyWindow(host_);
        MediaSystemEnd();
        ComponentViewsReset();
    }
    uint32_t View(int place, const char* parent)
    {
        uint32_t v = ComponentViewCreate(host_, place);
        EXPECT_NE(v, 0u);
        EXPECT_EQ(ComponentViewSetProperty(v, kViewMediaName, 0, "data"), 0);
        EXPECT_EQ(ComponentViewSetProperty(v, kViewParentComponent, 0, parent), 0);
        EXPECT_EQ(ComponentViewWindowCreate(v), 0);
        EXPECT_EQ(ComponentViewRefresh(v), 0);
        return v;
    }
    HWND Window(int place) { return GetDlgItem(host_, place); }
    // Each row as "name=state size".
    static std::string Rows(uint32_t v)
    {
        std::string out;
        char name[260], text[260], size[64], state;
        for (unsigned r = 0; ComponentViewRow(v, r, name, sizeof name, text, sizeof text, size, sizeof size, &state);
             ++r)
            out += (out.empty() ? "" : ", ") + std::string(name) + "=" + state + " " + size;
        return out;
    }
    // A mouse click on row `row`: in its check area or on its name.
    void Click(int place, int row, bool check, bool twice = false)
    {
        HWND w = Window(place);
        LRESULT height = SendMessageA(w, LB_GETITEMHEIGHT, 0, 0);
        ASSERT_GT(height, 0);
        LPARAM at = MAKELPARAM(check ? 6 : 120, 2 + row * height + height / 2);
        SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageA(w, WM_LBUTTONUP, 0, at);
        if (twice) {
            SendMessageA(w, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
            SendMessageA(w, WM_LBUTTONUP, 0, at);
        }
    }
    void Key(int place, UINT vk) { SendMessageA(Window(place), WM_KEYDOWN, vk, 1); }
    std::string Text(int id)
    {
        char text[260] = "";
        GetDlgItemTextA(host_, id, text, sizeof text);
        return text;
    }
    static int Selected(const char* component)
    {
        int on = -1;
        EXPECT_EQ(ComponentIsSelected("data", component, &on), 0) << component;
        return on;
    }

    TempFolder temp_{"kv_view"};
    std::string dir_ = temp_.path().substr(0, temp_.path().size() - 1);
    MediaBuildResult built_;
    HWND host_ = nullptr;
};

TEST_F(ComponentView, SizesAreFormattedInTheSharedUnit)
{
    uint32_t v = View(kPlace, "");
    struct Case {
        int kilobytes, decimal;
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {1, 0, 2048, "2 K"}, {1, 0, 1023, "0 K"}, {1, 1, 1536, "1.5 K"}, {0, 1, 1572864, "1.5 M"},
        {0, 1, 1677721, "1.5 M"},   // tenths are truncated, not rounded
        {0, 0, 5u * 1048576 + 1048575, "5 M"}, {1, 0, 5000000000ull, "4882812 K"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ComponentViewSetProperty(v, kViewSizeUnit, c.kilobytes, ""), 0);
        ASSERT_EQ(ComponentViewSetProperty(v, kViewOneDecimal, c.decimal, ""), 0);
        char text[64];
        ComponentViewFormatSize(c.bytes, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.bytes;
    }
}

// Rows show the visible components below the parent with the database's
// sizes; the statics show the selection's size and the description.
TEST_F(ComponentView, RowsAndFiguresComeFromTheComponentDatabase)
{
    uint32_t v = ComponentViewCreate(host_, kPlace);
    ASSERT_NE(v, 0u);
    ComponentViewSetProperty(v, kViewMediaName, 0, "data");
    ComponentViewSetProperty(v, kViewRequiredStatic, kNeeded, "");
    ComponentViewSetProperty(v, kViewAvailableStatic, kFree, "");
    ComponentViewSetProperty(v, kViewDescriptionStatic, kDescription, "");
    ComponentViewSetProperty(v, kViewSubcomponentButton, kButton, "");
    ComponentViewSetProperty(v, kViewTargetPath, 0, "C:\\Program Files\\Widget");
    ASSERT_EQ(ComponentViewWindowCreate(v), 0);
    ASSERT_EQ(ComponentViewRefresh(v), 0);
    char cls[64] = "", text[64] = "";
    GetClassNameA(Window(kPlace), cls, sizeof cls);
    GetWindowTextA(Window(kPlace), text, sizeof text);
    EXPECT_STREQ(cls, "KVAVIEWCMPTCLASS") << "the placeholder is replaced, keeping its id";
    EXPECT_STREQ(text, "KVAVIEWCMPTWINDOW");

    // Unselected rows show what they would take whole.
    EXPECT_EQ(Rows(v), "App=N 1542 K, Help=N 8 K, Extras=N 3 K, Lang=N 2 K");
    EXPECT_EQ(Text(kNeeded), "0 K");
    EXPECT_EQ(Text(kDescription), "The program itself");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(host_, kButton))) << "App has subcomponents";
    ULARGE_INTEGER free;
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &free, nullptr, nullptr));
    char expect[64];
    ComponentViewFormatSize(free.QuadPart, expect, sizeof expect);
    EXPECT_EQ(Text(kFree), expect);

    Click(kPlace, 0, true);
    // App and its subcomponents, and Help which App requires (now locked).
    EXPECT_EQ(Rows(v), "App=F 1542 K, Help=L 8 K, Extras=N 3 K, Lang=N 2 K");
    uint64_t total = 0;
    ASSERT_EQ(MediaTotalSize("data", "", 1, 1, &total), 0);
    ComponentViewFormatSize(total, expect, sizeof expect);
    EXPECT_EQ(Text(kNeeded), expect);
    EXPECT_EQ(Text(kNeeded), "1550 K");

    Key(kPlace, VK_DOWN);
    EXPECT_EQ(ComponentViewCurrentRow(v), 1);
    EXPECT_EQ(Text(kDescription), "");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(host_, kButton))) << "Help has no subcomponents";

    // Megabytes with one decimal, and no size column.
    ComponentViewSetProperty(v, kViewSizeUnit, 0, "");
    ComponentViewSetProperty(v, kViewOneDecimal, 1, "");
    EXPECT_EQ(Rows(v), "App=F 1.5 M, Help=L 0.0 M, Extras=N 0.0 M, Lang=N 0.0 M");
    ComponentViewSetProperty(v, kViewShowSizes, 0, "");
    EXPECT_EQ(Rows(v), "App=F , Help=L , Extras=N , Lang=N ");
}

// Mouse and keys: a click on the name makes a row current, a click in the
// check area or Space toggles it; locked rows do not change; a child view
// follows its parent's current row and a change in the child shows in the
// parent.
TEST_F(ComponentView, ClicksAndKeysApplyTheSelectionRules)
{
    uint32_t top = View(kPlace, "");
    uint32_t child = View(kChildPlace, "");
    ASSERT_EQ(ComponentViewSetProperty(top, kViewChildView, static_cast<int32_t>(child), ""), 0);
    ASSERT_EQ(ComponentViewSetProperty(child, kViewParentView, static_cast<int32_t>(top), ""), 0);
    ASSERT_EQ(ComponentViewRefresh(top), 0);
    EXPECT_EQ(Rows(child), "App\\Docs=N 1536 K, App\\Samples=N 4 K") << "the child shows the current row's subs";

    Click(kPlace, 2, false);
    EXPECT_EQ(ComponentViewCurrentRow(top), 2);
    EXPECT_EQ(Selected("Extras"), 0) << "a click on the name does not toggle";
    Click(kPlace, 2, true);
    EXPECT_EQ(Selected("Extras"), 1);
    Key(kPlace, VK_SPACE);
    EXPECT_EQ(Selected("Extras"), 0);

    // A subcomponent selected in the child selects its parent.
    Key(kPlace, VK_HOME);
    EXPECT_EQ(ComponentViewCurrentRow(top), 0);
    Click(kChildPlace, 1, true);
    EXPECT_EQ(Selected("App\\Samples"), 1);
    EXPECT_EQ(Selected("App"), 1);
    EXPECT_EQ(Rows(top), "App=P 6 K, Help=L 8 K, Extras=N 3 K, Lang=N 2 K")
        << "partly selected, its size what the selection takes";
    // Help is locked while App requires it: clicks change nothing.
    Click(kPlace, 1, true);
    EXPECT_EQ(Selected("Help"), 1);
    EXPECT_EQ(Rows(child), "") << "Help, now current, has no subcomponents";
    Key(kPlace, VK_HOME);
    // Clearing the last subcomponent clears the parent and frees Help.
    Click(kChildPlace, 1, true);
    EXPECT_EQ(Selected("App"), 0);
    EXPECT_EQ(Rows(top), "App=N 1542 K, Help=F 8 K, Extras=N 3 K, Lang=N 2 K");
    Click(kPlace, 1, true);
    EXPECT_EQ(Selected("Help"), 0);

    // End moves to the last row; the child now shows Lang's subcomponents.
    Key(kPlace, VK_END);
    EXPECT_EQ(ComponentViewCurrentRow(top), 3);
    EXPECT_EQ(Rows(child), "Lang\\En=N 1 K, Lang\\De=N 1 K");
    Key(kPlace, VK_UP);
    EXPECT_EQ(ComponentViewCurrentRow(top), 2);

    // Select all and clear all.
    ASSERT_EQ(ComponentViewSelectAll(top, true), 0);
    EXPECT_EQ(Rows(top), "App=F 1542 K, Help=L 8 K, Extras=F 3 K, Lang=F 2 K");
    ASSERT_EQ(ComponentViewSelectAll(top, false), 0);
    EXPECT_EQ(Selected("App"), 0);
    EXPECT_EQ(Selected("Extras"), 0);
}

// An exclusive view never has more than one selected component; select-all
// is refused on it; check style 3 toggles on a double click only.
TEST_F(ComponentView, ExclusiveViewsAndHighlightStyle)
{
    ASSERT_EQ(ComponentSelect("data", "Lang\\En", 1), 0);
    ASSERT_EQ(ComponentSelect("data", "Lang\\De", 1), 0);
    uint32_t v = ComponentViewCreate(host_, kPlace);
    ComponentViewSetProperty(v, kViewMediaName, 0, "data");
    ComponentViewSetProperty(v, kViewParentComponent, 0, "Lang");
    ComponentViewSetProperty(v, kViewExclusive, 1, "");
    ASSERT_EQ(ComponentViewWindowCreate(v), 0);
    ASSERT_EQ(ComponentViewRefresh(v), 0);
    EXPECT_EQ(Selected("Lang\\En"), 1) << "the first selected stays";
    EXPECT_EQ(Selected("Lang\\De"), 0);
    Click(kPlace, 1, true);
    EXPECT_EQ(Selected("Lang\\En"), 0) << "the selection moves";
    EXPECT_EQ(Selected("Lang\\De"), 1);
    Click(kPlace, 1, true);
    EXPECT_EQ(Selected("Lang\\De"), 1) << "the one selected row stays selected";
    EXPECT_EQ(ComponentViewSelectAll(v, true), -1);
    EXPECT_EQ(Selected("Lang\\En"), 0);

    // None selected: a refresh selects the first.
    ASSERT_EQ(ComponentViewSelectAll(v, false), 0);
    ASSERT_EQ(ComponentViewRefresh(v), 0);
    EXPECT_EQ(Selected("Lang\\En"), 1);
    EXPECT_EQ(Selected("Lang\\De"), 0);

    ComponentViewSetProperty(v, kViewExclusive, 0, "");
    ASSERT_EQ(ComponentViewSetProperty(v, kViewCheckStyle, 3, ""), 0);
    Click(kPlace, 1, true);
    EXPECT_EQ(ComponentViewCurrentRow(v), 1);
    EXPECT_EQ(Selected("Lang\\De"), 0) << "a single click only makes the row current";
    Click(kPlace, 1, true, true);
    EXPECT_EQ(Selected("Lang\\De"), 1) << "a double click toggles";
}

TEST_F(ComponentView, PropertiesHandlesAndDestruction)
{
    EXPECT_EQ(ComponentViewCreate(nullptr, kPlace), 0u);
    uint32_t top = View(kPlace, "");
    uint32_t child = ComponentViewCreate(host_, kChildPlace);
    ComponentViewSetProperty(top, kViewChildView, static_cast<int32_t>(child), "");
    ComponentViewSetProperty(top, kViewTargetPath, 0, "C:\\Apps");
    struct Case {
        int property;
        int rc;
        int32_t number;
        const char* text;
    } cases[] = {
        {kViewChildView, 0, static_cast<int32_t>(child), ""}, {kViewTargetPath, 0, 0, "C:\\Apps"},
        {kViewMediaName, 0, 0, "data"}, {kViewParentComponent, 0, 0, ""}, {kViewRequiredStatic, 0, 0, ""},
        {99, -1, 0, ""}, {kViewExclusive, -1, 0, ""},
    };
    for (const Case& c : cases) {
        int32_t number = 0;
        char text[64] = "";
        EXPECT_EQ(ComponentViewGetProperty(top, c.property, &number, text, sizeof text), c.rc) << c.property;
        EXPECT_EQ(number, c.number) << c.property;
        EXPECT_STREQ(text, c.text) << c.property;
    }
    EXPECT_EQ(ComponentViewSetProperty(top, 99, 0, ""), -1);
    EXPECT_EQ(ComponentViewSetProperty(top, kViewCheckStyle, 5, ""), -1);
    EXPECT_EQ(ComponentViewSetProperty(0, kViewShowSizes, 0, ""), -1);
    EXPECT_EQ(ComponentViewWindowCreate(top), -1) << "one window per view";

    // Destroying the child detaches it; destroying the top view's window ends the view.
    EXPECT_EQ(ComponentViewDestroy(child), 0);
    int32_t number = -5;
    EXPECT_EQ(ComponentViewGetProperty(top, kViewChildView, &number, nullptr, 0), 0);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(ComponentViewDestroy(child), -1);
    DestroyWindow(Window(kPlace));
    EXPECT_EQ(ComponentViewRefresh(top), -1);
}

}  // namespace
