/*
 * Checks blockUsage, continuousBlockUsage and UsagePass against a reference that computes the same
 * figures the plain way. For each distinct entry, the reference runs one statement whose rows
 * SQLite sums, folds them into per-minute totals, caps each minute at 60, takes applying
 * exceptions off once and floored at 0, then adds applications. The UsageQueriesTest fixture holds
 * a fake clock, Settings whose blocks the tests edit, and statistics files for the browser and
 * helper databases; context() bundles them for each call. The tests go through capping,
 * exceptions, strict tables, account filters, device block names, period bounds, missing or broken
 * files, random lists, patterns kept across evaluations and threads, stop flags, summation order,
 * batching, blob items, sessions and last figures kept for unreadable files.
 */
#include "shared/usage_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "platform/fake/fake_clock.h"
#include "shared/block_text_names.h"
#include "shared/list_entry_pattern.h"
#include "shared/usage_minute_stamp.h"
#include "shared/usage_statements.h"
#include "tests/shared/local_time.h"
#include "tests/shared/statistics_files.h"

namespace stillmoor::shared {
namespace {

using testing::localTime;

// The figures computed the plain way, one statement per entry with the rows summed by SQLite and
// folded entry after entry: what the queries must keep giving.
namespace reference {

using MinuteUsage = std::map<double, double>;
using Fold = void (*)(MinuteUsage&, double, double);

// A minute's total grows but never past 60: adding 30 to 50 gives 60.
void addCapped(MinuteUsage& usage, double date, double seconds) { usage[date] = std::min(usage[date] + seconds, 60.0); }
// A minute's total never drops below 0: taking 80 from 60 gives 0.
void subtractFloored(MinuteUsage& usage, double date, double seconds) {
    usage[date] = std::max(usage[date] - seconds, 0.0);
}
// The strict folds add and subtract without bounds; the minute is clamped only when they are
// merged.
void addUncapped(MinuteUsage& usage, double date, double seconds) { usage[date] += seconds; }
void subtractUncapped(MinuteUsage& usage, double date, double seconds) { usage[date] -= seconds; }

// Each row gives a minute date in column 0 and seconds in column 1. A missing database or a
// failing statement adds nothing, and rows whose date or seconds are not numbers are skipped.
void foldRows(const std::shared_ptr<Database>& database, const UsageStatement& statement, MinuteUsage& usage,
              Fold fold) {
    if (!database) return;
    const SqlResult result = database->run(statement.sql, statement.bindings);
    if (!result.ok()) return;
    for (const SqlRow& row : *result) {
        auto date = statisticsNumber(row[0]);
        auto seconds = statisticsNumber(row[1]);
        if (date && seconds) fold(usage, *date, *seconds);
    }
}

// Keeps the first occurrence of each entry in order, so an entry listed twice counts once.
std::vector<std::string> distinct(const std::vector<std::string>& list) {
    std::vector<std::string> result;
    for (const auto& entry : list) {
        if (std::find(result.begin(), result.end(), entry) == result.end()) result.push_back(entry);
    }
    return result;
}

// The order is fixed: all website entries add, then applying exceptions subtract, then
// applications add. Taking an exception off before the apps add lets a floored minute of 0 still
// gain the app's 20 seconds. Adding the apps first would lose them again.
void foldLists(const UsageContext& context, const Block& block, UsageTables tables, UsageBounds bounds,
               const SqlClause& user, MinuteUsage& usage, Fold add, Fold subtract) {
    const auto web = distinct(block.web);
    for (const auto& entry : web)
        foldRows(context.browser, websiteUsageStatement(tables, bounds, user, entry), usage, add);
    for (const auto& exception : distinct(block.exceptions)) {
        // An exception is taken off once if any distinct entry makes it apply, however many do.
        // With 50 and 30 capped at 60, taking 30 off leaves 30.
        const bool applies = std::any_of(web.begin(), web.end(),
                                         [&](const std::string& entry) { return exceptionApplies(entry, exception); });
        if (applies) foldRows(context.browser, websiteUsageStatement(tables, bounds, user, exception), usage, subtract);
    }
    for (const auto& entry : distinct(block.apps)) {
        // Entries without a statement, such as title entries, add nothing.
        if (auto statement = applicationUsageStatement(tables, bounds, user, entry))
            foldRows(context.helper, *statement, usage, add);
    }
}

// Both bounds are worked out by usageBound against the same clock time.
UsageBounds boundsOf(const UsageContext& context, Date start, Date end) {
    return UsageBounds{usageBound(start, context.clock.now()), usageBound(end, context.clock.now())};
}

std::int64_t blockUsage(const UsageContext& context, const std::string& name, std::string_view users, Date start,
                        Date end) {
    const UsageBounds bounds = boundsOf(context, start, end);
    const SqlClause user = currentUserClause(users, context.loginName);
    // Only blocks named in the settings are looked up; an unknown name gives 0.
    const auto block = context.settings->blocks.find(name);
    if (block == context.settings->blocks.end()) return 0;
    MinuteUsage usage;
    foldLists(context, block->second, UsageTables::ordinary, bounds, user, usage, addCapped, subtractFloored);
    // Strict tables count only when the setting is exactly "true"; "True" leaves them out.
    if (context.settings->settings.statsStrict == "true") {
        MinuteUsage strict;
        foldLists(context, block->second, UsageTables::strict, bounds, user, strict, addUncapped, subtractUncapped);
        // Each strict minute's net, which may be negative, is added to the ordinary minute and
        // clamped to 0..60. For example, 30 ordinary plus 45 strict gives 60, and 10 ordinary plus
        // -40 strict gives 0.
        for (const auto& [date, seconds] : strict) usage[date] = std::clamp(usage[date] + seconds, 0.0, 60.0);
    }
    double total = 0;
    // Minutes are summed as doubles, and the total is truncated toward zero when converted to an
    // integer.
    for (const auto& [date, seconds] : usage) total += seconds;
    return static_cast<std::int64_t>(total);
}

// Sessions use the block's own users setting and the ordinary tables only.
std::int64_t continuousBlockUsage(const UsageContext& context, const std::string& name, Date start, Date end,
                                  std::int64_t sessionLength) {
    const UsageBounds bounds = boundsOf(context, start, end);
    const auto block = context.settings->blocks.find(name);
    if (block == context.settings->blocks.end()) return 0;
    MinuteUsage usage;
    foldLists(context, block->second, UsageTables::ordinary, bounds,
              currentUserClause(block->second.users, context.loginName), usage, addCapped, subtractFloored);
    std::vector<DateSum> sums;
    // The minute totals are handed over in ascending date order, so the session counter gets them
    // sorted.
    for (const auto& [date, seconds] : usage) sums.push_back({date, seconds});
    return countCompletedSessions(sums, sessionLength, localSeconds(context.clock.now()));
}

}  // namespace reference

class UsageQueriesTest : public ::testing::Test {
protected:
    // Every call gets the fixture's clock, settings and both files, and runs as the account
    // "tester".
    UsageContext context() { return UsageContext{clock_, &settings_, files_.helper, files_.browser, "tester"}; }

    // Sets all three lists of the named block, creating it if needed, and returns it so tests can
    // edit its lists between evaluations.
    Block& addBlock(const std::string& name, std::vector<std::string> web, std::vector<std::string> exceptions = {},
                    std::vector<std::string> apps = {}) {
        Block& block = settings_.blocks[name];
        block.web = std::move(web);
        block.exceptions = std::move(exceptions);
        block.apps = std::move(apps);
        return block;
    }

    // The returned context points at the caller's cache, which must outlive every use of that
    // context.
    UsageContext contextKeeping(UsagePatternCache& patterns) {
        UsageContext kept = context();
        kept.patterns = &patterns;
        return kept;
    }

    // In the minute t_: h.com 20 s, its subdomain m.h.com 15 s, other.org 12 s, the application com.ed 9 s.
    void recordOneMinute() {
        files_.website(t_, "h.com", 20);
        files_.website(t_, "m.h.com", 15);
        files_.website(t_, "other.org", 12);
        files_.app(t_, "com.ed", 9);
    }

    // Use within the one minute that begins at `minute`.
    std::int64_t minuteUsage(const std::string& name, Date minute, std::string_view users = "all") {
        // The period is the 60 seconds starting at `minute`.
        return blockUsage(context(), name, users, minute, minute.plusSeconds(60));
    }

    // Both ways over the same rows, for every block: use for both user filters, and sessions of
    // several lengths with the clock just after the period and well after it.
    void expectSameAsOneStatementPerEntry(Date start, Date end, const std::string& what) {
        const Date now = clock_.now();
        for (const auto& [name, block] : settings_.blocks) {
            for (std::string_view users : {"all", "custom"}) {
                EXPECT_EQ(blockUsage(context(), name, users, start, end),
                          reference::blockUsage(context(), name, users, start, end))
                    << what << ", block " << name << ", users " << users;
            }
            for (const Date at : {end.plusSeconds(30), end.plusSeconds(600)}) {
                clock_.set(at);
                for (std::int64_t length : {0, 1, 3}) {
                    EXPECT_EQ(continuousBlockUsage(context(), name, start, end, length),
                              reference::continuousBlockUsage(context(), name, start, end, length))
                        << what << ", block " << name << ", session length " << length;
                }
            }
            // The clock goes back to its earlier time, so later checks in the same test see the
            // fixture's time again.
            clock_.set(now);
        }
    }

    // The recorded minute lies five hours before the fake clock's time, so its rows are in the
    // past.
    const Date t_ = localTime(2024, 3, 12, 10, 0);
    platform::FakeClock clock_{localTime(2024, 3, 12, 15, 0)};
    Settings settings_;
    testing::StatisticsFiles files_;
};

// Each case uses its own block, and its own hour of rows, so no case sees another's use.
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
        {"subdomain rows of two entries are capped at 60",
         {"h.com", "m.h.com"},
         {},
         {},
         {{"h.com", 50}, {"m.h.com", 30}},
         60},
        {"exception is taken off the capped minute", {"h.com"}, {"m.h.com"}, {}, {{"h.com", 50}, {"m.h.com", 30}}, 30},
        {"exception above the entries' use floors the minute at 0 before applications add",
         {"m.h.com"},
         {"h.com"},
         {"app:Ed.app:com.ed"},
         {{"h.com", 50}, {"m.h.com", 30}, {"com.ed", 20, true}},
         20},
        {"unrelated exception is not taken off", {"h.com"}, {"h.org"}, {}, {{"h.com", 40}, {"h.org", 30}}, 40},
        {"repeated entry counts once", {"h.com", "h.com"}, {}, {}, {{"h.com", 25}}, 25},
        {"application and folder entries share the cap",
         {},
         {},
         {"app:Ed.app:com.ed", "folder:/Apps/Tools"},
         {{"com.ed", 40, true}, {"/apps/tools/run", 40, true}},
         60},
        {"file entry counts keys ending in its name",
         {},
         {},
         {"file:Run"},
         {{"/apps/tools/run", 15, true}, {"/apps/tools/rerun", 40, true}},
         15},
        {"letter case, paths and queries of the domain",
         {"Example.COM"},
         {},
         {},
         {{"www.example.com/mail", 10}, {"example.com?x=1", 5}, {"badexample.com", 30}},
         15},
        {"quotes and percent signs are literal",
         {"o'brien.com", "50%.com"},
         {},
         {},
         {{"o'brien.com", 7}, {"50%.com", 11}, {"50x.com", 13}},
         18},
        {"title entries have no statement", {}, {}, {"title:Inbox"}, {{"inbox", 30, true}}, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string name = "case " + std::to_string(i);
        // Case i records its rows i hours after t_, so the cases' one-minute periods never share
        // rows.
        const Date minute = t_.plusSeconds(3600.0 * static_cast<double>(i));
        addBlock(name, c.web, c.exceptions, c.apps);
        for (const Row& row : c.rows) {
            if (row.app) {
                // Rows go to the helper's application table or the browser's website table by the
                // row's flag.
                files_.app(minute, row.key, row.seconds);
            } else {
                files_.website(minute, row.key, row.seconds);
            }
        }
        // Reading the cases: "file:Run" counts "/apps/tools/run" 15 but not ".../rerun".
        // "Example.COM" counts 10 + 5 but not "badexample.com". The quote and percent entries
        // count 7 + 11, and "50x.com" is not admitted by "50%.com".
        EXPECT_EQ(minuteUsage(name, minute), c.expected) << c.name;
    }
}

// An exception is taken off a minute once however many website entries it concerns; taking it off
// once per entry would leave 0 here and let the allowance run longer than set.
TEST_F(UsageQueriesTest, ExceptionConcerningTwoEntriesIsTakenOffOncePerMinuteLeaving30Not0) {
    // In "Both", h.com 50, m.h.com 30 through h.com and m.h.com 30 through its own entry are
    // capped at 60. Taking 30 off once leaves 30.
    addBlock("Both", {"h.com", "m.h.com"}, {"m.h.com"});
    // In "Wildcard", 50 + 30 + 20 caps at 60, and "m.*" takes off m.h.com's 30 once, again leaving
    // 30.
    addBlock("Wildcard", {"h.com", "other.org"}, {"m.*"});
    files_.website(t_, "h.com", 50);
    files_.website(t_, "m.h.com", 30);
    files_.website(t_, "other.org", 20);
    EXPECT_EQ(minuteUsage("Both", t_), 30);
    EXPECT_EQ(minuteUsage("Wildcard", t_), 30);
}

TEST_F(UsageQueriesTest, StrictTablesAddUncappedAndBringEachMinuteIntoZeroToSixty) {
    addBlock("Work", {"h.com"}, {"m.h.com"}, {"app:Ed.app:com.ed"});
    // Four consecutive minutes, each set up to test one step of the strict merge.
    const Date a = t_, b = t_.plusSeconds(60), c = t_.plusSeconds(120), d = t_.plusSeconds(180);
    files_.website(a, "h.com", 30);
    files_.strictWebsite(a, "h.com", 45);
    files_.strictApp(b, "com.ed", 45);
    files_.strictApp(c, "com.ed", 90);
    files_.website(d, "h.com", 20);
    files_.strictWebsite(d, "m.h.com", 50);  // counted by the entry and taken off again
    const Date end = t_.plusSeconds(240);

    // Without strict tables only the ordinary rows count: 30 at a and 20 at d.
    EXPECT_EQ(blockUsage(context(), "Work", "all", t_, end), 30 + 20);
    settings_.settings.statsStrict = "true";
    // With strict tables, a is 30 + 45 capped at 60, b is 45, c is 90 capped at 60, and d keeps 20
    // because the strict 50 is added by h.com and taken off by m.h.com.
    EXPECT_EQ(blockUsage(context(), "Work", "all", t_, end), 60 + 45 + 60 + 20);
    settings_.settings.statsStrict = "True";
    EXPECT_EQ(blockUsage(context(), "Work", "all", t_, end), 30 + 20);

    // Strict exception use beyond the minute's use leaves 0, not less.
    settings_.settings.statsStrict = "true";
    // Here h.com lies within the entry m.h.com, so it applies as an exception.
    addBlock("Sub", {"m.h.com", "x.org"}, {"h.com"});
    const Date e = t_.plusSeconds(600), f = t_.plusSeconds(660);
    files_.website(e, "m.h.com", 10);
    files_.strictWebsite(e, "h.com", 40);
    files_.website(f, "x.org", 15);
    // At e, 10 ordinary plus -40 strict clamps to 0. At f, x.org adds 15.
    EXPECT_EQ(blockUsage(context(), "Sub", "all", e, f.plusSeconds(60)), 0 + 15);
}

TEST_F(UsageQueriesTest, OnlyTheRunningAccountsRowsCountUnlessTheBlockIsForAll) {
    addBlock("Work", {"h.com"});
    files_.website(t_, "h.com", 20, "tester");
    files_.website(t_.plusSeconds(60), "h.com", 30, "someone");
    const Date end = t_.plusSeconds(120);
    // "all" counts both accounts' rows. "custom", and here also "allcustom", count only the
    // running account's 20 seconds.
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
    // The device block name sums every application row of the period without the 60-second cap: 50
    // + 40 + 100 + 7.
    EXPECT_EQ(blockUsage(context(), "Frostlock", "all", t_, end), 197);
    // A comma-separated name holding it gives the same sum, and "custom" leaves out the other
    // account's 7 seconds.
    EXPECT_EQ(blockUsage(context(), "Frostlock,Evening", "custom", t_, end), 190);
    // The name is matched with its letter case; the lower-case form gives 0.
    EXPECT_EQ(blockUsage(context(), "frostlock", "all", t_, end), 0);

    UsageContext noSettings = context();
    noSettings.settings = nullptr;
    // The device name needs no settings.
    EXPECT_EQ(blockUsage(noSettings, "Frostlock", "all", t_, end), 197);
}

TEST_F(UsageQueriesTest, PeriodIncludesItsStartAndExcludesItsEnd) {
    addBlock("Work", {"h.com"});
    files_.website(t_, "h.com", 10);
    files_.website(t_.plusSeconds(60), "h.com", 20);
    files_.website(t_.plusSeconds(120), "h.com", 40);
    // The period includes its start and excludes its end: [t_, t_+120) counts 10 + 20, and [t_+60,
    // t_+180) counts 20 + 40.
    EXPECT_EQ(blockUsage(context(), "Work", "all", t_, t_.plusSeconds(120)), 30);
    EXPECT_EQ(blockUsage(context(), "Work", "all", t_.plusSeconds(60), t_.plusSeconds(180)), 60);
    // A period whose end is before its start counts nothing.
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
    // A named block needs the settings; without them it counts 0, unlike the device name.
    EXPECT_EQ(blockUsage(noSettings, "Work", "all", t_, end), 0);

    UsageContext noBrowser = context();
    noBrowser.browser = nullptr;
    // With no browser file, only the application's 20 seconds count.
    EXPECT_EQ(blockUsage(noBrowser, "Work", "all", t_, end), 20);

    // A file without the tables fails every statement on it; the other file still counts.
    testing::TempRoot emptyRoot;
    UsageContext broken = context();
    // A freshly created file has no statistics tables, so every statement on it fails.
    broken.browser = Database::open(emptyRoot.path() / "empty.db", Database::Access::readWriteCreate).value();
    ASSERT_TRUE(broken.browser);
    EXPECT_EQ(blockUsage(broken, "Work", "all", t_, end), 20);
}

// Lists and rows drawn at random from pools full of near misses: wildcards, subdomains, paths and
// queries, letter case, LIKE's "_" and a literal "%", texts outside ASCII and ill-formed ones,
// exceptions that concern several entries, and minutes where several entries pass 60 seconds, on
// both tables and their strict twins.
class RandomUsage : public UsageQueriesTest {
protected:
    // Rows are drawn for 40 minutes, plus two on each side that lie outside the whole period.
    static constexpr int kMinutes = 40;

    // Refills the same files for each seed: empties all four tables, resets the settings, draws
    // the strict setting and each block's lists and users, then draws rows.
    void fill(unsigned seed, int blocks) {
        random_.seed(seed);
        for (const char* table : {"stats", "statsStrict"})
            files_.run(files_.browser, std::string("DELETE FROM ") + table);
        for (const char* table : {"statsApp", "statsAppStrict"})
            files_.run(files_.helper, std::string("DELETE FROM ") + table);
        settings_ = {};
        settings_.settings.statsStrict = chance(0.5) ? "true" : "false";
        for (int b = 0; b < blocks; ++b) {
            Block& block =
                addBlock("Block " + std::to_string(b), pick(kWebPool, 5), pick(kExceptionPool, 3), pick(kAppPool, 4));
            block.users = chance(0.5) ? "all" : "custom";
        }
        // Each file's inserts run in one transaction, committed together at the end.
        ASSERT_TRUE(files_.browser->run("BEGIN").ok());
        ASSERT_TRUE(files_.helper->run("BEGIN").ok());
        for (int minute = -2; minute < kMinutes + 2; ++minute) {
            // Rows sit 7 seconds into each minute, from two minutes before t_ to two after end_.
            const Date at = t_.plusSeconds(60.0 * minute + 7);
            // About one minute in five is recorded for the other account, so the "custom" filter
            // has rows to leave out.
            const char* user = chance(0.8) ? "tester" : "someone";
            for (const auto& domain : kDomains) {
                if (chance(0.25)) files_.website(at, domain, seconds(), user);
                if (chance(0.08)) files_.strictWebsite(at, domain, seconds(), user);
            }
            for (const auto& key : kAppKeys) {
                if (chance(0.2)) files_.app(at, key, seconds(), user);
                if (chance(0.08)) files_.strictApp(at, key, seconds(), user);
            }
        }
        ASSERT_TRUE(files_.browser->run("COMMIT").ok());
        ASSERT_TRUE(files_.helper->run("COMMIT").ok());
    }

    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
    // Seconds with a fraction, so sums round as SQLite's do.
    double seconds() { return std::uniform_int_distribution<int>(1, 45000)(random_) / 1000.0; }
    std::vector<std::string> pick(const std::vector<std::string>& pool, int most) {
        std::vector<std::string> picked;
        const int count = std::uniform_int_distribution<int>(0, most)(random_);
        for (int i = 0; i < count; ++i)
            picked.push_back(pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random_)]);
        return picked;
    }

    // One minute past the last drawn minute inside the period.
    const Date end_ = t_.plusSeconds(60.0 * kMinutes);
    std::mt19937 random_;

    const std::vector<std::string> kDomains = {"h.com",
                                               "m.h.com",
                                               "www.h.com/mail",
                                               "h.com?x=1",
                                               "H.COM",
                                               "badh.com",
                                               "h.co",
                                               "a.b.h.com/p",
                                               "other.org",
                                               "a.other.org",
                                               "other.org/x",
                                               "x_y.net",
                                               "xzy.net",
                                               "50%.com",
                                               "50x.com",
                                               "o'brien.com",
                                               "m.h.com/a?b",
                                               "h.com.evil",
                                               "sub.x_y.net/",
                                               "h.comx",
                                               "M\xC3\x9CLLER.de",
                                               "m\xC3\xBCller.de/x",
                                               "\xEF\xBF\xBE.com",
                                               "bad\xFF.h.com"};
    const std::vector<std::string> kWebPool = {"h.com",
                                               "m.h.com",
                                               "*.org",
                                               "other.*",
                                               "x_y.net",
                                               "50%.com",
                                               "o'brien.com",
                                               "H.com",
                                               "h.co",
                                               "*",
                                               "a.b.h.com",
                                               "h.com/mail",
                                               "m\xC3\xBC"
                                               "ller.de",
                                               "\xEF\xBF\xBD.com"};
    const std::vector<std::string> kExceptionPool = {"m.h.com",
                                                     "h.com",
                                                     "*.org",
                                                     "a.other.org",
                                                     "www.*",
                                                     "xzy.net",
                                                     "other.org/x",
                                                     "*h*",
                                                     "M\xC3\x9C"
                                                     "LLER.de/x"};
    const std::vector<std::string> kAppKeys = {
        "com.ed",     "com.game",      "com.gamer", "/apps/tools/run", "/apps/tools/rerun",
        "/other/run", "/apps/x%y/run", "Com.Ed",    "/Apps/Tools/Up"};
    const std::vector<std::string> kAppPool = {
        "app:Ed.app:Com.Ed", "app:G.app:com.game", "folder:/Apps/Tools", "file:Run",        "file:%",
        "folder:/Apps/x%y",  "app:Short.app",      "title:Inbox",        "app:G.app:com.*", "file:UP"};
};

// Four periods per seed: the whole range, a part, a single minute and a reversed one.
TEST_F(RandomUsage, RandomListsAndRowsGiveTheSameFiguresAsOneStatementPerEntry) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        fill(seed, 4);
        const std::string what = "seed " + std::to_string(seed);
        expectSameAsOneStatementPerEntry(t_, end_, what + ", whole period");
        expectSameAsOneStatementPerEntry(t_.plusSeconds(300), t_.plusSeconds(1020), what + ", part");
        expectSameAsOneStatementPerEntry(t_.plusSeconds(600), t_.plusSeconds(660), what + ", one minute");
        expectSameAsOneStatementPerEntry(end_, t_, what + ", reversed");
    }
}

// One pass asked, in a random order, about many blocks over periods that are the same, lie within
// one another, overlap, or are apart, for both account filters: every figure is the one a question
// alone gets.
TEST_F(RandomUsage, OnePassForManyBlocksAndPeriodsGivesEachBlocksOwnFigures) {
    // The periods are equal, nested, overlapping, apart, one starting before any row, and one
    // reversed.
    const std::vector<std::pair<Date, Date>> periods = {
        {t_, end_},
        {t_.plusSeconds(300), t_.plusSeconds(1020)},
        {t_.plusSeconds(600), t_.plusSeconds(660)},
        {t_.plusSeconds(1500), t_.plusSeconds(3000)},
        {t_.plusSeconds(-600), t_.plusSeconds(900)},
        {end_, t_},
    };
    for (unsigned seed = 1; seed <= 4; ++seed) {
        // Seeds start at 101, so these draws differ from the previous test's, with 12 blocks each.
        fill(100 + seed, 12);
        struct Question {
            std::string block;
            std::size_t period;
            std::string users;
            std::int64_t sessionLength;  // -1: a blockUsage question
        };
        std::vector<Question> questions;
        for (const auto& [name, block] : settings_.blocks) {
            for (std::size_t p = 0; p < periods.size(); ++p) {
                for (const char* users : {"all", "custom"}) questions.push_back({name, p, users, -1});
                // Session questions ignore the users text and ask for lengths 0 or 3.
                questions.push_back({name, p, "", chance(0.5) ? 0 : 3});
            }
        }
        // A device-name question and one for a missing block join the settings blocks.
        questions.push_back({"Frostlock", 0, "all", -1});
        questions.push_back({"Missing", 1, "all", -1});
        // Shuffling makes one pass meet its questions in a random order, so an answer cannot
        // depend on which question came before.
        std::shuffle(questions.begin(), questions.end(), random_);

        UsagePatternCache patterns;
        // All questions go through one pass sharing one pattern cache.
        UsagePass pass(contextKeeping(patterns));
        for (const Question& q : questions) {
            const auto [start, end] = periods[q.period];
            const std::string what = "seed " + std::to_string(seed) + ", block " + q.block + ", period " +
                                     std::to_string(q.period) + ", users " + q.users;
            if (q.sessionLength < 0) {
                EXPECT_EQ(pass.blockUsage(q.block, q.users, start, end),
                          blockUsage(context(), q.block, q.users, start, end))
                    << what;
                // Only blocks in the settings are also compared with the reference, which looks
                // the name up there.
                if (q.block.starts_with("Block")) {
                    EXPECT_EQ(pass.blockUsage(q.block, q.users, start, end),
                              reference::blockUsage(context(), q.block, q.users, start, end))
                        << what;
                }
            } else {
                EXPECT_EQ(pass.continuousBlockUsage(q.block, start, end, q.sessionLength),
                          reference::continuousBlockUsage(context(), q.block, start, end, q.sessionLength))
                    << what;
            }
        }
    }
}

// The agent keeps compiled lists from one evaluation to the next: an edit of any list, or a block
// removed and made again under its name, must be seen by the next evaluation.
TEST_F(UsageQueriesTest, KeptPatternsFollowEveryChangeOfABlocksLists) {
    recordOneMinute();
    UsagePatternCache patterns;
    const auto evaluate = [&] {
        // A fresh pass each time, but always over the same kept cache.
        return UsagePass(contextKeeping(patterns)).blockUsage("Work", "all", t_, t_.plusSeconds(60));
    };

    Block& work = addBlock("Work", {"h.com"});
    // h.com admits h.com 20 and m.h.com 15, giving 35.
    EXPECT_EQ(evaluate(), 35);
    work.exceptions = {"m.h.com"};
    // The new exception takes m.h.com's 15 off, giving 20.
    EXPECT_EQ(evaluate(), 20);
    work.web.push_back("other.org");
    // other.org adds 12, giving 32.
    EXPECT_EQ(evaluate(), 32);
    work.apps = {"app:Ed.app:com.ed"};
    // com.ed adds 9, giving 41.
    EXPECT_EQ(evaluate(), 41);
    settings_.blocks.erase("Work");
    // A removed block counts 0, even though the cache still holds its patterns.
    EXPECT_EQ(evaluate(), 0);
    addBlock("Work", {"other.org"});
    // The block made again under the same name has only other.org and no exception, giving 12, not
    // a figure from the cached lists.
    EXPECT_EQ(evaluate(), 12);
}

// The engine's queue and the settings window evaluate at the same time with the agent's one cache.
TEST_F(UsageQueriesTest, EvaluationsOnTwoThreadsShareTheKeptPatterns) {
    // Work: 20 + 15 + 12 through "*.org", minus m.h.com's 15, gives 32. Play: other.org 12 plus
    // com.ed 9 gives 21.
    addBlock("Work", {"h.com", "*.org"}, {"m.h.com"});
    addBlock("Play", {"other.org"}, {}, {"app:Ed.app:com.ed"});
    recordOneMinute();
    const Date end = t_.plusSeconds(60);
    UsagePatternCache patterns;
    const UsageContext kept = contextKeeping(patterns);
    std::vector<std::int64_t> work(20), play(20);
    // Each thread builds its own passes from one shared context, and so through one shared cache.
    std::thread other([&] {
        for (auto& figure : play) figure = UsagePass(kept).blockUsage("Play", "all", t_, end);
    });
    for (auto& figure : work) figure = UsagePass(kept).blockUsage("Work", "all", t_, end);
    other.join();
    // All twenty figures on each thread must equal the single-thread figure.
    EXPECT_EQ(work, std::vector<std::int64_t>(20, 32));
    EXPECT_EQ(play, std::vector<std::int64_t>(20, 21));
}

// An entry whose expression a backtracking matcher would try without end against the long exception:
// the exception does not apply (it has no "b"), and its use counts once through the entry.
TEST_F(UsageQueriesTest, AnEntryThatWouldBacktrackWithoutEndGivesTheRightFigure) {
    const std::string exception(60, 'a');
    addBlock("Work", {"*a*a*a*a*a*a*a*b"}, {exception});
    // The row is the 60-byte exception followed by "/b". The entry admits it, and the exception,
    // having no "b", does not apply, so its 25 seconds count once.
    files_.website(t_, exception + "/b", 25);
    // Seven "a" before "b", as the entry needs, so these 10 seconds count too.
    files_.website(t_, "x.aaaaaaab/p", 10);
    // "ab.com" has only one "a" before its "b", so its 30 seconds do not count.
    files_.website(t_, "ab.com", 30);
    EXPECT_EQ(minuteUsage("Work", t_), 35);
    expectSameAsOneStatementPerEntry(t_, t_.plusSeconds(60), "backtracking entry");
}

TEST_F(UsageQueriesTest, AnEvaluationAskedToStopCountsNothing) {
    addBlock("Work", {"h.com"}, {}, {"app:Ed.app:com.ed"});
    files_.website(t_, "h.com", 20);
    files_.app(t_, "com.ed", 9);
    std::atomic<bool> stop{false};
    UsageContext stoppable = context();
    stoppable.stopRequested = &stop;
    const Date end = t_.plusSeconds(60);
    UsagePass pass(stoppable);
    // With the flag clear the pass gives 20 + 9.
    EXPECT_EQ(pass.blockUsage("Work", "all", t_, end), 29);
    stop = true;
    // Once the flag is set, the same pass gives 0, as does the session count.
    EXPECT_EQ(pass.blockUsage("Work", "all", t_, end), 0);
    EXPECT_EQ(pass.continuousBlockUsage("Work", t_, end, 1), 0);
    // The free function with the device name stops as well.
    EXPECT_EQ(blockUsage(stoppable, "Frostlock", "all", t_, end), 0);
}

// SQLite adds a minute's rows in key order; three items whose sum rounds below 1 that way (and to 1
// in other orders) show the figures add them the same way.
TEST_F(UsageQueriesTest, EntrySumsOfAMinuteAddItsItemsInKeyOrderAsOneStatementWould) {
    addBlock("Work", {"h.com"});
    // Keys a, b and c are added in that order, the order in which SQLite adds them.
    files_.website(t_, "a.h.com", 0.2);
    files_.website(t_, "b.h.com", 0.7);
    files_.website(t_, "c.h.com", 0.1);
    expectSameAsOneStatementPerEntry(t_, t_.plusSeconds(60), "three items");
}

// Items are matched in batches; entries matching items of every batch, of one late batch, or none.
TEST_F(UsageQueriesTest, PeriodsWithMoreItemsThanOneMatchingBatchGiveTheSameFigures) {
    // Each entry tests a different batch case: h.com matches every item, d7 only an early one,
    // d1100 only a late one, none.org none. The exception d1101 lies next to the late match. The
    // file and folder entries match every tenth key and every key.
    addBlock("Work", {"h.com", "d7.h.com", "d1100.h.com", "none.org"}, {"d1101.h.com"}, {"file:tool9", "folder:/k"});
    ASSERT_TRUE(files_.browser->run("BEGIN").ok());
    ASSERT_TRUE(files_.helper->run("BEGIN").ok());
    // 1200 items spread over 30 minutes, 40 per minute, with website seconds from 1.25 to 7.25.
    for (int i = 0; i < 1200; ++i) {
        const Date at = t_.plusSeconds(60.0 * (i % 30));
        files_.website(at, "d" + std::to_string(i) + ".h.com", 1.25 + i % 7);
        files_.app(at, "/k/" + std::to_string(i) + "/tool" + std::to_string(i % 10), 0.5);
    }
    ASSERT_TRUE(files_.browser->run("COMMIT").ok());
    ASSERT_TRUE(files_.helper->run("COMMIT").ok());
    expectSameAsOneStatementPerEntry(t_, t_.plusSeconds(1800), "1200 items");
    // The figure must also be above 0, so two sides agreeing on nothing cannot pass.
    EXPECT_GT(blockUsage(context(), "Work", "all", t_, t_.plusSeconds(1800)), 0);
}

// Rows whose item is bytes rather than text, and entries too long for a LIKE pattern: an entry
// whose statement fails counts nothing while the others still count.
TEST_F(UsageQueriesTest, BytesItemsAndFailingEntriesGiveTheSameFiguresAsOneStatementPerEntry) {
    const std::string tooLong(60000, 'a');
    // The 60,000-byte entries, the exception and the folder entry are too long for a LIKE pattern.
    // They sit beside entries that still count.
    addBlock("Work", {"h.com", tooLong + ".com"}, {tooLong}, {"app:Ed.app:com.ed", "folder:/" + tooLong, "file:run"});
    const double minute = minuteStamp(t_);
    // These rows store the item as a blob, inserted directly as minute, item, seconds and account.
    files_.run(files_.browser, "INSERT INTO stats VALUES (?, ?, ?, ?)", {minute, SqlBlob{"h.com"}, 40.0, "tester"});
    files_.run(files_.helper, "INSERT INTO statsApp VALUES (?, ?, ?, ?)", {minute, SqlBlob{"com.ed"}, 30.0, "tester"});
    files_.website(t_, "h.com", 10);
    files_.website(t_, "a.h.com", 5);
    files_.app(t_.plusSeconds(60), "com.ed", 7);
    files_.app(t_.plusSeconds(60), "/bin/run", 8);
    expectSameAsOneStatementPerEntry(t_, t_.plusSeconds(120), "bytes and long entries");
    // At least h.com 10, a.h.com 5, com.ed 7 and "/bin/run" 8 through "file:run" must count.
    // Whether the blob rows add more is left to the comparison with the reference above.
    EXPECT_GE(blockUsage(context(), "Work", "all", t_, t_.plusSeconds(120)), 15 + 7 + 8);
}

TEST(CountCompletedSessions, SessionsCloseAfterGapsEmptyMinutesOrTheirLengthAndTheRunningOneWaits) {
    const double t = 1'000'020;
    // Three consecutive minutes starting at t.
    const std::vector<DateSum> three = {{t, 30}, {t + 60, 60}, {t + 120, 5}};
    struct Case {
        std::string_view name;
        std::vector<DateSum> sums;
        std::int64_t sessionLength;
        double localNow;
        std::int64_t expected;
    };
    // Reading the cases: with no length limit, the three minutes form one session that is still
    // running at t+150 and ended at t+211. A single minute counts as ended 100 s after its date
    // but not 80 s after, unless the length is 1, which closes each minute at once. A gap of 61 s,
    // or a minute summing to 0, splits sessions. No minutes give 0.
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
        {"empty minute splits and a trailing one closes",
         {{t, 10}, {t + 60, 0}, {t + 120, 10}, {t + 180, 0}},
         0,
         t + 200,
         2},
        {"no minutes", {}, 0, t, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(countCompletedSessions(c.sums, c.sessionLength, c.localNow), c.expected) << c.name;

    std::vector<DateSum> unsorted = {{3, 1}, {1, 2}, {2, 3}, {1, 4}};
    // Sorting is by date; the two entries with date 1 come out as {1, 2} before {1, 4}.
    sortDateSums(unsorted);
    EXPECT_EQ(unsorted, (std::vector<DateSum>{{1, 2}, {1, 4}, {2, 3}, {3, 1}}));
}

TEST_F(UsageQueriesTest, ContinuousUsageCountsSessionsOfTheBlocksOwnAccountRows) {
    Block& work = addBlock("Work", {"h.com"}, {}, {"app:Ed.app:com.ed"});
    // The block counts only the running account's rows.
    work.users = "custom";
    files_.website(t_, "h.com", 20);
    files_.app(t_.plusSeconds(60), "com.ed", 20);
    // The other account's minute leaves a gap for this block, so t and t+60 form one session and
    // t+180 another.
    files_.website(t_.plusSeconds(120), "h.com", 20, "someone");  // another account: a gap for this block
    files_.website(t_.plusSeconds(180), "h.com", 20);
    const Date end = t_.plusSeconds(3600);

    clock_.set(t_.plusSeconds(180 + 100));
    // 100 s after the last minute, both sessions have ended.
    EXPECT_EQ(continuousBlockUsage(context(), "Work", t_, end, 0), 2);
    clock_.set(t_.plusSeconds(180 + 80));
    // 80 s after it, the last session is still running, so only the first counts.
    EXPECT_EQ(continuousBlockUsage(context(), "Work", t_, end, 0), 1);
    // Length 1 closes every minute as its own session: 3.
    EXPECT_EQ(continuousBlockUsage(context(), "Work", t_, end, 1), 3);
    work.users = "all";
    // With every account counted, all four minutes join one session, still running 80 s after its
    // last minute.
    EXPECT_EQ(continuousBlockUsage(context(), "Work", t_, end, 0), 0);
    EXPECT_EQ(continuousBlockUsage(context(), "Missing", t_, end, 0), 0);
    // The device name counts its one application minute as a session of length 1.
    EXPECT_EQ(continuousBlockUsage(context(), "Frostlock", t_, end, 1), 1);
}

// A file that cannot be read (not open, or its tables unreadable) must not give a budget back: a
// question gets no less than it last read in full for its period, up to then or an earlier moment.
TEST_F(UsageQueriesTest, AFileThatCannotBeReadKeepsTheLastFiguresOfThePeriod) {
    addBlock("Work", {"h.com"}, {}, {"app:Ed.app:com.ed"});
    // Three app minutes of 60 s each from t_+60 add 180 to the recorded minute.
    files_.appMinutes(t_.plusSeconds(60), 3, "com.ed", 60);
    recordOneMinute();
    // An empty file with no tables, used as a database whose tables cannot be read.
    const auto unreadable = Database::open(files_.folder() / "empty.db", Database::Access::readWriteCreate).value();
    UsageFigures figures;
    // Each context records into and reads from the same figures store.
    auto keeping = [&](std::shared_ptr<Database> helper, std::shared_ptr<Database> browser) {
        UsageContext kept{clock_, &settings_, std::move(helper), std::move(browser), "tester"};
        kept.lastFigures = &figures;
        return kept;
    };
    // The period ends at the current time, so the first reads below cover every row.
    const Date end = clock_.now();
    const std::int64_t full = blockUsage(keeping(files_.helper, files_.browser), "Work", "all", t_, end);
    const std::int64_t sessions = continuousBlockUsage(keeping(files_.helper, files_.browser), "Work", t_, end, 0);
    const std::int64_t device = blockUsage(keeping(files_.helper, files_.browser), "Frostlock", "all", t_, end);
    // 35 through h.com, com.ed 9 and the three full app minutes.
    ASSERT_EQ(full, 35 + 9 + 180);
    // The minutes t_ to t_+180 run without a gap and have ended by the clock's time: one session.
    ASSERT_EQ(sessions, 1);
    ASSERT_EQ(device, 9 + 180);

    struct Case {
        const char* what;
        std::shared_ptr<Database> helper;
        std::shared_ptr<Database> browser;
    };
    for (const Case& c : {Case{"no helper file", nullptr, files_.browser}, Case{"neither file", nullptr, nullptr},
                          Case{"tables that cannot be read", unreadable, unreadable}}) {
        EXPECT_EQ(blockUsage(keeping(c.helper, c.browser), "Work", "all", t_, end), full) << c.what;
        // A later end with the same start still gets no less than the figure kept for the period.
        EXPECT_EQ(blockUsage(keeping(c.helper, c.browser), "Work", "all", t_, end.plusSeconds(600)), full) << c.what;
        EXPECT_EQ(continuousBlockUsage(keeping(c.helper, c.browser), "Work", t_, end, 0), sessions) << c.what;
        EXPECT_EQ(blockUsage(keeping(c.helper, c.browser), "Frostlock", "all", t_, end), device) << c.what;
        // Another period, or the same one up to an earlier moment, is not answered by them.
        EXPECT_EQ(blockUsage(keeping(c.helper, c.browser), "Work", "all", t_.plusSeconds(240), end), 0) << c.what;
        // An earlier end is not answered by kept figures. With the browser still readable, its
        // h.com and m.h.com rows give 35; otherwise 0.
        EXPECT_EQ(blockUsage(keeping(c.helper, c.browser), "Work", "all", t_, t_.plusSeconds(120)),
                  c.browser == files_.browser ? 35 : 0)
            << c.what;
    }
    // Without kept figures such a file counts nothing.
    EXPECT_EQ(blockUsage(UsageContext{clock_, &settings_, nullptr, nullptr, "tester"}, "Work", "all", t_, end), 0);

    // Read in full again, the figures are the files' once more.
    files_.app(t_.plusSeconds(300), "com.ed", 30);
    // After a new 30-second row and a full read, the figure is the files' again: kept figures set
    // a floor, not a ceiling.
    EXPECT_EQ(blockUsage(keeping(files_.helper, files_.browser), "Work", "all", t_, end), full + 30);
}

}  // namespace
}  // namespace stillmoor::shared
