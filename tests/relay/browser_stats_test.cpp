/*
 * Tests how browsing counts are gathered into BrowserCounters and written by flushBrowserStats
 * into the stats, statsStrict and statsBlocked tables of data-browser.db. Each fixture test gets
 * the agent's files, a fixed moment now_ with its minute stamp, and one KeptBrowserMinutes that
 * every flush of the test shares. When a write fails, the counters are still emptied and their
 * minute moves into kept_. A later flush that succeeds writes those kept minutes under their own
 * stamps, along with its own.
 */
#include <gtest/gtest.h>

#include "relay/browser_stats.h"
#include "shared/usage_minute_stamp.h"
#include "tests/relay/relay_databases.h"
#include "tests/relay/relay_fixture.h"

namespace stillmoor::relay {
namespace {

class BrowserStatsTest : public ::testing::Test {
protected:
    // Runs a query on the test's own connection. A failing query is recorded as a test failure
    // before value() is taken.
    std::vector<shared::SqlRow> rows(const std::string& sql) {
        auto result = files_.browser->run(sql);
        EXPECT_TRUE(result.ok());
        return result.value();
    }

    // A second relay's own connection to the same file.
    std::shared_ptr<shared::Database> otherConnection() {
        // A connection separate from files_.browser, so that two writers of one file can be
        // tested.
        return shared::Database::open(files_.file("data-browser.db"), shared::Database::Access::readWriteCreate)
            .value();
    }

    testing::TempRoot root_;
    AgentFiles files_{root_};
    // A fixed local moment, so that stamp_ names one known minute.
    const Date now_ = tuesday(10, 5, 12);
    // The date that rows written at now_ carry. The later minutes in the retry test are stamp_ +
    // 60 and stamp_ + 120.
    const double stamp_ = shared::minuteStamp(now_);
    KeptBrowserMinutes kept_;
};

// Counts added to others take what counting all their reports in one would.
TEST(BrowserCountersAppend, TakesTheRoomOfOneCountOfEveryReport) {
    using Kind = CountBrowsing::Kind;
    const std::vector<CountBrowsing> first = {{Kind::stats, "a.com"}, {Kind::blocked, "a.com"}};
    const std::vector<CountBrowsing> second = {
        {Kind::stats, "a.com"}, {Kind::strictStats, "b.com"}, {Kind::blocked, "a.com"}, {Kind::blocked, "c.com"}};
    BrowserCounters earlier;
    BrowserCounters later;
    BrowserCounters all;
    // all takes every report of both lists, one after the other. After append, earlier must match
    // it in bytes and in blocked visits.
    for (const auto& report : first) countBrowsing(earlier, report, 0);
    for (const auto& report : second) countBrowsing(later, report, 0);
    for (const auto& report : first) countBrowsing(all, report, 0);
    for (const auto& report : second) countBrowsing(all, report, 0);
    append(earlier, std::move(later));
    EXPECT_EQ(earlier.bytes, all.bytes);
    EXPECT_EQ(earlier.blocked, all.blocked);
}

TEST_F(BrowserStatsTest, SecondsOfSeveralWritersOfOneMinuteAddUp) {
    // A row of the same user already holds 4 seconds for this minute. The two flushes add 10 and 6
    // to it, giving one row of 20.
    files_.browserSql("INSERT INTO stats (date, domain, seconds, user) VALUES (?1, 'a.com', 4.0, 'tester')", {stamp_});
    auto second = otherConnection();
    BrowserCounters one;
    one.stats["a.com"] = 10;
    BrowserCounters two;
    two.stats["a.com"] = 6;
    two.statsStrict["a.com"] = 2;
    flushBrowserStats(one, kept_, files_.browser.get(), "tester", now_);
    flushBrowserStats(two, kept_, second.get(), "tester", now_);
    // A written flush leaves the counters empty.
    EXPECT_TRUE(one.empty());
    EXPECT_TRUE(two.empty());
    EXPECT_EQ(rows("SELECT date, domain, seconds, user FROM stats"),
              (std::vector<shared::SqlRow>{{stamp_, std::string("a.com"), 20.0, std::string("tester")}}));
    EXPECT_EQ(rows("SELECT date, domain, seconds, user FROM statsStrict"),
              (std::vector<shared::SqlRow>{{stamp_, std::string("a.com"), 2.0, std::string("tester")}}));
}

TEST_F(BrowserStatsTest, AnotherAccountsRowOfTheMinuteWinsAndTheSecondsAreNotRecorded) {
    // This minute's row belongs to 'other'. Tester's 10 seconds are dropped rather than kept, and
    // the row keeps 4 seconds.
    files_.browserSql("INSERT INTO stats (date, domain, seconds, user) VALUES (?1, 'a.com', 4.0, 'other')", {stamp_});
    BrowserCounters counters;
    counters.stats["a.com"] = 10;
    flushBrowserStats(counters, kept_, files_.browser.get(), "tester", now_);
    EXPECT_TRUE(counters.empty());
    EXPECT_TRUE(kept_.empty());
    EXPECT_EQ(rows("SELECT seconds, user FROM stats"), (std::vector<shared::SqlRow>{{4.0, std::string("other")}}));
}

TEST_F(BrowserStatsTest, BlockedVisitsAreRowsOfTheirOwnOnePerSecond) {
    BrowserCounters counters;
    // (date, domain) is the key of statsBlocked, so the repeated 1000 for a.com yields one row.
    // That makes three rows in all.
    counters.blocked["a.com"] = {1000, 1000, 1001};
    counters.blocked["b.com"] = {1000};
    flushBrowserStats(counters, kept_, files_.browser.get(), "tester", now_);
    EXPECT_EQ(rows("SELECT date, domain, user FROM statsBlocked ORDER BY domain, date"),
              (std::vector<shared::SqlRow>{{1000.0, std::string("a.com"), std::string("tester")},
                                           {1001.0, std::string("a.com"), std::string("tester")},
                                           {1000.0, std::string("b.com"), std::string("tester")}}));
}

// Two minutes refused (a missing table, then no file), written at the third: each minute's seconds
// under its own stamp, the visits at their own times, and all of it in one transaction.
TEST_F(BrowserStatsTest, CountsThatCannotBeWrittenAreWrittenLaterUnderTheirOwnMinutes) {
    // Without statsStrict the first flush fails as a whole, so stats stays empty too. Its minute
    // is kept.
    ASSERT_TRUE(files_.browser->run("DROP TABLE statsStrict").ok());
    BrowserCounters counters;
    counters.stats["a.com"] = 10;
    counters.statsStrict["a.com"] = 2;
    counters.blocked["a.com"] = {1000};
    flushBrowserStats(counters, kept_, files_.browser.get(), "tester", now_);
    EXPECT_TRUE(counters.empty());
    EXPECT_EQ(rows("SELECT COUNT(*) FROM stats"), (std::vector<shared::SqlRow>{{std::int64_t{0}}}));

    counters.stats["a.com"] = 4;
    counters.blocked["a.com"] = {1070};
    // With no database the second minute is kept as well. kept_ then holds two minutes, ordered by
    // stamp with stamp_ first.
    flushBrowserStats(counters, kept_, nullptr, "tester", now_.plusSeconds(60));
    ASSERT_EQ(kept_.size(), 2u);
    EXPECT_EQ(kept_.begin()->first, stamp_);
    EXPECT_EQ(kept_.begin()->second.blocked, (std::map<std::string, std::vector<double>>{{"a.com", {1000}}}));

    // With the table back, the third flush writes both kept minutes and its own. The stamps are
    // stamp_, stamp_ + 60 and stamp_ + 120.
    createBrowserTables(*files_.browser);
    counters.stats["a.com"] = 2;
    flushBrowserStats(counters, kept_, files_.browser.get(), "tester", now_.plusSeconds(120));
    EXPECT_TRUE(counters.empty());
    EXPECT_TRUE(kept_.empty());
    EXPECT_EQ(rows("SELECT date, seconds FROM stats ORDER BY date"),
              (std::vector<shared::SqlRow>{{stamp_, 10.0}, {stamp_ + 60, 4.0}, {stamp_ + 120, 2.0}}));
    EXPECT_EQ(rows("SELECT date, seconds FROM statsStrict"), (std::vector<shared::SqlRow>{{stamp_, 2.0}}));
    EXPECT_EQ(rows("SELECT date FROM statsBlocked ORDER BY date"), (std::vector<shared::SqlRow>{{1000.0}, {1070.0}}));
}

}  // namespace
}  // namespace stillmoor::relay
