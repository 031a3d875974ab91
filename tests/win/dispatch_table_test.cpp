// The dispatch table against the operation table and the committed
// operation reference: a handler for an operation that may not have one, two
// families claiming one operation, or an Implemented column that no longer
// says what the engine does, fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "app/engine_setup.h"
#include "core/executor.h"
#include "formats/op_reference.h"
#include "formats/op_table.h"

namespace {

std::set<int> Implemented()
{
    EngineRegisterAll();
    std::set<int> out;
    for (int n = 0; n < kvfmt::kOpCount; ++n)
        if (DispatchHandler(n)) out.insert(n);
    return out;
}

}  // namespace

TEST(DispatchTable, EveryRegistrationAgreesWithTheOperationTable)
{
    EngineRegisterAll();
    int refused = 0;
    const uint16_t* rows = DispatchRefusedRows(&refused);
    for (int i = 0; i < refused; ++i)
        ADD_FAILURE() << "a handler row for operation " << rows[i]
                      << " was refused: the operation table marks it invalid or without a handler, "
                         "or another family registered it first";
    for (int n : Implemented()) {
        const kvfmt::OpInfo* info = kvfmt::OpLookup(n);
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(info->hasHandler && !kvfmt::OpIsInvalid(*info)) << "operation " << n << " " << info->name;
    }
    // The special operations the executor handles itself without a handler.
    EXPECT_EQ(DispatchHandler(0), nullptr);
    EXPECT_EQ(DispatchHandler(op::Invalid365), nullptr);
    EXPECT_EQ(DispatchHandler(op::Reserved381), nullptr);
}

TEST(DispatchTable, ImplementedColumnOfTheReferenceIsCurrent)
{
    const std::string path = std::string("Z:") + KV_SOURCE_DIR + "/docs/operations.md";
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << "cannot read " << path;
    const std::string committed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::set<int> documented = kvfmt::OpReferenceImplemented(committed);
    const std::set<int> actual = Implemented();
    for (int n : actual)
        EXPECT_TRUE(documented.count(n)) << "operation " << n << " is implemented but the reference says no";
    for (int n : documented)
        EXPECT_TRUE(actual.count(n)) << "the reference says operation " << n << " is implemented";
    EXPECT_TRUE(committed == kvfmt::OpReferenceMarkdown(actual))
        << "docs/operations.md is out of date: regenerate it with make ops-docs";
}
