#include "shared/website_entry_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/entry_cases.h"

namespace stillmoor::shared {
namespace {

TEST(WebsiteEntryKey, TheSchemeAndHostLoseTheirCaseAndThePathKeepsIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"Example.COM", "example.com"},
        {"HTTPS://Docs.Example.com/Path?Q", "https://docs.example.com/Path?Q"},
        {"\xC3\x84rger.example/X", "\xC3\xA4rger.example/X"},  // Ä lowers as the page lowers it
        {"1ab://X/Y", "1ab://X/Y"},                            // no scheme: the host ends at the first "/"
        {"*.Example.com/*", "*.example.com/*"},
        {"", ""},
    };
    for (const auto& [entry, key] : cases) EXPECT_EQ(websiteEntryKey(entry), key) << entry;
}

TEST(WebsiteEntryKey, AListHoldsAnEntryThatDiffersOnlyInItsHostsCaseOrComposition) {
    const std::vector<std::string> list = {"beta.example.com", "caf\xC3\xA9.example/Menu"};
    EXPECT_TRUE(holdsSameWebsiteEntry(list, "BETA.example.com"));
    EXPECT_TRUE(holdsSameWebsiteEntry(list, "CAFE\xCC\x81.example/Menu"));  // é decomposed
    EXPECT_FALSE(holdsSameWebsiteEntry(list, "caf\xC3\xA9.example/menu"));
    EXPECT_FALSE(holdsSameWebsiteEntry(list, "gamma.example.com"));
}

// The settings page is held to the same table, so that an entry the command line takes for one
// already listed is one for the page too.
TEST(WebsiteEntryKey, TwoEntriesAreOneExactlyAsTheTableSays) {
    const auto cases = testing::readEntryCases();
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        EXPECT_EQ(holdsSameWebsiteEntry(std::vector{c.a}, c.b), c.same) << c.what;
        EXPECT_EQ(holdsSameWebsiteEntry(std::vector{c.b}, c.a), c.same) << c.what;
    }
}

}  // namespace
}  // namespace stillmoor::shared
