#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/entry_cases.h"
#include "tests/web/page_fixture.h"

namespace stillmoor::testing {
namespace {

using nlohmann::json;

using PageEntryCasesTest = PageFixture;

// "café" written with a combining accent was one entry on the command line and two in the page.
TEST_F(PageEntryCasesTest, ThePageTakesTwoWebsiteEntriesForOneExactlyWhenTheAgentDoes) {
    const auto cases = readEntryCases();
    ASSERT_FALSE(cases.empty());
    ASSERT_NO_FATAL_FAILURE(openPage());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const json read =
            run("import('./js/model.js').then((m) => ['web', 'exceptions'].map((field) => m.entryKey(field, " +
                javaScriptLiteral(c.a) + ") === m.entryKey(field, " + javaScriptLiteral(c.b) + ")))");
        EXPECT_EQ(read, (json{c.same, c.same}));
    }
}

}  // namespace
}  // namespace stillmoor::testing
