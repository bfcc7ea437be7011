#include "shared/block_text_names.h"

#include <gtest/gtest.h>

#include "tests/support/name_cases.h"

namespace stillmoor::shared {
namespace {

// Asked for a name to add (the command line's add, the page's add), and for a block the document
// already holds under its new name (the page's save, a rename): one answer, case by case of the
// table the page is held to.
TEST(BlockNames, ANameIsUsedExactlyWhenAnotherBlockGoesByIt) {
    const auto cases = testing::readUsedNameCases();
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, Block> blocks;
        for (const auto& name : c.blocks) blocks[name] = makeDefaultBlock();
        EXPECT_EQ(isNameUsed(blocks, c.key()), c.used);
        if (blocks.contains(c.key())) continue;
        blocks[c.key()] = makeDefaultBlock();
        EXPECT_EQ(isNameUsed(blocks, c.key(), c.key()), c.used);
    }
}

}  // namespace
}  // namespace stillmoor::shared
