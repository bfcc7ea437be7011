#include "app/engine/lock_leeway.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace stillmoor::engine {
namespace {

// Wednesday 4 March 2026, 11:00 UTC.
constexpr Date kLeewayNow = Date::fromSecondsSince1970(1772622000);

// The page is told the shortest random text the guard takes, read as the stop reads it, and that a
// longer one may be set whatever the stored text.
TEST(LockLeeway, TheShortestRandomTextIsTheLengthAsTheStopReadsItWhereTheGuardHoldsIt) {
    const std::string randomBreak = "randomText,40,5,0,none,0,0,0,0,0,0,0,0,0";
    struct Case {
        std::string what;
        std::string lock;
        std::string breaks;
        std::string length;
        std::optional<std::int64_t> shortest;
    };
    const std::vector<Case> cases = {
        {"no length", "randomText", "none", "", 30},
        {"no number", "randomText", "none", "abc", 30},
        {"a number too long to hold", "randomText", "none", "99999999999999999999", 5000},
        {"a length", "randomText", "none", "40", 40},
        {"the shortest there is", "randomText", "none", "1", std::nullopt},
        {"a random-text break", "password", randomBreak, "40", 40},
        {"no random text typed", "password", "none", "40", std::nullopt},
        {"not held", "none", "none", "40", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shared::Block block = shared::makeDefaultBlock();
        block.enabled = "true";
        block.password = "secret";
        block.web = {"news.example"};
        block.lock = c.lock;
        block.breaks = c.breaks;
        block.randomTextLength = c.length;
        shared::Settings settings;
        settings.blocks["Work"] = block;
        const LockLeeway leeway = lockLeeway(settings, "Work", kLeewayNow);
        EXPECT_EQ(leeway.shortestRandomText, c.shortest);
        EXPECT_EQ(leeway.randomTextLength, "");
    }
}

}  // namespace
}  // namespace stillmoor::engine
