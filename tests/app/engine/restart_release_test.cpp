/*
 * Tests checkRestartMarker and expireDatedAutostart through the engine harness. When the restart
 * marker exists and the recorded boot time is later than the marker's write time, every block
 * whose lock is exactly "restart" has its lock set to "none" and its timer cleared. Blocks with
 * restartUnblock "true" are also disabled, stamped with the current minute and have a dated
 * autostart expired. The document is then saved once and refreshed, and the marker is removed. A
 * marker with no later boot is only removed; with no boot time it is kept. A marker that cannot be
 * removed makes the same release happen again on the next check.
 */
#include "app/engine/restart_release.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/engine/markers.h"
#include "platform/fake/fake_file_system.h"
#include "tests/app/engine/engine_harness.h"

namespace stillmoor::engine::testing {
namespace {

using ::testing::ElementsAre;

class RestartRelease : public ::testing::Test {
protected:
    // The clock is fixed at Saturday 2026-03-07 09:05:30, which is why every event is stamped "Sat
    // 09:05:30".
    EngineHarness harness{at(2026, 3, 7, 9, 5, 30)};
    MarkerContext markers{harness.agent.paths, harness.agent.fileSystem};

    // The marker of a power-off, and the system started again after it.
    void leaveMarker() {
        createRestartMarker(markers);
        // The boot time is set 30 seconds after the marker was written, so the marker comes from
        // before the last start of the system.
        harness.agent.session.setBootTime(restartMarkerWritten(markers)->plusSeconds(30));
    }
    // One running block "Work" with a restart lock.
    void loadRestartLockedBlock() {
        shared::Block locked = runningBlock();
        locked.lock = "restart";
        shared::Settings settings;
        settings.blocks["Work"] = locked;
        harness.load(settings);
    }
};

TEST_F(RestartRelease, ReleasesExactlyTheRestartLocksThenRemovesTheMarker) {
    shared::Settings settings;
    shared::Block unblock = runningBlock();
    unblock.lock = "restart";
    unblock.timer = "2030,1,1,0,0";
    unblock.restartUnblock = "true";
    unblock.autostart = "time,2026,3,7,9,5,true";  // its minute has begun
    settings.blocks["Unblock"] = unblock;
    shared::Block keep = unblock;
    keep.restartUnblock = "false";
    keep.autostart = "time,2026,3,7,9,6,false";  // still ahead
    settings.blocks["Keep"] = keep;
    // These locks differ from "restart" by case, a trailing space or a suffix. The check at the
    // end shows the match is exact.
    for (const char* lock : {"Restart", "restart ", "restarts"}) {
        shared::Block other = runningBlock();
        other.lock = lock;
        settings.blocks[lock] = other;
    }
    harness.load(settings);
    leaveMarker();

    checkRestartMarker(harness.state());

    shared::Block released = harness.block("Unblock");
    EXPECT_EQ(released.enabled, "false");
    // startTime becomes the current minute, 09:05, without seconds.
    EXPECT_EQ(released.startTime, "2026,3,7,9,5");
    EXPECT_EQ(released.lock, "none");
    EXPECT_EQ(released.timer, "");
    EXPECT_EQ(released.autostart, "none");
    shared::Block kept = harness.block("Keep");
    EXPECT_EQ(kept.enabled, "true");
    // With restartUnblock "false" the block stays enabled with its old startTime; only its lock
    // and timer are reset, and its autostart still lies ahead.
    EXPECT_EQ(kept.startTime, keep.startTime);
    EXPECT_EQ(kept.lock, "none");
    EXPECT_EQ(kept.timer, "");
    EXPECT_EQ(kept.autostart, "time,2026,3,7,9,6,false");
    for (const char* lock : {"Restart", "restart ", "restarts"}) EXPECT_EQ(harness.block(lock).lock, lock);
    EXPECT_FALSE(restartMarkerExists(markers));
    // The whole release makes one save followed by one refresh.
    EXPECT_THAT(harness.events(), ElementsAre("Sat 09:05:30 save", "Sat 09:05:30 refresh"));
    // The saved document equals the state in memory after the release.
    EXPECT_EQ(harness.lastSaved(), harness.current());
}

TEST_F(RestartRelease, SavesOnceWithoutRestartLocksAndNothingWithoutMarker) {
    harness.load(shared::Settings{});
    checkRestartMarker(harness.state());
    EXPECT_THAT(harness.events(), ElementsAre());

    leaveMarker();
    checkRestartMarker(harness.state());
    // A valid marker leads to a save and a refresh even when no block had a restart lock.
    EXPECT_THAT(harness.events(), ElementsAre("Sat 09:05:30 save", "Sat 09:05:30 refresh"));
    EXPECT_FALSE(restartMarkerExists(markers));
}

TEST_F(RestartRelease, WithoutDocumentOnlyTheMarkerGoes) {
    leaveMarker();
    checkRestartMarker(harness.state());
    // With no document loaded there is nothing to save, but the marker is still deleted.
    EXPECT_THAT(harness.events(), ElementsAre());
    EXPECT_FALSE(restartMarkerExists(markers));
}

TEST_F(RestartRelease, AMarkerThatCannotBeRemovedReleasesAgainNextTime) {
    loadRestartLockedBlock();
    leaveMarker();
    // The fake file system fails any remove of the marker path, so the marker survives the check.
    harness.agent.fileSystem.fail(platform::FileOperation::remove, restartMarkerPath(harness.agent.paths));

    checkRestartMarker(harness.state());
    EXPECT_TRUE(restartMarkerExists(markers));
    // The marker is still there, so the second check releases again. Only a refresh is logged the
    // second time.
    checkRestartMarker(harness.state());
    // Released and refreshed twice; the second save finds the row holding the released block.
    EXPECT_THAT(harness.events(), ElementsAre("Sat 09:05:30 save", "Sat 09:05:30 refresh", "Sat 09:05:30 refresh"));
}

// Anyone can make the marker: without a start of the system after it, it is only removed.
TEST_F(RestartRelease, AMarkerWrittenSinceTheSystemStartedReleasesNothing) {
    loadRestartLockedBlock();

    createRestartMarker(markers);
    const Date written = *restartMarkerWritten(markers);
    // The system booted either an hour before the marker or at the very moment it was written.
    // Neither counts as later, so the lock stays and only the marker is deleted.
    for (Date booted : {written.plusSeconds(-3600), written}) {
        createRestartMarker(markers);
        harness.agent.session.setBootTime(booted);
        checkRestartMarker(harness.state());
        EXPECT_EQ(harness.block("Work").lock, "restart");
        EXPECT_FALSE(restartMarkerExists(markers));
    }
    EXPECT_THAT(harness.events(), ElementsAre());

    // Without a boot time the marker waits for a run that can tell.
    createRestartMarker(markers);
    // With no boot time known, checkRestartMarker neither releases nor deletes.
    harness.agent.session.setBootTime(std::nullopt);
    checkRestartMarker(harness.state());
    EXPECT_TRUE(restartMarkerExists(markers));
    EXPECT_EQ(harness.block("Work").lock, "restart");
}

// A "time,y,m,d,h,min,flag" autostart becomes "none" once the current time has reached the start
// of its minute, and an earlier date also qualifies. Leading zeros are read as numbers. A value
// with too few fields or a non-numeric field, any other kind, or an absent value is left as it is.
// The function only edits the settings in memory, so no events are logged.
TEST(ExpireDatedAutostart, OnlyADatedAutostartWhoseMinuteHasBegunBecomesNone) {
    struct Case {
        std::optional<std::string> autostart;
        Date now;
        std::optional<std::string> expected;
    };
    const Date minute = at(2026, 3, 7, 9, 5);
    const std::vector<Case> cases = {
        {"time,2026,3,7,9,5,false", minute, "none"},
        {"time,2026,3,7,9,5,false", minute.plusSeconds(59), "none"},
        {"time,2026,03,07,09,05,true", minute, "none"},
        {"time,2026,3,7,9,5,false", minute.plusSeconds(-1), "time,2026,3,7,9,5,false"},
        {"time,2026,3,6,9,5,false", minute, "none"},
        {"time,2026,3,7,9", minute, "time,2026,3,7,9"},
        {"time,2026,3,x,9,5,false", minute, "time,2026,3,x,9,5,false"},
        {"login", minute, "login"},
        {"none", minute, "none"},
        {"window,9,0,12345", minute, "window,9,0,12345"},
        {"schedule", minute, "schedule"},
        {std::nullopt, minute, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.autostart.value_or("(absent)"));
        EngineHarness harness(c.now);
        shared::Block block = shared::makeDefaultBlock();
        block.autostart = c.autostart;
        shared::Settings settings;
        settings.blocks["Work"] = block;
        harness.load(settings);
        expireDatedAutostart(harness.state().currentSettings, harness.state().platform.clock, "Work");
        EXPECT_EQ(harness.block("Work").autostart, c.expected);
        EXPECT_THAT(harness.events(), ElementsAre());  // the caller saves
    }
}

}  // namespace
}  // namespace stillmoor::engine::testing
