// Component selection and queries: propagation along subcomponents and
// "requires" links, fallback states and locks, the platform and language
// filters, sizes and the free-space check, file lists and file information,
// setup types, properties by selector, and descriptor-only media built in
// memory.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/engine_list.h"
#include "core/predefined_vars.h"
#include "core/string_table.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "files/component_select.h"
#include "files/media_db.h"
#include "files/support_files.h"
#include "formats/media_writer.h"
#include "win_test_support.h"

namespace {

using kvfmt::MediaBuildResult;
using kvfmt::MediaBytes;
using kvfmt::MediaSpec;
using kvfmt::MediaSpecComponent;
using kvfmt::MediaSpecFile;
using kvfmt::MediaSpecGroup;

// Passed as both module callbacks of MediaSystemInit; it ignores the name it gets and returns null
// every time.
HMODULE NoModule(const char*) { return nullptr; }

// A file body of size bytes, all equal to fill. The content only fills the file: tests look at
// sizes and, for compressed groups, at the stored size that built_ reports.
MediaBytes Bytes(size_t size, char fill = 'x') { return MediaBytes(size, static_cast<uint8_t>(fill)); }

// Builds a file entry in directory dir (empty for the group's root, as grp\a.txt shows) with a
// filler body of size bytes; dates, versions and attributes keep the defaults of MediaSpecFile
// unless a test sets them.
MediaSpecFile File(const std::string& dir, const std::string& name, size_t size)
{
    MediaSpecFile f;
    f.dir = dir;
    f.name = name;
    f.bytes = Bytes(size);
    return f;
}

// Components name their groups by this name; a compressed group gets a stored size apart from the
// file size, read through built_.files[i].storedSize.
MediaSpecGroup Group(const std::string& name, std::vector<MediaSpecFile> files, bool compressed = false)
{
    MediaSpecGroup g;
    g.name = name;
    g.files = std::move(files);
    g.compressed = compressed;
    return g;
}

// A component not selected, visible, with the given groups and requirements.
MediaSpecComponent Component(const std::string& name, std::vector<std::string> groups = {},
                             std::vector<std::string> required = {})
{
    MediaSpecComponent c;
    c.name = name;
    // Only the selection number is set here; tests change kSelVisible, kSelSelected or fallback on
    // the returned copy when they need another state.
    c.numbers[kSelSelected] = 0;
    c.groups = std::move(groups);
    c.required = std::move(required);
    return c;
}

// Walks the list with ListFirst/ListNext until a null element, so it moves the list's cursor; each
// element is copied into a std::string, which keeps the result valid after the List is destroyed.
std::vector<std::string> Strings(EngineList* list)
{
    std::vector<std::string> out;
    for (void* e = ListFirst(list); e; e = ListNext(list)) out.push_back(static_cast<const char*>(e));
    return out;
}

// The same walk for lists created with element size 4, reading each element as an int32_t.
std::vector<int32_t> Numbers(EngineList* list)
{
    std::vector<int32_t> out;
    for (void* e = ListFirst(list); e; e = ListNext(list)) out.push_back(*static_cast<const int32_t*>(e));
    return out;
}

// A string or number list that is destroyed with the test.
struct List {
    // The element size goes straight to ListCreate: tests pass 0 for lists of strings and 4 for
    // lists of int32_t values.
    explicit List(int elementSize) : list(ListCreate(elementSize)) {}
    // Destroying in the destructor frees the list even when an ASSERT leaves the test early.
    ~List() { ListDestroy(list); }
    EngineList* list;
};

// Each test builds its media in its own temporary folder and drives the engine's global media
// system, so TearDown resets the media system, the string table and the variables before the next
// test.
class Components : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The media system is ended first and the string table unloaded after it; both calls are
        // made even when the test never started them.
        MediaSystemEnd();
        StringTableUnload();
        // Variables exist only after WithVariables, so they are freed only when that flag is set.
        if (variables_) VariablesFree();
    }
    // Builds the media, writes it with layout.bin, starts the media system and opens it as "data".
    void Stage(const MediaSpec& model)
    {
        std::string error;
        // ASSERTs in this void helper return from Stage only, not from the calling test, so a
        // failed step leaves the test running against media that was never opened. built_ keeps
        // the build output so tests can read the stored sizes of files.
        ASSERT_TRUE(kvfmt::BuildMedia(model, &built_, &error)) << error;
        // The one built media in {&built_} is written into dir_, the folder MediaSystemInit reads
        // below.
        ASSERT_TRUE(kvfmt::WriteMediaFolder(dir_, {&built_}, false, nullptr, &error)) << error;
        ASSERT_EQ(MediaSystemInit(dir_.c_str(), NoModule, NoModule), 0);
        // Opened under the name "data", the default media argument of Selected, Locked and Size.
        ASSERT_EQ(MediaOpen("data", (dir_ + "\\data1.cab").c_str()), 0);
    }
    // Starts the media system without any media (for descriptor-only media).
    void StartEmpty()
    {
        std::string error;
        // An empty layout lets MediaSystemInit start with no volume; media then come into being
        // only through ComponentAdd, which creates a media of the given name when none exists.
        ASSERT_TRUE(kvfmt::WriteMediaFile(dir_ + "\\layout.bin", kvfmt::BuildLayout({}), &error)) << error;
        ASSERT_EQ(MediaSystemInit(dir_.c_str(), NoModule, NoModule), 0);
    }
    void WithVariables()
    {
        // One capacity entry per predefined string, each 261.
        std::vector<int16_t> caps(kPredefinedStringCount, 261);
        ASSERT_TRUE(VariablesCreateStrings(kPredefinedStringCount, caps.data()));
        // Tells TearDown to call VariablesFree.
        variables_ = true;
    }
    static int Selected(const char* component, const char* media = "data")
    {
        // Starts at -1 so that a call which fails without writing the value cannot read as 0 or 1
        // where a test compares Selected directly.
        int value = -1;
        // EXPECT rather than ASSERT: gtest's fatal assertions need a function returning void, and
        // this one returns the value. Streaming the component name tells which call of a loop
        // failed.
        EXPECT_EQ(ComponentIsSelected(media, component, &value), 0) << component;
        return value;
    }
    static int Locked(const char* component, const char* media = "data")
    {
        int value = -1;
        EXPECT_EQ(ComponentIsLocked(media, component, &value), 0) << component;
        return value;
    }
    static uint64_t Size(const char* component, const char* media = "data")
    {
        // Unlike Selected, a failed call shows only through the EXPECT below, since 0 is also a
        // valid size.
        uint64_t size = 0;
        EXPECT_EQ(ComponentSize(media, component, &size), 0) << component;
        return size;
    }
    // One character per name in the given order, '1' for any non-zero selection; e.g.
    // {"App","Tools","Runtime","Help"} after selecting App alone gives "1011", because App pulls
    // in Runtime and Help.
    std::string Selection(const std::vector<const char*>& names) const
    {
        std::string s;
        for (const char* n : names) s += Selected(n) ? '1' : '0';
        return s;
    }

    // Declared before dir_ so that it is constructed first: dir_'s initializer reads temp_.path().
    TempFolder temp_{"kv_components"};
    // Drops the last character of the folder path; Stage and StartEmpty add their own backslash
    // when they join file names to dir_.
    std::string dir_ = temp_.path().substr(0, temp_.path().size() - 1);
    MediaBuildResult built_;
    // Set only by WithVariables.
    bool variables_ = false;
};

// ---- Descriptor-only media ---------------------------------------------------------------

TEST_F(Components, AddCreatesParentsFirstAndRefusesBadNames)
{
    // No media named "mem" exists yet; the first ComponentAdd creates it as descriptor-only media.
    StartEmpty();
    // Adding a\b\c creates a and a\b first, each with size 0 and the same selection (1), and then
    // a\b\c with size 100.
    ASSERT_EQ(ComponentAdd("mem", "a\\b\\c", 100, 1), 0);
    // The lookup by "MEM" succeeds, so media names match without regard to case.
    ASSERT_NE(MediaFind("MEM"), nullptr);
    EXPECT_TRUE(MediaFind("mem")->descriptorOnly);
    EXPECT_EQ(MediaFind("mem")->descriptor->flags & kvfmt::kMdFlagDescriptorOnly, kvfmt::kMdFlagDescriptorOnly);

    List top(0), subsA(0), subsB(0);
    // "" lists the top level; each call lists only direct children, under their full names.
    EXPECT_EQ(ComponentListSubs("mem", "", top.list), 0);
    EXPECT_EQ(Strings(top.list), std::vector<std::string>{"a"});
    EXPECT_EQ(ComponentListSubs("mem", "a", subsA.list), 0);
    EXPECT_EQ(Strings(subsA.list), std::vector<std::string>{"a\\b"});
    EXPECT_EQ(ComponentListSubs("mem", "a\\b", subsB.list), 0);
    EXPECT_EQ(Strings(subsB.list), std::vector<std::string>{"a\\b\\c"});
    // Parents get size 0 and the same selection; the sizes are selector 10.
    EXPECT_EQ(Size("a", "mem"), 0u);
    EXPECT_EQ(Size("a\\b\\c", "mem"), 100u);
    EXPECT_EQ(Selected("a", "mem"), 1);
    EXPECT_EQ(Selected("a\\b", "mem"), 1);

    // a\d joins the existing a and z starts a new top-level component, both unselected.
    ASSERT_EQ(ComponentAdd("mem", "a\\d", 7, 0), 0);
    ASSERT_EQ(ComponentAdd("mem", "z", 1000, 0), 0);
    List subs(0), all(0);
    EXPECT_EQ(ComponentListSubs("mem", "a", subs.list), 0);
    EXPECT_EQ(Strings(subs.list), (std::vector<std::string>{"a\\b", "a\\d"}));
    EXPECT_EQ(ComponentListSubs("mem", "", all.list), 0);
    EXPECT_EQ(Strings(all.list), (std::vector<std::string>{"a", "z"}));
    uint64_t total = 0;
    EXPECT_EQ(MediaTotalSize("mem", "", 1, 1, &total), 0);
    EXPECT_EQ(total, 100u);   // a, a\b and a\b\c are selected; a\d and z are not

    // Empty or null names and an empty media name give -147; a doubled, leading or trailing
    // backslash gives -104; a name that already exists gives -102, whether it was added directly
    // (a\b) or created as a parent (a).
    struct Case {
        const char* media;
        const char* name;
        int rc;
    } cases[] = {
        {"mem", "", -147},        {"mem", nullptr, -147},      {"mem", "a\\\\b", -104}, {"mem", "\\x", -104},
        {"mem", "x\\", -104},     {"mem", "a\\b", -102},       {"mem", "a", -102},      {"", "x", -147},
    };
    // Size and selection are 0 in every case, so only the name and the media decide each code.
    for (const Case& c : cases)
        EXPECT_EQ(ComponentAdd(c.media, c.name, 0, 0), c.rc) << (c.name ? c.name : "(null)");
    // The last case failed with -147, and MediaLastError reports that most recent failure.
    EXPECT_EQ(MediaLastError().code, -147);
}

TEST_F(Components, AComponentBuiltInMemoryHoldsAtMost255Subcomponents)
{
    StartEmpty();
    // The first call also creates p, so p ends with 255 subcomponents, s0 to s254.
    for (int i = 0; i < 255; ++i) ASSERT_EQ(ComponentAdd("mem", ("p\\s" + std::to_string(i)).c_str(), 1, 0), 0) << i;
    // The 256th is refused; the next call shows it is not left behind, answering -105 like any
    // unknown component.
    EXPECT_LT(ComponentAdd("mem", "p\\one too many", 1, 0), 0);
    int selected = 1;
    EXPECT_EQ(ComponentIsSelected("mem", "p\\one too many", &selected), -105);
    List subs(0);
    EXPECT_EQ(ComponentListSubs("mem", "p", subs.list), 0);
    EXPECT_EQ(ListCount(subs.list), 255);
    // s254 comes last although "s99" sorts after it as text, so the list keeps the order of
    // addition.
    EXPECT_STREQ(static_cast<const char*>(ListLast(subs.list)), "p\\s254");
}

TEST_F(Components, NamesAreSplitOnWholeCharacters)
{
    // In code page 932, 0x95 0x5C is one character whose second byte is a backslash.
    TextSetCodePageForTest(932);
    StartEmpty();
    // "X", a backslash, then the two-byte character; only the first backslash separates parts.
    const std::string child = "X\\\x95\x5C";
    // This creates X and one child under it, not a third level.
    EXPECT_EQ(ComponentAdd("m", child.c_str(), 9, 1), 0);
    List top(0), subs(0);
    EXPECT_EQ(ComponentListSubs("m", "", top.list), 0);
    EXPECT_EQ(Strings(top.list), std::vector<std::string>{"X"});
    EXPECT_EQ(ComponentListSubs("m", "X", subs.list), 0);
    EXPECT_EQ(Strings(subs.list), std::vector<std::string>{child});
    char name[16];
    // The display name is the last part after the real separator: both bytes of the character.
    EXPECT_EQ(ComponentDisplayName("m", child.c_str(), name, sizeof name), 0);
    EXPECT_STREQ(name, "\x95\x5C");
    // Deselecting X's only child deselects X as well.
    EXPECT_EQ(ComponentSelect("m", child.c_str(), 0), 0);
    EXPECT_EQ(Selected("X", "m"), 0);
    // Restores code page 0 so later tests do not run under 932.
    TextSetCodePageForTest(0);
}

TEST_F(Components, SelectingASubcomponentSelectsItsParentAndTheLastOneDeselectsIt)
{
    StartEmpty();
    // All four start unselected; a and a\c are created as parents.
    for (const char* name : {"a\\b", "a\\c", "a\\c\\d", "e"}) ASSERT_EQ(ComponentAdd("m", name, 1, 0), 0);
    auto state = [] {
        std::string s;
        for (const char* n : {"a", "a\\b", "a\\c", "a\\c\\d", "e"}) s += Selected(n, "m") ? '1' : '0';
        return s;
    };
    // Selecting a\b selects its parent a but not its sibling a\c.
    EXPECT_EQ(ComponentSelect("m", "a\\b", 1), 0);
    EXPECT_EQ(state(), "11000");
    // a\c\d pulls up a\c; a was already selected.
    EXPECT_EQ(ComponentSelect("m", "a\\c\\d", 1), 0);
    EXPECT_EQ(state(), "11110");
    EXPECT_EQ(ComponentSelect("m", "a\\b", 0), 0);
    EXPECT_EQ(state(), "10110");     // a\c is still selected: a stays
    EXPECT_EQ(ComponentSelect("m", "a\\c\\d", 0), 0);
    EXPECT_EQ(state(), "00000");     // the last one takes a\c and then a with it
    // Selecting a parent selects every descendant, but not the unrelated e.
    EXPECT_EQ(ComponentSelect("m", "a", 1), 0);
    EXPECT_EQ(state(), "11110");     // a whole tree
    // Deselecting a\c takes a\c\d with it, while a keeps a\b.
    EXPECT_EQ(ComponentSelect("m", "a\\c", 0), 0);
    EXPECT_EQ(state(), "11000");
    // "" deselects every tree of the media.
    EXPECT_EQ(ComponentDeselectTree("m", ""), 0);
    EXPECT_EQ(state(), "00000");
    EXPECT_EQ(ComponentSelect("m", "missing", 1), -105);
    EXPECT_EQ(ComponentSelect("nomedia", "a", 1), -132);
}

TEST_F(Components, DescriptorOnlyPropertiesAndRefusals)
{
    StartEmpty();
    // Selected, with size 123.
    ASSERT_EQ(ComponentAdd("mem", "a", 123, 1), 0);
    int32_t number = -1;
    char text[64] = "unchanged";
    // In the rc 0 cases selectors 2 and 8 read 1, 10 reads the size 123 and 14 reads 0; 1, 3, 4, 5
    // and 7 are refused with -118 on descriptor-only media, while 9, 12, 13, 19, 52 and -1 give
    // -137.
    struct Case {
        int selector;
        int rc;
        int32_t number;   // expected for number selectors (rc 0)
    } cases[] = {
        {2, 0, 1},   {8, 0, 1},   {10, 0, 123}, {14, 0, 0},     {1, -118, 0},  {3, -118, 0},
        {4, -118, 0}, {5, -118, 0}, {7, -118, 0}, {9, -137, 0},   {12, -137, 0}, {13, -137, 0},
        {19, -137, 0}, {52, -137, 0}, {-1, -137, 0},
    };
    for (const Case& c : cases) {
        // Reset each round so a value left by the previous case cannot pass.
        number = -1;
        EXPECT_EQ(ComponentGetProperty("mem", "a", c.selector, &number, text, sizeof text, nullptr), c.rc)
            << c.selector;
        if (c.rc == 0) {
            EXPECT_EQ(number, c.number) << c.selector;
        }
    }
    // Selector 0 needs no number pointer and yields an empty text here.
    EXPECT_EQ(ComponentGetProperty("mem", "a", 0, nullptr, text, sizeof text, nullptr), 0);
    EXPECT_STREQ(text, "");
    // Setting selector 10 changes the size, which ComponentSize then reports.
    EXPECT_EQ(ComponentSetProperty("mem", "a", 10, 456, nullptr), 0);
    EXPECT_EQ(Size("a", "mem"), 456u);
    // Selectors 4 and 3 are refused for writing with the same -118 as for reading.
    EXPECT_EQ(ComponentSetProperty("mem", "a", 4, 0, "C:\\x"), -118);
    EXPECT_EQ(ComponentSetProperty("mem", "a", 3, 2, nullptr), -118);
    EXPECT_EQ(ComponentGetProperty("mem", "nope", 2, &number, text, sizeof text, nullptr), -105);
    // The filters and file queries belong to media with volumes.
    List list(0);
    EXPECT_EQ(MediaPlatformFilter("mem", 0, 1, 1), -118);
    EXPECT_EQ(MediaLanguageFilter("mem", 0x409, 1), -118);
    EXPECT_EQ(ComponentListFiles("mem", "a", "g\\*.*", list.list, 0), -118);
    EXPECT_EQ(ComponentFileInfo("mem", "a", "g\\f", 1, &number, text, sizeof text, nullptr), -118);
    // The same -901 that SetupTypeApply gives for an unknown media name.
    EXPECT_EQ(SetupTypeApply("mem", "Typical"), -901);
}

// ---- Requirements, fallback states and locks ----------------------------------------------

MediaSpec RequiresModel()
{
    // Every component starts unselected, through Component; Runtime and Shared are invisible.
    MediaSpec s;
    MediaSpecComponent runtime = Component("Runtime");
    runtime.numbers[kSelVisible] = 0;
    MediaSpecComponent shared = Component("Shared");
    shared.numbers[kSelVisible] = 0;
    // Shared returns to selected (1) once nothing requires it any longer.
    shared.fallback = 1;
    // App requires Runtime and Help, Tools requires Runtime, Viewer requires Shared and Client
    // requires the subcomponent Lib\Core; Lib\Core and Lib\Extra are subcomponents of Lib.
    s.components = {Component("App", {}, {"Runtime", "Help"}), Component("Tools", {}, {"Runtime"}), runtime,
                    Component("Help"), shared, Component("Viewer", {}, {"Shared"}), Component("Lib"),
                    Component("Lib\\Core"), Component("Lib\\Extra"), Component("Client", {}, {"Lib\\Core"})};
    return s;
}

TEST_F(Components, RequiredComponentsAreSelectedLockedAndReleased)
{
    Stage(RequiresModel());
    const std::vector<const char*> names = {"App", "Tools", "Runtime", "Help"};
    // Selecting App selects Runtime and Help and locks both, while App itself stays free and Tools
    // untouched.
    ASSERT_EQ(ComponentSelect("data", "App", 1), 0);
    EXPECT_EQ(Selection(names), "1011");
    EXPECT_EQ(Locked("Runtime"), 1);
    EXPECT_EQ(Locked("Help"), 1);
    EXPECT_EQ(Locked("App"), 0);
    // Locked both ways while a selected component requires them.
    EXPECT_EQ(ComponentSelect("data", "Runtime", 0), -103);
    // A refusal records both the code and the component that caused it.
    EXPECT_EQ(MediaLastError().code, -103);
    EXPECT_STREQ(MediaLastError().component, "Runtime");
    EXPECT_EQ(ComponentSelect("data", "Help", 0), -103);
    // A locked component cannot be selected again either, even though it already is.
    EXPECT_EQ(ComponentSelect("data", "Help", 1), -103);
    EXPECT_EQ(Selection(names), "1011");

    // Tools is selected first so that Runtime keeps a selected dependent when App goes.
    ASSERT_EQ(ComponentSelect("data", "Tools", 1), 0);
    ASSERT_EQ(ComponentSelect("data", "App", 0), 0);
    // Tools still requires the invisible Runtime; the visible Help stays selected but is free.
    EXPECT_EQ(Selection(names), "0111");
    EXPECT_EQ(Locked("Runtime"), 1);
    EXPECT_EQ(Locked("Help"), 0);
    ASSERT_EQ(ComponentSelect("data", "Tools", 0), 0);
    // Nothing requires Runtime any more: back to its fallback state (0).
    EXPECT_EQ(Selection(names), "0001");
    EXPECT_EQ(Locked("Runtime"), 0);

    // Shared falls back to 1.
    ASSERT_EQ(ComponentSelect("data", "Viewer", 1), 0);
    EXPECT_EQ(Selected("Shared"), 1);
    ASSERT_EQ(ComponentSelect("data", "Viewer", 0), 0);
    EXPECT_EQ(Selected("Shared"), 1);
    EXPECT_EQ(Locked("Shared"), 0);
}

TEST_F(Components, SelectingAnInvisibleRequiredComponentSetsItsFallback)
{
    Stage(RequiresModel());
    // Selecting Runtime directly sets its fallback to 1.
    ASSERT_EQ(ComponentSelect("data", "Runtime", 1), 0);
    ASSERT_EQ(ComponentSelect("data", "Tools", 1), 0);
    ASSERT_EQ(ComponentSelect("data", "Tools", 0), 0);
    EXPECT_EQ(Selected("Runtime"), 1);   // its fallback became 1 when it was selected directly
    // Deselecting it directly sets the fallback back to 0, so the next time Tools releases it
    // Runtime ends unselected.
    ASSERT_EQ(ComponentSelect("data", "Runtime", 0), 0);
    ASSERT_EQ(ComponentSelect("data", "Tools", 1), 0);
    ASSERT_EQ(ComponentSelect("data", "Tools", 0), 0);
    EXPECT_EQ(Selected("Runtime"), 0);
}

TEST_F(Components, ARequiredSubcomponentLocksItsAncestors)
{
    Stage(RequiresModel());
    // Client selects Lib\Core and, through it, its parent Lib, but not the sibling Lib\Extra.
    ASSERT_EQ(ComponentSelect("data", "Client", 1), 0);
    EXPECT_EQ(Selection({"Lib", "Lib\\Core", "Lib\\Extra"}), "110");
    EXPECT_EQ(Locked("Lib\\Core"), 1);
    EXPECT_EQ(Locked("Lib"), 1);          // through its subcomponent
    EXPECT_EQ(Locked("Lib\\Extra"), 0);
    // Lib is locked only through Lib\Core, yet deselecting it is refused.
    EXPECT_EQ(ComponentSelect("data", "Lib", 0), -103);
    // Lib\Extra is free; toggling it leaves Lib and Lib\Core as they were.
    EXPECT_EQ(ComponentSelect("data", "Lib\\Extra", 1), 0);
    EXPECT_EQ(ComponentSelect("data", "Lib\\Extra", 0), 0);
    EXPECT_EQ(Selection({"Lib", "Lib\\Core", "Lib\\Extra"}), "110");
    // Releasing Client unlocks both.
    ASSERT_EQ(ComponentSelect("data", "Client", 0), 0);
    EXPECT_EQ(Locked("Lib"), 0);
    EXPECT_EQ(Locked("Lib\\Core"), 0);
    // Both are visible: they stay selected.
    EXPECT_EQ(Selection({"Lib", "Lib\\Core", "Lib\\Extra"}), "110");
}

TEST_F(Components, ClearingTreesAlsoClearsTheirLocks)
{
    Stage(RequiresModel());
    ASSERT_EQ(ComponentSelect("data", "App", 1), 0);
    ASSERT_EQ(Locked("Runtime"), 1);
    // Deselecting every tree clears locked Runtime and Help as well, where ComponentSelect refuses
    // them.
    ASSERT_EQ(ComponentDeselectTree("data", ""), 0);
    EXPECT_EQ(Selection({"App", "Tools", "Runtime", "Help"}), "0000");
    // Nothing selected requires Runtime now, so it can be chosen freely.
    EXPECT_EQ(Locked("Runtime"), 0);
    EXPECT_EQ(ComponentSelect("data", "Runtime", 1), 0);
    // -105 for a tree name that does not exist.
    EXPECT_EQ(ComponentDeselectTree("data", "nope"), -105);
}

TEST_F(Components, RequirementCyclesEnd)
{
    MediaSpec s;
    // A and B require each other; User requires A.
    MediaSpecComponent a = Component("A", {}, {"B"});
    MediaSpecComponent b = Component("B", {}, {"A"});
    a.numbers[kSelVisible] = 0;
    b.numbers[kSelVisible] = 0;
    s.components = {a, b, Component("User", {}, {"A"})};
    Stage(s);
    // Selecting User selects A and, through A, B; the call returns although the requirements form
    // a cycle.
    ASSERT_EQ(ComponentSelect("data", "User", 1), 0);
    EXPECT_EQ(Selection({"A", "B", "User"}), "111");
    // Releasing User leaves A and B each required by the other, which is still selected.
    ASSERT_EQ(ComponentSelect("data", "User", 0), 0);
    // Each still has a selected dependent in the other, so both stay, locked.
    EXPECT_EQ(Selection({"A", "B", "User"}), "110");
    EXPECT_EQ(Locked("A"), 1);
    EXPECT_EQ(ComponentSelect("data", "A", 0), -103);
}

// ---- Filters and sizes ------------------------------------------------------------------

TEST_F(Components, PlatformAndLanguageFiltersDecideWhichGroupsCount)
{
    MediaSpec s;
    // Group i gets platforms[i] and one file of 10*(i+1) bytes, so P1 holds 20 bytes.
    const char* platforms[] = {"", "00000003", "0x00000001", "00000004", "00000011", "0100000000000000"};
    const char* languages[] = {"", "409;407", "0", "0x411"};
    for (int i = 0; i < 6; ++i) {
        MediaSpecGroup g = Group("P" + std::to_string(i), {File("", "p.bin", 10 * (i + 1))});
        g.platform = platforms[i];
        s.groups.push_back(g);
        s.components.push_back(Component("P" + std::to_string(i), {g.name}));
    }
    // Language groups hold 100*(i+1) bytes: L1 holds 200.
    for (int i = 0; i < 4; ++i) {
        MediaSpecGroup g = Group("L" + std::to_string(i), {File("", "l.bin", 100 * (i + 1))});
        g.languages = languages[i];
        s.groups.push_back(g);
        s.components.push_back(Component("L" + std::to_string(i), {g.name}));
    }
    // Both lists P2 (30 bytes), L1 (200) and a group name that the media lacks.
    s.components.push_back(Component("Both", {"P2", "L1", "Missing"}));
    Stage(s);
    // '+' where the component's size is non-zero, meaning its group is counted under the current
    // filters.
    auto sizes = [this](const char* prefix, int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += Size((prefix + std::to_string(i)).c_str()) ? '+' : '-';
        return out;
    };
    // With no filter set every platform group counts.
    EXPECT_EQ(sizes("P", 6), "++++++");
    EXPECT_EQ(Size("P1"), 20u);
    EXPECT_EQ(Size("Both"), 30u + 200u);   // a missing group adds nothing

    // Bit 0x1 excluded, 0x2 included: a group with both is in (one included bit suffices), one with
    // 0x1 alone is out, 0x4 (not a filter bit) and 0x1|0x10 (0x10 unlisted) follow the default.
    ASSERT_EQ(MediaPlatformFilter("data", 0, 0x1, 1), 0);
    // The fourth argument 1 excludes the bits of the third and 0 includes them; settings add up
    // across calls, so 0x1 stays excluded here.
    ASSERT_EQ(MediaPlatformFilter("data", 0, 0x2, 0), 0);
    EXPECT_EQ(sizes("P", 6), "++-+++");
    // Both words 0: every entry and the default get the flag.
    ASSERT_EQ(MediaPlatformFilter("data", 0, 0, 1), 0);
    EXPECT_EQ(sizes("P", 6), "+-----");   // code 0 (empty) is never excluded by listed bits
    // After the previous call excluded the default, 0x1 and 0x2 are included again: P1, P2 and P4
    // (which has 0x1) return, while P3 and P5, with no included bit, stay out.
    ASSERT_EQ(MediaPlatformFilter("data", 0, 0x3, 0), 0);
    EXPECT_EQ(sizes("P", 6), "+++-+-");
    // A high word alone expands to nothing: no entry changes.
    ASSERT_EQ(MediaPlatformFilter("data", 1, 0, 0), 0);
    EXPECT_EQ(sizes("P", 6), "+++-+-");
    // P2 and L1 both count: 30 + 200.
    EXPECT_EQ(Size("Both"), 230u);

    // The language filter takes one code and the same include or exclude flag.
    ASSERT_EQ(MediaLanguageFilter("data", 0x409, 1), 0);
    EXPECT_EQ(sizes("L", 4), "++++");     // 407 is not listed: the default (0) includes
    ASSERT_EQ(MediaLanguageFilter("data", 0x407, 1), 0);
    EXPECT_EQ(sizes("L", 4), "+-++");     // all codes listed and excluded
    ASSERT_EQ(MediaLanguageFilter("data", 0, 1), 0);
    EXPECT_EQ(sizes("L", 4), "+-+-");     // "" and "0" are never excluded
    // Including 0x411 again brings L3 back.
    ASSERT_EQ(MediaLanguageFilter("data", 0x411, 0), 0);
    EXPECT_EQ(sizes("L", 4), "+-++");
    // L1 is out now, so Both counts only P2's 30.
    EXPECT_EQ(Size("Both"), 30u);

    // Both filters give -132 for an unknown media.
    EXPECT_EQ(MediaPlatformFilter("nomedia", 0, 1, 1), -132);
    EXPECT_EQ(MediaLanguageFilter("nomedia", 1, 1), -132);
}

TEST_F(Components, FilterListsHoldAtMost261Entries)
{
    MediaSpec s;
    MediaSpecGroup g = Group("G", {File("", "f", 5)});
    // G lists only FFFF, a code that never enters the filter below.
    g.languages = "FFFF";
    s.groups = {g};
    s.components = {Component("C", {"G"})};
    Stage(s);
    // Fills the list with codes 1 to 261, each excluded.
    for (uint32_t code = 1; code <= 261; ++code) ASSERT_EQ(MediaLanguageFilter("data", code, 1), 0);
    EXPECT_EQ(MediaFind("data")->languageCount, 261u);
    // Further codes are dropped: FFFF stays unlisted and the default (0) includes the group.
    ASSERT_EQ(MediaLanguageFilter("data", 0xFFFF, 1), 0);
    EXPECT_EQ(MediaFind("data")->languageCount, 261u);
    // The group still counts all 5 bytes.
    EXPECT_EQ(Size("C"), 5u);
}

TEST_F(Components, TotalSizesCountSelectedComponentsOnly)
{
    MediaSpec s;
    // GOther is the only compressed group; the sizes 100, 10, 1 and 1000 make each sum tell which
    // groups counted.
    s.groups = {Group("GTop", {File("", "t", 100)}), Group("GSub", {File("", "s", 10)}),
                Group("GDeep", {File("", "d", 1)}), Group("GOther", {File("", "o", 1000)}, true)};
    // Top\Sub and Other start selected, while their parent Top and the child Deep do not.
    MediaSpecComponent sub = Component("Top\\Sub", {"GSub"});
    sub.numbers[kSelSelected] = 1;
    MediaSpecComponent other = Component("Other", {"GOther"});
    other.numbers[kSelSelected] = 1;
    s.components = {Component("Top", {"GTop"}), sub, Component("Top\\Sub\\Deep", {"GDeep"}), other};
    Stage(s);
    // built_.files[3] is o, the fourth file built and the one in the compressed group.
    const uint64_t otherStored = built_.files[3].storedSize;
    ASSERT_NE(otherStored, 1000u);
    // withSubs and expanded are passed to MediaTotalSize in that order; with expanded 0 the
    // compressed file counts its stored size instead of 1000, as the last case shows.
    struct Case {
        const char* component;
        int withSubs;
        int expanded;
        uint64_t size;
    } cases[] = {
        {"Top", 1, 1, 0},          // not selected, whatever its subcomponents
        {"Top\\Sub", 1, 1, 10},    // Deep is not selected
        {"Top\\Sub", 0, 1, 10},
        {"", 1, 1, 1010},
        {"", 0, 0, 10 + otherStored},
    };
    for (const Case& c : cases) {
        uint64_t size = 12345;
        EXPECT_EQ(MediaTotalSize("data", c.component, c.withSubs, c.expanded, &size), 0) << c.component;
        EXPECT_EQ(size, c.size) << c.component << " " << c.withSubs << c.expanded;
    }
    // Selecting Top selects Sub and Deep too: 100 + 10 + 1 = 111, or 100 for Top alone; the whole
    // media adds Other's 1000 for 1111.
    ASSERT_EQ(ComponentSelect("data", "Top", 1), 0);
    uint64_t size = 0;
    EXPECT_EQ(MediaTotalSize("data", "Top", 1, 1, &size), 0);
    EXPECT_EQ(size, 111u);
    EXPECT_EQ(MediaTotalSize("data", "Top", 0, 1, &size), 0);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(MediaTotalSize("data", "", 1, 1, &size), 0);
    EXPECT_EQ(size, 1111u);
    EXPECT_EQ(MediaTotalSize("data", "Nope", 1, 1, &size), -105);
    // A null result pointer gives -147.
    EXPECT_EQ(MediaTotalSize("data", "Top", 1, 1, nullptr), -147);
    EXPECT_EQ(MediaTotalSize("other", "Top", 1, 1, &size), -132);
    // ComponentSize ignores the selection and the subcomponents.
    ASSERT_EQ(ComponentSelect("data", "Top", 0), 0);
    EXPECT_EQ(Size("Top"), 100u);
}

TEST_F(Components, SpaceIsCheckedPerDestinationDrive)
{
    WithVariables();
    // <TARGETDIR> will expand to a path on drive c:.
    ASSERT_TRUE(SetStringVar(kStrTargetDir, "c:\\Program Files\\Kv"));
    MediaSpec s;
    // Group Gi holds one file of sizes[i] bytes for the ith component below.
    const size_t sizes[] = {100, 30, 20, 5, 1000, 1000, 7, 1000};
    for (int i = 0; i < 8; ++i) s.groups.push_back(Group("G" + std::to_string(i), {File("", "f", sizes[i])}));
    // Builds a component with one group, a destination text and a selection, selected unless told
    // otherwise.
    auto at = [](const char* name, const char* group, const char* destination, bool selected = true) {
        MediaSpecComponent c = Component(name, {group});
        c.texts[kSelDestination] = destination;
        c.numbers[kSelSelected] = selected ? 1 : 0;
        return c;
    };
    // Unresolved, Relative and NoDestination each hold 1000 bytes but add nothing to Q:'s need;
    // Unselected is on Q: but not selected.
    s.components = {at("OnC", "G0", "<TARGETDIR>\\app"), at("OnQ", "G1", "Q:\\x"), at("OnQ\\Sub", "G2", ""),
                    at("OnQLower", "G3", "q:\\y"),       at("Unresolved", "G4", "<NOPE>\\z"),
                    at("Relative", "G5", "rel\\dir"),    at("Unselected", "G6", "Q:\\u", false),
                    at("NoDestination", "G7", "")};
    // Lists <TARGETDIR> as a token of the media; <NOPE> is not listed.
    s.textSubst = {{"<TARGETDIR>", 4, ""}};
    Stage(s);
    // Filled with junk so the calls show that they write the drive, including "" when nothing is
    // short.
    char drive[16] = "junk";
    uint64_t need = 1;
    // Q: does not exist: no free bytes.  Its need gathers every selected component below it,
    // whatever the spelling of the drive, and the inherited destination of OnQ\Sub.
    EXPECT_EQ(MediaCheckSpace("data", drive, sizeof drive, &need), -108);
    EXPECT_STREQ(drive, "Q:");
    // 30 (OnQ) + 20 (OnQ\Sub) + 5 (OnQLower) = 55; Unselected's 7 is left out.
    EXPECT_EQ(need, 55u);
    EXPECT_EQ(MediaLastError().code, -108);
    // Deselecting OnQ also deselects its subcomponent, leaving OnQLower's 5.
    ASSERT_EQ(ComponentSelect("data", "OnQ", 0), 0);
    EXPECT_EQ(MediaCheckSpace("data", drive, sizeof drive, &need), -108);
    EXPECT_EQ(need, 5u);
    ASSERT_EQ(ComponentSelect("data", "OnQLower", 0), 0);
    // With nothing selected on Q: the check passes, so c: has room for OnC's 100 bytes.
    EXPECT_EQ(MediaCheckSpace("data", drive, sizeof drive, &need), 0);
    EXPECT_STREQ(drive, "");
    EXPECT_EQ(need, 0u);
    EXPECT_EQ(MediaCheckSpace("nomedia", drive, sizeof drive, &need), -132);
}

// ---- File lists and file information ------------------------------------------------------

MediaSpec FilesModel()
{
    MediaSpec s;
    MediaSpecFile dirEntry;
    // A directory entry with no file name; no pattern below lists it.
    dirEntry.dir = "emptydir";
    dirEntry.isDirectory = true;
    s.groups = {Group("grp", {File("", "a.txt", 1), File("sub", "b.txt", 2), File("sub\\deep", "c.txt", 3),
                              File("subway", "d.txt", 4), File("other", "e.dat", 5), dirEntry}),
                Group("grp2", {File("", "z.txt", 6)})};
    // Comp holds both groups, Ghostly holds grp and a group ghost that the media lacks, and None
    // holds no group.
    s.components = {Component("Comp", {"grp", "grp2"}), Component("Ghostly", {"grp", "ghost"}), Component("None")};
    return s;
}

TEST_F(Components, FilesAreListedByGroupDirectoryAndNamePatterns)
{
    Stage(FilesModel());
    // The flag makes the directory part match as a text prefix, so "sub" also matches sub\deep and
    // subway.
    const uint32_t kPrefix = 0x1000000;
    // Without the flag only files directly in the named directory are listed; "grp\" equals
    // "grp\*.*"; file and group names match regardless of case and come back in their stored
    // spelling; a * in the directory part matched other, and "g*" matches both groups.
    struct Case {
        const char* component;
        const char* pattern;
        uint32_t flags;
        int rc;
        std::vector<std::string> files;
    } cases[] = {
        {"Comp", "grp\\*.*", 0, 0, {"grp\\a.txt"}},
        {"Comp", "grp\\", 0, 0, {"grp\\a.txt"}},
        {"Comp", "grp\\*.*", kPrefix, 0,
         {"grp\\a.txt", "grp\\sub\\b.txt", "grp\\sub\\deep\\c.txt", "grp\\subway\\d.txt", "grp\\other\\e.dat"}},
        {"Comp", "grp\\sub\\*.*", kPrefix, 0, {"grp\\sub\\b.txt", "grp\\sub\\deep\\c.txt", "grp\\subway\\d.txt"}},
        {"Comp", "grp\\sub\\*.*", 0, 0, {"grp\\sub\\b.txt"}},
        {"Comp", "grp\\sub\\deep\\C.TXT", 0, 0, {"grp\\sub\\deep\\c.txt"}},
        {"Comp", "grp\\sub\\deep\\x.txt", 0, 0, {}},
        {"Comp", "GRP\\*\\*.dat", 0, 0, {"grp\\other\\e.dat"}},
        {"Comp", "g*\\*.txt", 0, 0, {"grp\\a.txt", "grp2\\z.txt"}},
        {"Comp", "grp2\\*.*", kPrefix, 0, {"grp2\\z.txt"}},
        {"None", "*\\*.*", kPrefix, 0, {}},
        {"Ghostly", "grp\\*.*", 0, 0, {"grp\\a.txt"}},
        {"Ghostly", "g*\\*.*", 0, -123, {"grp\\a.txt"}},
        {"Comp", "", 0, -550, {}},
        {"Comp", "\\", 0, -551, {}},
        {"Comp", "grp", 0, -551, {}},
        {"Nope", "grp\\*.*", 0, -105, {}},
    };
    // Each case gets a fresh list, and the list is compared even when the call fails: for Ghostly
    // with "g*", grp\a.txt was listed before the missing ghost group stopped the call with -123.
    for (const Case& c : cases) {
        List list(0);
        EXPECT_EQ(ComponentListFiles("data", c.component, c.pattern, list.list, c.flags), c.rc) << c.pattern;
        EXPECT_EQ(Strings(list.list), c.files) << c.component << " " << c.pattern << " " << c.flags;
    }
    // Left by the last failing case.
    EXPECT_STREQ(MediaLastError().component, "Nope");
    List list(0);
    EXPECT_EQ(ComponentListFiles("data", "Ghostly", "ghost\\*.*", list.list, 0), -123);
    // A missing group is recorded by name.
    EXPECT_STREQ(MediaLastError().group, "ghost");
    // A null list gives -125.
    EXPECT_EQ(ComponentListFiles("data", "Comp", "grp\\*.*", nullptr, 0), -125);
    EXPECT_EQ(ComponentListFiles("nomedia", "Comp", "grp\\*.*", list.list, 0), -132);
}

TEST_F(Components, FileInformationByKind)
{
    MediaSpec s;
    MediaSpecFile older = File("", "Tool.exe", 40);
    // DOS date: year minus 1980 from bit 9, month in bits 5 to 8, day in bits 0 to 4; 19 gives
    // 1999.
    older.dosDate = (19 << 9) | (12 << 5) | 31;   // 1999-12-31
    // DOS time: hours from bit 11, minutes from bit 5 and seconds divided by two in bits 0 to 4,
    // so 23:59:00.
    older.dosTime = (23 << 11) | (59 << 5);
    MediaSpecFile newer = File("bin", "tool.exe", 60);
    newer.dosDate = (20 << 9) | (3 << 5) | 4;     // 2000-03-04
    newer.dosTime = (9 << 11) | (5 << 5) | 15;    // 09:05:30
    newer.versionHigh = 0x00010002;
    newer.versionLow = 0x00030004;
    newer.attributes = 0x21;
    // The two files share a name up to case, one at the group's root and one in bin.
    MediaSpecGroup g = Group("info", {older, newer}, true);
    g.platform = "01000012";
    // An empty entry sits between the two semicolons; the language query below skips it.
    g.languages = "409;0x407;;C0A";
    s.groups = {g, Group("elsewhere", {File("", "x", 1)})};
    s.components = {Component("Any")};   // the group need not belong to the component
    Stage(s);
    // built_.files[1] is newer, the second file built.
    const uint32_t newerStored = built_.files[1].storedSize;
    // Date kinds 3 and 9 write both the DOS value and a month-day-year text, with a two-digit year
    // for 3 and four digits for 9; kind 4 drops the seconds from its text; after kind 8, which
    // gives the whole version as text, number still reads -1.
    struct Case {
        const char* file;
        int kind;
        int rc;
        int32_t number;
        const char* text;
    } cases[] = {
        {"info\\bin\\tool.exe", 1, 0, 60, nullptr},
        {"info\\bin\\tool.exe", 2, 0, static_cast<int32_t>(newerStored), nullptr},
        {"info\\bin\\tool.exe", 3, 0, (20 << 9) | (3 << 5) | 4, "03-04-00"},
        {"info\\bin\\tool.exe", 9, 0, (20 << 9) | (3 << 5) | 4, "03-04-2000"},
        {"info\\bin\\tool.exe", 4, 0, (9 << 11) | (5 << 5) | 15, "09:05"},
        {"info\\bin\\tool.exe", 5, 0, 0x21, nullptr},
        {"info\\bin\\tool.exe", 6, 0, 0x00010002, "1.2"},
        {"info\\bin\\tool.exe", 7, 0, 0x00030004, "3.4"},
        {"info\\BIN\\TOOL.EXE", 8, 0, -1, "1.2.3.4"},
        // Without a directory the first entry of that name, in any directory.
        {"info\\tool.exe", 3, 0, (19 << 9) | (12 << 5) | 31, "12-31-99"},
        {"info\\tool.exe", 9, 0, (19 << 9) | (12 << 5) | 31, "12-31-1999"},
        {"info\\tool.exe", 6, 0, 0, "0.0"},
        {"info\\nodir\\tool.exe", 1, -820, -1, nullptr},
        {"info\\missing.exe", 1, -112, -1, nullptr},
        {"elsewhere\\tool.exe", 1, -112, -1, nullptr},
        {"nogroup\\x", 1, -123, -1, nullptr},
        {"info\\bin\\tool.exe", 10, -137, -1, nullptr},
        {"info\\bin\\tool.exe", 0, -137, -1, nullptr},
        {"", 1, -116, -1, nullptr},
    };
    // number and text are reset per case; number-only kinds must leave text empty.
    for (const Case& c : cases) {
        int32_t number = -1;
        char text[32] = "";
        EXPECT_EQ(ComponentFileInfo("data", "Any", c.file, c.kind, &number, text, sizeof text, nullptr), c.rc)
            << c.file << " kind " << c.kind;
        EXPECT_EQ(number, c.number) << c.file << " kind " << c.kind;
        EXPECT_STREQ(text, c.text ? c.text : "") << c.file << " kind " << c.kind;
    }
    List languages(4), platforms(4);
    // Kind 0x10000 fills the list with the group's language codes: "409;0x407;;C0A" gives 0x409,
    // 0x407 and 0xC0A, each code read as hex with or without 0x and the empty entry skipped.
    EXPECT_EQ(ComponentFileInfo("data", "Any", "info", 0x10000, nullptr, nullptr, 0, languages.list), 0);
    EXPECT_EQ(Numbers(languages.list), (std::vector<int32_t>{0x409, 0x407, 0xC0A}));
    // The group is named with a trailing backslash here and is still accepted.
    EXPECT_EQ(ComponentFileInfo("data", "Any", "info\\", 0x20000, nullptr, nullptr, 0, platforms.list), 0);
    EXPECT_EQ(Numbers(platforms.list), (std::vector<int32_t>{0x1000000, 0x2, 0x10}));

    int32_t number;
    char text[32];
    // Kind 1 without a number pointer, and kind 3 without a text buffer, are refused with -147.
    EXPECT_EQ(ComponentFileInfo("data", "Any", "info\\tool.exe", 1, nullptr, text, sizeof text, nullptr), -147);
    EXPECT_EQ(ComponentFileInfo("data", "Any", "info\\tool.exe", 3, &number, nullptr, 0, nullptr), -147);
    EXPECT_EQ(ComponentFileInfo("data", "Any", "info", 0x10000, nullptr, nullptr, 0, nullptr), -125);
    EXPECT_EQ(ComponentFileInfo("data", "Nope", "info\\tool.exe", 1, &number, text, sizeof text, nullptr), -105);
    EXPECT_EQ(ComponentFileInfo("nomedia", "Any", "info\\tool.exe", 1, &number, text, sizeof text, nullptr), -132);
}

// ---- Setup types, properties and names -----------------------------------------------------

TEST_F(Components, SetupTypesSelectTheirComponentsOnly)
{
    MediaSpec s;
    // All five start selected, so the results show which ones an apply clears.
    for (const char* name : {"A", "B", "C", "D", "A\\Sub"}) {
        MediaSpecComponent c = Component(name);
        c.numbers[kSelSelected] = 1;
        s.components.push_back(c);
    }
    kvfmt::MediaSpecSetupType typical, empty, minimal, again;
    typical.name = "Typical";
    // The empty name in this list is skipped.
    typical.components = {"A", "", "B"};
    // A slot marked empty carries no name or components.
    empty.emptySlot = true;
    minimal.name = "Minimal";
    minimal.components = {"C", "NoSuchComponent"};
    // The same name as Typical except for case.
    again.name = "TYPICAL";
    again.components = {"D"};
    s.setupTypes = {typical, empty, minimal, again};
    Stage(s);
    const std::vector<const char*> names = {"A", "A\\Sub", "B", "C", "D"};
    // Matching ignores case and takes both entries: A with A\Sub and B come from Typical, D from
    // TYPICAL; C is listed by neither and is cleared.
    EXPECT_EQ(SetupTypeApply("data", "typical"), 0);
    EXPECT_EQ(Selection(names), "11101");
    // Only C; the unknown NoSuchComponent is ignored without error.
    EXPECT_EQ(SetupTypeApply("data", "Minimal"), 0);
    EXPECT_EQ(Selection(names), "00010");
    // An unknown type name still returns 0 and clears every selection.
    EXPECT_EQ(SetupTypeApply("data", "Unknown"), 0);
    EXPECT_EQ(Selection(names), "00000");
    EXPECT_EQ(SetupTypeApply("nomedia", "Typical"), -901);
}

TEST_F(Components, WithoutSetupTypesNothingChanges)
{
    MediaSpec s;
    MediaSpecComponent a = Component("A");
    a.numbers[kSelSelected] = 1;
    s.components = {a, Component("B")};
    Stage(s);
    // The call still returns 0 and the staged selection stays.
    EXPECT_EQ(SetupTypeApply("data", "Typical"), 0);
    EXPECT_EQ(Selection({"A", "B"}), "10");
}

TEST_F(Components, PropertiesBySelector)
{
    // A string table with a [data] section holding the two keys that texts 0 and 15 name.
    WriteFileText(temp_ / "value.shl", "[data]\r\nTITLE_KEY=Product Title\r\nSTATUS_KEY=Copying\r\n");
    StringTableLoad(temp_.path().c_str());
    MediaSpec s;
    MediaSpecComponent p = Component("P");
    // texts and numbers are indexed by selector.
    p.texts[0] = "TITLE_KEY";
    p.texts[1] = "NOT_IN_TABLE";
    p.texts[4] = "<TARGETDIR>\\p";
    p.texts[11] = "one\\ntwo\\n";
    p.texts[15] = "STATUS_KEY";
    p.texts[16] = "sixteen";
    p.numbers[3] = 0x11;
    p.numbers[14] = 42;
    s.components = {p, Component("P\\Child")};
    // Four numbers, with 5 twice.
    s.extraList = {5, 7, 5, 9};
    // Eight known bytes, read back through selector 51.
    for (uint8_t i = 0; i < 8; ++i) s.selectorData[i] = static_cast<uint8_t>(0xA0 + i);
    Stage(s);

    // Text selectors resolve keys through the string table and return unknown keys as written; the
    // destination comes back with its token unexpanded; selector 11 turns each \n pair into CR LF;
    // 17 is empty. Number selectors leave text empty, text selectors leave number at -1. Selector
    // 5 reads 4, the entry count of extraList with its duplicate; 8 reads 0 while P is unselected;
    // 10 is refused with -126 on media with volumes.
    struct Case {
        int selector;
        int rc;
        int32_t number;
        const char* text;
    } cases[] = {
        {0, 0, -1, "Product Title"},   {1, 0, -1, "NOT_IN_TABLE"},  {4, 0, -1, "<TARGETDIR>\\p"},
        {11, 0, -1, "one\r\ntwo\r\n"}, {15, 0, -1, "Copying"},      {16, 0, -1, "sixteen"},
        {17, 0, -1, ""},               {2, 0, 1, ""},               {3, 0, 0x11, ""},
        {5, 0, 4, ""},                 {7, 0, 1, ""},               {8, 0, 0, ""},
        {14, 0, 42, ""},               {6, 0, 0, ""},               {10, -126, -1, ""},
        {9, -137, -1, ""},             {12, -137, -1, ""},          {13, -137, -1, ""},
        {19, -137, -1, ""},            {49, -137, -1, ""},
    };
    for (const Case& c : cases) {
        int32_t number = -1;
        char text[64] = "";
        EXPECT_EQ(ComponentGetProperty("data", "P", c.selector, &number, text, sizeof text, nullptr), c.rc)
            << c.selector;
        EXPECT_EQ(number, c.number) << c.selector;
        EXPECT_STREQ(text, c.text) << c.selector;
    }
    // A text is cut to the caller's buffer, never overrun.
    char small[6] = "";
    // A buffer of 6 takes five characters and the terminator.
    EXPECT_EQ(ComponentGetProperty("data", "P", 0, nullptr, small, sizeof small, nullptr), 0);
    EXPECT_STREQ(small, "Produ");

    // Selector 50 adds each number of the extra list once; 51 is the address of the selector data.
    List numbers(4);
    const int32_t seven = 7;
    // 7 is in the list before the call.
    ListAppend(numbers.list, &seven);
    EXPECT_EQ(ComponentGetProperty("data", "P", 50, nullptr, nullptr, 0, numbers.list), 0);
    // Trace: extraList {5, 7, 5, 9} adds 5, skips 7 already present, skips the second 5 and adds
    // 9.
    EXPECT_EQ(Numbers(numbers.list), (std::vector<int32_t>{7, 5, 9}));
    EXPECT_EQ(ComponentGetProperty("data", "P", 50, nullptr, nullptr, 0, nullptr), -125);
    int32_t address = 0;
    EXPECT_EQ(ComponentGetProperty("data", "P", 51, &address, nullptr, 0, nullptr), 0);
    // The address comes back in an int32_t; widening it through uint32_t zero-extends it rather
    // than sign-extending it.
    const auto* data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(address)));
    EXPECT_EQ(std::vector<uint8_t>(data, data + 8),
              (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));

    // Texts are copied in; numbers are stored; selection goes through ComponentSelect.
    std::string value = "replaced";
    EXPECT_EQ(ComponentSetProperty("data", "P", 16, 0, value.c_str()), 0);
    // Overwriting the caller's string afterwards does not change the stored text.
    value.assign("caller's buffer reused");
    char text[64];
    EXPECT_EQ(ComponentGetProperty("data", "P", 16, nullptr, text, sizeof text, nullptr), 0);
    EXPECT_STREQ(text, "replaced");
    // P\Child has no destination of its own and inherits P's new one.
    EXPECT_EQ(ComponentSetProperty("data", "P", 4, 0, "D:\\Elsewhere"), 0);
    EXPECT_STREQ(ComponentStoredDestination(MediaFind("data"), MediaFindComponent(MediaFind("data"), "P\\Child")),
                 "D:\\Elsewhere");
    EXPECT_EQ(ComponentSetProperty("data", "P", 14, -3, nullptr), 0);
    int32_t number = 0;
    EXPECT_EQ(ComponentGetProperty("data", "P", 14, &number, nullptr, 0, nullptr), 0);
    EXPECT_EQ(number, -3);
    // Setting selector 8 selects through ComponentSelect, so selecting the child selects P too.
    EXPECT_EQ(ComponentSetProperty("data", "P\\Child", 8, 1, nullptr), 0);
    EXPECT_EQ(Selection({"P", "P\\Child"}), "11");
    // Selectors 6, 9, 10, 50, 51 and 99 cannot be set.
    for (int selector : {6, 9, 10, 50, 51, 99})
        EXPECT_NE(ComponentSetProperty("data", "P", selector, 1, "x"), 0) << selector;
    EXPECT_EQ(ComponentSetProperty("data", "P", 6, 1, "x"), -137);
    EXPECT_EQ(ComponentSetProperty("data", "P", 10, 1, nullptr), -126);
    // A text selector needs a text.
    EXPECT_EQ(ComponentSetProperty("data", "P", 16, 0, nullptr), -147);

    // Display names: selector 15 through the string table, else the last part of the name.
    char name[64];
    EXPECT_EQ(ComponentDisplayName("data", "P", name, sizeof name), 0);
    EXPECT_STREQ(name, "Copying");
    EXPECT_EQ(ComponentDisplayName("data", "P\\Child", name, sizeof name), 0);
    EXPECT_STREQ(name, "Child");
}

TEST_F(Components, VisibleSubcomponentsNeedVisibleAncestors)
{
    MediaSpec s;
    // Hidden and Shown\HiddenSub are invisible; the others are visible.
    MediaSpecComponent hidden = Component("Hidden");
    hidden.numbers[kSelVisible] = 0;
    MediaSpecComponent hiddenSub = Component("Shown\\HiddenSub");
    hiddenSub.numbers[kSelVisible] = 0;
    s.components = {Component("Shown"), hidden, Component("Hidden\\Sub"), Component("Shown\\Sub"), hiddenSub};
    Stage(s);
    const char* names[4] = {};
    unsigned count = 0;
    // names receives up to 4 pointers and count the number found; at the top level only Shown
    // qualifies.
    EXPECT_EQ(ComponentListVisibleSubs("data", "", names, 4, &count), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(names[0], "Shown");
    // Shown\HiddenSub is invisible and left out.
    EXPECT_EQ(ComponentListVisibleSubs("data", "Shown", names, 4, &count), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(names[0], "Shown\\Sub");
    EXPECT_EQ(ComponentListVisibleSubs("data", "Hidden", names, 4, &count), 0);
    EXPECT_EQ(count, 0u);   // its subcomponent has a hidden ancestor
    List subs(0);
    // The plain listing ignores visibility.
    EXPECT_EQ(ComponentListSubs("data", "Hidden", subs.list), 0);
    EXPECT_EQ(Strings(subs.list), std::vector<std::string>{"Hidden\\Sub"});
}

}  // namespace
