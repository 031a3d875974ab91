// Custom dialogs called directly: the template checks and the font
// override on our test template library (kvtestdlg.dll), the image text of
// image controls, and the control operations that need script lists (lines,
// list filling, multiple selections) on a real dialog window.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/engine_list.h"
#include "core/executor.h"
#include "slot_builder.h"
#include "ui/custom_dialog.h"
#include "ui/dialog_decoration.h"
#include "ui/dialog_template.h"

namespace {

std::string BinPath(const char* fileName)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string dir(path, length);
    return dir.substr(0, dir.find_last_of('\\') + 1) + fileName;
}

std::vector<uint8_t> TemplateBytes(HMODULE module, const char* name)
{
    HRSRC found = FindResourceA(module, name, MAKEINTRESOURCEA(5));
    if (!found) return {};
    const uint8_t* p = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    return std::vector<uint8_t>(p, p + SizeofResource(module, found));
}

class CustomDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library_ = LoadLibraryExA(BinPath("kvtestdlg.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(library_, nullptr) << "kvtestdlg.dll must be built next to the tests";
        DialogFontOverrideReset();
    }
    void TearDown() override
    {
        CustomDialogsFreeAll();
        DialogFontOverrideReset();
        if (library_) FreeLibrary(library_);
    }
    HMODULE library_ = nullptr;
};

// Every cut of a template short of its last item is refused, and so are
// a count of items larger than the bytes hold and an unterminated title.
TEST_F(CustomDialogTest, TruncatedOrMalformedTemplatesAreRefused)
{
    std::vector<uint8_t> t = TemplateBytes(library_, "TESTDLG");
    ASSERT_GT(t.size(), 100u);
    EXPECT_TRUE(DialogTemplateValid(t.data(), t.size()));
    for (size_t cut = 0; cut + 4 < t.size(); ++cut)
        EXPECT_FALSE(DialogTemplateValid(t.data(), cut)) << "cut at " << cut;
    std::vector<uint8_t> more = t;
    more[16] = static_cast<uint8_t>(more[16] + 1);  // one item more than present (extended header)
    EXPECT_FALSE(DialogTemplateValid(more.data(), more.size()));
    std::vector<uint8_t> header(t.begin(), t.begin() + 26);
    header.insert(header.end(), {0, 0, 0, 0, 'A', 0, 'B', 0});  // no menu, no class, title without its end
    EXPECT_FALSE(DialogTemplateValid(header.data(), header.size()));
    EXPECT_FALSE(DialogTemplateValid(nullptr, 0));

    // Such a template never becomes a window: a missing one neither.
    EXPECT_EQ(DialogCreateFromTemplate(library_, "NOSUCH", nullptr, nullptr, 0), nullptr);
}

// The override replaces face and size of the template's font; the rest
// of the template survives, so the copy still holds every control.
TEST_F(CustomDialogTest, FontOverrideReplacesFaceAndSize)
{
    std::vector<uint8_t> t = TemplateBytes(library_, "TESTDLG");
    std::vector<uint8_t> out(t.size() + 200);
    size_t n = DialogTemplateReplaceFont(t.data(), t.size(), "Courier New Long Face", 14, out.data(), out.size());
    ASSERT_GT(n, 0u);
    EXPECT_TRUE(DialogTemplateValid(out.data(), n));
    EXPECT_EQ(DialogTemplateReplaceFont(t.data(), t.size(), "X", 0, out.data(), 10), 0u) << "too small a buffer";

    DialogFontOverrideSet("Courier New", 14);
    HWND d = DialogCreateFromTemplate(library_, "TESTDLG", nullptr, nullptr, 0);
    ASSERT_NE(d, nullptr);
    LOGFONTA lf{};
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(d, WM_GETFONT, 0, 0));
    ASSERT_TRUE(font && GetObjectA(font, sizeof lf, &lf));
    EXPECT_STREQ(lf.lfFaceName, "Courier New");
    EXPECT_NE(GetDlgItem(d, 107), nullptr);
    EXPECT_NE(GetDlgItem(d, 2), nullptr);
    DestroyWindow(d);

    // An empty face keeps the face set before; a size of 0 drops the size.
    DialogFontOverrideSet("", 0);
    const char* face;
    int points;
    DialogFontOverride(&face, &points);
    EXPECT_STREQ(face, "Courier New");
    EXPECT_EQ(points, 0);
}

TEST(ImageSpec, TextChoosesImageFlagsAndColours)
{
    struct Case {
        const char* text;
        int bits;
        bool palette;
        const char* image;
        bool transparent;
        int frame;
        bool hasBackground;
        COLORREF background, key;
    } cases[] = {
        {"@12,13", 8, false, "12", false, 0, false, 0, RGB(255, 0, 255)},
        {"@12,13", 8, true, "13", false, 0, false, 0, RGB(255, 0, 255)},
        {"@12,13", 24, false, "13", false, 0, false, 0, RGB(255, 0, 255)},
        {"@12,", 24, false, "12", false, 0, false, 0, RGB(255, 0, 255)},
        {"@logo.bmp;1;2;10,20,30;0,255,0", 24, false, "logo.bmp", true, 2, true, RGB(10, 20, 30), RGB(0, 255, 0)},
        {"@7;0;1;bad", 24, false, "7", false, 1, false, 0, RGB(255, 0, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ImageSpec s;
        ASSERT_TRUE(ImageSpecParse(c.text, c.bits, c.palette, &s));
        EXPECT_STREQ(s.image, c.image);
        EXPECT_EQ(s.transparent, c.transparent);
        EXPECT_EQ(s.frame, c.frame);
        EXPECT_EQ(s.hasBackground, c.hasBackground);
        if (c.hasBackground) {
            EXPECT_EQ(s.background, c.background);
        }
        EXPECT_EQ(s.transparentColour, c.key);
    }
    ImageSpec s;
    EXPECT_FALSE(ImageSpecParse("12", 24, false, &s));
}

// The list operations on a running dialog: filling a list box from a
// script list, the lines of a multi-line edit both ways (with the size
// limit), multiple selections, and wrong classes and dialogs refused.
TEST_F(CustomDialogTest, ListOperationsOnARunningDialog)
{
    TestScript script;
    ScriptContext* c = &script.context;
    ASSERT_EQ(CustomDialogDefine(nullptr, "L", nullptr, BinPath("kvtestdlg.dll").c_str(), 0, "TESTDLG", -1, -1, 0),
              0);
    int32_t result = 0;
    SetResult(0);
    CustomDialogWait(nullptr, "L", &result);
    EXPECT_EQ(GetNumberVar(0), kDialogEventInit);
    CustomDialog* d = CustomDialogRunning("L");
    ASSERT_NE(d, nullptr);

    auto run = [&](int op, SlotBuilder& slots) {
        CallBuiltin(slots.At(static_cast<uint16_t>(op)), c);
        return GetNumberVar(0);
    };
    EngineList* items = ListCreate(0);
    for (const char* s : {"one", "two", "three"}) ListAppend(items, s);
    int32_t handle = static_cast<int32_t>(reinterpret_cast<uintptr_t>(items));

    {
        SlotBuilder s;
        s.Str("L").Num(107).Num(handle);
        EXPECT_EQ(run(op::ControlListFill, s), 0);
        EXPECT_EQ(SendDlgItemMessageA(d->window, 107, LB_GETCOUNT, 0, 0), 3);
    }
    {
        SlotBuilder s;
        s.Str("L").Num(106).Num(handle);
        EXPECT_EQ(run(op::ControlLinesSet, s), 0);
        char text[64];
        GetDlgItemTextA(d->window, 106, text, sizeof text);
        EXPECT_STREQ(text, "one\r\ntwo\r\nthree");
    }
    {
        EngineList* lines = ListCreate(0);
        SlotBuilder s;
        s.Str("L").Num(106).Num(static_cast<int32_t>(reinterpret_cast<uintptr_t>(lines)));
        EXPECT_EQ(run(op::ControlLinesGet, s), 0);
        ASSERT_EQ(ListCount(lines), 3);
        EXPECT_STREQ(static_cast<const char*>(ListAt(lines, 2)), "three");
        ListDestroy(lines);
    }
    {
        SlotBuilder s1, s2;
        s1.Str("L").Num(107).Str("thr").Num(1);
        EXPECT_EQ(run(op::ControlSelectionsSet, s1), 0);
        s2.Str("L").Num(107).Str("o").Num(1);
        EXPECT_EQ(run(op::ControlSelectionsSet, s2), 0);
        EngineList* picked = ListCreate(0);
        SlotBuilder g;
        g.Str("L").Num(107).Num(static_cast<int32_t>(reinterpret_cast<uintptr_t>(picked)));
        EXPECT_EQ(run(op::ControlSelectionsGet, g), 0);
        ASSERT_EQ(ListCount(picked), 2);
        EXPECT_STREQ(static_cast<const char*>(ListAt(picked, 0)), "one");
        EXPECT_STREQ(static_cast<const char*>(ListAt(picked, 1)), "three");
        ListDestroy(picked);
    }
    // Wrong classes, no list, and other dialogs are refused.
    struct Refused {
        int op;
        const char* dialog;
        int control;
        int32_t list;
    } refused[] = {
        {op::ControlLinesSet, "L", 101, handle},       // a single-line edit
        {op::ControlLinesGet, "L", 104, handle},       // a list box
        {op::ControlSelectionsGet, "L", 104, handle},  // a single-selection list box
        {op::ControlListFill, "L", 101, handle},
        {op::ControlListFill, "L", 104, 12345},        // no list
        {op::ControlListFill, "Other", 104, handle},
        {op::ControlListFill, "L", 999, handle},       // no such control
    };
    for (const Refused& r : refused) {
        SlotBuilder s;
        s.Str(r.dialog).Num(r.control).Num(r.list);
        EXPECT_EQ(run(r.op, s), -1) << r.op << " " << r.control;
    }
    // A text that would reach 65,501 characters is refused and the edit keeps its text.
    EngineList* big = ListCreate(0);
    std::string line(1000, 'x');
    for (int i = 0; i < 66; ++i) ListAppend(big, line.c_str());
    SlotBuilder s;
    s.Str("L").Num(106).Num(static_cast<int32_t>(reinterpret_cast<uintptr_t>(big)));
    EXPECT_EQ(run(op::ControlLinesSet, s), -1);
    EXPECT_EQ(GetWindowTextLengthA(GetDlgItem(d->window, 106)), 15);
    ListDestroy(big);
    ListDestroy(items);
}

}  // namespace
