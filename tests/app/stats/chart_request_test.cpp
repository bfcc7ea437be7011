/*
 * Tests buildStatisticsChart, which answers a statistics page request with JSON text of chart
 * series holding one point per day of the requested range. The fixture fills real statistics files
 * and passes them, with settings, fake defaults and a fake workspace, as a ChartContext whose
 * members may be null. Start and end are sent as UTC-second texts covering the local week from
 * Monday 4 March 2024. series builds the expected object in full, colours and bar options
 * included, so the comparisons cover the whole series shape. Cases cover unknown names and
 * unreadable dates, blocked time and blocked counts, theme colours, website and app top lists,
 * search, missing connections and range limits.
 */
#include "app/stats/chart_request.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/fake/fake_user_defaults.h"

#include "platform/fake/fake_workspace.h"
#include "platform/fake/scoped_time_zone.h"
#include "tests/shared/local_time.h"
#include "tests/shared/statistics_files.h"

namespace stillmoor::stats {
namespace {

using nlohmann::json;
using testing::localTime;

using testing::kDay;
// Light grid colour, used by the trailing "rest" series when the theme resolves to light.
constexpr const char* kLight = "rgba(212, 212, 216, 1.0)";
// Dark counterpart of kLight.
constexpr const char* kDark = "rgba(66, 66, 71, 1.0)";
// Fully transparent highlight every series carries.
constexpr const char* kClear = "rgba(0, 0, 0, 0.0)";

// Points are [x in ms, value], one per day from firstDayMs. lineWidth stays 0 except for the rest
// series, which use 1.
json series(const std::string& label, const std::vector<double>& values, double firstDayMs, const std::string& color,
            const std::string& fill, int lineWidth = 0) {
    json data = json::array();
    for (std::size_t i = 0; i < values.size(); ++i)
        data.push_back({firstDayMs + static_cast<double>(i) * kDay * 1000, values[i]});
    return {
        {"data", data},    {"label", label}, {"bars", {{"lineWidth", lineWidth}, {"fill", true}, {"fillColor", fill}}},
        {"shadowSize", 0}, {"color", color}, {"highlightColor", kClear}};
}

class ChartRequestTest : public ::testing::Test {
protected:
    // Built fresh each call, so changes to settings_ or defaults_ inside a test take effect.
    ChartContext context() {
        return ChartContext{&settings_, defaults_.get(), &workspace_, files_.helper, files_.browser};
    }

    // Returns the raw answer, so the "[]" and "{}" replies can be compared as text.
    std::string text(std::string_view chart, std::string_view options = "all", std::string_view users = "all") {
        return buildStatisticsChart(context(), chart, options, users, startText(), endText());
    }
    json chart(std::string_view chart, std::string_view options = "all", std::string_view users = "all") {
        return json::parse(text(chart, options, users));
    }

    // The request's range: the local week from Monday 2024-03-04 0:00, in UTC seconds as the page sends it.
    Date start() const { return localTime(2024, 3, 4, 0, 0); }
    // Whole seconds, as the page sends them.
    std::string startText() const { return std::to_string(static_cast<std::int64_t>(start().secondsSince1970())); }
    std::string endText() const {
        return std::to_string(static_cast<std::int64_t>(start().secondsSince1970() + 7 * kDay));
    }
    // The first day point: local midnight on the usage time line, in milliseconds.
    double firstDayMs() const { return (start().secondsSince1970() + 3600) * 1000; }
    // Noon of the index-th day by default; index -1 falls before the range.
    Date day(int index, int hour = 12, int minute = 0) const { return localTime(2024, 3, 4 + index, hour, minute); }

    // One row for this account at when's minute stamp, in the given block state.
    void blockedTime(Date when, double state, double seconds) {
        files_.run(files_.helper, "INSERT INTO statsBlockedTime VALUES (?, ?, ?, 'tester')",
                   {shared::minuteStamp(when), state, seconds});
    }
    // `seconds` spread over whole minutes from `when`.
    void blockedTimeMinutes(Date when, double state, int minutes) {
        for (int i = 0; i < minutes; ++i) blockedTime(when.plusSeconds(60.0 * i), state, 60);
    }
    // INSERT OR IGNORE stores a repeated second and key only once, which the duplicate event below
    // relies on.
    void blockedEvent(const std::shared_ptr<shared::Database>& database, double unshiftedSeconds,
                      std::string_view key) {
        files_.run(database, "INSERT OR IGNORE INTO statsBlocked VALUES (?, ?, 'tester')",
                   {unshiftedSeconds, std::string(key)});
    }
    // A website's total for one day, spread over minutes of at most 60 seconds.
    void websiteDay(int dayIndex, std::string_view domain, double seconds, std::string_view user = "tester") {
        Date when = day(dayIndex);
        // Writes full minutes then the remainder: 90 seconds become 60 then 30.
        for (; seconds > 0; seconds -= 60, when = when.plusSeconds(60))
            files_.website(when, domain, std::min(seconds, 60.0), user);
    }

    testing::StatisticsFiles files_;
    shared::Settings settings_;
    // Held through the base interface so the test sets and removes keys just as the chart code
    // reads them.
    std::unique_ptr<platform::UserDefaults> defaults_ = std::make_unique<platform::FakeUserDefaults>();
    platform::FakeWorkspace workspace_;
};

// Chart names must match exactly, so case changes, a trailing space or an unknown name give "[]".
// A date that is not a plain finite number gives "{}": empty, trailing letters, a leading space,
// nan, inf or an overflowing exponent. The "{}" answer comes even for an unknown chart.
TEST_F(ChartRequestTest, UnknownChartsAnswerAnEmptyListAndUnreadableDatesAnEmptyObject) {
    for (std::string_view name : {"", "web-top", "Web-top5", "web-top10 ", "app-search"})
        EXPECT_EQ(text(name), "[]") << name;
    struct Case {
        std::string_view chart, start, end;
    };
    const Case bad[] = {
        {"web-top5", "", "100"},    {"web-top5", "1e3x", "100"}, {"web-top5", " 100", "200"},
        {"web-top5", "nan", "100"}, {"web-top5", "0", "inf"},    {"web-top5", "-infinity", "0"},
        {"web-top5", "1e999", "0"}, {"no-such-chart", "x", "0"},
    };
    for (const Case& c : bad)
        EXPECT_EQ(buildStatisticsChart(context(), c.chart, "all", "all", c.start, c.end), "{}") << c.start;
}

// Values are minutes per local day. Day 0 has 60 minutes in state 0 and 30 in state 3, shown as
// "no blocks". On day 1, 59 s show as 0.98 and 1 s as 0.02; on day 2, 90 s show as 1.5.
TEST_F(ChartRequestTest, BlockedTimeShowsMinutesPerLocalDayByBlockState) {
    blockedTimeMinutes(day(0, 9), 0.0, 60);
    blockedTimeMinutes(day(0, 14), 3.0, 30);
    blockedTime(day(1), 0.0, 59);
    blockedTime(day(1), 1.0, 1);
    blockedTime(day(2), 1.0, 90);
    blockedTime(day(3), 2.0, 600);          // no series takes state 2
    blockedTime(day(-1, 23, 59), 0.0, 60);  // before the range
    // A row stamped exactly at the end lies inside the query bounds but on no day, so it adds to
    // no point.
    files_.run(files_.helper, "INSERT INTO statsBlockedTime VALUES (?, 0.0, 60, 'x')",
               {(start().secondsSince1970() + 3600) + 7 * kDay});  // exactly the end: inside the bounds, on no day

    const double x0 = firstDayMs();
    const json expected = {
        series("blocked with no breaks", {60, 0.98, 0, 0, 0, 0, 0}, x0, "#3b82f6", "#3b82f6"),
        series("blocked with breaks", {0, 0.02, 1.5, 0, 0, 0, 0}, x0, "#2f68c4", "#2f68c4"),
        series("no blocks", {30, 0, 0, 0, 0, 0, 0}, x0, kLight, kLight, 1),
    };
    EXPECT_EQ(chart("web-app-blocked-time"), expected);
    // The first point sits exactly on a whole day in milliseconds.
    EXPECT_EQ(std::fmod(x0, kDay * 1000), 0);
}

// Only the third series, "no blocks", takes the grid colour. Theme light stays light even with a
// Dark system style, and dark gives dark. "Dark" with a capital is not the dark theme. system
// follows AppleInterfaceStyle, and only "Dark" turns it dark.
TEST_F(ChartRequestTest, BackgroundColoursFollowTheTheme) {
    struct Case {
        std::string_view theme;
        std::optional<std::string> style;
        const char* grid;
    };
    const Case cases[] = {
        {"light", "Dark", kLight},        {"dark", std::nullopt, kDark}, {"Dark", std::nullopt, kLight},
        {"system", std::nullopt, kLight}, {"system", "light", kLight},   {"system", "Dark", kDark},
    };
    for (const Case& c : cases) {
        settings_.settings.theme = std::string(c.theme);
        if (c.style) {
            EXPECT_TRUE(defaults_->set("AppleInterfaceStyle", *c.style));
        } else {
            EXPECT_TRUE(defaults_->remove("AppleInterfaceStyle"));
        }
        const json answer = chart("web-app-blocked-time");
        ASSERT_EQ(answer.size(), 3u);
        EXPECT_EQ(answer[2]["color"], c.grid) << c.theme;
        EXPECT_EQ(answer[2]["bars"]["fillColor"], c.grid) << c.theme;
    }
    // Without settings the theme falls back to light.
    const json noSettings = json::parse(buildStatisticsChart(
        {nullptr, defaults_.get(), nullptr, files_.helper, nullptr}, "app-top5", "all", "all", startText(), endText()));
    EXPECT_EQ(noSettings[0]["color"], kLight);
}

// Counts go to the UTC day of each event, one per distinct second and key. Browser events are
// website blocks, helper events app blocks. The options and users texts make no difference here.
TEST_F(ChartRequestTest, BlockedCountsLandOnTheUtcDayOfTheEvent) {
    const double midnightUtcOfDay0 = start().secondsSince1970() + 3600;  // 2024-03-04 00:00 UTC
    blockedEvent(files_.browser, midnightUtcOfDay0 + 10, "a.com");
    blockedEvent(files_.browser, midnightUtcOfDay0 + 10, "a.com");  // the same second counts once
    blockedEvent(files_.browser, midnightUtcOfDay0 + 11, "a.com");
    blockedEvent(files_.browser, midnightUtcOfDay0 + kDay + 5, "b.com");
    blockedEvent(files_.helper, midnightUtcOfDay0 + 2 * kDay + 5, "com.game");

    const double x0 = firstDayMs();
    json expected = {
        series("websites blocked", {2, 1, 0, 0, 0, 0, 0}, x0, "#EF4444", "#EF4444"),
        series("apps blocked", {0, 0, 1, 0, 0, 0, 0}, x0, "#bf3636", "#bf3636"),
    };
    EXPECT_EQ(chart("web-app-blocked", "ignored", "someone"), expected);

    // Without the application statistics the other series stays whole.
    const json noHelper = json::parse(buildStatisticsChart({&settings_, nullptr, nullptr, nullptr, files_.browser},
                                                           "web-app-blocked", "all", "all", startText(), endText()));
    // With no helper file, the apps series is all zeros while the websites series keeps its
    // counts.
    expected[1] = series("apps blocked", {0, 0, 0, 0, 0, 0, 0}, x0, "#bf3636", "#bf3636");
    EXPECT_EQ(noHelper, expected);
}

TEST_F(ChartRequestTest, EastOfGmtAnEarlyMorningEventCountsOnTheDayBefore) {
    // In Tokyo, 03:00 Tuesday local is still Monday in UTC, so the event lands on the first point.
    platform::ScopedTimeZone tokyo("Asia/Tokyo");
    const Date monday = localTime(2024, 3, 4, 0, 0);
    const Date tuesdayEarly = localTime(2024, 3, 5, 3, 0);  // still Monday in UTC
    blockedEvent(files_.browser, tuesdayEarly.secondsSince1970(), "a.com");
    const std::string from = std::to_string(static_cast<std::int64_t>(monday.secondsSince1970()));
    const std::string to = std::to_string(static_cast<std::int64_t>(monday.secondsSince1970() + 2 * kDay));
    const json answer = json::parse(buildStatisticsChart(context(), "web-app-blocked", "all", "all", from, to));
    ASSERT_EQ(answer[0]["data"].size(), 2u);
    EXPECT_EQ(answer[0]["data"][0][1], 1);
    EXPECT_EQ(answer[0]["data"][1][1], 0);
}

TEST_F(ChartRequestTest, WebsiteTopListsTheMostUsedNamesThenEverythingElse) {
    // site0 gets 120 minutes down to site11 with 10, so ranks follow the index.
    for (int i = 0; i < 12; ++i) websiteDay(1, "site" + std::to_string(i) + ".com", 600.0 * (12 - i));
    websiteDay(0, "site0.com/inbox", 90);  // a path counts with its domain
    websiteDay(2, "site9.com", 1);

    // Ten named series plus the rest. site10 and site11 give the rest 20 + 10 = 30 minutes on day
    // 1. site9's single second shows as 0.02.
    const json answer = chart("web-top10");
    ASSERT_EQ(answer.size(), 11u);
    const double x0 = firstDayMs();
    EXPECT_EQ(answer[0], series("site0.com", {1.5, 120, 0, 0, 0, 0, 0}, x0, "#EF4444", "#EF4444"));
    EXPECT_EQ(answer[9], series("site9.com", {0, 30, 0.02, 0, 0, 0, 0}, x0, "#2f68c4", "#2f68c4"));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(answer[i]["label"], "site" + std::to_string(i) + ".com");
    EXPECT_EQ(answer[10], series("all other websites", {0, 30, 0, 0, 0, 0, 0}, x0, kLight, kLight, 1));

    const json top5 = chart("web-top5");
    ASSERT_EQ(top5.size(), 6u);
    EXPECT_EQ(top5[4]["label"], "site4.com");
    // The rest of the top five is sites 5 to 11: 70 + 60 + ... + 10 = 280 minutes.
    EXPECT_EQ(top5[5]["data"][1][1], (7 + 6 + 5 + 4 + 3 + 2 + 1) * 10);
}

// With block Work, "C.com" matches c.com regardless of case, and quoted names work. "*.b.com" does
// not match b.com itself, nor does "a.com/path" match a.com. The rest is a.com 10 + b.com 5 = 15.
TEST_F(ChartRequestTest, BlockFilterAndAccountNarrowTheWebsiteList) {
    websiteDay(0, "a.com", 600);
    websiteDay(0, "b.com", 300);
    websiteDay(0, "c.com", 120);
    websiteDay(0, "d'arcy.com", 60, "o'neil");
    shared::Block& block = settings_.blocks["Work"];
    block.web = {"C.com", "*.b.com", "a.com/path", "d'arcy.com"};

    const json filtered = chart("web-top10", "Work");
    ASSERT_EQ(filtered.size(), 3u);
    EXPECT_EQ(filtered[0]["label"], "c.com");
    EXPECT_EQ(filtered[1]["label"], "d'arcy.com");
    EXPECT_EQ(filtered[2]["label"], "all other websites");
    EXPECT_EQ(filtered[2]["data"][0][1], 15);  // a.com and b.com, not in the list

    // For account o'neil only its d'arcy.com minute remains, and the rest is 0.
    const json mine = chart("web-top10", "Work", "o'neil");
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0]["label"], "d'arcy.com");
    EXPECT_EQ(mine[1]["data"][0][1], 0);

    // "All" is a block name like any other, and a block that does not exist lists nothing.
    for (std::string_view options : {"All", "Gone"}) {
        // With no matching list nothing is named, and the rest holds all of day 0: 10 + 5 + 2 + 1
        // = 18.
        const json none = chart("web-top5", options);
        ASSERT_EQ(none.size(), 1u) << options;
        EXPECT_EQ(none[0]["data"][0][1], 18) << options;
    }
}

// Search ignores case, handles quotes, and lets % and _ act as wildcards. For "O'REILLY" the rest
// is news 10 + other 2 + the two file pages 2.
TEST_F(ChartRequestTest, SearchListsNamesContainingTheTextWithItsLikeWildcards) {
    websiteDay(0, "news.example.com", 600);
    websiteDay(0, "o'reilly.com", 300);
    websiteDay(0, "other.org", 120);
    websiteDay(0, "file:///users/me/notes.html", 60);
    websiteDay(0, "file:///users/me/todo.html", 60);

    const json quoted = chart("web-search-domain", "O'REILLY");
    ASSERT_EQ(quoted.size(), 2u);
    EXPECT_EQ(quoted[0]["label"], "o'reilly.com");
    EXPECT_EQ(quoted[1]["data"][0][1], 10 + 2 + 2);

    const json everything = chart("web-search-domain", "%");
    EXPECT_EQ(everything.size(), 5u);  // four names (the file pages share "file:") and the rest
    const json underscore = chart("web-search-domain", "_ther");
    EXPECT_EQ(underscore[0]["label"], "other.org");

    // An empty search gives one series with empty labels and colours and zero points.
    const json empty = chart("web-search-domain", "");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], json({{"data", series("", {0, 0, 0, 0, 0, 0, 0}, firstDayMs(), "", "")["data"]},
                              {"label", ""},
                              {"bars", {{"lineWidth", 0}, {"fill", true}, {"fillColor", ""}}},
                              {"shadowSize", 0},
                              {"color", ""},
                              {"highlightColor", ""}}));

    // File mode lists whole page addresses, and the rest leaves them out.
    const json files = chart("web-search-domain", "FILE:///Users/me");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0]["data"][0][1], 1);
    EXPECT_EQ(files[1]["data"][0][1], 1);
    EXPECT_EQ(files[2]["data"][0][1], 10 + 5 + 2);
}

// Labels use the workspace's application file name for a known bundle and the last path part of a
// path key. A bundle it cannot resolve shows as stored. Block entries match regardless of case, so
// Editor.app and runner are kept and com.other's 2 minutes go to the rest. Search "RUN" finds
// runner.
TEST_F(ChartRequestTest, ApplicationTopIsLabelledByTheBundleAndFilteredByTheBlocksEntries) {
    files_.appMinutes(day(0), 10, "com.maker.editor");
    files_.appMinutes(day(0), 5, "/opt/tools/runner");
    files_.appMinutes(day(0), 2, "com.other");
    workspace_.setApplicationPath("com.maker.editor", "/Applications/Editor.app");

    const json all = chart("app-top10");
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0]["label"], "Editor.app");
    EXPECT_EQ(all[1]["label"], "runner");
    EXPECT_EQ(all[2]["label"], "com.other");
    EXPECT_EQ(all[3]["label"], "all other apps");

    settings_.blocks["Work"].apps = {"app:Editor.app:COM.MAKER.EDITOR", "file:Runner", "folder:/opt", "title:x"};
    const json filtered = chart("app-top5", "Work");
    ASSERT_EQ(filtered.size(), 3u);
    EXPECT_EQ(filtered[0]["label"], "Editor.app");
    EXPECT_EQ(filtered[1]["label"], "runner");
    EXPECT_EQ(filtered[2]["data"][0][1], 2);

    const json search = chart("app-search-name", "RUN");
    ASSERT_EQ(search.size(), 2u);
    EXPECT_EQ(search[0]["label"], "runner");
}

// With every connection null, blocked time still gives its three series as zeros, and the website
// top list keeps only the empty rest. A dropped table gives "[]" for blocked time but only drops
// the failing series from blocked counts.
TEST_F(ChartRequestTest, AbsentConnectionsGiveZerosAndFailingStatementsLeaveTheirSeriesOut) {
    websiteDay(0, "a.com", 600);
    const ChartContext released{&settings_, nullptr, nullptr, nullptr, nullptr};
    const json blocked =
        json::parse(buildStatisticsChart(released, "web-app-blocked-time", "all", "all", startText(), endText()));
    ASSERT_EQ(blocked.size(), 3u);
    for (const auto& s : blocked) EXPECT_EQ(s["data"][0][1], 0);
    const json top = json::parse(buildStatisticsChart(released, "web-top10", "all", "all", startText(), endText()));
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0]["label"], "all other websites");

    files_.run(files_.helper, "DROP TABLE statsBlockedTime");
    EXPECT_EQ(text("web-app-blocked-time"), "[]");
    files_.run(files_.helper, "DROP TABLE statsBlocked");
    EXPECT_EQ(chart("web-app-blocked").size(), 1u);
}

TEST_F(ChartRequestTest, RangeGivesOnePointPerDayUpToItsLimit) {
    struct Case {
        double start, end;
        std::size_t points;
    };
    // Raw seconds, sent through std::to_string as decimal text.
    const double s = start().secondsSince1970();
    const Case cases[] = {
        {s, s, 0},
        {s, s - kDay, 0},
        {s, s + 1, 1},
        {s, s + 3 * kDay, 3},
        {s, s + 3 * kDay + 1, 4},
        {s, s + 1e15, kMaxChartDays},
        {-1e300, 1e300, kMaxChartDays},
    };
    // Zero or negative length gives no points; any part of a day adds one. Huge or unbounded
    // ranges stop at kMaxChartDays.
    for (const Case& c : cases) {
        const json answer = json::parse(buildStatisticsChart(context(), "web-app-blocked", "all", "all",
                                                             std::to_string(c.start), std::to_string(c.end)));
        ASSERT_EQ(answer.size(), 2u);
        EXPECT_EQ(answer[0]["data"].size(), c.points) << c.end - c.start;
    }

    // Not starting at a local midnight, no row finds its day.
    blockedTime(day(0), 0.0, 60);
    // Starting an hour after local midnight shifts every point by an hour. The noon row of day 0
    // then matches no point, and the first x is (s + 7200) * 1000.
    const json shifted = json::parse(
        buildStatisticsChart(context(), "web-app-blocked-time", "all", "all", std::to_string(s + 3600), endText()));
    EXPECT_EQ(shifted[0]["data"][0][1], 0);
    EXPECT_EQ(shifted[0]["data"][0][0], (s + 7200) * 1000);
}

}  // namespace
}  // namespace stillmoor::stats
