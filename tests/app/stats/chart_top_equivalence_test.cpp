#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/stats/chart_request.h"
#include "platform/fake/fake_workspace.h"
#include "platform/fake/scoped_time_zone.h"
#include "shared/usage_minute_stamp.h"
#include "tests/app/stats/chart_statement_reference.h"
#include "tests/shared/local_time.h"
#include "tests/shared/statistics_files.h"

namespace stillmoor::stats {
namespace {

using testing::kDay;
using testing::localTime;

// Usage rows as awkward as a file can hold: names with paths, subdomains, quotes, LIKE wildcards
// and upper case; an item stored as bytes beside the same text; dates off the minute, a breath
// before midnight, on a range's end; seconds that are fractions, text, or infinite; several
// accounts, one whose names all tie; days on both daylight-saving changes of New York.
class RandomStatistics {
public:
    explicit RandomStatistics(unsigned seed) : random_(seed) {
        const char* domains[] = {"site.com",
                                 "www.site.com",
                                 "site.com/path",
                                 "site.com/",
                                 "/lead",
                                 "a'b.org",
                                 "a'b.org/x/y",
                                 "%odd_.net",
                                 "Upper.COM/Q",
                                 "file:///users/me/a.html",
                                 "file:///users/me/b.html",
                                 "",
                                 "x",
                                 "news.example.com/a/b",
                                 "\xc3\xbc.de/\xc3\xbc",
                                 "site2"};
        const char* apps[] = {"com.maker.editor",
                              "/opt/tools/runner",
                              "/opt/tools/runner/",
                              "runner",
                              "/applications/x.app/contents/macos/x",
                              "com.o'brien.app",
                              "a/b/c",
                              "",
                              "%_"};
        // One transaction per file, for speed.
        for (const auto& database : {files.browser, files.helper}) files.run(database, "BEGIN");
        for (Date first : {localTime(2024, 3, 8, 0, 0), localTime(2024, 11, 1, 0, 0)}) {
            for (int i = 0; i < 300; ++i) {
                const Date when = first.plusSeconds(pick(7 * 24 * 60) * 60.0);
                insert(files.browser, "stats", shared::minuteStamp(when),
                       std::string(domains[pick(std::size(domains))]));
                insert(files.helper, "statsApp", shared::minuteStamp(when), std::string(apps[pick(std::size(apps))]));
            }
            // Dates no writer leaves: within the last millisecond of a day, within a minute.
            const double midnight = shared::minuteStamp(first.plusSeconds(2 * kDay));
            for (double date : {midnight - 0.0002, midnight - 0.3, midnight + 0.25, midnight + 30.5}) {
                insert(files.browser, "stats", date, std::string(domains[pick(std::size(domains))]));
                insert(files.helper, "statsApp", date, std::string(apps[pick(std::size(apps))]));
            }
        }
        // The same bytes stored as text and as bytes are two items.
        const double noon = shared::minuteStamp(localTime(2024, 3, 9, 12, 0));
        files.run(files.browser, "INSERT OR IGNORE INTO stats VALUES (?, ?, 30, 'tester')",
                  {noon, shared::SqlBlob{"site2"}});
        files.run(files.browser, "INSERT OR IGNORE INTO stats VALUES (?, 'site2', 30, 'tester')", {noon});
        // One account whose names all have the same total, in an order of their own.
        for (int i : {7, 3, 11, 0, 9, 5, 1, 10, 2, 8, 4, 6}) {
            const std::string name = "tie" + std::to_string(i);
            files.run(files.browser, "INSERT OR IGNORE INTO stats VALUES (?, ?, 60, 'tie')",
                      {noon + i, name + ".com/p"});
            files.run(files.helper, "INSERT OR IGNORE INTO statsApp VALUES (?, ?, 60, 'tie')",
                      {noon + i, "/x/" + name});
        }
        // On the end of the first range: inside its bounds, on none of its days.
        files.run(files.browser, "INSERT OR IGNORE INTO stats VALUES (?, 'site.com', 60, 'tester')",
                  {shared::minuteStamp(localTime(2024, 3, 15, 0, 0))});
        // Seconds as text, read by their leading number.
        files.run(files.browser, "INSERT OR IGNORE INTO stats VALUES (?, 'x', '7x', 'tester')", {noon + 60});
        files.run(files.helper, "INSERT OR IGNORE INTO statsApp VALUES (?, 'runner', '7x', 'tester')", {noon + 60});
        for (const auto& database : {files.browser, files.helper}) files.run(database, "COMMIT");
    }

    // Infinite seconds of opposite signs on one day: a sum that is not a number.
    void addInfinities() {
        const double noon = shared::minuteStamp(localTime(2024, 3, 11, 12, 0));
        const double infinity = std::numeric_limits<double>::infinity();
        files.run(files.browser, "INSERT OR IGNORE INTO stats VALUES (?, 'x', ?, 'odd')", {noon, infinity});
        files.run(files.browser, "INSERT OR IGNORE INTO stats VALUES (?, 'x', ?, 'odd')", {noon + 60, -infinity});
        files.run(files.helper, "INSERT OR IGNORE INTO statsApp VALUES (?, 'runner', ?, 'odd')", {noon, infinity});
    }

    testing::StatisticsFiles files;

private:
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

    void insert(const std::shared_ptr<shared::Database>& database, const std::string& table, double date,
                std::string item) {
        static const char* users[] = {"tester", "o'neil", "other"};
        // Whole seconds mostly, so that totals tie; now and then a fraction.
        static const double seconds[] = {1, 2, 5, 5, 30, 60, 60, 0.1, 0.7, 12.5, 59.99};
        const std::string column = table == "stats" ? "domain" : "file";
        files.run(
            database,
            "INSERT INTO " + table + " (date, " + column + ", seconds, user) VALUES (?, ?, ?, ?) " +
                "ON CONFLICT DO UPDATE SET seconds = seconds + excluded.seconds",
            {date, std::move(item), seconds[pick(std::size(seconds))], std::string(users[pick(std::size(users))])});
    }

    std::mt19937 random_;
};

struct Request {
    std::string chart, options, users;
    double start, end;
};

struct Range {
    double start, end;
};

Range localRange(Date start, Date end) { return {start.secondsSince1970(), end.secondsSince1970()}; }

// Every chart with each of its options, for each account and range.
std::vector<Request> requests(const std::vector<std::string>& accounts, const std::vector<Range>& ranges) {
    const std::vector<std::string> blocks = {"all", "All", "Gone", "Web", "Empty", "Apps"};
    const std::vector<std::string> searches = {"",    "site",    "%", "_", "A'B", "FILE://", "file:///users/me/a",
                                               "%.%", "\xc3\x9c"};
    std::vector<Request> result;
    for (std::string chart :
         {"web-top5", "web-top10", "web-search-domain", "app-top5", "app-top10", "app-search-name"}) {
        const bool search = chart.find("search") != std::string::npos;
        for (const std::string& options : search ? searches : blocks) {
            for (const std::string& users : accounts) {
                for (const Range& range : ranges) result.push_back({chart, options, users, range.start, range.end});
            }
        }
    }
    return result;
}

shared::Settings blockSettings() {
    shared::Settings settings;
    settings.blocks["Web"].web = {"SITE.com", "*.site.com", "a'b.org", "site.com/path", "x", "\xc3\xbc.de"};
    settings.blocks["Empty"].web = {"*.site.com", "site.com/path"};
    settings.blocks["Empty"].apps = {"folder:/opt"};
    settings.blocks["Apps"].apps = {"app:Editor.app:COM.MAKER.EDITOR", "file:/opt/tools/runner", "file:runner",
                                    "folder:/opt", "app:O.app:com.o'brien.app"};
    return settings;
}

// Each request's answer, compared as text with the per-name statements' answer.
void expectSameAnswers(const RandomStatistics& statistics, const std::vector<Request>& requests) {
    const shared::Settings settings = blockSettings();
    platform::FakeWorkspace workspace;
    workspace.setApplicationPath("com.maker.editor", "/Applications/Editor.app");
    const ChartContext context{&settings, nullptr, &workspace, statistics.files.helper, statistics.files.browser};
    int failures = 0;
    for (const Request& r : requests) {
        const std::string from = std::to_string(static_cast<std::int64_t>(r.start));
        const std::string to = std::to_string(static_cast<std::int64_t>(r.end));
        const std::string expected = statementPerNameChart(context, r.chart, r.options, r.users, from, to);
        EXPECT_EQ(buildStatisticsChart(context, r.chart, r.options, r.users, from, to), expected)
            << r.chart << " '" << r.options << "' for " << r.users << " from " << from << " to " << to;
        if (::testing::Test::HasFailure() && ++failures >= 3) return;
    }
}

TEST(TopChartEquivalenceTest, EveryRequestAnswersAsThePerNameStatementsDo) {
    platform::ScopedTimeZone newYork("America/New_York");
    const std::vector<Range> ranges = {
        localRange(localTime(2024, 3, 8, 0, 0), localTime(2024, 3, 15, 0, 0)),    // across the spring change
        localRange(localTime(2024, 11, 1, 0, 0), localTime(2024, 11, 6, 0, 0)),   // across the autumn change
        localRange(localTime(2024, 3, 9, 13, 0), localTime(2024, 3, 11, 13, 0)),  // not from a midnight
        localRange(localTime(2024, 3, 10, 0, 0), localTime(2024, 3, 10, 0, 0)),   // no days
    };
    const auto all = requests({"all", "o'neil", "tie"}, ranges);
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        expectSameAnswers(RandomStatistics(seed), all);
        if (HasFailure()) return;
    }
}

TEST(TopChartEquivalenceTest, SumsThatAreNotNumbersOrInfiniteAnswerAsThePerNameStatementsDo) {
    platform::ScopedTimeZone newYork("America/New_York");
    RandomStatistics statistics(3);
    statistics.addInfinities();
    expectSameAnswers(statistics, requests({"all", "odd", "nobody"},
                                           {localRange(localTime(2024, 3, 8, 0, 0), localTime(2024, 3, 15, 0, 0))}));
}

}  // namespace
}  // namespace stillmoor::stats
