/*
 * Checks the unsupported-browser table's entry count and that a display name is found only for an
 * identifier matching exactly, letter case included.
 */
#include <gtest/gtest.h>

#include "app/shell/browser_tables.h"

namespace stillmoor::shell {
namespace {

TEST(UnsupportedBrowsers, LookedUpByExactLowerCaseIdentifier) {
    EXPECT_EQ(unsupportedBrowsers().size(), 27u);
    EXPECT_EQ(unsupportedBrowserName("com.duckduckgo.macos.browser"), "DuckDuckGo");
    EXPECT_EQ(unsupportedBrowserName("com.primeum.browser"), "Ulaa");
    EXPECT_FALSE(unsupportedBrowserName("com.DuckDuckGo.macos.browser"));
}

}  // namespace
}  // namespace stillmoor::shell
