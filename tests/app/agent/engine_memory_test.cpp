/*
 * Tests EngineMemory's allowance notices and roundedMinutes. evaluateAllowance keeps state between
 * calls: the time left stored per name, warned keys and noted events. Each result therefore
 * depends on the calls before it, and the tests run calls in a deliberate order. Warnings fire for
 * minute thresholds read from notifyAllowancePeriod, and a used-up flag is raised when time
 * reaches zero. The options' switches and the forget calls decide which remembered state is
 * dropped.
 */
#include "app/agent/engine_memory.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace stillmoor::agent {
namespace {

using Minutes = std::vector<std::int64_t>;
using Texts = std::vector<std::string>;

class AllowanceMemory : public ::testing::Test {
protected:
    // By default each call marks a minute change and evaluates the allowance kind of "Work"; the
    // fixture's memory carries over between calls within one test.
    agent::AllowanceNotices evaluate(std::int64_t secondsLeft, bool minuteChanged = true,
                                     agent::AllowanceKind kind = agent::AllowanceKind::allowance,
                                     const char* name = "Work") {
        return memory.evaluateAllowance(name, kind, secondsLeft, options, minuteChanged);
    }

    agent::EngineMemory memory;
    // "5,1" makes 5 and 1 minutes the warning thresholds.
    agent::AllowanceNoticeOptions options{
        .notifyAllowance = true, .notifyWarningAllowance = true, .notifyAllowancePeriod = "5,1"};
};

// Rounds to the nearest minute, with halves going to the even neighbour: 150 s is 2.5 min and
// gives 2, 210 s gives 4, and 90 s gives 2. Negatives mirror this (-90 gives -2), and the extreme
// values equal plain division by 60.
TEST(RoundedMinutes, HalvesGoToTheEvenNeighbour) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t seconds, minutes;
    } cases[] = {
        {150, 2}, {210, 4}, {90, 2},   {149, 2},  {151, 3},   {30, 0},           {31, 1},
        {0, 0},   {-30, 0}, {-90, -2}, {-91, -2}, {-150, -2}, {kMax, kMax / 60}, {kMin, kMin / 60},
    };
    for (const auto& c : cases) EXPECT_EQ(agent::roundedMinutes(c.seconds), c.minutes) << c.seconds;
}

// With no stored value there is no earlier time to fall from, so nothing can warn.
TEST_F(AllowanceMemory, FirstEvaluationOnlyStoresTheTimeLeft) {
    EXPECT_EQ(evaluate(300).lowWarnings, Minutes{});
    EXPECT_EQ(memory.allowanceMemory().at("Work"), 300);
    EXPECT_EQ(memory.warnedKeys(), Texts{});
}

// A warning needs the time to fall from the stored value and to round to a threshold. 290 s still
// rounds to 5, so the key blocks a repeat. 240 s rounds to 4, which drops the key.
TEST_F(AllowanceMemory, EachThresholdWarnsOnceWhileTimeIsUsedUp) {
    evaluate(6 * 60);
    EXPECT_EQ(evaluate(5 * 60).lowWarnings, Minutes{5});
    EXPECT_EQ(memory.warnedKeys(), Texts{"Work\\allowance\\5"});
    EXPECT_EQ(evaluate(5 * 60 - 10).lowWarnings, Minutes{});  // still five minutes, no repeat
    EXPECT_EQ(evaluate(4 * 60).lowWarnings, Minutes{});       // moving away removes the key
    EXPECT_EQ(memory.warnedKeys(), Texts{});
    EXPECT_EQ(evaluate(60).lowWarnings, Minutes{1});

    // A new period: time rises, then is used up to five minutes again.
    EXPECT_EQ(evaluate(20 * 60).lowWarnings, Minutes{});
    EXPECT_EQ(memory.warnedKeys(), Texts{});
    evaluate(6 * 60);
    EXPECT_EQ(evaluate(5 * 60).lowWarnings, Minutes{5});
}

TEST_F(AllowanceMemory, RepeatedThresholdWarnsOnce) {
    // Parts that are not usable thresholds are passed over, and the duplicate 5 still gives a
    // single warning.
    options.notifyAllowancePeriod = "5,x,,0,5";
    evaluate(6 * 60);
    EXPECT_EQ(evaluate(5 * 60).lowWarnings, Minutes{5});
}

// An equal value is no fall, so a first read at exactly five minutes never warns.
TEST_F(AllowanceMemory, TimeThatDoesNotGoDownNeverWarns) {
    evaluate(5 * 60);
    EXPECT_EQ(evaluate(5 * 60).lowWarnings, Minutes{});
}

TEST_F(AllowanceMemory, RunsBetweenMinutesPostNothing) {
    evaluate(6 * 60);
    // The warning is neither posted nor recorded, so the next minute's run gives it.
    EXPECT_EQ(evaluate(5 * 60, false).lowWarnings, Minutes{});
    EXPECT_EQ(memory.warnedKeys(), Texts{});
    // 295 s rounds to 5 and is below the stored 300, so the warning held back before is given now.
    EXPECT_EQ(evaluate(5 * 60 - 5).lowWarnings, Minutes{5});

    // The used-up state is noted without a post, so no notification follows at the next minute.
    EXPECT_FALSE(evaluate(0, false).usedUp);
    // The used-up state at zero is kept under the name even without a post, which suppresses the
    // announcement at the next minute change.
    EXPECT_EQ(memory.notedEvents(), Texts{"Work"});
    EXPECT_FALSE(evaluate(-30).usedUp);
}

TEST_F(AllowanceMemory, UsedUpIsAnnouncedOnceUntilTimeIsAvailableAgain) {
    EXPECT_TRUE(evaluate(0).usedUp);
    EXPECT_FALSE(evaluate(-60).usedUp);
    // Time above zero clears the noted event, so reaching zero again is announced.
    EXPECT_FALSE(evaluate(60).usedUp);
    EXPECT_EQ(memory.notedEvents(), Texts{});
    EXPECT_TRUE(evaluate(0).usedUp);
}

TEST_F(AllowanceMemory, SwitchesOffForgetEverythingTheyGovern) {
    evaluate(0, true, agent::AllowanceKind::allowance, "Work");
    evaluate(6 * 60, true, agent::AllowanceKind::reward, "Play");
    evaluate(5 * 60, true, agent::AllowanceKind::reward, "Play");
    ASSERT_EQ(memory.warnedKeys(), Texts{"Play\\reward\\5"});

    // Turning notifyAllowance off clears noted events only; the reward warning stays.
    options.notifyAllowance = false;
    evaluate(100, true, agent::AllowanceKind::allowance, "Other");
    EXPECT_EQ(memory.notedEvents(), Texts{});
    EXPECT_EQ(memory.warnedKeys(), Texts{"Play\\reward\\5"});

    // Turning warnings off clears warned keys and the stored times as well.
    options.notifyWarningAllowance = false;
    evaluate(100, true, agent::AllowanceKind::allowance, "Other");
    EXPECT_EQ(memory.warnedKeys(), Texts{});
    EXPECT_TRUE(memory.allowanceMemory().empty());
}

// forgetSwitchedOffBlock matches warned keys by prefix, so "Work" also drops Work2's warning.
// forgetBlock drops only Work's own state. removeAllowanceMemoryEntry returns the stored value,
// here Work2's last value of 0, or nullopt when nothing is stored.
TEST(EngineMemory, ForgettingASwitchedOffBlockAlsoClearsWarningsOfLongerNames) {
    agent::AllowanceNoticeOptions options{
        .notifyAllowance = true, .notifyWarningAllowance = true, .notifyAllowancePeriod = "5"};
    auto seed = [&](agent::EngineMemory& memory) {
        for (const char* name : {"Work", "Work2"}) {
            memory.evaluateAllowance(name, agent::AllowanceKind::reward, 6 * 60, options, true);
            memory.evaluateAllowance(name, agent::AllowanceKind::reward, 5 * 60, options, true);
            memory.evaluateAllowance(name, agent::AllowanceKind::allowance, 0, options, true);
        }
    };

    agent::EngineMemory switchedOff;
    seed(switchedOff);
    switchedOff.forgetSwitchedOffBlock("Work");
    EXPECT_EQ(switchedOff.warnedKeys(), Texts{});
    EXPECT_EQ(switchedOff.notedEvents(), Texts{"Work2"});
    EXPECT_FALSE(switchedOff.allowanceMemory().contains("Work"));
    EXPECT_TRUE(switchedOff.allowanceMemory().contains("Work2"));

    agent::EngineMemory notBlocking;
    seed(notBlocking);
    notBlocking.forgetBlock("Work");
    EXPECT_EQ(notBlocking.warnedKeys(), Texts{"Work2\\reward\\5"});
    EXPECT_EQ(notBlocking.notedEvents(), Texts{"Work2"});
    EXPECT_EQ(notBlocking.removeAllowanceMemoryEntry("Work"), std::nullopt);
    EXPECT_EQ(notBlocking.removeAllowanceMemoryEntry("Work2"), 0);
}

}  // namespace
}  // namespace stillmoor::agent
