// Script variables: capacities and growth, the refusal that keeps the old
// text, reserved and local indices, and by-reference binding.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/variables.h"
#include "core/resource_lookup.h"
#include "win_test_support.h"

namespace {

class Variables : public ::testing::Test {
protected:
    void SetUp() override
    {
        const int16_t caps[] = {80, -1, 5, 1023};
        ASSERT_TRUE(VariablesCreateStrings(4, caps));
        ASSERT_TRUE(VariablesCreateNumbers(8));
    }
    void TearDown() override { VariablesFree(); }
};

TEST_F(Variables, CapacitiesAndGrowth)
{
    struct Case {
        int index;
        size_t length;
        bool stored;
    } cases[] = {
        {0, 79, true},    {0, 80, false},  // declared 80: text shorter than 80
        {2, 4, true},     {2, 5, false},
        {1, 257, true},   {1, 1023, true}, // growable: grows up to 1,023 characters
        {1, 1032, true},                   // holding 1,023 it has room for 1,032
        {1, 1033, false},
        {-1, 1023, true}, {-1, 1024, false}, {-38, 1023, true},  // reserved: 1,024
        {3, 1022, true},  {3, 1023, false},
    };
    for (const Case& c : cases) {
        std::string before = StringVarText(c.index);
        std::string text(c.length, 'x');
        EXPECT_EQ(TrySetStringVar(c.index, text.c_str()), c.stored) << c.index << " " << c.length;
        EXPECT_EQ(std::string(StringVarText(c.index)), c.stored ? text : before) << c.index << " " << c.length;
    }
    EXPECT_EQ(StringVarCapacity(1), 1033);
}

TEST_F(Variables, GrowableRefusesToGrowToTheStringBufferSize)
{
    std::string t1024(1024, 'b');
    EXPECT_FALSE(TrySetStringVar(1, t1024.c_str()));
    EXPECT_STREQ(StringVarText(1), "");
    EXPECT_EQ(StringVarCapacity(1), 258);
}

TEST_F(Variables, TooLongShowsMessageAndKeepsOldText)
{
    ASSERT_NE(BindEngineResources(), nullptr);
    ASSERT_TRUE(SetStringVar(2, "abc"));
    std::string seen;
    {
        DialogAnswerer answer("Setup", IDOK);
        EXPECT_FALSE(SetStringVar(2, "too long"));
        seen = answer.seen();
    }
    ResourceLookupBind(nullptr, nullptr);
    EXPECT_FALSE(seen.empty());
    EXPECT_STREQ(StringVarText(2), "abc");
}

TEST_F(Variables, NumbersAndResultRegister)
{
    SetResult(5);
    SetResult(-7);
    EXPECT_EQ(GetNumberVar(kNumResult), -7);
    NumberOperand constant{1, 0, 42};
    NumberOperand variable{0, 3, 0};
    SetNumberVar(3, 9);
    EXPECT_EQ(FetchNumberOperand(&constant), 42);
    EXPECT_EQ(FetchNumberOperand(&variable), 9);
    // The reference of a variable is its own storage, stable across calls.
    int32_t* ref = NumberVarRef(3);
    EXPECT_EQ(ref, NumberVarRef(3));
    *ref = 11;
    EXPECT_EQ(GetNumberVar(3), 11);
    EXPECT_FALSE(NumberIndexValid(-1));
    EXPECT_FALSE(NumberIndexValid(8));
    EXPECT_FALSE(NumberIndexValid(kLocalBase));  // no function is running
    EXPECT_TRUE(StringIndexValid(-38));
    EXPECT_FALSE(StringIndexValid(-39));
}

TEST_F(Variables, LocalsAndBinding)
{
    // The caller passes string 0 (capacity 80) by reference, string 2 by
    // value, number 3 by reference and 77 by value.
    ASSERT_TRUE(TrySetStringVar(2, "four"));
    SetNumberVar(3, 5);
    int32_t cap0 = 0;
    char* buf0 = StringVarRef(0, &cap0);
    StringOperand byValue{0, 2, nullptr, 0};
    static CallArgument items[4];
    items[0] = CallArgument{2, 0, buf0, cap0, 0};
    items[1] = CallArgument{4, 0, const_cast<char*>(StringOperandText(&byValue)), StringOperandSize(&byValue), 0};
    items[2] = CallArgument{3, 0, NumberVarRef(3), 0, 0};
    items[3] = CallArgument{5, 0, nullptr, 0, 77};
    // The argument list belongs to the engine heap in real calls; here it is
    // static, so hand it over and take it back before it would be freed.
    SetPendingArguments(ArgumentList{items, 4});
    const int16_t caps[] = {-1, 80};
    ASSERT_TRUE(LocalsCreate(2, caps, 2));
    ASSERT_TRUE(BindArguments());
    ArgumentList taken = TakeArguments();
    EXPECT_EQ(taken.items, items);

    // Local string 0 is the caller's string 0: a text the caller's capacity
    // refuses is refused although the local was declared growable.
    EXPECT_TRUE(TrySetStringVar(kLocalBase, "via reference"));
    EXPECT_STREQ(StringVarText(0), "via reference");
    std::string eighty(80, 'y');
    EXPECT_FALSE(TrySetStringVar(kLocalBase, eighty.c_str()));
    // Local string 1 is a copy of "four" with room for the caller's capacity only.
    EXPECT_STREQ(StringVarText(kLocalBase - 1), "four");
    EXPECT_TRUE(TrySetStringVar(kLocalBase - 1, "five"));
    EXPECT_STREQ(StringVarText(2), "four");
    EXPECT_FALSE(TrySetStringVar(kLocalBase - 1, "longer"));
    // Numbers: local 0 stands for number 3, local 1 holds 77.
    SetNumberVar(kLocalBase, 123);
    EXPECT_EQ(GetNumberVar(3), 123);
    EXPECT_EQ(GetNumberVar(kLocalBase - 1), 77);

    // A reference passed on again reaches the first variable.
    int32_t cap = 0;
    char* again = StringVarRef(kLocalBase, &cap);
    EXPECT_EQ(again, buf0);
    EXPECT_EQ(cap, 80);
    EXPECT_EQ(NumberVarRef(kLocalBase), NumberVarRef(3));

    LocalTables mine = TakeLocals();
    EXPECT_FALSE(NumberIndexValid(kLocalBase));
    FreeLocals(&mine);
}

TEST_F(Variables, LocalCapacityIsDeclaredPlusTen)
{
    const int16_t caps[] = {80, -1};
    ASSERT_TRUE(LocalsCreate(2, caps, 0));
    std::string t89(89, 'a'), t90(90, 'b'), t267(267, 'c'), t268(268, 'd');
    EXPECT_TRUE(TrySetStringVar(kLocalBase, t89.c_str()));
    EXPECT_FALSE(TrySetStringVar(kLocalBase, t90.c_str()));
    EXPECT_TRUE(TrySetStringVar(kLocalBase - 1, t267.c_str()));
    EXPECT_TRUE(TrySetStringVar(kLocalBase - 1, t268.c_str()));  // growable
    LocalTables mine = TakeLocals();
    FreeLocals(&mine);
}

}  // namespace
