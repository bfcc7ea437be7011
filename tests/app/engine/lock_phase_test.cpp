/*
 * Checks when the engine counts a block as locked and that the shared lockHolds reading gives the
 * same answer. Each test sets up a block from runningBlock and changes its lock string and the
 * fields next to it. It then loads the block into an EngineHarness fixed at one instant, runs the
 * engine, and reads the outputs, the stored block, the events and the notifier titles. Rows are
 * looped with SCOPED_TRACE so a failure names its row. The later tests cover how a lock ends: a
 * timed lock, a counted-down delay, and the end notice of a window lock, which depends on the
 * run's minute-changed flag.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fake/scoped_time_zone.h"
#include "shared/lock_holds.h"
#include "tests/app/engine/engine_harness.h"
#include "tests/shared/daylight_saving_schedules.h"

namespace stillmoor::engine::testing {
namespace {

using ::testing::ElementsAre;

// One row of the lock table, filled in by position, so the order of fields matters. The defaults
// give a running block with no timer, a lock window from 9:00 to 17:00 and no schedule, so a row
// only writes what it changes.
struct LockCase {
    std::string lock;
    Date when;
    bool locked;
    std::string timer = "";
    std::string window = "lock@9,0@17,0";
    std::vector<shared::Schedule> schedule = {};
    std::string enabled = "true";
};

// Wednesday 4 March 2026, Berlin.
Date wednesday(int hour, int minute, int second = 0) { return at(2026, 3, 4, hour, minute, second); }

// Lock words are matched exactly, so "Password" and "restarts" lock nothing. A window lock holds
// from its start up to, but not including, its end: 9:00 is locked, 17:00 is not, and "open" turns
// this around. A window with an empty trailing "@" or a start without a minute is no lock. A
// schedule lock can start early, so "schedule,15" locks from 8:45. An unreadable or negative lead
// leaves 8:59:59 and 9:14:59 unlocked. A delay record holds in its "none" and "delay" states, and
// also when it is cut short.
TEST(LockPhase, EachKindLocksAtItsTimes) {
    const Date noon = wednesday(12, 0, 5);
    // In these rows day 3 is this Wednesday, 6 is Saturday 7 March and 0 is the Sunday after it.
    // So toWeekEnd runs from Saturday 20:00 up to midnight: 23:59 is locked and Sunday 0:00 is
    // not.
    const std::vector<shared::Schedule> workday = {entry("3,9,0", "3,17,0")};
    const std::vector<shared::Schedule> toWeekEnd = {entry("6,20,0", "0,0,0")};
    const std::vector<LockCase> cases = {
        {"password", noon, true},
        {"spassword", noon, true},
        {"randomText", noon, true},
        {"restart", noon, true},
        {"restart", noon, false, "", "", {}, "false"},  // a stopped block is never locked
        {"Password", noon, false},
        {"restarts", noon, false},
        {"none", noon, false},
        // Timed locks run until their minute.
        {"none", noon, true, "2026,3,4,12,1"},
        {"2026,3,4,12,1", noon, true},
        {"2026,3,4,12,01", noon, true},
        // Unreadable timed locks are no locks.
        {"none", noon, false, "2026,3,x,12,1"},
        {"12,1", noon, false},
        // Window inside and outside.
        {"window", wednesday(8, 59, 59), false},
        {"window", wednesday(9, 0), true},
        {"window", wednesday(16, 59, 59), true},
        {"window", wednesday(17, 0), false},
        {"window", wednesday(8, 59, 59), true, "", "open@9,0@17,0"},
        {"window", wednesday(9, 0), false, "", "open@9,0@17,0"},
        {"window", wednesday(17, 0), true, "", "open@9,0@17,0"},
        {"window", at(2026, 3, 3, 5, 59), true, "", "lock@22,0@6,0@1"},  // Monday night into Tuesday
        {"window", at(2026, 3, 3, 6, 0), false, "", "lock@22,0@6,0@1"},
        {"window", noon, false, "", "lock@9,0@17,0@"},
        {"window", noon, false, "", "open@9,0@17,0@"},
        {"window", noon, false, "", "lock@9@17,0"},
        // Schedule lock with and without lead time.
        {"schedule", wednesday(8, 59, 59), false, "", "", workday},
        {"schedule", wednesday(9, 0), true, "", "", workday},
        {"schedule", wednesday(16, 59, 59), true, "", "", workday},
        {"schedule", wednesday(17, 0), false, "", "", workday},
        {"schedule,15", wednesday(8, 44, 59), false, "", "", workday},
        {"schedule,15", wednesday(8, 45), true, "", "", workday},
        {"schedule,x", wednesday(8, 59, 59), false, "", "", workday},
        {"schedule,-15", wednesday(9, 14, 59), false, "", "", workday},
        {"schedule", at(2026, 3, 7, 23, 59), true, "", "", toWeekEnd},
        {"schedule", at(2026, 3, 8, 0, 0), false, "", "", toWeekEnd},
        {"schedule", noon, false, "", "", {}},
        {"schedule", noon, true, "", "", {entry("x", "3,13,0"), entry("3,11,0", "3,13,0")}},
        // Delay records by state.
        {"delay,10,m,true,none,0,0,0,0,0,0", noon, true},
        {"delay,10,m,true,unlocked,0,0,0,0,0,0", noon, false},
        {"delay,10,m,true,break,0,0,0,0,0,0", noon, false},
        {"delay,10,m,true,delay,2026,3,4,12,1,20", noon, true},
        {"delay,10,m,true,delay", noon, true},
        {"delay,10,m", noon, true},
    };
    // Every row has a lock that either holds past noon or never holds, so no run here ends a lock.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock + " " + c.timer + " " + c.window + " " + std::to_string(c.when.secondsSince1970()));
        EngineHarness harness(c.when);
        shared::Block block = runningBlock();
        block.enabled = c.enabled;
        block.lock = c.lock;
        block.timer = c.timer;
        block.window = c.window;
        block.schedule = c.schedule;
        shared::Settings settings;
        settings.blocks["Work"] = block;
        harness.load(settings);
        harness.run();
        // Both engine flags follow the single block, because it is the only one loaded.
        EXPECT_EQ(harness.outputs()->anyBlockLocked, c.locked);
        EXPECT_EQ(harness.outputs()->lockedBlockActive, c.locked);
        // The shared reading gets the same block and instant as the engine and must agree with it
        // row by row.
        EXPECT_EQ(shared::lockHolds("Work", block, c.when), c.locked);
        // Nothing ended, so the engine writes nothing back and emits no events.
        EXPECT_EQ(harness.block("Work"), block);  // no lock here ends
        EXPECT_THAT(harness.events(), ElementsAre());
    }
}

// What a run leaves settled: a lock whose end has come is ended in that run, and a switched-off
// block counts as locked while a dated autostart that locks it is ahead, or is started when it has
// come. The shared reading answers as the engine's next run does, but for a running block whose
// locking autostart is ahead, which it holds as well.
TEST(LockPhase, TheSharedLockReadingAgreesWithTheEngineOnceARunHasSettled) {
    // held is set only for the one row where the shared reading holds a lock that the engine does
    // not count.
    struct Case {
        std::string what;
        std::string enabled;
        std::string lock;
        std::string timer;
        std::optional<std::string> autostart;
        bool locked;
        std::optional<bool> held = std::nullopt;  // where the shared reading holds more than the engine
    };
    // The window is always 14:00 to 17:00, so noon is outside it. A window lock at noon therefore
    // holds only through a timer that is still ahead. A timer that has passed ends even a password
    // lock. A switched-off block counts as locked only if its dated autostart carries the true
    // flag and is still ahead. Once the autostart's time has come, the block starts and its own
    // lock decides, and a spent delay record is armed again.
    const std::vector<Case> cases = {
        {"timer over ends a password lock", "true", "password", "2026,3,4,11,0", "none", false},
        {"timer ahead holds a window lock outside its window", "true", "window", "2026,3,4,13,0", "none", true},
        {"timer ahead, timed lock over", "true", "2026,3,4,11,0", "2026,3,4,13,0", "none", false},
        {"timed lock over", "true", "2026,3,4,11,0", "", "none", false},
        {"countdown over", "true", "delay,10,m,false,delay,2026,3,4,11,0,0", "", "none", false},
        {"countdown over with a timer ahead", "true", "delay,10,m,false,delay,2026,3,4,11,0,0", "2026,3,4,13,0", "none",
         false},
        {"unlocked delay with a timer ahead", "true", "delay,10,m,false,unlocked,0,0,0,0,0,0", "2026,3,4,13,0", "none",
         true},
        {"off, locking autostart ahead", "false", "none", "", "time,2026,3,4,18,0,true", true},
        {"off, autostart ahead without the lock flag", "false", "password", "", "time,2026,3,4,18,0,false", false},
        {"off, autostart ahead without any flag", "false", "none", "", "time,2026,3,4,18,0", false},
        {"off, unreadable autostart", "false", "none", "", "time,2026,3,x,18,0,true", false},
        {"off, autostart come, password lock", "false", "password", "", "time,2026,3,4,11,0,false", true},
        {"off, autostart come, spent delay lock armed again", "false", "delay,10,m,false,unlocked,0,0,0,0,0,0", "",
         "time,2026,3,4,11,0,false", true},
        {"off, autostart come, no lock", "false", "none", "", "time,2026,3,4,11,0,true", false},
        {"off with a lock and no autostart", "false", "password", "2026,3,4,13,0", std::nullopt, false},
        // The engine does not count it; whatever else respects locks holds it until the date.
        {"running with a locking autostart ahead", "true", "none", "", "time,2026,3,4,18,0,true", false, true},
    };
    const Date noon = wednesday(12, 0, 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness harness(noon);
        shared::Block block = runningBlock();
        block.enabled = c.enabled;
        block.lock = c.lock;
        block.timer = c.timer;
        block.autostart = c.autostart;
        block.window = "lock@14,0@17,0";
        harness.load(withBlock("Work", block));
        // The second run reads the state the first run settled: ended locks cleared and autostarts
        // that have come started.
        harness.run();
        harness.run();
        EXPECT_EQ(harness.outputs()->anyBlockLocked, c.locked);
        // Rows without held expect the shared reading to equal the engine's answer.
        EXPECT_EQ(shared::lockHolds("Work", block, noon), c.held.value_or(c.locked));
    }
}

// The cases come from the shared daylight-saving table. ScopedTimeZone changes the zone only for
// one pass of the loop, so each case's instant and entries are read in its own zone.
TEST(LockPhase, AScheduleLockFollowsItsEntriesOnDaylightSavingDaysInFourZones) {
    for (const auto& c : stillmoor::testing::daylightSavingScheduleCases()) {
        platform::ScopedTimeZone zone(c.zone);
        SCOPED_TRACE(std::string(c.zone) + ": " + c.what);
        EngineHarness harness(c.instant());
        shared::Block block = runningBlock();
        block.lock = "schedule";
        block.schedule = c.entries;
        harness.load(withBlock("Work", block));
        harness.run();
        EXPECT_EQ(harness.outputs()->anyBlockLocked, c.inEntry);
        EXPECT_EQ(shared::lockHolds("Work", block, c.instant()), c.inEntry);
    }
}

// Holds the block fields and the ordered events expected right after a timed lock has ended at
// 12:00:03.
struct EndCase {
    std::string lock;
    std::string timer;
    std::string lockUnblock;
    std::string notifyDone;
    std::vector<std::string> events;
    std::string enabled;
    std::string startTime;
};

// With lockUnblock "true" the block is switched off and the notice says so. With notifyDone
// "false" there is no notice, only save and refresh. In every row the lock becomes "none", the
// timer is cleared and the autostart is set to "none".
TEST(LockPhase, ATimedLockEndsAtItsMinuteAndMaySwitchTheBlockOff) {
    const std::string off =
        "Wed 12:00:03 \"Work\" is now unlocked and your block was disabled because your timed lock is over.";
    const std::string on = "Wed 12:00:03 \"Work\" is now unlocked because your timed lock is over.";
    const std::vector<EndCase> cases = {
        {"password",
         "2026,3,4,12,0",
         "true",
         "true",
         {off, "Wed 12:00:03 save", "Wed 12:00:03 refresh"},
         "false",
         "2026,3,4,12,0"},
        {"restart",
         "2026,3,4,11,0",
         "false",
         "true",
         {on, "Wed 12:00:03 save", "Wed 12:00:03 refresh"},
         "true",
         "2026,2,1,8,0"},
        {"2026,3,4,12,0", "", "true", "false", {"Wed 12:00:03 save", "Wed 12:00:03 refresh"}, "false", "2026,3,4,12,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock + " " + c.timer);
        EngineHarness harness(wednesday(12, 0, 3));
        shared::Block block = runningBlock();
        block.lock = c.lock;
        block.timer = c.timer;
        block.lockUnblock = c.lockUnblock;
        block.autostart = "time,2026,3,4,11,0,false";
        block.web = {"news.example"};
        shared::Settings settings;
        settings.settings.notifyDone = c.notifyDone;
        settings.blocks["Work"] = block;
        harness.load(settings);
        // The first argument is the minute-changed flag, as the window test passes it.
        harness.run(true, false);
        shared::Block after = harness.block("Work");
        EXPECT_EQ(after.lock, "none");
        EXPECT_EQ(after.timer, "");
        EXPECT_EQ(after.enabled, c.enabled);
        EXPECT_EQ(after.startTime, c.startTime);
        EXPECT_EQ(after.autostart, "none");
        EXPECT_EQ(harness.events(), c.events);
        // The save event must have stored the rewritten settings, so what was last saved equals
        // what the harness holds now.
        EXPECT_EQ(harness.lastSaved(), harness.current());
        // Not locked in the run that ended the lock; a block switched off blocks nothing.
        auto outputs = harness.outputs();
        EXPECT_FALSE(outputs->anyBlockLocked);
        // A switched-off block blocks nothing, so its block list is empty and blockingNow is
        // false.
        EXPECT_EQ(outputs->blockingNow, c.enabled == "true");
        EXPECT_EQ(outputs->blockInfos.at("Work").blockList.empty(), c.enabled == "false");
    }
}

// The record counts down to 12:01:20. Neither its extra trailing field nor the unreadable timer
// "x" stops the lock from holding.
TEST(LockPhase, ACountedDownDelayLockIsRewrittenAtItsSecond) {
    EngineHarness harness(wednesday(12, 0, 3));
    shared::Block block = runningBlock();
    block.lock = "delay,10,m,false,delay,2026,3,4,12,1,20,extra";
    block.timer = "x";
    shared::Settings settings;
    settings.blocks["Work"] = block;
    harness.load(settings);

    harness.run(true, false);
    EXPECT_TRUE(harness.outputs()->anyBlockLocked);
    // The engine asks to be run again at second 20, the seconds field of the record's end time.
    EXPECT_EQ(harness.outputs()->engineTriggerSeconds, std::vector<int>{20});
    // One second before the end, the lock still holds and nothing is emitted.
    harness.agent.clock.set(wednesday(12, 1, 19));
    harness.run();
    EXPECT_TRUE(harness.outputs()->anyBlockLocked);
    EXPECT_THAT(harness.events(), ElementsAre());

    harness.agent.clock.set(wednesday(12, 1, 20));
    harness.run(false, true);
    EXPECT_FALSE(harness.outputs()->anyBlockLocked);
    EXPECT_TRUE(harness.outputs()->engineTriggerSeconds.empty());
    shared::Block after = harness.block("Work");
    // At its second the record is rewritten to the unlocked state with zeroed date fields, and the
    // extra field is gone. The block stays enabled and its start time is unchanged.
    EXPECT_EQ(after.lock, "delay,10,m,false,unlocked,0,0,0,0,0,0");
    EXPECT_EQ(after.timer, "");
    EXPECT_EQ(after.enabled, "true");
    EXPECT_EQ(after.startTime, block.startTime);
    EXPECT_THAT(harness.events(), ElementsAre("Wed 12:01:20 \"Work\" is now unlocked because your delay lock is over.",
                                              "Wed 12:01:20 save", "Wed 12:01:20 refresh"));

    // A record that is already unlocked produces no further notice, save or refresh.
    harness.run(false, false);  // an unlocked record stays as it is
    EXPECT_THAT(harness.events(), ElementsAre());
}

// The end notice is sent only in a run where the minute has just changed, at the window's end. A
// run at 17:00:40 without that flag, or at 16:59, tells nothing. An "open" window is told at 9:00.
// A trailing "@3" is still told, while "@12" and an empty "@" are not.
TEST(LockPhase, AWindowLockAnnouncesItsEndOnlyInTheFirstRunOfThatMinute) {
    struct Case {
        std::string window;
        Date when;
        bool minuteChanged;
        bool told;
    };
    const std::vector<Case> cases = {
        {"lock@9,0@17,0", wednesday(17, 0, 3), true, true},     {"lock@9,0@17,0", wednesday(17, 0, 40), false, false},
        {"lock@9,0@17,0", wednesday(16, 59, 3), true, false},   {"open@9,0@17,0", wednesday(9, 0, 3), true, true},
        {"lock@9,0@17,0@12", wednesday(17, 0, 3), true, false}, {"lock@9,0@17,0@3", wednesday(17, 0, 3), true, true},
        {"lock@9,0@17,0@", wednesday(17, 0, 3), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        EngineHarness harness(c.when);
        shared::Block block = runningBlock();
        block.lock = "window";
        block.window = c.window;
        shared::Settings settings;
        settings.blocks["Work"] = block;
        harness.load(settings);
        harness.run(c.minuteChanged, false);
        // One notifier title means one end notice was sent; none means the run stayed silent.
        EXPECT_EQ(harness.notifier.titles.size(), c.told ? 1u : 0u);
    }
}

}  // namespace
}  // namespace stillmoor::engine::testing
