
/*
 * Tests single engine runs: a pause ending at its stamped second, stamps that fall in the repeated
 * autumn hour, release of restart locks on the first run after a reboot, and a run made while the
 * block mutex is already held. Each case builds an EngineHarness at a chosen instant, loads
 * settings, runs once or twice and checks the current settings, the published outputs and the
 * logged events.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/engine/markers.h"
#include "platform/mutex.h"
#include "tests/app/engine/engine_harness.h"

namespace stillmoor::engine::testing {
namespace {

using ::testing::ElementsAre;

TEST(EngineRun, APauseEndsAtItsSecond) {
    struct Case {
        std::string what;
        std::string paused;
        Date when;
        bool screenLocked;
        std::string pausedAfter;
        std::vector<int> listed;
    };
    // The stamp holds year, month, day, hour, minute and second, matching the at(2026, 3, 7, 9,
    // 15, 30) instants below.
    const std::string end = "2026,3,7,9,15,30";
    // Before its second a timed pause stays and lists 30 in engineTriggerSeconds so the tick runs
    // the engine at that second; at or after it, paused becomes "false" even with the screen
    // locked; leading zeros still parse; and "true" is left alone.
    const std::vector<Case> cases = {
        {"running", end, at(2026, 3, 7, 9, 15, 3), false, end, {30}},
        {"at its second", end, at(2026, 3, 7, 9, 15, 30), false, "false", {}},
        {"while the screen is locked", end, at(2026, 3, 7, 9, 15, 30), true, "false", {}},
        {"long over", end, at(2026, 3, 8, 10, 0), false, "false", {}},
        {"leading zeros", "2026,03,07,09,15,30", at(2026, 3, 7, 9, 15, 3), false, "2026,03,07,09,15,30", {30}},
        {"not a pause", "true", at(2026, 3, 7, 9, 15, 3), false, "true", {}},
        {"not paused", "false", at(2026, 3, 7, 9, 15, 3), false, "false", {}},
        // An unreadable second ends the pause at its minute, without a second to come back at.
        {"unreadable second, before", "2026,3,7,9,15,x", at(2026, 3, 7, 9, 14, 50), false, "2026,3,7,9,15,x", {}},
        {"unreadable second, at the minute", "2026,3,7,9,15,x", at(2026, 3, 7, 9, 15, 3), false, "false", {}},
        // Any other unreadable end is over at once rather than never.
        {"too short", "2026,3,7", at(2026, 3, 7, 9, 0), false, "false", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness harness(c.when);
        harness.agent.session.setScreenLocked(c.screenLocked);
        shared::Settings settings;
        settings.additional.paused = c.paused;
        harness.load(settings);
        harness.run();
        EXPECT_EQ(harness.current().additional.paused, c.pausedAfter);
        EXPECT_EQ(harness.outputs()->engineTriggerSeconds, c.listed);
        auto events = harness.events();
        // Only a pause that ended logs save, refresh and the message, in that order, and posts
        // exactly one notification title.
        if (c.pausedAfter == "false" && c.paused != "false") {
            ASSERT_EQ(events.size(), 3u);
            EXPECT_THAT(events[0], ::testing::EndsWith(" save"));
            EXPECT_THAT(events[1], ::testing::EndsWith(" refresh"));
            EXPECT_THAT(events[2], ::testing::EndsWith(" Thanks for taking a pause for a cause!"));
            EXPECT_EQ(harness.notifier.titles, std::vector<std::string>{"Your blocks have resumed!"});
        } else {
            EXPECT_THAT(events, ElementsAre());
        }
    }
}

// Sunday 25 October 2026 in Berlin: 02:00 to 03:00 comes twice, first in summer time (00:00 GMT).
Date firstPassAtTwo(int minute, int second) { return Date::fromSecondsSince1970(1792886400.0 + minute * 60 + second); }

// Each kind is checked one second before and exactly at its stamp in the first pass of 02:00 to
// 03:00, so a run reading the stamp in the second pass would still see it running.
TEST(EngineRun, StampsInTheRepeatedHourMeanItsFirstPass) {
    struct Case {
        std::string what;
        std::string paused;
        std::string lock;
        std::string breaks;
        int minute, second;
        bool running;  // the pause, lock or break still runs
    };
    const std::vector<Case> cases = {
        {"pause", "2026,10,25,2,50,0", "none", "none", 49, 59, true},
        {"pause", "2026,10,25,2,50,0", "none", "none", 50, 0, false},
        {"timed lock", "false", "2026,10,25,2,50", "none", 49, 59, true},
        {"timed lock", "false", "2026,10,25,2,50", "none", 50, 0, false},
        {"random-text break", "false", "none", "randomText,a,15,b,break,2026,10,25,2,55,0,x,y,z", 54, 59, true},
        {"random-text break", "false", "none", "randomText,a,15,b,break,2026,10,25,2,55,0,x,y,z", 55, 0, false},
        {"delay break", "false", "none", "delay,0,m,15,delay,2026,10,25,2,55,0", 54, 59, true},
        {"delay break", "false", "none", "delay,0,m,15,delay,2026,10,25,2,55,0", 55, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what + " at 02:" + std::to_string(c.minute) + ":" + std::to_string(c.second));
        EngineHarness harness(firstPassAtTwo(c.minute, c.second));
        shared::Block block = runningBlock();
        block.lock = c.lock;
        block.breaks = c.breaks;
        // A break stops this file entry from being blocked, so an empty blockedFiles tells that
        // the break is still running.
        block.apps = {"file:tool"};
        shared::Settings settings = withBlock("Work", block);
        settings.additional.paused = c.paused;
        harness.load(settings);
        harness.run();
        // Each case sets only one of pause, lock or break, so only the matching check applies.
        if (c.paused != "false") {
            EXPECT_EQ(harness.current().additional.paused != "false", c.running);
        }
        if (c.lock != "none") {
            EXPECT_EQ(harness.outputs()->anyBlockLocked, c.running);
        }
        if (c.breaks != "none") {
            EXPECT_EQ(harness.outputs()->blockedFiles.empty(), c.running);
        }
    }
}

// Work must be released because its lock is "restart"; Kept has the same lock but restartUnblock
// "false" and must keep its list.
TEST(EngineRun, TheFirstRunAfterARestartSeesTheRestartLocksReleased) {
    EngineHarness harness(at(2026, 3, 7, 9, 0, 3));
    shared::Block block = runningBlock();
    block.lock = "restart";
    block.web = {"news.example"};
    shared::Settings settings;
    settings.blocks["Work"] = block;
    shared::Block kept = block;
    kept.restartUnblock = "false";
    settings.blocks["Kept"] = kept;
    harness.load(settings);
    MarkerContext markers{harness.agent.paths, harness.agent.fileSystem};
    createRestartMarker(markers);
    // The boot time falls 30 seconds after the marker was written, so the run sees a restart that
    // followed the marker.
    harness.agent.session.setBootTime(restartMarkerWritten(markers)->plusSeconds(30));

    harness.run();

    EXPECT_FALSE(restartMarkerExists(markers));
    EXPECT_EQ(harness.block("Work").enabled, "false");
    auto outputs = harness.outputs();
    EXPECT_FALSE(outputs->anyBlockLocked);
    EXPECT_EQ(outputs->blockInfos.at("Work"), agent::BlockInfo{});
    EXPECT_EQ(outputs->blockInfos.at("Kept").blockList, std::vector<std::string>{"news.example"});
    // Releasing writes the settings and refreshes once, in that order, at the run's own second.
    EXPECT_THAT(harness.events(), ElementsAre("Sat 09:00:03 save", "Sat 09:00:03 refresh"));

    harness.run();  // the marker is gone: nothing more to release
    EXPECT_THAT(harness.events(), ElementsAre());
}

// harness.run() must finish and publish outputs while this scope holds blockMutex, as happens when
// an operation holding that lock runs the engine.
TEST(EngineRun, AnOperationHoldingTheBlockLockRunsTheEngineInside) {
    EngineHarness harness(at(2026, 3, 7, 9, 0, 3));
    shared::Settings settings;
    settings.blocks["Work"] = runningBlock();
    harness.load(settings);
    platform::MutexLock operation(harness.state().blockMutex);
    harness.run();
    EXPECT_TRUE(harness.outputs()->anyBlockEnabled);
}

}  // namespace
}  // namespace stillmoor::engine::testing
