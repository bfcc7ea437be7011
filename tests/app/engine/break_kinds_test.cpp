/*
 * Tests random-text and delay breaks kept in a block's breaks text, whose fields include a state
 * word and the break's end as year, month, day, hour, minute and second. EngineHarness runs the
 * engine once per case with a new-minute flag, a listed-second flag or both. A running break
 * releases the block and lists the second of its end in engineTriggerSeconds. An ended break is
 * rewritten to "none" with zeroed time fields, then saved and refreshed; runs started while
 * stopping a break nest, yet each chain publishes outputs once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/app/engine/engine_harness.h"

namespace stillmoor::engine::testing {
namespace {

using ::testing::ElementsAre;

const std::string kBreakEnded = "\"Work\" is now blocked because your delay or random text break ended.";
const std::string kDelayStarted = "\"Work\" is now unblocked because your delay break started.";

// The two flags handed to run: whether the minute changed and whether now is a second the engine
// listed.
struct Arguments {
    bool minuteChanged;
    bool secondListed;
};
constexpr Arguments kNewMinute{true, false};
constexpr Arguments kListedSecond{false, true};
constexpr Arguments kBoth{true, true};

// A continuous block "Work" with one website and the given break text.
shared::Block breakBlock(const std::string& breaks, const std::string& startTime = "2026,2,1,8,0") {
    shared::Block block = runningBlock();
    block.web = {"site.example"};
    block.breaks = breaks;
    block.startTime = startTime;
    return block;
}

// listed is the expected engineTriggerSeconds; breaksAfter is the stored text expected after the
// run.
struct BreakCase {
    std::string what;
    std::string breaks;
    Date now;
    Arguments arguments;
    bool released;
    std::vector<int> listed;
    std::string breaksAfter;          // empty: unchanged
    std::vector<std::string> events;  // without their time
    std::string startTime = "2026,2,1,8,0";
};

// Runs each case once and checks its outputs, the stored text and what was saved, refreshed and
// posted. However many runs nest, the caller sees exactly one of them publish.
void check(const std::vector<BreakCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness harness(c.now);
        harness.load(withBlock("Work", breakBlock(c.breaks, c.startTime)));
        // Read after loading, so only the runs of this call are counted.
        const auto published = harness.state().outputs.publications();
        harness.run(c.arguments.minuteChanged, c.arguments.secondListed);
        EXPECT_EQ(harness.state().outputs.publications(), published + 1);
        auto outputs = harness.outputs();
        EXPECT_EQ(outputs->blockedTimeWithBreaks, c.released);
        // A released block has an empty block list; an enforced one keeps its website.
        EXPECT_EQ(outputs->blockInfos.at("Work").blockList.empty(), c.released);
        EXPECT_EQ(outputs->engineTriggerSeconds, c.listed);
        EXPECT_EQ(harness.block("Work").breaks, c.breaksAfter.empty() ? c.breaks : c.breaksAfter);
        EXPECT_EQ(harness.untimedEvents(), c.events);
    }
}

// The break ends at 10:05:30 and lists second 30 while it runs. Only a run at that listed second
// without a new minute announces the end; a new minute, alone or with the listed second, stops it
// silently. An end of all zeros also counts as over, and a break ending before the block's own
// start at 10:06 is stopped without a message.
TEST(Breaks, ARandomTextBreakReleasesTheBlockUntilItsEnd) {
    const std::string running = "randomText,a,5,b,break,2026,3,3,10,5,30,x,y,z";
    const std::string stopped = "randomText,a,5,b,none,0,0,0,0,0,0,x,y,z";
    const std::vector<std::string> announcedAndStopped = {kBreakEnded, "save", "refresh"};
    const std::vector<std::string> stoppedSilently = {"save", "refresh"};
    check({
        {"running", running, at(2026, 3, 3, 10, 3, 3), kNewMinute, true, {30}, "", {}},
        {"over at its listed second",
         running,
         at(2026, 3, 3, 10, 5, 30),
         kListedSecond,
         false,
         {},
         stopped,
         announcedAndStopped},
        {"over, first seen by a new minute",
         running,
         at(2026, 3, 3, 10, 6, 3),
         kNewMinute,
         false,
         {},
         stopped,
         stoppedSilently},
        {"over, a new minute at a listed second",
         running,
         at(2026, 3, 3, 10, 5, 30),
         kBoth,
         false,
         {},
         stopped,
         stoppedSilently},
        {"over before the block was started",
         running,
         at(2026, 3, 3, 10, 6, 30),
         kListedSecond,
         false,
         {},
         stopped,
         stoppedSilently,
         "2026,3,3,10,6"},
        {"end of zeros",
         "randomText,a,5,b,break,0,0,0,0,0,0,x,y,z",
         at(2026, 3, 3, 10, 3, 3),
         kNewMinute,
         false,
         {},
         stopped,
         stoppedSilently},
        {"no break", stopped, at(2026, 3, 3, 10, 3, 3), kNewMinute, false, {}, "", {}},
        {"too short for an end",
         "randomText,a,5,b,break,2026,3,3",
         at(2026, 3, 3, 10, 3, 3),
         kNewMinute,
         false,
         {},
         "",
         {}},
        // Readable, but too short for the stop operation to rewrite: this run publishes itself.
        {"over but not rewritable",
         "randomText,a,5,b,break,2026,3,3,10,5,30",
         at(2026, 3, 3, 10, 5, 30),
         kListedSecond,
         false,
         {},
         "",
         {kBreakEnded}},
    });
}

// The stored 10:20:30 is the end of the break, and minus its 5 minutes the break starts at
// 10:15:30. The start is announced at that second or one second later but not two, and a
// new-minute run releases silently. With 0 break minutes the block stays blocked until 10:20:30,
// then is stopped with the end message.
TEST(Breaks, ADelayBreakCountsDownThenReleasesTheBlockUntilItsEnd) {
    // Counting down until 10:15:30, then a break of 5 minutes.
    const std::string waiting = "delay,10,m,5,delay,2026,3,3,10,20,30";
    const std::string stopped = "delay,10,m,5,none,0,0,0,0,0,0";
    check({
        {"counting down", waiting, at(2026, 3, 3, 10, 10, 3), kNewMinute, false, {30}, "", {}},
        {"starts at its listed second",
         waiting,
         at(2026, 3, 3, 10, 15, 30),
         kListedSecond,
         true,
         {30},
         "",
         {kDelayStarted}},
        {"starts, a second late", waiting, at(2026, 3, 3, 10, 15, 31), kListedSecond, true, {30}, "", {kDelayStarted}},
        {"starts, two seconds late", waiting, at(2026, 3, 3, 10, 15, 32), kListedSecond, true, {30}, "", {}},
        {"started, first seen by a new minute", waiting, at(2026, 3, 3, 10, 16, 3), kNewMinute, true, {30}, "", {}},
        {"over at its listed second",
         waiting,
         at(2026, 3, 3, 10, 20, 30),
         kListedSecond,
         false,
         {},
         stopped,
         {kBreakEnded, "save", "refresh"}},
        {"no break minutes: counting down",
         "delay,10,m,0,delay,2026,3,3,10,20,30",
         at(2026, 3, 3, 10, 20, 29),
         kListedSecond,
         false,
         {30},
         "",
         {}},
        {"no break minutes: over at the end",
         "delay,10,m,0,delay,2026,3,3,10,20,30",
         at(2026, 3, 3, 10, 20, 30),
         kListedSecond,
         false,
         {},
         "delay,10,m,0,none,0,0,0,0,0,0",
         {kBreakEnded, "save", "refresh"}},
    });
}

// Both entries contain Tuesday 10:05:30, and only the later one is stopped. The first entry and
// the block's own breaks text stay over, what was saved equals the block read back, and the block
// is enforced again.
TEST(Breaks, TheEngineStopsTheEntryItReadNotTheFirstCurrentOne) {
    struct Case {
        std::string over;
        std::string stopped;
    };
    const std::vector<Case> cases = {
        {"randomText,a,5,b,break,2026,3,3,10,5,30,x,y,z", "randomText,a,5,b,none,0,0,0,0,0,0,x,y,z"},
        {"delay,10,m,5,delay,2026,3,3,10,5,30", "delay,10,m,5,none,0,0,0,0,0,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.over);
        EngineHarness harness(at(2026, 3, 3, 10, 5, 30));
        shared::Block block = breakBlock(c.over);
        block.type = "scheduled";
        // Both contain now; the later one in the list decides.
        block.schedule = {shared::Schedule{"morning", "2,8,0", "2,12,0", c.over},
                          shared::Schedule{"focus", "2,10,0", "2,11,0", c.over}};
        harness.load(withBlock("Work", block));
        harness.run(false, true);
        auto after = harness.block("Work");
        EXPECT_EQ(after.schedule[0].breaks, c.over);
        EXPECT_EQ(after.schedule[1].breaks, c.stopped);
        EXPECT_EQ(after.breaks, c.over);
        EXPECT_EQ(harness.lastSaved()->blocks.at("Work"), after);
        EXPECT_FALSE(harness.outputs()->blockInfos.at("Work").blockList.empty());
        EXPECT_THAT(harness.events(),
                    ElementsAre("Tue 10:05:30 " + kBreakEnded, "Tue 10:05:30 save", "Tue 10:05:30 refresh"));
    }
}

TEST(Breaks, NestedRunsStopEachBreakOnceAndOneOfThemPublishes) {
    const std::string over = "randomText,a,5,b,break,2026,3,3,10,5,30,x,y,z";
    const std::string stopped = "randomText,a,5,b,none,0,0,0,0,0,0,x,y,z";

    // Two blocks whose breaks end together: the first run stops one, the run it starts the other,
    // and only the last run of the chain publishes.
    {
        EngineHarness harness(at(2026, 3, 3, 10, 5, 30));
        shared::Settings settings;
        settings.blocks["A"] = breakBlock(over);
        settings.blocks["B"] = breakBlock(over);
        harness.load(settings);
        const auto published = harness.state().outputs.publications();
        // The first run stops one block's break and starts a run that stops the other; only one
        // publication is expected.
        harness.run(false, true);
        EXPECT_EQ(harness.state().outputs.publications(), published + 1);
        EXPECT_EQ(harness.block("A").breaks, stopped);
        EXPECT_EQ(harness.block("B").breaks, stopped);
        // With both breaks stopped, neither block is released.
        EXPECT_FALSE(harness.outputs()->blockedTimeWithBreaks);
        EXPECT_EQ(harness.outputs()->blockInfos.size(), 2u);
        // The nested run comes at no listed second: only the first end is announced.
        EXPECT_EQ(harness.notifier.titles, std::vector<std::string>{"Time to work!"});
    }

    // Entries sharing an id: the stop operation ends the first of them, so the nested run finds
    // the one the engine read still over. It is not handed on again; the block is enforced.
    {
        EngineHarness harness(at(2026, 3, 3, 10, 5, 30));
        shared::Block block = breakBlock(over);
        block.type = "scheduled";
        // Both entries contain 10:05:30 and share the id "x".
        block.schedule = {shared::Schedule{"x", "2,8,0", "2,12,0", over},
                          shared::Schedule{"x", "2,10,0", "2,11,0", over}};
        harness.load(withBlock("Work", block));
        const auto published = harness.state().outputs.publications();
        harness.run(false, true);
        EXPECT_EQ(harness.state().outputs.publications(), published + 1);
        auto after = harness.block("Work");
        EXPECT_EQ(after.schedule[0].breaks, stopped);
        EXPECT_EQ(after.schedule[1].breaks, over);
        EXPECT_FALSE(harness.outputs()->blockedTimeWithBreaks);
        EXPECT_FALSE(harness.outputs()->blockInfos.at("Work").blockList.empty());

        // The next chain starts afresh and ends the same way.
        harness.run(true, false);
        // Counted from the same baseline, so two publications means exactly one for each chain.
        EXPECT_EQ(harness.state().outputs.publications(), published + 2);
        EXPECT_FALSE(harness.outputs()->blockInfos.at("Work").blockList.empty());
    }
}

}  // namespace
}  // namespace stillmoor::engine::testing
