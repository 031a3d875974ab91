// EngineList: cursor movement, insertion and removal, the three kinds of
// element, duplication, search, list-handle checks and lines in files.
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>
#include <string>
#include <vector>

#include "core/engine_list.h"
#include "core/heap.h"
#include "win_test_support.h"

namespace {

using Lines = std::vector<std::string>;

// The texts of a string list in order, read without moving the cursor.
Lines Texts(const EngineList* list)
{
    // The list is walked through its first and next links, and no List call is made, so the cursor
    // is not moved. Every element is read as a C string, so the helper suits string lists only.
    Lines out;
    for (const ListNode* n = list->first; n != nullptr; n = n->next)
        out.push_back(static_cast<const char*>(n->element));
    return out;
}

// The index of the cursor, -1 when there is none.
int CursorIndex(const EngineList* list)
{
    // The cursor is compared with each node by address; -1 results when the cursor is null or is
    // not one of the list's nodes.
    int i = 0;
    for (const ListNode* n = list->first; n != nullptr; n = n->next, ++i)
        if (n == list->cursor)
            return i;
    return -1;
}

// A list of lines as one short text for failure messages: long lines show
// as their first character and length.
std::string Show(const Lines& lines)
{
    std::string out;
    for (const std::string& l : lines) {
        // Only the first line opens with "["; an empty list gives just "]", which is harmless
        // because both sides of a comparison are shown the same way.
        out += out.empty() ? "[" : ", ";
        // A 9000-character line of 'L' shows as "Lx9000", while a short "ab" shows quoted as
        // "\"ab\"".
        out += l.size() > 40 ? std::string(1, l[0]) + "x" + std::to_string(l.size()) : "\"" + l + "\"";
    }
    return out + "]";
}

class EngineListTest : public ::testing::Test {
protected:
    void SetUp() override { EngHeapSetReporting(false); }
    // Entries that Drop or a test has set to null reach ListDestroy as null, as ListDestroy(dup)
    // in the element-size test also does for a duplicate that was not made.
    void TearDown() override
    {
        for (EngineList* l : lists_)
            ListDestroy(l);
    }
    // Appending with ListInsertAfter keeps the texts in order, because each insert moves the
    // cursor onto the new element. With cursor -1 the cursor is left on the last text, or none for
    // an empty list; otherwise ListAt moves it to the given index.
    EngineList* Make(const Lines& texts, int cursor = -1, int heap = kListDefaultHeap)
    {
        EngineList* l = ListCreate(0, heap);
        EXPECT_NE(l, nullptr);
        if (l == nullptr)
            return nullptr;
        lists_.push_back(l);
        for (const std::string& t : texts)
            EXPECT_TRUE(ListInsertAfter(l, t.c_str()));
        if (cursor >= 0)
            ListAt(l, cursor);
        return l;
    }
    // Destroys a list made by Make before the fixture does.
    void Drop(EngineList* l)
    {
        for (auto& kept : lists_)
            if (kept == l)
                kept = nullptr;
        ListDestroy(l);
    }
    std::vector<EngineList*> lists_;
};

TEST_F(EngineListTest, NavigationMovesTheCursorAndStopsAtTheEnds)
{
    EngineList* l = Make({"a", "b", "c"});
    auto text = [](void* e) { return e != nullptr ? std::string(static_cast<char*>(e)) : std::string("<none>"); };
    EXPECT_EQ(text(ListFirst(l)), "a");
    EXPECT_TRUE(ListIsFirst(l));
    // Stepping back from the first element returns null and leaves the cursor where it was, as the
    // next check shows.
    EXPECT_EQ(text(ListPrevious(l)), "<none>");
    EXPECT_EQ(text(ListCurrent(l)), "a");
    EXPECT_EQ(text(ListNext(l)), "b");
    EXPECT_FALSE(ListIsFirst(l));
    EXPECT_FALSE(ListIsLast(l));
    EXPECT_EQ(text(ListNext(l)), "c");
    EXPECT_TRUE(ListIsLast(l));
    // Stepping past the end likewise returns null and keeps the cursor on "c".
    EXPECT_EQ(text(ListNext(l)), "<none>");
    EXPECT_EQ(text(ListCurrent(l)), "c");
    EXPECT_EQ(text(ListPrevious(l)), "b");
    EXPECT_EQ(text(ListLast(l)), "c");
    EXPECT_EQ(text(ListAt(l, 1)), "b");
    // Out-of-range indexes return null without moving the cursor, which stays on "b" from the
    // ListAt call before.
    EXPECT_EQ(text(ListAt(l, 3)), "<none>");
    EXPECT_EQ(text(ListAt(l, -1)), "<none>");
    EXPECT_EQ(text(ListCurrent(l)), "b");
    EXPECT_EQ(text(ListAt(l, 0)), "a");
    EXPECT_EQ(text(ListAt(l, 2)), "c");
    EXPECT_EQ(ListCount(l), 3);

    EngineList* empty = Make({});
    EXPECT_EQ(ListFirst(empty), nullptr);
    EXPECT_EQ(ListLast(empty), nullptr);
    EXPECT_EQ(ListCurrent(empty), nullptr);
    EXPECT_EQ(ListNext(empty), nullptr);
    EXPECT_EQ(ListAt(empty, 0), nullptr);
    EXPECT_FALSE(ListIsFirst(empty));
    EXPECT_FALSE(ListIsLast(empty));
    EXPECT_FALSE(ListRemove(empty));
    EXPECT_EQ(ListUnlink(empty), nullptr);
}

enum class Op { InsertAfter, InsertFront, Remove, Unlink };

TEST_F(EngineListTest, InsertAndRemoveLeaveTheCursorAsDocumented)
{
    struct Case {
        const char* what;
        Lines start;
        int cursor;
        Op op;
        Lines after;
        int cursorAfter;   // -1: no cursor
    };
    // The table encodes the cursor rules. Inserting after puts the cursor on the new element, and
    // inserting at the front puts it on the new first one. Removing or unlinking moves it to the
    // following element, or to the previous one when the last is taken; the only element taken
    // leaves no cursor.
    const Case cases[] = {
        {"insert into empty", {}, -1, Op::InsertAfter, {"x"}, 0},
        {"insert after middle", {"a", "b", "c"}, 1, Op::InsertAfter, {"a", "b", "x", "c"}, 2},
        {"insert after last", {"a", "b"}, 1, Op::InsertAfter, {"a", "b", "x"}, 2},
        {"insert at front", {"a", "b"}, 1, Op::InsertFront, {"x", "a", "b"}, 0},
        {"insert at front of empty", {}, -1, Op::InsertFront, {"x"}, 0},
        {"remove the only element", {"a"}, 0, Op::Remove, {}, -1},
        {"remove the first", {"a", "b", "c"}, 0, Op::Remove, {"b", "c"}, 0},
        {"remove the middle", {"a", "b", "c"}, 1, Op::Remove, {"a", "c"}, 1},
        {"remove the last", {"a", "b", "c"}, 2, Op::Remove, {"a", "b"}, 1},
        {"unlink the only element", {"a"}, 0, Op::Unlink, {}, -1},
        {"unlink the last", {"a", "b"}, 1, Op::Unlink, {"a"}, 0},
        {"unlink the middle", {"a", "b", "c"}, 1, Op::Unlink, {"a", "c"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineList* l = Make(c.start, c.cursor);
        // The element is captured before the operation, because after ListRemove it is freed and
        // can only be checked against the heap.
        void* removed = c.cursor >= 0 ? ListCurrent(l) : nullptr;
        switch (c.op) {
        case Op::InsertAfter: EXPECT_TRUE(ListInsertAfter(l, "x")); break;
        case Op::InsertFront: EXPECT_TRUE(ListInsertFront(l, "x")); break;
        case Op::Remove:
            EXPECT_TRUE(ListRemove(l));
            EXPECT_FALSE(EngHeapIsLiveBlock(ListHeap(), removed));   // freed
            break;
        case Op::Unlink: {
            void* e = ListUnlink(l);
            EXPECT_EQ(e, removed);
            EXPECT_TRUE(EngHeapIsLiveBlock(ListHeap(), e));          // handed to the caller
            EXPECT_TRUE(EngHeapFree(ListHeap(), e));
            break;
        }
        }
        EXPECT_EQ(Texts(l), c.after);
        EXPECT_EQ(ListCount(l), static_cast<int>(c.after.size()));
        EXPECT_EQ(CursorIndex(l), c.cursorAfter);
        // Besides the texts, the end links must stay consistent: both ends are null on an empty
        // list, and otherwise the outer prev and next links are null.
        if (c.after.empty()) {
            EXPECT_EQ(ListCurrent(l), nullptr);
            EXPECT_EQ(l->first, nullptr);
            EXPECT_EQ(l->last, nullptr);
        } else {
            EXPECT_EQ(l->first->prev, nullptr);
            EXPECT_EQ(l->last->next, nullptr);
        }
    }
}

TEST_F(EngineListTest, ElementSizeDecidesBetweenCopiesAndCallerPointers)
{
    // A separate heap makes the caller's block distinguishable from any block the list allocates
    // in ListHeap.
    int other = EngHeapCreate(200, kEngineHeapFlags);
    ASSERT_NE(other, -1);
    struct Case { int elementSize; bool copies; };
    const Case cases[] = {{0, true}, {8, true}, {-1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elementSize);
        EngineList* l = ListCreate(c.elementSize);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(ListElementSize(l), c.elementSize);
        char* mine = static_cast<char*>(EngHeapAlloc(other, 16));
        strcpy(mine, "record!");
        bool inserted = c.copies ? ListInsertAfter(l, mine) : ListInsertAfterNoCopy(l, mine);
        ASSERT_TRUE(inserted);
        // Changing the source after inserting tells a copy, which keeps "record!", from a stored
        // pointer, which now reads "changed".
        strcpy(mine, "changed");
        char* stored = static_cast<char*>(ListCurrent(l));
        EXPECT_EQ(stored == mine, !c.copies);
        EXPECT_STREQ(stored, c.copies ? "record!" : "changed");

        char out[16] = "untouched";
        EXPECT_EQ(ListCopyOut(l, out, sizeof out), c.copies);
        // A failed copy-out leaves the caller's buffer as it was.
        EXPECT_STREQ(out, c.copies ? "record!" : "untouched");
        EXPECT_EQ(ListReplace(l, "replaced"), c.copies);
        // Operations that need a copy fail on pointer lists and change nothing.
        EXPECT_EQ(ListInsertAfter(l, mine), c.copies);
        EXPECT_EQ(ListInsertFront(l, mine), c.copies);
        EngineList* dup = ListDuplicate(l, false);
        EXPECT_EQ(dup != nullptr, c.copies);
        ListDestroy(dup);
        // Copying lists end with 3 elements, the original plus one from each insert; the pointer
        // list keeps its 1, as the refused inserts added nothing.
        EXPECT_EQ(ListCount(l), c.copies ? 3 : 1);

        ListDestroy(l);
        // The list never frees the caller's pointer; its own copies go back.
        EXPECT_TRUE(EngHeapIsLiveBlock(other, mine));
        // For copying lists "stored" was a ListHeap block now freed. For the pointer list it is
        // "mine", which belongs to the other heap, so the check is false in both cases.
        EXPECT_EQ(EngHeapIsLiveBlock(ListHeap(), stored), false);
        EngHeapFree(other, mine);
    }
    EngHeapDestroy(other);
}

// Records the text of each element handed to Release, in order, and then frees the element from
// ListHeap itself.
std::vector<std::string> g_released;
void Release(void* element)
{
    g_released.push_back(static_cast<char*>(element));
    EngHeapFree(ListHeap(), element);
}

TEST_F(EngineListTest, ReleaseCallbackFreesEveryElementTheListLetsGo)
{
    g_released.clear();
    EngineList* l = Make({"a", "b", "c"}, 1);
    ListSetRelease(l, Release);
    EXPECT_TRUE(ListRemove(l));          // b
    EXPECT_TRUE(ListReplace(l, "C"));    // c's old copy
    void* kept = ListUnlink(l);          // C: the caller's now, not released
    Drop(l);                             // a
    // The order b, c, a follows the remove, the replace and the final destroy; "C" is missing
    // because unlinking hands it to the caller instead.
    EXPECT_EQ(g_released, (Lines{"b", "c", "a"}));
    EXPECT_STREQ(static_cast<char*>(kept), "C");
    EXPECT_TRUE(EngHeapFree(ListHeap(), kept));
}

TEST_F(EngineListTest, ReplaceAndCopyOutKeepToTheirBuffers)
{
    EngineList* strings = Make({"short"}, 0);
    void* before = ListCurrent(strings);
    // A longer text does not fit the old copy, so the element is reallocated and its address
    // changes.
    ASSERT_TRUE(ListReplace(strings, "a much longer text"));
    EXPECT_NE(ListCurrent(strings), before);
    char buf[32];
    memset(buf, '#', sizeof buf);
    EXPECT_FALSE(ListCopyOut(strings, buf, 18));   // needs 19 with the terminator
    // The refused copy-out wrote nothing, not even a partial text.
    EXPECT_EQ(buf[0], '#');
    EXPECT_TRUE(ListCopyOut(strings, buf, 19));
    EXPECT_STREQ(buf, "a much longer text");

    EngineList* records = ListCreate(4);
    lists_.push_back(records);
    const unsigned char first[4] = {1, 2, 3, 4}, second[4] = {9, 8, 7, 6};
    ASSERT_TRUE(ListInsertAfter(records, first));
    void* element = ListCurrent(records);
    ASSERT_TRUE(ListReplace(records, second));
    EXPECT_EQ(ListCurrent(records), element);   // copied over, not reallocated
    unsigned char out[4] = {};
    // A 4-byte record needs all 4 bytes of the buffer; 3 is refused.
    EXPECT_FALSE(ListCopyOut(records, out, 3));
    EXPECT_TRUE(ListCopyOut(records, out, 4));
    EXPECT_EQ(memcmp(out, second, 4), 0);
}

TEST_F(EngineListTest, DuplicateCopiesEveryElementIntoTheChosenHeap)
{
    int own = EngHeapCreate(1000, kEngineHeapFlags);
    ASSERT_NE(own, -1);
    EngineList* src = Make({"one", "two", "three"}, 1, own);
    for (bool sourceHeap : {true, false}) {
        SCOPED_TRACE(sourceHeap);
        EngineList* dup = ListDuplicate(src, sourceHeap);
        ASSERT_NE(dup, nullptr);
        lists_.push_back(dup);
        // With true the copy lives in the source list's heap, and with false in ListHeap; both
        // nodes and elements must be live blocks of that heap.
        int heap = sourceHeap ? own : ListHeap();
        EXPECT_EQ(Texts(dup), Texts(src));
        EXPECT_EQ(CursorIndex(dup), 1);
        for (const ListNode* n = dup->first; n != nullptr; n = n->next) {
            EXPECT_TRUE(EngHeapIsLiveBlock(heap, n->element));
            EXPECT_TRUE(EngHeapIsLiveBlock(heap, n));
        }
        // The duplicate holds new element blocks, not the source's, although the cursor index of 1
        // is carried over.
        EXPECT_NE(ListCurrent(dup), ListCurrent(src));
    }
    // The source and one duplicate live in "own", so every list is destroyed, and nulled for
    // TearDown, before that heap goes.
    for (EngineList*& l : lists_) {
        ListDestroy(l);
        l = nullptr;
    }
    EngHeapDestroy(own);
}

int SameFirstChar(const void* element, const void* key)
{
    // A match returns 0, which ListFind treats as found, as the "gxx" case finding "gamma" at
    // index 3 shows.
    return *static_cast<const char*>(element) == *static_cast<const char*>(key) ? 0 : 1;
}

TEST_F(EngineListTest, FindComparesTextsPointersOrWithTheCallersComparison)
{
    struct Case { const char* key; ListCompareFn compare; unsigned flags; int found; };
    // Without a comparison, texts match whole and without regard to case: "Bet" and "Betaa" fail,
    // and the empty key finds the empty element at index 2. A failed search leaves the cursor on
    // index 0.
    const Case cases[] = {
        {"Beta", nullptr, 0, 1},
        {"BETA", nullptr, 0, 1},
        {"beta", nullptr, 0, 1},
        {"BETA", nullptr, kListFindCaseSensitive, -1},
        {"Beta", nullptr, kListFindCaseSensitive, 1},
        {"gamma", nullptr, kListFindCaseSensitive, 3},
        {"Bet", nullptr, 0, -1},
        {"Betaa", nullptr, 0, -1},
        {"", nullptr, 0, 2},
        {"zzz", SameFirstChar, 0, -1},
        {"gxx", SameFirstChar, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EngineList* l = Make({"alpha", "Beta", "", "gamma"}, 0);
        EXPECT_EQ(ListFind(l, c.key, c.compare, c.flags), c.found >= 0);
        EXPECT_EQ(CursorIndex(l), c.found >= 0 ? c.found : 0);
    }

    // Other lists compare element pointers, never contents.
    EngineList* records = ListCreate(4);
    lists_.push_back(records);
    ASSERT_TRUE(ListInsertAfter(records, "abc"));
    ASSERT_TRUE(ListInsertAfter(records, "xyz"));
    void* stored = ListFirst(records);
    // The literal "abc" is not the list's stored copy, so a pointer comparison misses it even
    // though the bytes are equal.
    EXPECT_FALSE(ListFind(records, "abc"));
    // ListLast first moves the cursor to the end, so finding the stored pointer must bring it back
    // to the first element.
    EXPECT_TRUE(ListLast(records) != nullptr && ListFind(records, stored));
    EXPECT_TRUE(ListIsFirst(records));
}

TEST_F(EngineListTest, OnlyLiveListsOfTheListHeapPassAsListHandles)
{
    EngineList* strings = Make({"a", "b"});
    EngineList* records = ListCreate(4);
    lists_.push_back(records);
    int other = EngHeapCreate(1000, kEngineHeapFlags);
    ASSERT_NE(other, -1);
    EngineList* elsewhere = ListCreate(0, other);
    EngineList* gone = ListCreate(0);
    ListDestroy(gone);
    // A zeroed stack buffer of the right size must not pass, though its bytes could be taken for
    // an empty list.
    char onStack[sizeof(EngineList)] = {};
    // A block of the list heap that holds a copy of a live list's header
    // looks like a list in every byte, but was never made as one.
    auto* lookalike = static_cast<EngineList*>(EngHeapAlloc(ListHeap(), sizeof(EngineList)));
    ASSERT_NE(lookalike, nullptr);
    memcpy(lookalike, strings, sizeof(EngineList));

    struct Case { const void* list; int elementSize; bool valid; const char* what; };
    const Case cases[] = {
        {strings, 0, true, "string list"},
        {strings, 4, false, "wrong element size"},
        {records, 4, true, "record list"},
        {elsewhere, 0, false, "list of another heap"},
        {gone, 0, false, "destroyed list"},
        {strings->first, 0, false, "a node"},
        {strings->first->element, 0, false, "an element"},
        {onStack, 0, false, "stack memory"},
        {lookalike, 0, false, "a copy of a list's header"},
        {reinterpret_cast<const void*>(uintptr_t{16}), 0, false, "the first page"},
        {reinterpret_cast<const void*>(uintptr_t{0xFFFF0000u}), 0, false, "an unmapped address"},
        {nullptr, 0, false, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ListIsValid(static_cast<const EngineList*>(c.list), c.elementSize), c.valid);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A script handle is the list's address taken as a 32-bit number, so every case is checked
        // again through that form.
        uint32_t number = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c.list));
        EXPECT_EQ(ListFromScriptHandle(static_cast<int32_t>(number), c.elementSize) != nullptr, c.valid);
    }
    // kListAnyKind accepts a live list whatever its element size.
    EXPECT_EQ(ListFromScriptHandle(ListScriptHandle(records), kListAnyKind), records);
    EXPECT_EQ(ListFromScriptHandle(ListScriptHandle(strings), kListAnyKind), strings);
    // The lookalike block, and the list of the other heap, are freed by hand before that heap is
    // destroyed.
    EngHeapFree(ListHeap(), lookalike);
    ListDestroy(elsewhere);
    EngHeapDestroy(other);
}

struct SplitCase { const char* what; std::string bytes; Lines lines; };

// Each case pairs raw bytes with the lines they must split into. CR LF, LF CR and CR alone each
// end one line, and a character 26 is dropped only when it starts the trailing text that has no
// line end. The 8190 to 8192 character runs put a line end at byte index 8191 or 8192 (for
// example, 8191 A's followed by CR LF put the CR at index 8191).
std::vector<SplitCase> SplitCases()
{
    const std::string a8191(8191, 'A'), a8190(8190, 'A'), a8192(8192, 'A'), c10000(10000, 'C');
    return {
        {"CR LF", "a\r\nb", {"a", "b"}},
        {"LF CR", "a\n\rb", {"a", "b"}},
        {"CR alone", "a\rb\r", {"a", "b"}},
        {"CR LF then LF", "a\r\n\nb", {"a", "", "b"}},
        {"LF LF is one end", "a\n\nb", {"a", "b"}},
        {"three CRs and LF", "a\r\r\r\nb", {"a", "", "b"}},
        {"empty", "", {}},
        {"only a line end", "\r\n", {""}},
        {"no line end", "abc", {"abc"}},
        {"trailing 26 dropped", "abc\r\n\x1a", {"abc"}},
        {"trailing text from 26 dropped", "abc\r\n\x1axyz", {"abc"}},
        {"26 later in trailing text kept", "abc\r\nx\x1a", {"abc", "x\x1a"}},
        {"26 starting a full line kept", "\x1a" "abc\r\nd", {"\x1a" "abc", "d"}},
        {"CR ends the first piece, LF starts the next", a8191 + "\r\nB", {a8191, "B"}},
        {"LF CR across pieces, then a line over two pieces", a8192 + "\n\r" + c10000 + "\r\n", {a8192, c10000}},
        {"CR LF ends the first piece, LF starts the next", a8190 + "\r\n\nB", {a8190, "", "B"}},
        {"26 first in the last piece", a8191 + "\n\x1a", {a8191}},
        {"second line end swallowed across pieces", a8191 + "\n\n", {a8191}},
    };
}

TEST_F(EngineListTest, LinesSplitFromMemoryAndFromFilesAlike)
{
    TempFolder dir("engine_list_split");
    for (const SplitCase& c : SplitCases()) {
        SCOPED_TRACE(c.what);
        EngineList* memory = Make({});
        // The count returned is the number of lines added, which is 0 for empty input.
        EXPECT_EQ(ListSplitLines(memory, c.bytes.data(), c.bytes.size()), static_cast<int>(c.lines.size()));
        EXPECT_EQ(Show(Texts(memory)), Show(c.lines));

        // Reading appends after what the list holds, whatever the cursor.
        std::string path = dir / "lines.txt";
        WriteFileText(path, c.bytes);
        EngineList* file = Make({"kept"}, 0);
        // The file is read into a list already holding "kept" with the cursor on it, and the lines
        // must still land after it.
        EXPECT_EQ(ListReadLines(file, path.c_str()), static_cast<int>(c.lines.size()));
        Lines expected{"kept"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(Show(Texts(file)), Show(expected));
    }
}

TEST_F(EngineListTest, WrittenLinesReadBackUnchanged)
{
    TempFolder dir("engine_list_write");
    std::string path = dir / "out.txt";
    const Lines lines = {"first", "", "third with  spaces", std::string(9000, 'L'), "last"};
    EngineList* l = Make(lines, 2);
    ASSERT_TRUE(ListWriteLines(l, path.c_str()));
    std::string expected;
    for (size_t i = 0; i < lines.size(); ++i)
        expected += (i ? "\r\n" : "") + lines[i];
    EXPECT_EQ(ReadFileText(path), expected);
    // Writing does not move the cursor.
    EXPECT_EQ(CursorIndex(l), 2);

    EngineList* back = Make({});
    EXPECT_EQ(ListReadLines(back, path.c_str()), static_cast<int>(lines.size()));
    EXPECT_EQ(Show(Texts(back)), Show(lines));

    ASSERT_TRUE(ListWriteLines(Make({}), path.c_str()));
    // An empty list writes an empty file.
    EXPECT_EQ(ReadFileText(path), "");
}

TEST_F(EngineListTest, LineReadingFailsWithoutChangingTheList)
{
    TempFolder dir("engine_list_fail");
    // "ok" and "fine" come before the 70,000-character line, and the checks below expect neither
    // to be added: a failed read keeps none of its lines.
    std::string tooLong = "ok\r\nfine\r\n" + std::string(70000, 'x') + "\r\nafter";
    std::string path = dir / "long.txt";
    WriteFileText(path, tooLong);
    struct Case { const char* what; std::string path; const char* bytes; size_t size; };
    const Case cases[] = {
        {"missing file", dir / "missing.txt", nullptr, 0},
        {"line longer than the heap holds", path, tooLong.data(), tooLong.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineList* l = Make({"a", "b"}, 0);
        EXPECT_EQ(ListReadLines(l, c.path.c_str()), -1);
        EXPECT_EQ(Texts(l), (Lines{"a", "b"}));
        EXPECT_EQ(CursorIndex(l), 0);
        if (c.bytes != nullptr) {
            EXPECT_EQ(ListSplitLines(l, c.bytes, c.size), -1);
            EXPECT_EQ(Texts(l), (Lines{"a", "b"}));
            EXPECT_EQ(CursorIndex(l), 0);
        }
    }
    EngineList* records = ListCreate(4);
    lists_.push_back(records);
    // A record list of 4-byte elements refuses both splitting and writing lines.
    EXPECT_EQ(ListSplitLines(records, "a\r\n", 3), -1);
    EXPECT_FALSE(ListWriteLines(records, path.c_str()));
}

} // namespace
