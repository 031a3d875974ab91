// Text substitution: tokens from the media's table (texts, environment and
// registry references, built-in tokens), recursion and its limit, the
// error buffer, and reading, replacing and listing table entries.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/text_subst.h"
#include "core/engine_list.h"
#include "core/heap.h"
#include "core/predefined_vars.h"
#include "core/variables.h"
#include "formats/media_writer.h"
#include "win_test_support.h"

namespace {

// A substitution table built in engine memory (below 4 GiB, as relocated
// descriptors are), chained exactly as a media stores it.
class Table {
public:
    // The heap is created with the zero-fill flag, and Add relies on a fresh section having empty
    // buckets.
    Table() : heap_(EngHeapCreate(65000, kEngineHeapFlags | kHeapZeroFill))
    {
        section_ = static_cast<MdTextSubstSection*>(EngHeapAlloc(heap_, sizeof(MdTextSubstSection)));
    }
    // Every entry, node and string of the table lives in heap_, so destroying the heap releases
    // the whole table.
    ~Table() { EngHeapDestroy(heap_); }
    void Add(const char* name, uint32_t type, const char* value)
    {
        auto* entry = static_cast<MdTextSubstEntry*>(EngHeapAlloc(heap_, sizeof(MdTextSubstEntry)));
        // The entry holds the data, and the node links the entry into a bucket chain under the
        // same name pointer.
        auto* node = static_cast<MdHashNode*>(EngHeapAlloc(heap_, sizeof(MdHashNode)));
        entry->name.set(Copy(name));
        entry->type = type;
        entry->value.set(Copy(value));
        node->name.set(entry->name.get());
        node->record.set(entry);
        // The new node is put at the head of its bucket's chain, so within a bucket the entries
        // added later come first.
        const unsigned bucket = kvfmt::MediaNameBucket(name);
        node->next = section_->buckets[bucket];
        section_->buckets[bucket].set(node);
    }
    // The returned section stays valid only while this Table lives.
    const MdTextSubstSection* get() const { return section_; }

private:
    char* Copy(const char* text)
    {
        // strlen + 1 leaves room for the terminator that strcpy writes.
        char* copy = static_cast<char*>(EngHeapAlloc(heap_, std::strlen(text) + 1));
        std::strcpy(copy, text);
        return copy;
    }
    int heap_;
    MdTextSubstSection* section_;
};

struct Expansion {
    int rc;
    std::string text;
    std::string error;
};

Expansion Expand(const MdTextSubstSection* table, const char* text)
{
    // Both buffers are kTextExpandSize bytes and zeroed, so whatever TextExpand does not write
    // reads back as an empty string.
    std::vector<char> out(kTextExpandSize, '\0'), error(kTextExpandSize, '\0');
    Expansion e;
    e.rc = TextExpand(table, text, out.data(), error.data());
    e.text = out.data();
    e.error = error.data();
    return e;
}

// Each test gets the predefined string variables and a table of built-in, text and malformed
// entries.
class TextSubst : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every predefined string gets the same capacity of 261.
        std::vector<int16_t> caps(kPredefinedStringCount, 261);
        ASSERT_TRUE(VariablesCreateStrings(kPredefinedStringCount, caps.data()));
        ASSERT_TRUE(SetStringVar(kStrTargetDir, "C:\\App"));
        ASSERT_TRUE(SetStringVar(kStrWinDir, "C:\\windows"));
        ASSERT_TRUE(SetStringVar(kStrShellObjectFolder, "Product"));
        // The type 4 entries have empty values; their text comes from the string variables set
        // above, or from a fixed name for <hkcu>.
        table_.Add("<TARGETDIR>", 4, "");
        table_.Add("<targetdir>", 4, "");
        table_.Add("<WinDir>", 4, "");
        table_.Add("<SHELL_OBJECT_FOLDER>", 4, "");
        table_.Add("<hkcu>", 4, "");
        table_.Add("<NOT_BUILT_IN>", 4, "");
        // Type 3 values are expanded again, so <BIN> goes through <TARGETDIR>.
        table_.Add("<BIN>", 3, "<TARGETDIR>\\bin");
        // <SELF> expands into itself, so it can only end at the nesting limit.
        table_.Add("<SELF>", 3, "a<SELF>");
        table_.Add("<BROKEN>", 3, "<NOWHERE>");
        // Type 9 is used by no other entry here, and the test expects -6 for it.
        table_.Add("<ODD>", 9, "x");
    }
    // The string variables are freed after each test; table_ frees its own heap when the fixture
    // is destroyed.
    void TearDown() override { VariablesFree(); }
    Table table_;
};

TEST_F(TextSubst, TokensExpandRecursivelyFromTheTable)
{
    struct Case {
        const char* text;
        int rc;
        const char* result;
        const char* error;   // null: not checked
    } cases[] = {
        {"no tokens at all", 0, "no tokens at all", nullptr},
        {"", 0, "", nullptr},
        {"<TARGETDIR>\\bin", 0, "C:\\App\\bin", nullptr},
        {"<BIN>\\x.exe", 0, "C:\\App\\bin\\x.exe", nullptr},
        {"[<WinDir>|<SHELL_OBJECT_FOLDER>]", 0, "[C:\\windows|Product]", nullptr},
        // Built-in names match whatever their case in the table.
        {"<targetdir>", 0, "C:\\App", nullptr},
        {"<hkcu>\\Software", 0, "HKEY_CURRENT_USER\\Software", nullptr},
        // The table itself is keyed exactly.
        {"<TargetDir>", -5, "", "<TargetDir>"},
        {"x<MISSING>y", -5, "", "<MISSING>"},
        // The innermost failing token is reported.
        {"<BROKEN>", -5, "", "<NOWHERE>"},
        {"a<b", -2, "", "b"},
        {"<TARGETDIR> and <open", -2, "", "open"},
        {"<NOT_BUILT_IN>", -6, "", "<NOT_BUILT_IN>"},
        {"<ODD>", -6, "", "<ODD>"},
        {"<SELF>", -4, "", nullptr},
    };
    // The result text is compared only when the expected code is 0, and the error text only where
    // the case gives one.
    for (const Case& c : cases) {
        const Expansion e = Expand(table_.get(), c.text);
        EXPECT_EQ(e.rc, c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(e.text, c.result) << c.text;
        }
        if (c.error) {
            EXPECT_EQ(e.error, c.error) << c.text;
        }
    }
    char out[kTextExpandSize];
    // Each null argument gives -13; a null error buffer is accepted on its own.
    EXPECT_EQ(TextExpand(nullptr, "x", out, nullptr), -13);
    EXPECT_EQ(TextExpand(table_.get(), nullptr, out, nullptr), -13);
    EXPECT_EQ(TextExpand(table_.get(), "x", nullptr, nullptr), -13);
    // A failed expansion leaves the caller's output alone; the nesting count
    // is back to zero afterwards, so a plain text still expands.
    EXPECT_EQ(Expand(table_.get(), "<TARGETDIR>").text, "C:\\App");
}

// The fixture's SetUp still runs, but this test uses its own table.
TEST_F(TextSubst, NestingStopsAfterTwentyOneLevels)
{
    // <L1> -> <L2> -> ... -> <Ln> -> "end": n + 1 levels of expansion.
    Table chain;
    auto build = [&chain](int n) {
        for (int i = 1; i <= n; ++i) {
            // The chain length in every name lets the chains of 20 and 21 live in one table
            // without clashing.
            const std::string name = "<L" + std::to_string(i) + "_" + std::to_string(n) + ">";
            const std::string value = i == n ? "end" : "<L" + std::to_string(i + 1) + "_" + std::to_string(n) + ">";
            chain.Add(name.c_str(), 3, value.c_str());
        }
    };
    build(20);
    build(21);
    // 20 names plus "end" make 21 levels, the most that expand.
    EXPECT_EQ(Expand(chain.get(), "<L1_20>").text, "end");
    EXPECT_EQ(Expand(chain.get(), "<L1_20>").rc, 0);
    // One more level fails with -4, the same code as the self-reference.
    EXPECT_EQ(Expand(chain.get(), "<L1_21>").rc, -4);
}

TEST_F(TextSubst, LongResultsAndTokensAreRefusedNotCut)
{
    // A 3,000-byte value fits the 4,096-byte output on its own.
    const std::string big(3000, 'x');
    Table t;
    t.Add("<BIG>", 3, big.c_str());
    EXPECT_EQ(Expand(t.get(), "<BIG>").text, big);
    // Two of them do not fit the 4,096-byte output.
    EXPECT_EQ(Expand(t.get(), "<BIG><BIG>").rc, -10);
    // The error buffer gets the whole 122-byte token, and the test expects -5 for it, the same
    // code as for a missing name.
    const std::string longToken = "<" + std::string(120, 'T') + ">";
    const Expansion e = Expand(t.get(), longToken.c_str());
    EXPECT_EQ(e.rc, -5);
    EXPECT_EQ(e.error, longToken);
}

TEST_F(TextSubst, EnvironmentReferencesAreReadAndExpanded)
{
    // The variable's own value holds a token, so reading it also checks that it is expanded again.
    ASSERT_TRUE(SetEnvironmentVariableA("KV_TS_DIR", "<TARGETDIR>\\env"));
    // Type 2 entries name an environment variable between percent signs.
    table_.Add("<ENV>", 2, "%KV_TS_DIR%");
    table_.Add("<UNSET>", 2, "%KV_TS_NOT_SET_ANYWHERE%");
    EXPECT_EQ(Expand(table_.get(), "<ENV>\\f").text, "C:\\App\\env\\f");
    // An unset variable gives an empty text with code 0.
    const Expansion unset = Expand(table_.get(), "[<UNSET>]");
    EXPECT_EQ(unset.rc, 0);
    EXPECT_EQ(unset.text, "[]");
    // Passing null deletes the variable so it does not reach later tests.
    SetEnvironmentVariableA("KV_TS_DIR", nullptr);
}

class TextSubstRegistry : public TextSubst {
protected:
    void SetUp() override
    {
        TextSubst::SetUp();
        // The keys are created under HKEY_CURRENT_USER and removed again in TearDown.
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "KvTextSubstTest\\Inner", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        SetText(key, nullptr, "inner default");
        SetText(key, "Path", "<TARGETDIR>\\from-registry");
        const DWORD number = 7;
        // Number is a REG_DWORD value, which the text reader must refuse.
        RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
        RegCloseKey(key);
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "KvTextSubstTest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        SetText(key, nullptr, "outer default");
        RegCloseKey(key);
        // NoDefault is left without a default value to check the fallback when there is none.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "KvTextSubstTest\\NoDefault", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void TearDown() override
    {
        // Subkeys are deleted first because RegDeleteKeyA does not delete a key that still has
        // subkeys.
        RegDeleteKeyA(HKEY_CURRENT_USER, "KvTextSubstTest\\Inner");
        RegDeleteKeyA(HKEY_CURRENT_USER, "KvTextSubstTest\\NoDefault");
        RegDeleteKeyA(HKEY_CURRENT_USER, "KvTextSubstTest");
        TextSubst::TearDown();
    }
    static void SetText(HKEY key, const char* name, const char* text)
    {
        // The size passed includes the terminator, as REG_SZ data usually does.
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>(std::strlen(text) + 1));
    }
};

TEST_F(TextSubstRegistry, ReferencesReadTextValuesWithTheDefaultAsFallback)
{
    struct Case {
        const char* reference;
        int rc;
        const char* result;
    } cases[] = {
        // A named value.  Registry texts are not expanded again.
        {"HKEY_CURRENT_USER\\KvTextSubstTest\\Inner\\Path", 0, "<TARGETDIR>\\from-registry"},
        // A root and one key part: that key's default value.
        {"HKEY_CURRENT_USER\\KvTextSubstTest", 0, "outer default"},
        // A missing value falls back to the key's default value.
        {"HKEY_CURRENT_USER\\KvTextSubstTest\\Inner\\Missing", 0, "inner default"},
        // A single leading backslash is ignored; root names in any case.
        {"\\hkey_current_user\\KvTextSubstTest\\Inner\\Path", 0, "<TARGETDIR>\\from-registry"},
        // Only text values count.
        {"HKEY_CURRENT_USER\\KvTextSubstTest\\Inner\\Number", -8, ""},
        {"HKEY_CURRENT_USER\\KvTextSubstTest\\NoDefault\\Missing", -8, ""},
        {"HKEY_CURRENT_USER\\NoSuchKvKey\\Value", -8, ""},
        {"HKEY_CURRENT_USER", -2, ""},
        {"HKEY_NOWHERE\\KvTextSubstTest", -2, ""},
        // Remote computers only offer HKEY_LOCAL_MACHINE and HKEY_USERS.
        {"\\\\somehost\\HKEY_CURRENT_USER\\Key\\Value", -2, ""},
        {"\\\\somehost", -2, ""},
        {"\\\\kv-no-such-host\\HKEY_LOCAL_MACHINE\\Software\\Value", -7, ""},
    };
    // Each case gets its own name, <REG0>, <REG1> and so on, because the table only grows between
    // cases.
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "<REG" + std::to_string(n++) + ">";
        // Type 1 entries hold a registry reference: a root, key parts and a value name.
        table_.Add(name.c_str(), 1, c.reference);
        const Expansion e = Expand(table_.get(), name.c_str());
        EXPECT_EQ(e.rc, c.rc) << c.reference;
        if (c.rc == 0) {
            EXPECT_EQ(e.text, c.result) << c.reference;
        }
    }
    // The reference itself is expanded before it is read.
    table_.Add("<HIVE>", 3, "HKEY_CURRENT_USER");
    // The trailing backslash leaves an empty value name, and the expected result is the default
    // value of Inner.
    table_.Add("<VIA>", 1, "<HIVE>\\KvTextSubstTest\\Inner\\");
    EXPECT_EQ(Expand(table_.get(), "<VIA>").text, "inner default");
}

TEST_F(TextSubst, EntriesAreReadListedAndReplaced)
{
    // Replacing copies the value into the media pool, which the media system owns.
    TempFolder folder("kv_text_subst_pool");
    // An empty layout is written and loaded so that the media pool exists before any value is
    // replaced.
    const kvfmt::MediaBytes layout = kvfmt::BuildLayout({});
    std::string error;
    ASSERT_TRUE(kvfmt::WriteMediaFile(folder / "layout.bin", layout, &error)) << error;
    // Both module hooks return null, so no module is loaded.
    auto hook = [](const char*) -> HMODULE { return nullptr; };
    ASSERT_EQ(MediaSystemInit(folder.path().c_str(), hook, hook), 0);

    Table t;
    t.Add("<TEXT>", 3, "old");
    t.Add("<REGREF>", 1, "HKEY_CURRENT_USER\\x");
    t.Add("<ENVREF>", 2, "%PATH%");
    t.Add("<BUILTIN>", 4, "");
    t.Add("<WEIRD>", 8, "");

    int type = 0;
    char value[64];
    // Names are looked up with or without the angle brackets: "TEXT" finds <TEXT>.
    EXPECT_EQ(TextSubEntryGet(t.get(), "TEXT", &type, value, sizeof value), 0);
    EXPECT_EQ(type, 3);
    EXPECT_STREQ(value, "old");
    EXPECT_EQ(TextSubEntryGet(t.get(), "<ENVREF>", &type, value, sizeof value), 0);
    EXPECT_EQ(type, 2);
    EXPECT_STREQ(value, "%PATH%");
    // An unknown name gives -5, as in expansion.
    EXPECT_EQ(TextSubEntryGet(t.get(), "NOPE", &type, value, sizeof value), -5);
    // A null type pointer gives -13.
    EXPECT_EQ(TextSubEntryGet(t.get(), "TEXT", nullptr, value, sizeof value), -13);

    // Mode 1 replaces text and registry entries; it refuses environment and built-in entries with
    // -11 and the unknown type 8 with -6. Mode 2 gives -13 and mode 5 gives 0.
    struct Case {
        const char* name;
        int mode;
        int rc;
    } cases[] = {
        {"<TEXT>", 1, 0},     {"<REGREF>", 1, 0}, {"<ENVREF>", 1, -11}, {"<BUILTIN>", 1, -11},
        {"<WEIRD>", 1, -6},   {"<TEXT>", 2, -13}, {"<TEXT>", 5, 0},     {"<NOPE>", 1, -5},
    };
    std::string replacement = "new <BUILTIN>";
    // <TEXT> is set twice with the same text, by mode 1 and again by mode 5.
    for (const Case& c : cases) EXPECT_EQ(TextSubEntrySet(t.get(), c.name, c.mode, replacement.c_str()), c.rc) << c.name;
    // The value was copied: changing the caller's text changes nothing.
    replacement.assign("overwritten");
    // The replacement is stored as given; <BUILTIN> inside it is not expanded.
    EXPECT_EQ(TextSubEntryGet(t.get(), "<TEXT>", &type, value, sizeof value), 0);
    EXPECT_STREQ(value, "new <BUILTIN>");
    // The refused replacement left <ENVREF> unchanged.
    EXPECT_EQ(TextSubEntryGet(t.get(), "<ENVREF>", &type, value, sizeof value), 0);
    EXPECT_STREQ(value, "%PATH%");

    EngineList* names = ListCreate(0);
    EXPECT_EQ(TextSubEntryList(t.get(), names), 0);
    std::vector<std::string> listed;
    // The list holds one name string per entry, walked from ListFirst through ListNext.
    for (void* e = ListFirst(names); e; e = ListNext(names)) listed.push_back(static_cast<const char*>(e));
    // Every name once, in table order: bucket by bucket.
    std::vector<std::string> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"<BUILTIN>", "<ENVREF>", "<REGREF>", "<TEXT>", "<WEIRD>"}));
    // In table order the buckets never go down; within a bucket the order is not checked.
    for (size_t i = 1; i < listed.size(); ++i)
        EXPECT_LE(kvfmt::MediaNameBucket(listed[i - 1].c_str()), kvfmt::MediaNameBucket(listed[i].c_str()));
    ListDestroy(names);

    Table empty;
    EngineList* none = ListCreate(0);
    // A table without entries gives -12, and a null list gives -13.
    EXPECT_EQ(TextSubEntryList(empty.get(), none), -12);
    EXPECT_EQ(TextSubEntryList(t.get(), nullptr), -13);
    ListDestroy(none);
    // The media system is shut down after the lists are destroyed.
    MediaSystemEnd();
}

}  // namespace
