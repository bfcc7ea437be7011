/*
 * Tests writeStatsToDatabase, which drains the usage accumulators into the helper database's
 * statsApp, statsAppStrict, statsBlockedTime and statsBlocked tables under each minute's stamp.
 * The StatisticsWriter fixture extends AccountingTest. setUpWorkday publishes engine outputs and
 * sets the front and running apps, and tick runs one sampling step. The cases cover stamping in
 * several time zones, statistics turned off, merging with stored rows, keeping minutes that could
 * not be written, merging the oldest minutes past kMostKeptMinutes, and sampling and writing on
 * two threads. A last test checks that UsageAccumulators keeps kept minutes apart from entries
 * gathered meanwhile.
 */
#include "app/stats/statistics_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/stats/block_events.h"
#include "app/stats/usage_sampling.h"
#include "platform/fake/scoped_time_zone.h"
#include "tests/app/stats/accounting_fixture.h"
#include "tests/shared/local_time.h"

namespace stillmoor::stats {
namespace {

using namespace std::string_literals;
using agent::EngineOutputs;
using agent::ListedEntry;
using platform::RunningApplication;

// The editor's bundle identifier is mixed case, but rows store it lowercased as
// com.example.editor.
const RunningApplication kEditor = runningApp(10, "Com.Example.Editor", "/x/Editor");
const RunningApplication kChat = runningApp(11, "com.example.chat", "/x/Chat");

class StatisticsWriter : public AccountingTest {
protected:
    // Editor in front, Chat in the background and listed for strict statistics, a block running.
    void setUpWorkday() {
        setSettings([](shared::SubSettings& s) { s.statsStrict = "true"; });
        agent_.workspace.setFrontmostApplication(kEditor);
        agent_.workspace.setRunningApplications({kEditor, kChat});
        auto outputs = std::make_shared<agent::EngineOutputs>();
        outputs->blockingNow = true;
        // Chat is listed by app name and bundle identifier; this entry is what sends its
        // background time to statsAppStrict.
        outputs->strictStatsApps = {{"Chat.app:com.example.chat", "Work"}};
        state().outputs.publish(outputs);
    }

    // One five-second tick's accounting steps.
    void tick() {
        sampleIdleTime(samplingContext(state()));
        trackFrontmostAppUsage(samplingContext(state()));
    }

    std::vector<shared::SqlRow> usageRows(std::string_view table) {
        return helperRows("SELECT date, file, seconds, user FROM " + std::string(table) + " ORDER BY date, file");
    }
};

// Twelve five-second ticks give 60 seconds each to the front editor, the listed background chat
// and blocked time. Writing at 13:01:00.4 stamps them kStampAt1300 + 60.
TEST_F(StatisticsWriter, TwelveTicksOfAMinuteAreStoredUnderTheStampOfTheNextMinute) {
    setUpWorkday();
    for (int i = 0; i < 12; ++i) {
        // The blocked app is recorded on the fourth tick, after three advances of 5 seconds, so
        // its event time is 1772366400 + 15.
        if (i == 3) recordBlockedApp(statsContext(state()), "Com.Example.Game");
        tick();
        agent_.clock.advance(5);
    }
    agent_.clock.set(Date::fromSecondsSince1970(1772366400 + 60.4));  // 13:01:00.4

    writeStatsToDatabase(statsContext(state()));

    const double stamp = kStampAt1300 + 60;
    EXPECT_EQ(usageRows("statsApp"), (std::vector<shared::SqlRow>{{stamp, "com.example.editor"s, 60.0, "tester"s}}));
    EXPECT_EQ(usageRows("statsAppStrict"),
              (std::vector<shared::SqlRow>{{stamp, "com.example.chat"s, 60.0, "tester"s}}));
    EXPECT_EQ(helperRows("SELECT date, break, seconds, user FROM statsBlockedTime"),
              (std::vector<shared::SqlRow>{{stamp, kBlockedWithoutBreaks, 60.0, "tester"s}}));
    // An event keeps its own time, without the local offset.
    EXPECT_EQ(helperRows("SELECT date, file, user FROM statsBlocked"),
              (std::vector<shared::SqlRow>{{1772366415.0, "com.example.game"s, "tester"s}}));
    // take() finds nothing, so the write drained every accumulator.
    EXPECT_TRUE(state().usageAccumulators.take().empty());
}

// The stored stamp, formatted as UTC, shows the local wall-clock minute with its seconds cut off.
// For example, 23:59:40 in New York gives 23:59:00, and 10:06:00.4 in Tokyo gives 10:06:00.
TEST_F(StatisticsWriter, TheStampIsTheLocalStartOfTheMinuteCountedAsIfItWereUtc) {
    struct Case {
        const char* zone;
        int year, month, day, hour, minute;
        double second;
        const char* stored;  // the stamp read back as UTC
    };
    const Case cases[] = {
        {"Europe/Berlin", 2026, 3, 1, 14, 37, 25, "2026-03-01 14:37:00"},
        {"America/New_York", 2026, 1, 15, 23, 59, 40, "2026-01-15 23:59:00"},
        {"Asia/Tokyo", 2026, 7, 4, 10, 6, 0.4, "2026-07-04 10:06:00"},
    };
    for (const auto& c : cases) {
        platform::ScopedTimeZone zone(c.zone);
        agent_.clock.set(testing::localTime(c.year, c.month, c.day, c.hour, c.minute, c.second));
        // The zone name serves as the item, so each case finds its own row.
        state().usageAccumulators.addAppUsage(c.zone, 5);
        writeStatsToDatabase(statsContext(state()));
        EXPECT_EQ(helperRows("SELECT strftime('%Y-%m-%d %H:%M:%S', date, 'unixepoch') FROM statsApp WHERE file = '" +
                             std::string(c.zone) + "'"),
                  (std::vector<shared::SqlRow>{{std::string(c.stored)}}))
            << c.zone;
    }
}

TEST_F(StatisticsWriter, CountsGatheredWhileStatisticsAreOffAreDropped) {
    setSettings([](shared::SubSettings& s) { s.statsEnabled = "false"; });
    state().usageAccumulators.addAppUsage("com.example.editor", 5);
    state().usageAccumulators.addStrictAppUsage("com.example.chat", 5);
    state().usageAccumulators.addBlockedTime(kNotBlocked, 5);
    state().usageAccumulators.appendBlockedApp("com.example.game", 1772366400);

    writeStatsToDatabase(statsContext(state()));

    EXPECT_TRUE(state().usageAccumulators.take().empty());
    for (const char* table : {"statsApp", "statsAppStrict", "statsBlockedTime", "statsBlocked"})
        EXPECT_TRUE(helperRows("SELECT * FROM "s + table).empty()) << table;

    // Without a settings document the write still drains the accumulators instead of keeping them.
    testing::FakeAgent unloaded;  // no settings document yet
    unloaded.state->usageAccumulators.addAppUsage("com.example.editor", 5);
    writeStatsToDatabase(statsContext(*unloaded.state));
    EXPECT_TRUE(unloaded.state->usageAccumulators.take().empty());
}

// The stored 30 and the new 60 make one editor row of 90. The guest's row keeps the tester's chat
// 60 out, and the two game events in one second make one statsBlocked row.
TEST_F(StatisticsWriter, RowsOfTheSameMinuteAndItemAlreadyStored) {
    auto helper = state().databases.helper.load();
    ASSERT_TRUE(
        helper->run("INSERT INTO statsApp VALUES (?, 'com.example.editor', 30, 'tester')", {kStampAt1300}).ok());
    // Another account's row holds the stamp and item: its key keeps ours out.
    ASSERT_TRUE(helper->run("INSERT INTO statsApp VALUES (?, 'com.example.chat', 30, 'guest')", {kStampAt1300}).ok());
    state().usageAccumulators.addAppUsage("com.example.editor", 60);
    state().usageAccumulators.addAppUsage("com.example.chat", 60);
    // Two events in the same second make one row.
    state().usageAccumulators.appendBlockedApp("com.example.game", 1772366400);
    state().usageAccumulators.appendBlockedApp("com.example.game", 1772366400);

    writeStatsToDatabase(statsContext(state()));

    EXPECT_EQ(usageRows("statsApp"),
              (std::vector<shared::SqlRow>{{kStampAt1300, "com.example.chat"s, 30.0, "guest"s},
                                           {kStampAt1300, "com.example.editor"s, 90.0, "tester"s}}));
    EXPECT_EQ(helperRows("SELECT COUNT(*) FROM statsBlocked"), (std::vector<shared::SqlRow>{{std::int64_t{1}}}));
    EXPECT_TRUE(state().usageAccumulators.take().empty());
}

TEST_F(StatisticsWriter, EntriesThatCouldNotBeStoredAreWrittenLaterUnderTheirOwnMinutes) {
    auto& accumulators = state().usageAccumulators;
    auto helper = state().databases.helper.load();

    // The file could not be opened (the storage tells why, once) or the connection is released
    // (sleep, screen lock): nothing is lost, and nothing more is said.
    state().databases.helper.store(nullptr);
    accumulators.addAppUsage("com.example.editor", 60);
    accumulators.appendBlockedApp("com.example.game", 1772366400);
    writeStatsToDatabase(statsContext(state()));
    state().databases.helper.store(helper);
    EXPECT_TRUE(usageRows("statsApp").empty());
    EXPECT_EQ(agent_.console.str(), "");

    // Its file or log replaced, the connection waits for a reader to let go of it: rows written
    // through it would be lost with the old log.
    // Told once however many minutes it lasts.
    for (int minute = 0; minute < 3; ++minute) {
        state().databases.helper.setAwaitsReplacement();
        writeStatsToDatabase(statsContext(state()));
    }
    state().databases.helper.store(helper);
    EXPECT_TRUE(usageRows("statsApp").empty());
    EXPECT_EQ(agent_.console.str(),
              "Error writing the application statistics: data-helper.db was removed or replaced and is opened again "
              "soon. They are kept for the next minute's write.\n");
    agent_.console.str("");

    // A table gone: the minute is stored whole or not at all, so all of it waits.
    ASSERT_TRUE(helper->run("ALTER TABLE statsApp RENAME TO keptAside").ok());
    agent_.clock.advance(60);
    accumulators.addAppUsage("com.example.editor", 30);
    accumulators.addStrictAppUsage("com.example.chat", 30);
    writeStatsToDatabase(statsContext(state()));
    // Even the blocked event kept since the first write waits with this minute.
    EXPECT_TRUE(usageRows("statsAppStrict").empty());
    EXPECT_TRUE(helperRows("SELECT date, file FROM statsBlocked").empty());
    EXPECT_NE(agent_.console.str().find("Error writing the application statistics: no such table: statsApp"),
              std::string::npos)
        << agent_.console.str();
    agent_.console.str("");

    ASSERT_TRUE(helper->run("ALTER TABLE keptAside RENAME TO statsApp").ok());
    agent_.clock.advance(60);
    accumulators.addAppUsage("com.example.editor", 5);
    writeStatsToDatabase(statsContext(state()));
    // With the table back, every kept minute lands under its own stamp: 60 seconds at
    // kStampAt1300, 30 a minute later and the new 5 two minutes later. The blocked event keeps its
    // own time, and the console tells of the recovery once.
    EXPECT_EQ(usageRows("statsApp"), (std::vector<shared::SqlRow>{
                                         {kStampAt1300, "com.example.editor"s, 60.0, "tester"s},
                                         {kStampAt1300 + 60, "com.example.editor"s, 30.0, "tester"s},
                                         {kStampAt1300 + 120, "com.example.editor"s, 5.0, "tester"s},
                                     }));
    EXPECT_EQ(usageRows("statsAppStrict"),
              (std::vector<shared::SqlRow>{{kStampAt1300 + 60, "com.example.chat"s, 30.0, "tester"s}}));
    EXPECT_EQ(helperRows("SELECT date, file FROM statsBlocked"),
              (std::vector<shared::SqlRow>{{1772366400.0, "com.example.game"s}}));
    EXPECT_TRUE(accumulators.take().empty());
    EXPECT_EQ(agent_.console.str(), "The application statistics are written again.\n");
}

// A day and more of writes that fail: the oldest minutes are merged, nothing of them is lost.
TEST_F(StatisticsWriter, KeptMinutesPastTheirCapAreMergedOldestFirst) {
    // With no connection for kMostKeptMinutes + 2 minutes, the two oldest kept minutes merge into
    // the third, giving 3 × 60 = 180 seconds at kStampAt1300 + 120. Each later minute keeps its 60
    // seconds, so the row count equals the cap.
    auto helper = state().databases.helper.load();
    state().databases.helper.store(nullptr);
    for (std::size_t minute = 0; minute < shared::kMostKeptMinutes + 2; ++minute) {
        state().usageAccumulators.addAppUsage("com.example.editor", 60);
        writeStatsToDatabase(statsContext(state()));
        agent_.clock.advance(60);
    }
    state().databases.helper.store(helper);

    writeStatsToDatabase(statsContext(state()));

    const auto rows = usageRows("statsApp");
    ASSERT_EQ(rows.size(), shared::kMostKeptMinutes);
    EXPECT_EQ(rows.front(), (shared::SqlRow{kStampAt1300 + 120, "com.example.editor"s, 180.0, "tester"s}));
    EXPECT_EQ(rows[1], (shared::SqlRow{kStampAt1300 + 180, "com.example.editor"s, 60.0, "tester"s}));
    EXPECT_EQ(rows.back(), (shared::SqlRow{kStampAt1300 + 60.0 * (shared::kMostKeptMinutes + 1), "com.example.editor"s,
                                           60.0, "tester"s}));
    EXPECT_TRUE(state().usageAccumulators.takeKept().empty());
}

// One thread ticks and appends a blocked event 1000 times while the main thread writes and
// advances a minute per pass. After a final write, each usage table must sum to 1000 ×
// kSampleSeconds and statsBlocked must hold 1000 rows, one per distinct second.
TEST_F(StatisticsWriter, SamplingAndWritingOnTwoThreadsLoseNothing) {
    setUpWorkday();
    constexpr int kTicks = 1000;
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        for (int i = 0; i < kTicks; ++i) {
            tick();
            state().usageAccumulators.appendBlockedApp("com.example.game", 1772366400.0 + i);
        }
        sampling = false;
    });
    while (sampling) {
        writeStatsToDatabase(statsContext(state()));
        agent_.clock.advance(60);
    }
    sampler.join();
    writeStatsToDatabase(statsContext(state()));

    const double expected = kTicks * kSampleSeconds;
    for (const char* table : {"statsApp", "statsAppStrict", "statsBlockedTime"})
        EXPECT_EQ(helperRows("SELECT SUM(seconds) FROM "s + table), (std::vector<shared::SqlRow>{{expected}})) << table;
    EXPECT_EQ(helperRows("SELECT COUNT(*) FROM statsBlocked"), (std::vector<shared::SqlRow>{{std::int64_t{kTicks}}}));
}

// keep() files batches under their minute stamp, apart from current gathering. The two batches for
// 60 merge, summing 5 + 7 = 12 seconds and joining blocked times 100 and 105, while 120 stays
// alone. take() returns only the 5 seconds added after the first take.
TEST(UsageAccumulators, KeptEntriesStayApartFromThoseGatheredMeanwhileAndJoinTheirOwnMinute) {
    agent::UsageAccumulators accumulators;
    accumulators.addAppUsage("com.example.editor", 5);
    accumulators.appendBlockedApp("com.example.game", 100);
    auto taken = accumulators.take();

    accumulators.addAppUsage("com.example.editor", 5);
    accumulators.keep({{60, std::move(taken)}});
    agent::UsageBatch later;
    later.appUsage = {{"com.example.editor", 7}};
    later.blockedApps = {{"com.example.game", {105}}};
    accumulators.keep({{60, later}, {120, later}});

    agent::UsageBatch minute;
    minute.appUsage = {{"com.example.editor", 12}};
    minute.blockedApps = {{"com.example.game", {100, 105}}};
    EXPECT_EQ(accumulators.takeKept(), (agent::KeptMinutes{{60, minute}, {120, later}}));
    agent::UsageBatch meanwhile;
    meanwhile.appUsage = {{"com.example.editor", 5}};
    EXPECT_EQ(accumulators.take(), meanwhile);
}

}  // namespace
}  // namespace stillmoor::stats
