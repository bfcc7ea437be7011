#include "app/stats/safari_import.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared/shared_defaults_keys.h"
#include "tests/app/stats/accounting_fixture.h"

namespace stillmoor::stats {
namespace {

using namespace std::string_literals;
using Value = platform::UserDefaults::Value;
using shared::shared_defaults::kSafariBlockedKey;
using shared::shared_defaults::kSafariStatsKey;
using shared::shared_defaults::kSafariStatsStrictKey;

class SafariImport : public AccountingTest {
protected:
    platform::FakeUserDefaults& defaults() { return agent_.sharedDefaults; }

    void expectKeysEmptied() {
        for (auto key : {kSafariBlockedKey, kSafariStatsKey, kSafariStatsStrictKey})
            EXPECT_EQ(defaults().value(key), Value::object()) << key;
    }

    std::vector<shared::SqlRow> usageRows(std::string_view table) {
        return browserRows("SELECT date, domain, seconds, user FROM " + std::string(table) + " ORDER BY date, domain");
    }
};

TEST_F(SafariImport, CountsBecomeRowsAndTheKeysAreLeftEmpty) {
    EXPECT_TRUE(defaults().set(kSafariBlockedKey, Value{{"games.example", {1772366390, 1772366395, 1772366395}}}));
    EXPECT_TRUE(defaults().set(kSafariStatsKey, Value{{"news.example", 12}, {"video.example", 30.5}}));
    EXPECT_TRUE(defaults().set(kSafariStatsStrictKey, Value{{"news.example", 6}}));
    agent_.clock.advance(25);  // 13:00:25

    importSafariStatistics(statsContext(state()));

    EXPECT_EQ(browserRows("SELECT date, domain, user FROM statsBlocked ORDER BY date"),
              (std::vector<shared::SqlRow>{{1772366390.0, "games.example"s, "tester"s},
                                           {1772366395.0, "games.example"s, "tester"s}}));
    EXPECT_EQ(usageRows("stats"), (std::vector<shared::SqlRow>{{kStampAt1300, "news.example"s, 12.0, "tester"s},
                                                               {kStampAt1300, "video.example"s, 30.5, "tester"s}}));
    EXPECT_EQ(usageRows("statsStrict"), (std::vector<shared::SqlRow>{{kStampAt1300, "news.example"s, 6.0, "tester"s}}));
    expectKeysEmptied();
}

TEST_F(SafariImport, OnlyUsageHandedOverLeavesAllThreeKeysPresentAndEmpty) {
    EXPECT_TRUE(defaults().set(kSafariStatsKey, Value{{"news.example", 12}}));
    EXPECT_TRUE(safariStatisticsPending(defaults()));

    importSafariStatistics(statsContext(state()));

    EXPECT_EQ(usageRows("stats").size(), 1u);
    expectKeysEmptied();
    EXPECT_FALSE(safariStatisticsPending(defaults()));
}

TEST_F(SafariImport, SecondsJoinTheRowAHostWroteInTheSameMinute) {
    auto browser = state().databases.browser.load();
    ASSERT_TRUE(browser->run("INSERT INTO stats VALUES (?, 'news.example', 20, 'tester')", {kStampAt1300}).ok());
    // Another account's row holds the stamp and website: its key keeps ours out.
    ASSERT_TRUE(browser->run("INSERT INTO stats VALUES (?, 'video.example', 20, 'guest')", {kStampAt1300}).ok());
    EXPECT_TRUE(defaults().set(kSafariStatsKey, Value{{"news.example", 12}, {"video.example", 12}}));

    importSafariStatistics(statsContext(state()));

    EXPECT_EQ(usageRows("stats"), (std::vector<shared::SqlRow>{{kStampAt1300, "news.example"s, 32.0, "tester"s},
                                                               {kStampAt1300, "video.example"s, 20.0, "guest"s}}));
}

TEST_F(SafariImport, CountsHandedOverWhileStatisticsAreOffAreDropped) {
    setSettings([](shared::SubSettings& s) { s.statsEnabled = "false"; });
    EXPECT_TRUE(defaults().set(kSafariBlockedKey, Value{{"games.example", {1772366390}}}));
    EXPECT_TRUE(defaults().set(kSafariStatsKey, Value{{"news.example", 12}}));

    importSafariStatistics(statsContext(state()));

    EXPECT_TRUE(browserRows("SELECT * FROM statsBlocked").empty());
    EXPECT_TRUE(usageRows("stats").empty());
    expectKeysEmptied();
}

TEST_F(SafariImport, EntriesOfAnotherShapeArePassedOver) {
    EXPECT_TRUE(defaults().set(kSafariBlockedKey, Value{{"games.example", 1772366390},
                                                        {"chat.example", {1772366391, "soon", nullptr, 1772366392}}}));
    EXPECT_TRUE(defaults().set(
        kSafariStatsKey,
        Value{{"news.example", {12}}, {"video.example", "30"}, {"mail.example", true}, {"docs.example", 8}}));
    EXPECT_TRUE(defaults().set(kSafariStatsStrictKey, Value::array({"news.example", 6})));

    importSafariStatistics(statsContext(state()));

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
    platform::FakeUserDefaults extension(defaults().store());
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
    auto observation = defaults().observe(kSafariBlockedKey, [&](const std::optional<Value>&) {
        if (handedOver) return;
        handedOver = true;
        handOver(kSafariBlockedKey, "games.example", Value::array({1772366398}));
        handOver(kSafariStatsKey, "news.example", 5);
        handOver(kSafariStatsStrictKey, "news.example", 5);
    });

    importSafariStatistics(statsContext(state()));
    ASSERT_TRUE(handedOver);
    observation.reset();
    agent_.clock.advance(60);
    importSafariStatistics(statsContext(state()));

    EXPECT_EQ(browserRows("SELECT date, domain FROM statsBlocked ORDER BY date"),
              (std::vector<shared::SqlRow>{{1772366390.0, "games.example"s}, {1772366398.0, "games.example"s}}));
    EXPECT_EQ(browserRows("SELECT SUM(seconds) FROM stats"), (std::vector<shared::SqlRow>{{17.0}}));
    EXPECT_EQ(browserRows("SELECT SUM(seconds) FROM statsStrict"), (std::vector<shared::SqlRow>{{5.0}}));
    expectKeysEmptied();
}

TEST_F(SafariImport, KeysThatCannotBeEmptiedKeepTheirCountsForTheNextImport) {
    EXPECT_TRUE(defaults().set(kSafariStatsKey, Value{{"news.example", 12}}));
    defaults().setWritesFail(true);

    importSafariStatistics(statsContext(state()));
    EXPECT_TRUE(usageRows("stats").empty());

    defaults().setWritesFail(false);
    importSafariStatistics(statsContext(state()));
    EXPECT_EQ(usageRows("stats"), (std::vector<shared::SqlRow>{{kStampAt1300, "news.example"s, 12.0, "tester"s}}));
    expectKeysEmptied();
}

// Its file or log replaced, the connection waits for a reader to let go of it: the counts wait in
// the keys rather than go into a log that would be lost.
TEST_F(SafariImport, CountsWaitInTheKeysWhileTheFileIsToBeOpenedAgain) {
    EXPECT_TRUE(defaults().set(kSafariStatsKey, Value{{"news.example", 12}}));
    const auto browser = state().databases.browser.load();
    state().databases.browser.setAwaitsReplacement();

    importSafariStatistics(statsContext(state()));
    EXPECT_TRUE(usageRows("stats").empty());
    EXPECT_TRUE(safariStatisticsPending(defaults()));

    state().databases.browser.store(browser);
    importSafariStatistics(statsContext(state()));
    EXPECT_EQ(usageRows("stats"), (std::vector<shared::SqlRow>{{kStampAt1300, "news.example"s, 12.0, "tester"s}}));
    expectKeysEmptied();
    EXPECT_EQ(agent_.console.str(), "");
}

// The extension replaces its keys whole, so counts that cannot be stored are lost: the console
// says so, and nothing is said of an import that had nothing to store.
TEST_F(SafariImport, CountsThatCannotBeStoredAreToldLost) {
    auto browser = state().databases.browser.load();
    ASSERT_TRUE(browser->run("ALTER TABLE stats RENAME TO keptAside").ok());
    EXPECT_TRUE(defaults().set(kSafariStatsKey, Value{{"news.example", 12}}));
    importSafariStatistics(statsContext(state()));
    EXPECT_EQ(agent_.console.str(), "Error writing the Safari statistics: no such table: stats. They were lost.\n");

    agent_.console.str("");
    state().databases.browser.store(nullptr);
    EXPECT_TRUE(defaults().set(kSafariBlockedKey, Value{{"games.example", {1772366390}}}));
    importSafariStatistics(statsContext(state()));
    importSafariStatistics(statsContext(state()));
    EXPECT_EQ(agent_.console.str(),
              "Error writing the Safari statistics: data-browser.db is not open. They were lost.\n");
    expectKeysEmptied();
}

}  // namespace
}  // namespace stillmoor::stats
