/*
 * Checks how importSafariStatistics moves the counts the Safari extension leaves in three
 * shared-defaults keys into the browser database. Blocked-visit times become statsBlocked rows,
 * and usage seconds become stats and statsStrict rows under the current minute's stamp. Each key
 * is then left holding an empty object. The SafariImport fixture builds on AccountingTest for its
 * fake shared defaults and browser database, and it keeps one SafariImportState that every
 * runImport call shares. The cases cover merging with stored rows, statistics turned off,
 * malformed entries, hand-overs that race the import, failing writes, and counts put back when the
 * database cannot take them.
 */
#include "app/stats/safari_import.h"

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared/browsing_reports.h"
#include "shared/safari_counts.h"
#include "shared/shared_defaults_keys.h"
#include "tests/app/stats/accounting_fixture.h"

namespace stillmoor::stats {
namespace {

using namespace std::string_literals;
using Value = platform::UserDefaults::Value;
using shared::shared_defaults::kSafariBlockedKey;
using shared::shared_defaults::kSafariStatsKey;
using shared::shared_defaults::kSafariStatsStrictKey;

// Keeps import_ as a member so that consecutive runImport calls in one test share the same import
// state.
class SafariImport : public AccountingTest {
protected:
    // The fake shared defaults the import reads and empties; each test seeds the Safari keys here
    // before importing.
    platform::FakeUserDefaults& defaults() { return agent_.sharedDefaults; }

    // A key counts as emptied only if it is present and holds an empty object, so a removed key
    // fails this check just as one that still holds counts does.
    void expectKeysEmptied() {
        for (auto key : {kSafariBlockedKey, kSafariStatsKey, kSafariStatsStrictKey})
            EXPECT_EQ(defaults().value(key), Value::object()) << key;
    }

    // Both usage tables have the date, domain, seconds and user columns, and ordering by date then
    // domain gives a fixed order for the expected vectors.
    std::vector<shared::SqlRow> usageRows(std::string_view table) {
        return browserRows("SELECT date, domain, seconds, user FROM " + std::string(table) + " ORDER BY date, domain");
    }

    // Each call builds a fresh statistics context from the fixture state but passes the same
    // import_ along.
    void runImport() { importSafariStatistics(statsContext(state()), import_); }

    SafariImportState import_;
};

// The three blocked times give two rows because the repeated 1772366395 makes one row. Usage
// seconds are stamped kStampAt1300 although the clock reads 25 seconds later, and 30.5 stays
// fractional.
TEST_F(SafariImport, CountsBecomeRowsAndTheKeysAreLeftEmpty) {
    EXPECT_TRUE(defaults().set(kSafariBlockedKey, Value{{"games.example", {1772366390, 1772366395, 1772366395}}}));
    EXPECT_TRUE(defaults().set(kSafariStatsKey, Value{{"news.example", 12}, {"video.example", 30.5}}));
    EXPECT_TRUE(defaults().set(kSafariStatsStrictKey, Value{{"news.example", 6}}));
    agent_.clock.advance(25);  // 13:00:25

    runImport();

    EXPECT_EQ(browserRows("SELECT date, domain, user FROM statsBlocked ORDER BY date"),
              (std::vector<shared::SqlRow>{{1772366390.0, "games.example"s, "tester"s},
                                           {1772366395.0, "games.example"s, "tester"s}}));
    EXPECT_EQ(usageRows("stats"), (std::vector<shared::SqlRow>{{kStampAt1300, "news.example"s, 12.0, "tester"s},
                                                               {kStampAt1300, "video.example"s, 30.5, "tester"s}}));
    EXPECT_EQ(usageRows("statsStrict"), (std::vector<shared::SqlRow>{{kStampAt1300, "news.example"s, 6.0, "tester"s}}));
    expectKeysEmptied();
}

// One key in use is enough for the statistics to count as pending. After the import all three
// keys, including the two never set, hold empty objects, so nothing is pending.
TEST_F(SafariImport, OnlyUsageHandedOverLeavesAllThreeKeysPresentAndEmpty) {
    EXPECT_TRUE(defaults().set(kSafariStatsKey, Value{{"news.example", 12}}));
    EXPECT_TRUE(safariStatisticsPending(defaults()));

    runImport();

    EXPECT_EQ(usageRows("stats").size(), 1u);
    expectKeysEmptied();
    EXPECT_FALSE(safariStatisticsPending(defaults()));
}

// The imported 12 seconds join the stored 20 in the existing tester row for 32, with no second
// row. The expected rows hold no tester row for video.example, because the guest row already holds
// that stamp and domain.
TEST_F(SafariImport, SecondsJoinTheRowAHostWroteInTheSameMinute) {
    auto browser = state().databases.browser.load();
    ASSERT_TRUE(browser->run("INSERT INTO stats VALUES (?, 'news.example', 20, 'tester')", {kStampAt1300}).ok());
    // Another account's row holds the stamp and website: its key keeps ours out.
    ASSERT_TRUE(browser->run("INSERT INTO stats VALUES (?, 'video.example', 20, 'guest')", {kStampAt1300}).ok());
    EXPECT_TRUE(defaults().set(kSafariStatsKey, Value{{"news.example", 12}, {"video.example", 12}}));

    runImport();

    EXPECT_EQ(usageRows("stats"), (std::vector<shared::SqlRow>{{kStampAt1300, "news.example"s, 32.0, "tester"s},
                                                               {kStampAt1300, "video.example"s, 20.0, "guest"s}}));
}

// With statsEnabled set to "false" the import still empties the keys, so the counts are discarded
// instead of waiting until statistics are turned on.
TEST_F(SafariImport, CountsHandedOverWhileStatisticsAreOffAreDropped) {
    setSettings([](shared::SubSettings& s) { s.statsEnabled = "false"; });
    EXPECT_TRUE(defaults().set(kSafariBlockedKey, Value{{"games.example", {1772366390}}}));
    EXPECT_TRUE(defaults().set(kSafariStatsKey, Value{{"news.example", 12}}));

    runImport();

    EXPECT_TRUE(browserRows("SELECT * FROM statsBlocked").empty());
    EXPECT_TRUE(usageRows("stats").empty());
    expectKeysEmptied();
}

// Only arrays of numbers count as blocked times, and only plain numbers count as seconds. The bare
// number for games.example is skipped, as are the string and null inside chat.example's array, the
// array, string and boolean given as seconds, and a strict key holding an array. Valid numbers
// beside them are still stored.
TEST_F(SafariImport, EntriesOfAnotherShapeArePassedOver) {
    EXPECT_TRUE(defaults().set(kSafariBlockedKey, Value{{"games.example", 1772366390},
                                                        {"chat.example", {1772366391, "soon", nullptr, 1772366392}}}));
    EXPECT_TRUE(defaults().set(
        kSafariStatsKey,
        Value{{"news.example", {12}}, {"video.example", "30"}, {"mail.example", true}, {"docs.example", 8}}));
    EXPECT_TRUE(defaults().set(kSafariStatsStrictKey, Value::array({"news.example", 6})));

    runImport();

    EXPECT_EQ(browserRows("SELECT date, domain FROM statsBlocked ORDER BY date"),
              (std::vector<shared::SqlRow>{{1772366391.0, "chat.example"s}, {1772366392.0, "chat.example"s}}));
    EXPECT_EQ(usageRows("stats"), (std::vector<shared::SqlRow>{{kStampAt1300, "docs.example"s, 8.0, "tester"s}}));
    EXPECT_TRUE(usageRows("statsStrict").empty());
    expectKeysEmptied();
}

// The extension hands over new counts, added to whatever its keys still hold, at the moment the
// import empties the first key.
TEST_F(SafariImport, CountsHandedOverDuringTheImportAreNotLost) {
    EXPECT_TRUE(defaults().set(kSafariBlockedKey, Value{{"games.example", {1772366390}}}));
    EXPECT_TRUE(defaults().set(kSafariStatsKey, Value{{"news.example", 12}}));
    // A second defaults handle over the same store plays the extension, so its writes land where
    // the import reads.
    platform::FakeUserDefaults extension(defaults().store());
    // Adds to whatever the key holds at that moment. An array is appended to the domain's time
    // list, which is created if absent. A number is summed with the domain's current seconds,
    // starting from 0.
    auto handOver = [&](std::string_view key, const std::string& domain, const Value& count) {
        auto counts = extension.value(key).value_or(Value::object());
        if (count.is_array()) {
            auto& times = counts[domain];
            if (!times.is_array()) times = Value::array();
            times.insert(times.end(), count.begin(), count.end());
        } else {
            counts[domain] = counts.value(domain, 0.0) + count.get<double>();
        }
        EXPECT_TRUE(extension.set(key, counts));
    };
    bool handedOver = false;
    // handedOver limits the hand-over to the first notification, because the import's own later
    // writes to the key notify again.
    auto observation = defaults().observe(kSafariBlockedKey, [&](const std::optional<Value>&) {
        if (handedOver) return;
        handedOver = true;
        handOver(kSafariBlockedKey, "games.example", Value::array({1772366398}));
        handOver(kSafariStatsKey, "news.example", 5);
        handOver(kSafariStatsStrictKey, "news.example", 5);
    });

    // Whichever import takes the late counts, the totals must show nothing lost or doubled: 12 + 5
    // = 17 seconds in stats, 5 in statsStrict, and blocked times 1772366390 and 1772366398.
    runImport();
    ASSERT_TRUE(handedOver);
    observation.reset();
    // The second import runs a minute later, with the observer gone, and picks up whatever the
    // first left in the keys.
    agent_.clock.advance(60);
    runImport();

    EXPECT_EQ(browserRows("SELECT date, domain FROM statsBlocked ORDER BY date"),
              (std::vector<shared::SqlRow>{{1772366390.0, "games.example"s}, {1772366398.0, "games.example"s}}));
    EXPECT_EQ(browserRows("SELECT SUM(seconds) FROM stats"), (std::vector<shared::SqlRow>{{17.0}}));
    EXPECT_EQ(browserRows("SELECT SUM(seconds) FROM statsStrict"), (std::vector<shared::SqlRow>{{5.0}}));
    expectKeysEmptied();
}

// The stats table stays empty while writes fail. Once writes succeed, the next import stores the
// 12 seconds a single time and empties the key.
TEST_F(SafariImport, KeysThatCannotBeEmptiedKeepTheirCountsForTheNextImport) {
    EXPECT_TRUE(defaults().set(kSafariStatsKey, Value{{"news.example", 12}}));
    defaults().setWritesFail(true);

    runImport();
    EXPECT_TRUE(usageRows("stats").empty());

    defaults().setWritesFail(false);
    runImport();
    EXPECT_EQ(usageRows("stats"), (std::vector<shared::SqlRow>{{kStampAt1300, "news.example"s, 12.0, "tester"s}}));
    expectKeysEmptied();
}

// Its file or log replaced, the connection waits for a reader to let go of it: the counts wait in
// the keys rather than go into a log that would be lost.
TEST_F(SafariImport, CountsWaitInTheKeysWhileTheFileIsToBeOpenedAgain) {
    EXPECT_TRUE(defaults().set(kSafariStatsKey, Value{{"news.example", 12}}));
    const auto browser = state().databases.browser.load();
    // After setAwaitsReplacement the keys stay pending and no row is written until a connection is
    // stored again.
    state().databases.browser.setAwaitsReplacement();

    runImport();
    EXPECT_TRUE(usageRows("stats").empty());
    EXPECT_TRUE(safariStatisticsPending(defaults()));

    state().databases.browser.store(browser);
    runImport();
    EXPECT_EQ(usageRows("stats"), (std::vector<shared::SqlRow>{{kStampAt1300, "news.example"s, 12.0, "tester"s}}));
    expectKeysEmptied();
    // Waiting for the reopen is not reported: the console stays empty.
    EXPECT_EQ(agent_.console.str(), "");
}

// Counts the statistics could not take were lost. They go back beside what the extension hands
// over meanwhile, wait out the minute, and land once, at an import of a later minute.
TEST_F(SafariImport, CountsThatCannotBeStoredWaitForALaterMinuteAndLandOnce) {
    const auto browser = state().databases.browser.load();
    // Each case names a way to break the write, its repair, and the reason the console must show.
    // A renamed table gives the database's own error, and a null connection gives the not-open
    // message.
    const std::vector<std::tuple<std::string, std::function<void()>, std::function<void()>, std::string>> cases = {
        {"a table gone", [&] { ASSERT_TRUE(browser->run("ALTER TABLE stats RENAME TO keptAside").ok()); },
         [&] { ASSERT_TRUE(browser->run("ALTER TABLE keptAside RENAME TO stats").ok()); }, "no such table: stats"},
        {"the file not open", [&] { state().databases.browser.store(nullptr); },
         [&] { state().databases.browser.store(browser); }, "data-browser.db is not open"},
    };
    // Running total across cases: each case adds 12 + 5 = 17 seconds, so after the second case the
    // stats table must sum to 34.
    double seconds = 0;
    for (const auto& [name, breakIt, repair, reason] : cases) {
        SCOPED_TRACE(name);
        // Clearing the console per case means the exact-text checks below see only this case's
        // lines.
        agent_.console.str("");
        breakIt();
        EXPECT_TRUE(defaults().set(kSafariStatsKey, Value{{"news.example", 12}}));
        EXPECT_TRUE(defaults().set(kSafariBlockedKey, Value{{"games.example", {1772366390}}}));
        runImport();
        // After the failed import the 12 seconds are back in the key, now held as a double.
        EXPECT_EQ(defaults().value(kSafariStatsKey), (Value{{"news.example", 12.0}}));
        // The extension hands over more, and the next seconds leave everything where it is.
        EXPECT_TRUE(defaults().update(kSafariStatsKey, [](const std::optional<Value>& held) {
            return std::optional(Value{{"news.example", held->value("news.example", 0.0) + 5}});
        }));
        // Two more imports, at 1 and then 31 seconds later, leave the 17 seconds in the key and
        // add no second console line.
        agent_.clock.advance(1);
        runImport();
        agent_.clock.advance(30);
        runImport();
        EXPECT_EQ(defaults().value(kSafariStatsKey), (Value{{"news.example", 17.0}}));
        EXPECT_EQ(agent_.console.str(),
                  "Error writing the Safari statistics: " + reason + ". They are kept for the next minute's import.\n");

        repair();
        // After the repair and another 30 seconds, two imports run. The first must write the kept
        // counts and the second must find nothing more, so the seconds rise by exactly 17.
        // statsBlocked holds one row in both cases because the repeated time and domain make one
        // row.
        agent_.clock.advance(30);
        runImport();
        runImport();
        seconds += 17;
        EXPECT_EQ(browserRows("SELECT SUM(seconds) FROM stats"), (std::vector<shared::SqlRow>{{seconds}}));
        EXPECT_EQ(browserRows("SELECT COUNT(*) FROM statsBlocked"), (std::vector<shared::SqlRow>{{std::int64_t{1}}}));
        expectKeysEmptied();
        // Only what follows the first error line is compared: the recovery line must appear once
        // and nothing else.
        EXPECT_EQ(agent_.console.str().substr(agent_.console.str().find('\n') + 1),
                  std::string(kSafariStatisticsWrittenAgainLine) + "\n");
    }
}

// Beside what the extension handed over since, the counts put back take no more room than the
// extension may fill: what no longer fits is dropped, and the console says so.
TEST_F(SafariImport, CountsPutBackBesideAFullHandOverAreDroppedAsFarAsTheyDoNotFit) {
    // The renamed stats table makes the import fail, so its counts are put back beside a hand-over
    // that already fills the permitted size.
    auto browser = state().databases.browser.load();
    ASSERT_TRUE(browser->run("ALTER TABLE stats RENAME TO keptAside").ok());
    // Page keys as long as may be, numbered.
    const std::string padding(shared::kLongestReportedDomain - 8, 'p');
    const std::string another = padding + "another";
    EXPECT_TRUE(defaults().set(kSafariStatsKey, Value{{"news.example", 12}, {another, 3}}));
    platform::FakeUserDefaults extension(defaults().store());
    bool handedOver = false;
    auto observation = defaults().observe(kSafariStatsKey, [&](const std::optional<Value>&) {
        // std::exchange returns the previous flag, so only the first notification hands over.
        if (std::exchange(handedOver, true)) return;
        // A hand-over of as many as fit, news.example among them.
        Value full = Value{{"news.example", 1}};
        // Starting from news.example's size, padded keys are added while the summed
        // safariCountBytes stays within kMostUnwrittenBrowsing. The loop stops at the first key
        // that would exceed it, so no further key fits.
        std::size_t bytes = shared::safariCountBytes("news.example");
        for (std::size_t i = 0;; ++i) {
            const auto key = padding + std::to_string(i);
            if (bytes + shared::safariCountBytes(key) > shared::kMostUnwrittenBrowsing) break;
            bytes += shared::safariCountBytes(key);
            full[key] = 2;
        }
        EXPECT_TRUE(extension.set(kSafariStatsKey, full));
    });
    runImport();
    observation.reset();
    ASSERT_TRUE(handedOver);
    const auto held = defaults().value(kSafariStatsKey);
    ASSERT_TRUE(held && held->is_object());
    // The returned 12 joins the handed-over 1 for 13 because news.example is already present,
    // while the new key "another" would exceed the limit and is dropped.
    EXPECT_EQ(held->value("news.example", 0.0), 13.0) << "seconds on a key there already always fit";
    EXPECT_FALSE(held->contains(another));
    EXPECT_EQ(agent_.console.str(),
              "Error writing the Safari statistics: no such table: stats. Those that no longer "
              "fit beside the counts handed over since were lost.\n");
}

}  // namespace
}  // namespace stillmoor::stats
