/*
 * Tests the break operations on a block's break text. Each operation rewrites the text of a
 * continuous block, or of the current or named schedule entry, then saves, runs the engine once
 * and asks for one window refresh, all seen through the OperationsTest fixture's observe. The
 * fixture's clock starts at 12:00:30 local time, and every expected end time below is counted from
 * it. Text that is of the wrong kind or cut short must come back unchanged, with no save, engine
 * run or refresh.
 */
#include "app/engine/break_operations.h"
#include "app/engine/block_engine.h"

#include "app/agent/agent_state.h"
#include "platform/fake/scoped_time_zone.h"
#include "platform/mutex.h"
#include "tests/app/enforcement/operations_fixture.h"
#include "tests/shared/daylight_saving_schedules.h"
#include "tests/shared/local_time.h"

namespace stillmoor::engine {
namespace {

using enforcement::Observed;
using enforcement::OperationsTest;

using stillmoor::testing::localTime;

// Names the four operations so that one table of cases can drive any of them through perform.
enum class Operation { startRandomText, stopRandomText, startDelay, stopDelay };

// Calls the chosen operation. entryId reaches only the two stop operations, which can target one
// named schedule entry; the starts take no entry id.
storage::SaveResult perform(const OperationContext& context, Operation operation, const std::string& name,
                            const std::optional<std::string>& entryId = std::nullopt) {
    switch (operation) {
        case Operation::startRandomText:
            return startRandomTextUnblock(context, name);
        case Operation::stopRandomText:
            return stopRandomTextBreak(context, name, entryId);
        case Operation::startDelay:
            return startDelayBreak(context, name);
        case Operation::stopDelay:
            return stopDelayBreak(context, name, entryId);
    }
    // Reached only for a value outside the enumeration, and then returns a default SaveResult.
    return {};
}

// An enabled block holding the given break text, with every other field, its type included, left
// as makeDefaultBlock sets it.
shared::Block continuousBlock(std::string breaks) {
    shared::Block block = shared::makeDefaultBlock();
    block.enabled = "true";
    block.breaks = std::move(breaks);
    return block;
}

// One row of the text table: the break text before the operation and the text expected after it.
struct TextCase {
    Operation operation;
    std::string before;
    std::string after;  // empty: nothing happens
};

class BreakOperations : public OperationsTest {
protected:
    // Every expected end time in these tests is counted from this clock, 12:00:30 local time.
    BreakOperations() : OperationsTest(localTime(2026, 3, 1, 12, 0, 30)) {}
};

TEST_F(BreakOperations, ContinuousBlockTextIsRewrittenThenSavedAndEvaluated) {
    // Random-text starts set the status to break and the end to now plus the third field's
    // minutes, normalising that field. So 5 ends at 12:05:30, 05 becomes 5, and +30 becomes 30,
    // ending at 12:30:30 in place of the older end. An unreadable soon becomes 0 and ends at
    // 12:00:30. Delay starts end at now plus the countdown plus the break length: 10 m and 5 give
    // 12:15:30, and 1 h and 30 give 13:30:30. A unit other than m or h counts seconds, so 90
    // seconds plus 1 minute give 12:03:00.
    const std::vector<TextCase> cases = {
        {Operation::startRandomText, "randomText,a,5,b,none,0,0,0,0,0,0,x,y,z",
         "randomText,a,5,b,break,2026,3,1,12,5,30,x,y,z"},
        {Operation::startRandomText, "randomText,,05,,none,0,0,0,0,0,0,,,", "randomText,,5,,break,2026,3,1,12,5,30,,,"},
        {Operation::startRandomText, "randomText,a,+30,b,break,2026,3,1,12,1,0,x,y,z,p,q",
         "randomText,a,30,b,break,2026,3,1,12,30,30,x,y,z,p,q"},
        {Operation::startRandomText, "randomText,a,soon,b,none,0,0,0,0,0,0,x,y,z",
         "randomText,a,0,b,break,2026,3,1,12,0,30,x,y,z"},
        {Operation::stopRandomText, "randomText,a,5,b,break,2026,3,1,12,5,30,x,y,z,p,q",
         "randomText,a,5,b,none,0,0,0,0,0,0,x,y,z,p,q"},
        {Operation::startDelay, "delay,10,m,5,none,0,0,0,0,0,0", "delay,10,m,5,delay,2026,3,1,12,15,30"},
        {Operation::startDelay, "delay,1,h,30,none,0,0,0,0,0,0,extra", "delay,1,h,30,delay,2026,3,1,13,30,30"},
        {Operation::startDelay, "delay,07,M,abc,none,0,0,0,0,0,0", "delay,7,M,0,delay,2026,3,1,12,0,37"},
        {Operation::startDelay, "delay,90,,1,none,0,0,0,0,0,0", "delay,90,,1,delay,2026,3,1,12,3,0"},
        {Operation::stopDelay, "delay,07,M,abc,delay,2026,3,1,12,0,37,extra", "delay,07,M,abc,none,0,0,0,0,0,0"},
        {Operation::startRandomText, "none", ""},
        {Operation::stopRandomText, "delay,10,m,5,delay,2026,3,1,12,15,30", ""},
        {Operation::startDelay, "randomText,a,5,b,none,0,0,0,0,0,0,x,y,z", ""},
        {Operation::stopDelay, "sessions,3,day,0,0,0,0", ""},
        {Operation::stopRandomText, "randomText,a,5,b,break", ""},
    };
    // Stops reset the status and the six time fields to none and zeros, keeping the leading fields
    // as written, 07 and abc included. The random-text stop keeps trailing fields, while delay
    // texts lose theirs. Texts that are none, of the other kind, of the sessions kind or cut short
    // after the status are left alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        // Switched off, so that the engine's run leaves the text as the operation wrote it (a
        // break of 0 minutes would otherwise be over at once).
        shared::Block off = continuousBlock(c.before);
        off.enabled = "false";
        setBlocks({{"Work", off}});
        // The operation reports ok even when it leaves the text untouched.
        auto observed = observe([&] { EXPECT_TRUE(perform(operations(), c.operation, "Work").ok()); });
        // An empty expected text marks a case that must not save, run the engine or refresh.
        const bool changes = !c.after.empty();
        EXPECT_EQ(block("Work")->breaks, changes ? c.after : c.before);
        EXPECT_EQ(observed.saved, changes);
        EXPECT_EQ(observed.engineRan, changes);
        // A change asks for exactly one window refresh.
        EXPECT_EQ(observed.refreshes, changes ? 1 : 0);
        EXPECT_TRUE(observed.posted.empty());
    }
}

// Stopping a delay that is already idle leaves the text as it was, yet the save, the engine run
// and the single refresh still happen, unlike the wrong-kind cases above.
TEST_F(BreakOperations, StopOnAnIdleTextStillSavesAndEvaluates) {
    setBlocks({{"Work", continuousBlock("delay,5,m,15,none,0,0,0,0,0,0")}});
    auto observed = observe([&] { EXPECT_TRUE(stopDelayBreak(operations(), "Work").ok()); });
    EXPECT_TRUE(observed.saved);
    EXPECT_TRUE(observed.engineRan);
    EXPECT_EQ(observed.refreshes, 1);
}

// Like TextCase, plus whether the block still blocks its file once the operation's own engine run
// is over.
struct NestedCase {
    Operation operation;
    std::string before;
    std::string after;
    bool enforced;  // whether the block's entries are enforced once the operation returns
};

// On an enabled block that blocks a file, break lengths of 0 or below end at once: the operation's
// own run finds the break over and puts the text back to idle, so enforcement goes on. In the last
// case the 0 m countdown is over at once, so the 10-minute break begins, ending at 12:10:30, and
// nothing is blocked.
TEST_F(BreakOperations, BreakOverAtOnceOnABlockingBlockIsEndedByTheOperationsOwnRun) {
    const std::vector<NestedCase> cases = {
        {Operation::startRandomText, "randomText,a,0,b,none,0,0,0,0,0,0,x,y,z",
         "randomText,a,0,b,none,0,0,0,0,0,0,x,y,z", true},
        {Operation::startRandomText, "randomText,a,-3,b,none,0,0,0,0,0,0,x,y,z",
         "randomText,a,-3,b,none,0,0,0,0,0,0,x,y,z", true},
        {Operation::startDelay, "delay,0,m,0,none,0,0,0,0,0,0", "delay,0,m,0,none,0,0,0,0,0,0", true},
        // The countdown is over at once: the break begins, unannounced.
        {Operation::startDelay, "delay,0,m,10,none,0,0,0,0,0,0", "delay,0,m,10,delay,2026,3,1,12,10,30", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        shared::Block blocking = continuousBlock(c.before);
        // An app entry gives enforcement something to show, as one blocked file or none.
        blocking.apps = {"file:blocked-tool"};
        setBlocks({{"Work", blocking}});
        auto observed = observe([&] { EXPECT_TRUE(perform(operations(), c.operation, "Work").ok()); });
        EXPECT_EQ(block("Work")->breaks, c.after);
        // Reads the engine outputs published by the operation's own run.
        EXPECT_EQ(state().outputs.current()->blockedFiles.size(), c.enforced ? 1u : 0u);
        EXPECT_TRUE(observed.saved);
        EXPECT_TRUE(observed.posted.empty());
    }
}

// A second start replaces the end rather than extending it. The first start at 12:00:30 ends at
// 12:05:30, and one made 60 seconds later ends at 12:06:30, five minutes from the new now.
TEST_F(BreakOperations, SecondStartMovesTheEndFromTheNewNow) {
    setBlocks({{"Work", continuousBlock("randomText,a,5,b,none,0,0,0,0,0,0,x,y,z")}});
    EXPECT_TRUE(startRandomTextUnblock(operations(), "Work").ok());
    agent_.clock.advance(60);
    EXPECT_TRUE(startRandomTextUnblock(operations(), "Work").ok());
    EXPECT_EQ(block("Work")->breaks, "randomText,a,5,b,break,2026,3,1,12,6,30,x,y,z");
}

// Idle texts of each kind; the delay one has a zero countdown and a 5-minute break.
constexpr const char* kIdleRandomText = "randomText,a,5,b,none,0,0,0,0,0,0,x,y,z";
constexpr const char* kIdleDelay = "delay,0,m,5,none,0,0,0,0,0,0";

// Two Monday entries back to back and a late one ending at midnight, each offering both kinds in
// turn, and the block's own text that a scheduled block never uses.
shared::Block scheduledBlock(const std::string& breaks) {
    // Built on continuousBlock, so the block's own text is the given one too.
    shared::Block block = continuousBlock(breaks);
    block.type = "scheduled";
    // Entry times are written as day, hour and minute; all three entries carry the same text as
    // the block.
    block.schedule = {shared::Schedule{"morning", "1,9,0", "1,12,0", breaks},
                      shared::Schedule{"afternoon", "1,12,0", "1,17,0", breaks},
                      shared::Schedule{"late", "1,22,0", "3,0,0", breaks}};
    return block;
}

// A moment to act at, and the id of the entry expected to change then, or none when no entry
// should change.
struct EntryCase {
    Date now;
    std::optional<std::string> changedEntry;
};

TEST_F(BreakOperations, ScheduledBlockUsesTheFirstEntryCurrentNow) {
    // Entry starts count as inside and ends do not. So 11:59:59 falls in morning, 12:00:00 picks
    // afternoon although morning ends there, and 17:00:00 is past afternoon's end. The late entry
    // still holds at 23:59:59. Times on the following day or the day before fall in no entry.
    const std::vector<EntryCase> cases = {
        {localTime(2026, 3, 2, 11, 59, 59), "morning"},  {localTime(2026, 3, 2, 12, 0, 0), "afternoon"},
        {localTime(2026, 3, 2, 17, 0, 0), std::nullopt}, {localTime(2026, 3, 2, 22, 0, 0), "late"},
        {localTime(2026, 3, 2, 23, 59, 59), "late"},     {localTime(2026, 3, 3, 10, 0, 0), std::nullopt},
        {localTime(2026, 3, 1, 10, 0, 0), std::nullopt},
    };
    // Each start kind runs over every case, with the block rebuilt each time so no earlier change
    // carries over.
    for (auto operation : {Operation::startRandomText, Operation::startDelay}) {
        const std::string idle = operation == Operation::startRandomText ? kIdleRandomText : kIdleDelay;
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::PrintToString(c.now) + " " + idle);
            agent_.clock.set(c.now);
            setBlocks({{"Work", scheduledBlock(idle)}});
            auto observed = observe([&] { EXPECT_TRUE(perform(operations(), operation, "Work").ok()); });
            auto after = block("Work");
            // The block's own text never changes once its type is scheduled.
            EXPECT_EQ(after->breaks, idle);
            for (const auto& entry : after->schedule) {
                // An entry's text differs from the idle one exactly when it is the expected entry;
                // with no expected entry every text must stay idle.
                EXPECT_EQ(entry.breaks != idle, entry.id == c.changedEntry) << entry.id;
            }
            // The engine runs only when an entry changed, so a start outside every entry does no
            // run.
            EXPECT_EQ(observed.engineRan, c.changedEntry.has_value());
        }
    }
}

// For each shared daylight-saving case, the zone is set for one pass and every entry takes the
// idle delay text. A break must start in some entry exactly when the case says its instant lies
// inside one, so entries keep their wall-clock times on those days.
TEST_F(BreakOperations, TheCurrentEntryKeepsItsClockTimesOnDaylightSavingDaysInFourZones) {
    // A countdown of an hour: the break started is still under way after the operation's own run.
    const std::string idle = "delay,60,m,5,none,0,0,0,0,0,0";
    for (const auto& c : stillmoor::testing::daylightSavingScheduleCases()) {
        platform::ScopedTimeZone zone(c.zone);
        SCOPED_TRACE(std::string(c.zone) + ": " + c.what);
        agent_.clock.set(c.instant());
        shared::Block block = continuousBlock(idle);
        block.type = "scheduled";
        block.schedule = c.entries;
        for (auto& entry : block.schedule) entry.breaks = idle;
        setBlocks({{"Work", block}});
        EXPECT_TRUE(startDelayBreak(operations(), "Work").ok());
        const auto after = this->block("Work");
        bool started = false;
        // Any entry whose text is no longer idle means a break started.
        for (const auto& entry : after->schedule) started = started || entry.breaks != idle;
        EXPECT_EQ(started, c.inEntry);
    }
}

// The end is written as the wall-clock time 02:55, which this day passes twice. Enforcement must
// return 15 minutes after the start, in the first pass, and not an hour later.
TEST_F(BreakOperations, ABreakStartedInTheFirstPassOfTheRepeatedHourLastsItsLength) {
    // Sunday 25 October 2026 in Berlin, 02:40 in summer time; 02:00 to 03:00 comes again after it.
    const Date twentyToThree = Date::fromSecondsSince1970(1792888800);
    agent_.clock.set(twentyToThree);
    const std::string idle = "randomText,a,15,b,none,0,0,0,0,0,0,x,y,z";
    shared::Block block = continuousBlock(idle);
    block.apps = {"file:tool"};
    setBlocks({{"Work", block}});
    EXPECT_TRUE(startRandomTextUnblock(operations(), "Work").ok());
    EXPECT_EQ(this->block("Work")->breaks, "randomText,a,15,b,break,2026,10,25,2,55,0,x,y,z");

    // Sets the clock to the given number of seconds after 02:40, runs the engine and reports
    // whether the file is blocked.
    const auto enforcedAt = [&](double secondsLater) {
        agent_.clock.set(twentyToThree.plusSeconds(secondsLater));
        runBlockEngine(state(), EngineRunReason::requested);
        return !state().outputs.current()->blockedFiles.empty();
    };
    // One second before the 15 minutes are up, the break still lets the tool through.
    EXPECT_FALSE(enforcedAt(15 * 60 - 1));
    EXPECT_TRUE(enforcedAt(15 * 60));  // not at 02:55 of the second pass, an hour later
    // The run that found the break over put the text back to idle.
    EXPECT_EQ(this->block("Work")->breaks, idle);
}

// A stop naming an entry changes that entry only, even when it is not the current one and its
// break is still running. The current morning entry and the block's own text keep the running
// break ending at 11:30.
TEST_F(BreakOperations, EngineNamedEntryIsStoppedWhateverTheTime) {
    // Still running at 11:00, so the engine's run keeps it.
    const std::string running = "randomText,a,5,b,break,2026,3,2,11,30,0,x,y,z";
    shared::Block block = scheduledBlock(running);
    setBlocks({{"Work", block}});
    agent_.clock.set(localTime(2026, 3, 2, 11, 0, 0));  // the morning entry is the current one

    // As the engine calls it: from inside its own run, holding the block mutex.
    Observed observed = observe([&] {
        platform::MutexLock lock(state().blockMutex);
        EXPECT_TRUE(stopRandomTextBreak(operations(), "Work", std::string("afternoon")).ok());
    });
    auto after = this->block("Work");
    // Indices follow scheduledBlock's order: morning, afternoon, late.
    EXPECT_EQ(after->schedule[0].breaks, running);
    EXPECT_EQ(after->schedule[1].breaks, kIdleRandomText);
    EXPECT_EQ(after->schedule[2].breaks, running);
    EXPECT_EQ(after->breaks, running);
    // Even a stop on an entry that is not current runs the engine and refreshes once.
    EXPECT_TRUE(observed.engineRan);
    EXPECT_EQ(observed.refreshes, 1);
    EXPECT_TRUE(observed.posted.empty());

    // An id no entry has, or one whose text is of the other kind, changes nothing.
    observed = observe([&] {
        EXPECT_TRUE(stopRandomTextBreak(operations(), "Work", std::string("evening")).ok());
        EXPECT_TRUE(stopDelayBreak(operations(), "Work", std::string("morning")).ok());
    });
    // The whole block compares equal to the one left by the first stop.
    EXPECT_EQ(this->block("Work"), after);
    EXPECT_FALSE(observed.engineRan);
}

}  // namespace
}  // namespace stillmoor::engine
