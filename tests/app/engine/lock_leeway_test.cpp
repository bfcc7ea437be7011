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
// longer one may be set whatever the stored text: under the lock as it is, or under the random-text
// lock a start or the form puts in its place.
TEST(LockLeeway, TheShortestRandomTextIsTheLengthAsTheStopReadsItWhereTheGuardHoldsIt) {
    const std::string randomBreak = "randomText,40,5,0,none,0,0,0,0,0,0,0,0,0";
    const std::string lockingAutostart = "time,2026,3,5,9,0,true";
    struct Case {
        std::string what;
        std::string lock;
        std::string breaks;
        std::string length;
        std::optional<std::int64_t> shortest;
        std::string enabled = "true";
        std::string autostart = "none";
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
        {"held by its autostart alone", "none", "none", "", 30, "false", lockingAutostart},
        {"held by its autostart alone, with a length", "none", "none", "40", 40, "false", lockingAutostart},
        {"running, its autostart ahead", "none", "none", "40", 40, "true", lockingAutostart},
        {"held by a lock a random text can't replace", "password", "none", "40", std::nullopt, "false",
         lockingAutostart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shared::Block block = shared::makeDefaultBlock();
        block.enabled = c.enabled;
        block.autostart = c.autostart;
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
