#include "shared/usage_queries.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_clock.h"
#include "tests/shared/local_time.h"
#include "tests/shared/statistics_files.h"

namespace stillmoor {
namespace {

using testing::localTime;

class UsageQueriesTest : public ::testing::Test {
protected:
    UsageContext context() { return UsageContext{clock_, &settings_, files_.helper, files_.browser, "tester"}; }

    Block& addBlock(const std::string& name, std::vector<std::string> web, std::vector<std::string> exceptions = {},
                    std::vector<std::string> apps = {}) {
        Block& block = settings_.blocks[name];
        block.web = std::move(web);
        block.exceptions = std::move(exceptions);
        block.apps = std::move(apps);
        return block;
    }

    // Use within the one minute that begins at `minute`.
    std::int64_t minuteUsage(const std::string& name, Date minute, std::string_view users = "all") {
        return blockUsage(context(), name, users, minute, minute.plusSeconds(60));
    }

    const Date t_ = localTime(2024, 3, 12, 10, 0);
    platform::FakeClock clock_{localTime(2024, 3, 12, 15, 0)};
    Settings settings_;
    testing::StatisticsFiles files_;
};

TEST_F(UsageQueriesTest, BlockUsageSumsEntriesPerMinuteCappedAtSixtyAndTakesExceptionsOff) {
    struct Row {
        std::string_view key;
        double seconds;
        bool app = false;
    };
    struct Case {
        std::string_view name;
        std::vector<std::string> web;
        std::vector<std::string> exceptions;
        std::vector<std::string> apps;
        std::vector<Row> rows;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {"subdomain rows of two entries are capped at 60", {"h.com", "m.h.com"}, {}, {},
         {{"h.com", 50}, {"m.h.com", 30}}, 60},
        {"exception is taken off the capped minute", {"h.com"}, {"m.h.com"}, {},
         {{"h.com", 50}, {"m.h.com", 30}}, 30},
        {"exception above the entries' use floors the minute at 0 before applications add", {"m.h.com"}, {"h.com"},
         {"app:Ed.app:com.ed"}, {{"h.com", 50}, {"m.h.com", 30}, {"com.ed", 20, true}}, 20},
        {"unrelated exception is not taken off", {"h.com"}, {"h.org"}, {}, {{"h.com", 40}, {"h.org", 30}}, 40},
        {"repeated entry counts once", {"h.com", "h.com"}, {}, {}, {{"h.com", 25}}, 25},
        {"application and folder entries share the cap", {}, {}, {"app:Ed.app:com.ed", "folder:/Apps/Tools"},
         {{"com.ed", 40, true}, {"/apps/tools/run", 40, true}}, 60},
        {"file entry counts keys ending in its name", {}, {}, {"file:Run"},
         {{"/apps/tools/run", 15, true}, {"/apps/tools/rerun", 40, true}}, 15},
        {"letter case, paths and queries of the domain", {"Example.COM"}, {}, {},
         {{"www.example.com/mail", 10}, {"example.com?x=1", 5}, {"badexample.com", 30}}, 15},
        {"quotes and percent signs are literal", {"o'brien.com", "50%.com"}, {}, {},
         {{"o'brien.com", 7}, {"50%.com", 11}, {"50x.com", 13}}, 18},
        {"title entries have no statement", {}, {}, {"title:Inbox"}, {{"inbox", 30, true}}, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string name = "case " + std::to_string(i);
        const Date minute = t_.plusSeconds(3600.0 * static_cast<double>(i));
        addBlock(name, c.web, c.exceptions, c.apps);
        for (const Row& row : c.rows) {
            if (row.app) {
                files_.app(minute, row.key, row.seconds);
            } else {
                files_.website(minute, row.key, row.seconds);
            }
        }
        EXPECT_EQ(minuteUsage(name, minute), c.expected) << c.name;
    }
}

// An exception is taken off a minute once however many website entries it concerns; taking it off
// once per entry would leave 0 here and let the allowance run longer than set.
TEST_F(UsageQueriesTest, ExceptionConcerningTwoEntriesIsTakenOffOncePerMinuteLeaving30Not0) {
    addBlock("Both", {"h.com", "m.h.com"}, {"m.h.com"});
    addBlock("Wildcard", {"h.com", "other.org"}, {"m.*"});
    files_.website(t_, "h.com", 50);
    files_.website(t_, "m.h.com", 30);
    files_.website(t_, "other.org", 20);
    EXPECT_EQ(minuteUsage("Both", t_), 30);
    EXPECT_EQ(minuteUsage("Wildcard", t_), 30);
}

TEST_F(UsageQueriesTest, StrictTablesAddUncappedAndBringEachMinuteIntoZeroToSixty) {
    addBlock("Work", {"h.com"}, {"m.h.com"}, {"app:Ed.app:com.ed"});
    const Date a = t_, b = t_.plusSeconds(60), c = t_.plusSeconds(120), d = t_.plusSeconds(180);
    files_.website(a, "h.com", 30);
    files_.strictWebsite(a, "h.com", 45);
    files_.strictApp(b, "com.ed", 45);
    files_.strictApp(c, "com.ed", 90);
    files_.website(d, "h.com", 20);
    files_.strictWebsite(d, "m.h.com", 50);  // counted by the entry and taken off again
    const Date end = t_.plusSeconds(240);

    EXPECT_EQ(blockUsage(context(), "Work", "all", t_, end), 30 + 20);
    settings_.settings.statsStrict = "true";
    EXPECT_EQ(blockUsage(context(), "Work", "all", t_, end), 60 + 45 + 60 + 20);
    settings_.settings.statsStrict = "True";
    EXPECT_EQ(blockUsage(context(), "Work", "all", t_, end), 30 + 20);

    // Strict exception use beyond the minute's use leaves 0, not less.
    settings_.settings.statsStrict = "true";
    addBlock("Sub", {"m.h.com", "x.org"}, {"h.com"});
    const Date e = t_.plusSeconds(600), f = t_.plusSeconds(660);
    files_.website(e, "m.h.com", 10);
    files_.strictWebsite(e, "h.com", 40);
    files_.website(f, "x.org", 15);
    EXPECT_EQ(blockUsage(context(), "Sub", "all", e, f.plusSeconds(60)), 0 + 15);
}

TEST_F(UsageQueriesTest, OnlyTheRunningAccountsRowsCountUnlessTheBlockIsForAll) {
    addBlock("Work", {"h.com"});
    files_.website(t_, "h.com", 20, "tester");
    files_.website(t_.plusSeconds(60), "h.com", 30, "someone");
    const Date end = t_.plusSeconds(120);
    EXPECT_EQ(blockUsage(context(), "Work", "all", t_, end), 50);
    EXPECT_EQ(blockUsage(context(), "Work", "custom", t_, end), 20);
    EXPECT_EQ(blockUsage(context(), "Work", "allcustom", t_, end), 20);
}

TEST_F(UsageQueriesTest, DeviceBlockNamesSumAllApplicationUseWithoutTheCap) {
    files_.app(t_, "com.ed", 50);
    files_.app(t_, "com.game", 40);
    files_.app(t_.plusSeconds(60), "com.ed", 100);
    files_.app(t_.plusSeconds(120), "com.ed", 7, "someone");
    const Date end = t_.plusSeconds(180);
    EXPECT_EQ(blockUsage(context(), "Frostlock", "all", t_, end), 197);
    EXPECT_EQ(blockUsage(context(), "Frostlock,Evening", "custom", t_, end), 190);
    EXPECT_EQ(blockUsage(context(), "frostlock", "all", t_, end), 0);

    UsageContext noSettings = context();
    noSettings.settings = nullptr;
    EXPECT_EQ(blockUsage(noSettings, "Frostlock", "all", t_, end), 197);
}

TEST_F(UsageQueriesTest, PeriodIncludesItsStartAndExcludesItsEnd) {
    addBlock("Work", {"h.com"});
    files_.website(t_, "h.com", 10);
    files_.website(t_.plusSeconds(60), "h.com", 20);
    files_.website(t_.plusSeconds(120), "h.com", 40);
    EXPECT_EQ(blockUsage(context(), "Work", "all", t_, t_.plusSeconds(120)), 30);
    EXPECT_EQ(blockUsage(context(), "Work", "all", t_.plusSeconds(60), t_.plusSeconds(180)), 60);
    EXPECT_EQ(blockUsage(context(), "Work", "all", t_.plusSeconds(180), t_), 0);
}

TEST_F(UsageQueriesTest, MissingSettingsBlocksOrConnectionsContributeNothing) {
    addBlock("Work", {"h.com"}, {}, {"app:Ed.app:com.ed"});
    files_.website(t_, "h.com", 10);
    files_.app(t_.plusSeconds(60), "com.ed", 20);
    const Date end = t_.plusSeconds(120);

    EXPECT_EQ(blockUsage(context(), "Other", "all", t_, end), 0);
    UsageContext noSettings = context();
    noSettings.settings = nullptr;
    EXPECT_EQ(blockUsage(noSettings, "Work", "all", t_, end), 0);

    UsageContext noBrowser = context();
    noBrowser.browser = nullptr;
    EXPECT_EQ(blockUsage(noBrowser, "Work", "all", t_, end), 20);

    // A file without the tables fails every statement on it; the other file still counts.
    testing::TempRoot emptyRoot;
    UsageContext broken = context();
    broken.browser = Database::open(emptyRoot.path() / "empty.db", Database::Access::readWriteCreate).database;
    ASSERT_TRUE(broken.browser);
    EXPECT_EQ(blockUsage(broken, "Work", "all", t_, end), 20);
}

TEST(CountCompletedSessions, SessionsCloseAfterGapsEmptyMinutesOrTheirLengthAndTheRunningOneWaits) {
    const double t = 1'000'020;
    const std::vector<DateSum> three = {{t, 30}, {t + 60, 60}, {t + 120, 5}};
    struct Case {
        std::string_view name;
        std::vector<DateSum> sums;
        std::int64_t sessionLength;
        double localNow;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {"no limit, still running", three, 0, t + 150, 0},
        {"no limit, ended", three, 0, t + 211, 1},
        {"length 2: one complete, one running", three, 2, t + 150, 1},
        {"length 1: every minute a session", three, 1, t + 150, 3},
        {"length 1 at a later time", three, 1, t + 10'000, 3},
        {"single minute 100 s ago", {{t, 10}}, 0, t + 100, 1},
        {"single minute 80 s ago", {{t, 10}}, 0, t + 80, 0},
        {"single minute 80 s ago, length 1", {{t, 10}}, 1, t + 80, 1},
        {"gap of more than a minute splits", {{t, 10}, {t + 61, 10}}, 0, t + 1000, 2},
        {"empty minute splits and a trailing one closes", {{t, 10}, {t + 60, 0}, {t + 120, 10}, {t + 180, 0}}, 0,
         t + 200, 2},
        {"no minutes", {}, 0, t, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(countCompletedSessions(c.sums, c.sessionLength, c.localNow), c.expected) << c.name;

    std::vector<DateSum> unsorted = {{3, 1}, {1, 2}, {2, 3}, {1, 4}};
    sortDateSums(unsorted);
    EXPECT_EQ(unsorted, (std::vector<DateSum>{{1, 2}, {1, 4}, {2, 3}, {3, 1}}));
}

TEST_F(UsageQueriesTest, ContinuousUsageCountsSessionsOfTheBlocksOwnAccountRows) {
    Block& work = addBlock("Work", {"h.com"}, {}, {"app:Ed.app:com.ed"});
    work.users = "custom";
    files_.website(t_, "h.com", 20);
    files_.app(t_.plusSeconds(60), "com.ed", 20);
    files_.website(t_.plusSeconds(120), "h.com", 20, "someone");  // another account: a gap for this block
    files_.website(t_.plusSeconds(180), "h.com", 20);
    const Date end = t_.plusSeconds(3600);

    clock_.set(t_.plusSeconds(180 + 100));
    EXPECT_EQ(continuousBlockUsage(context(), "Work", t_, end, 0), 2);
    clock_.set(t_.plusSeconds(180 + 80));
    EXPECT_EQ(continuousBlockUsage(context(), "Work", t_, end, 0), 1);
    EXPECT_EQ(continuousBlockUsage(context(), "Work", t_, end, 1), 3);
    work.users = "all";
    EXPECT_EQ(continuousBlockUsage(context(), "Work", t_, end, 0), 0);
    EXPECT_EQ(continuousBlockUsage(context(), "Missing", t_, end, 0), 0);
    EXPECT_EQ(continuousBlockUsage(context(), "Frostlock", t_, end, 1), 1);
}

}  // namespace
}  // namespace stillmoor
