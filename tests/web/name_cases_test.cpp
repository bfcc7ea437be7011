#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/name_cases.h"
#include "tests/web/page_fixture.h"

namespace stillmoor::testing {
namespace {

using nlohmann::json;

using PageNameCasesTest = PageFixture;

// The page keeps no rule for names of its own: it refuses a new block's name for the reason the
// agent would, for each case of the table the agent is held to, and takes the others.
TEST_F(PageNameCasesTest, ThePageRefusesANewBlocksNameExactlyWhenTheAgentDoes) {
    const auto cases = readNameCases();
    ASSERT_FALSE(cases.empty());
    ASSERT_NO_FATAL_FAILURE(openPage());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const json read = run("import('./js/model.js').then((m) => { const name = " + javaScriptLiteral(c.name) +
                              "; return [m.nameFault(name), m.nameFault(name, true), m.nameProblem(name, name)]; })");
        ASSERT_TRUE(read.is_array() && read.size() == 3) << read;
        EXPECT_EQ(read[0], c.block.value_or(""));
        EXPECT_EQ(read[1], c.device.value_or(""));
        EXPECT_EQ(read[2] == "", !c.block) << read[2];
    }
}

}  // namespace
}  // namespace stillmoor::testing
