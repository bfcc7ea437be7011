/*
 * Tests when a stopped block starts itself from its autostart text, and what starting changes. A
 * block's startTime records its last change. A "schedule" or "window" autostart fires when its
 * most recent start moment lies strictly after that change, while a dated "time" autostart fires
 * at or after its minute. Each test loads settings into EngineHarness, runs the engine and reads
 * back the block, the outputs, the notifier titles and the event log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/app/engine/engine_harness.h"

namespace stillmoor::engine::testing {
namespace {

using ::testing::ElementsAre;

// Message posted when "Work" starts by autostart.
const std::string kAutostarted = "\"Work\" is now blocked because it was set to autostart.";

// startTime is the block's last change; started is whether one run enables the block.
struct AutostartCase {
    std::string what;
    std::string autostart;
    std::string startTime;
    std::vector<shared::Schedule> schedule;
    Date when;
    bool started;
};

// The Monday entry opens at 09:00; run on Tuesday 07:00, its latest start is still Monday 09:00,
// after the Sunday change, so the block starts late. Window text is hour, minute and weekday
// digits, with Monday as 1. In "window,9,30,1,2" only the 1 counts, so Tuesday 09:30 finds the
// latest start Monday 09:30, before the 10:00 change, and nothing starts.
TEST(Autostart, StartsWhenTheLatestStartLiesAfterTheLastChange) {
    const std::vector<shared::Schedule> monday = {entry("1,9,0", "1,17,0")};
    const std::vector<AutostartCase> cases = {
        {"schedule, at the start", "schedule", "2026,3,1,12,0", monday, at(2026, 3, 2, 9, 0, 3), true},
        {"schedule, before it", "schedule", "2026,3,1,12,0", monday, at(2026, 3, 2, 8, 59, 3), false},
        {"schedule, caught up the day after", "schedule", "2026,3,1,12,0", monday, at(2026, 3, 3, 7, 0, 3), true},
        {"schedule, changed at the start", "schedule", "2026,3,2,9,0", monday, at(2026, 3, 2, 9, 0, 3), false},
        {"schedule, never changed", "schedule", "", monday, at(2026, 3, 2, 9, 0, 3), false},
        {"schedule, unreadable change", "schedule", "2026,3,x,9,0", monday, at(2026, 3, 2, 9, 0, 3), false},
        {"schedule, no entries", "schedule", "2026,3,1,12,0", {}, at(2026, 3, 2, 9, 0, 3), false},
        {"window, on a listed day", "window,9,30,12345", "2026,2,27,18,0", {}, at(2026, 3, 2, 9, 30, 3), true},
        {"window, at the weekend", "window,9,30,12345", "2026,2,27,18,0", {}, at(2026, 3, 1, 9, 30, 3), false},
        {"window, started already", "window,9,30,12345", "2026,3,2,9,30", {}, at(2026, 3, 2, 9, 31, 3), false},
        {"window, missed while away", "window,9,0,1", "2026,2,24,8,0", {}, at(2026, 3, 3, 8, 0, 3), true},
        {"window, further field ignored", "window,9,30,1,2", "2026,3,2,10,0", {}, at(2026, 3, 3, 9, 30, 3), false},
        {"window, digits above 6 are no days", "window,9,0,789", "2026,2,1,18,0", {}, at(2026, 3, 4, 9, 0, 3), false},
        {"window, no digits", "window,9,0,xyz", "2026,2,1,18,0", {}, at(2026, 3, 4, 9, 0, 3), false},
        {"window, unreadable hour", "window,x,0,0123456", "2026,2,1,18,0", {}, at(2026, 3, 4, 9, 0, 3), false},
        {"dated, at its minute", "time,2026,3,7,9,0,false", "", {}, at(2026, 3, 7, 9, 0), true},
        {"dated, before it", "time,2026,3,7,9,0,false", "", {}, at(2026, 3, 7, 8, 59, 59), false},
        {"dated, long after", "time,2026,3,7,9,0,false", "", {}, at(2026, 3, 9, 9, 0), true},
        {"dated, unreadable", "time,2026,3,7,x,0,false", "", {}, at(2026, 3, 9, 9, 0), false},
        {"login", "login", "", {}, at(2026, 3, 9, 9, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness harness(c.when);
        shared::Block block = shared::makeDefaultBlock();
        block.autostart = c.autostart;
        block.startTime = c.startTime;
        block.schedule = c.schedule;
        block.apps = {"app:Mail.app:com.example.mail"};
        shared::Settings settings;
        // Warnings are off, so the only notification expected is the autostart message itself.
        settings.settings.notifyWarningAutostart = "false";
        settings.blocks["Work"] = block;
        harness.load(settings);
        // A run at a new minute and no listed second.
        harness.run(true, false);
        EXPECT_EQ(harness.block("Work").enabled, c.started ? "true" : "false");
        // A block started by the run is enforced by that same run.
        EXPECT_EQ(harness.outputs()->blockedApps.size(), c.started ? 1u : 0u);
        EXPECT_EQ(harness.notifier.titles.size(), c.started ? 1u : 0u);
    }
}

// A dated start on Saturday 09:00:03 enables the block, sets its startTime to that minute and its
// autostart to "none". The two "unlocked" fields of the delay lock become "none". Each running
// break, in the block or in a schedule entry, becomes "none" with six zero time fields, while
// entries without such a break keep their text.
TEST(Autostart, AStartResetsBreaksAndArmsTheDelayLock) {
    EngineHarness harness(at(2026, 3, 7, 9, 0, 3));
    shared::Block block = shared::makeDefaultBlock();
    block.autostart = "time,2026,3,7,9,0,false";
    block.startTime = "2026,2,1,8,0";
    block.lock = "delay,10,m,false,unlocked,0,0,0,0,0,0,unlocked";
    block.breaks = "randomText,a,5,b,break,2026,3,7,9,5,0,c,d,e";
    block.schedule = {entry("1,9,0", "1,10,0", "delay,1,m,5,delay,2026,3,7,9,5,0"), entry("1,9,0", "1,10,0", "25,5"),
                      entry("1,9,0", "1,10,0", "none")};
    shared::Settings settings;
    settings.blocks["Work"] = block;
    // A second block with the same autostart but a password lock, which the start leaves
    // unchanged; its events come before those of "Work".
    shared::Block password = block;
    password.lock = "password-unlocked";
    password.breaks = "none";
    settings.blocks["Other"] = password;
    harness.load(settings);

    harness.run();

    shared::Block after = harness.block("Work");
    EXPECT_EQ(after.enabled, "true");
    EXPECT_EQ(after.startTime, "2026,3,7,9,0");
    EXPECT_EQ(after.autostart, "none");
    EXPECT_EQ(after.lock, "delay,10,m,false,none,0,0,0,0,0,0,none");
    EXPECT_EQ(after.breaks, "randomText,a,5,b,none,0,0,0,0,0,0,c,d,e");
    EXPECT_EQ(after.schedule[0].breaks, "delay,1,m,5,none,0,0,0,0,0,0");
    EXPECT_EQ(after.schedule[1].breaks, "25,5");
    EXPECT_EQ(after.schedule[2].breaks, "none");
    EXPECT_EQ(harness.block("Other").lock, "password-unlocked");
    // Each start saves and refreshes before its message is logged.
    EXPECT_THAT(harness.events(),
                ElementsAre("Sat 09:00:03 save", "Sat 09:00:03 refresh",
                            "Sat 09:00:03 \"Other\" is now blocked because it was set to autostart.",
                            "Sat 09:00:03 save", "Sat 09:00:03 refresh", "Sat 09:00:03 " + kAutostarted));
}

// The block is already running, so its text stays identical and nothing is logged although its
// dated autostart is due.
TEST(Autostart, ARunningBlockIsNotStartedAgain) {
    EngineHarness harness(at(2026, 3, 7, 9, 0, 3));
    shared::Block block = runningBlock();
    block.autostart = "time,2026,3,7,9,0,false";
    shared::Settings settings;
    settings.blocks["Work"] = block;
    harness.load(settings);
    harness.run(true, false);
    EXPECT_EQ(harness.block("Work"), block);
    EXPECT_THAT(harness.events(), ElementsAre());
}

// Before 09:00 the pending dated start counts toward anyBlockLocked only when its last field is
// exactly "true"; a missing field counts as not locking, and with no block active
// lockedBlockActive stays false.
TEST(Autostart, APendingLockingDatedAutostartCountsAsLocked) {
    for (const std::string flag : {"true", "false", ""}) {
        EngineHarness harness(at(2026, 3, 7, 8, 0, 3));
        shared::Block block = shared::makeDefaultBlock();
        block.autostart = "time,2026,3,7,9,0" + (flag.empty() ? "" : "," + flag);
        shared::Settings settings;
        settings.blocks["Work"] = block;
        harness.load(settings);
        harness.run();
        EXPECT_EQ(harness.outputs()->anyBlockLocked, flag == "true") << flag;
        EXPECT_FALSE(harness.outputs()->lockedBlockActive);

        // At 09:00:03 the block starts; the default block carries no lock, so nothing counts as
        // locked.
        harness.agent.clock.set(at(2026, 3, 7, 9, 0, 3));
        harness.run();
        EXPECT_FALSE(harness.outputs()->anyBlockLocked) << flag;  // started, and nothing else locks it
    }
}

// notifyWarningAutostartPeriod lists lead times in minutes, and x, 0 and negative values give no
// warning. A warning comes when the next start lies exactly that many minutes ahead: with 5 and 2,
// 08:55 and 08:58 warn before the 09:00 entry and 08:57 does not. Dated autostarts warn only in a
// run at a new minute.
TEST(Autostart, WarningsComeAtEachLeadTime) {
    struct Case {
        std::string what;
        std::string autostart;
        std::string period;
        Date when;
        bool minuteChanged;
        std::vector<std::string> warnings;
    };
    const std::string two = "\"Work\" is autostarting in 2 minute(s)!";
    const std::string five = "\"Work\" is autostarting in 5 minute(s)!";
    const std::vector<Case> cases = {
        {"schedule, 5 before", "schedule", "5,x,0,-1,2", at(2026, 3, 2, 8, 55, 3), true, {five}},
        {"schedule, 2 before", "schedule", "5,x,0,-1,2", at(2026, 3, 2, 8, 58, 3), true, {two}},
        // Not remembered: every run of the minute warns, and a repeated lead once per run.
        {"schedule, a later run", "schedule", "2,2", at(2026, 3, 2, 8, 58, 30), false, {two}},
        {"schedule, in between", "schedule", "5,2", at(2026, 3, 2, 8, 57, 3), true, {}},
        {"window", "window,9,0,1", "2", at(2026, 3, 2, 8, 58, 3), true, {two}},
        {"window, unlisted day", "window,9,0,2", "2", at(2026, 3, 2, 8, 58, 3), true, {}},
        {"window, digits above 6", "window,9,0,8", "2", at(2026, 3, 2, 8, 58, 3), true, {}},
        {"dated", "time,2026,3,2,9,0,false", "2", at(2026, 3, 2, 8, 58, 3), true, {two}},
        {"dated, a later run", "time,2026,3,2,9,0,false", "2", at(2026, 3, 2, 8, 58, 30), false, {}},
        {"no lead times", "schedule", "0,-5,x", at(2026, 3, 2, 9, 0, 3), true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness harness(c.when);
        shared::Block block = shared::makeDefaultBlock();
        block.autostart = c.autostart;
        block.startTime = "";  // never due by schedule or window, still warned about
        block.schedule = {entry("1,9,0", "1,10,0")};
        shared::Settings settings;
        settings.settings.notifyWarningAutostartPeriod = c.period;
        settings.blocks["Work"] = block;
        harness.load(settings);
        harness.run(c.minuteChanged, false);
        std::vector<std::string> warnings;
        // Drops the 13-character time prefix such as "Mon 08:58:03 ".
        for (auto& event : harness.events()) warnings.push_back(event.substr(13));
        EXPECT_EQ(warnings, c.warnings);
    }
}

}  // namespace
}  // namespace stillmoor::engine::testing
