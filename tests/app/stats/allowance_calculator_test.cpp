/*
 * Tests calculateAllowances, which reads application usage from a pair of statistics files at a
 * fixed clock time. It returns, per block name, the text of the budget left. calculate writes the
 * Use entries of a Moment into fresh files and runs the calculator once; figureOf wraps a single
 * block under a name and returns its figure, or nullopt when the result has no key for it.
 * budgetBlock makes an enabled block listing only kGame, so only use under the default key counts
 * against the budget. The tests cover which blocks get a key at all, the allowance, bare-minute,
 * sessions and reward forms, and scheduled blocks. They also check that all blocks of one run
 * share one now.
 */
#include "app/stats/allowance_calculator.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_clock.h"
#include "tests/shared/local_time.h"
#include "tests/shared/statistics_files.h"

namespace stillmoor::stats {
namespace {

using testing::localTime;

// 2024-03-12 is a Tuesday (weekday 2). Computed when called, once the test's zone is set.
Date tuesday1500() { return localTime(2024, 3, 12, 15, 0); }
// Every budget block lists this entry, and Use defaults to its bundle key "com.game", so default
// uses count against the budget while other keys count as time elsewhere.
constexpr std::string_view kGame = "app:Game.app:com.game";

// Minutes of use of one application key.
struct Use {
    // Local start of the first minute; further minutes follow one per minute.
    Date first;
    // Number of consecutive minute rows written from first.
    int minutes;
    std::string key = "com.game";
    // Seconds recorded in each of those minutes; 59 makes every minute one second short.
    double seconds = 60;
};

struct Moment {
    // Default evaluation time is Tuesday 15:00, read when a Moment is built, after the zone is
    // set.
    Date now = tuesday1500();
    std::vector<Use> uses;
};

// One run of the calculator over a fresh pair of statistics files holding `uses`.
Allowances calculate(const shared::Settings& settings, const Moment& run) {
    // Fresh files for each run, so no case sees another's use.
    testing::StatisticsFiles files;
    for (const Use& use : run.uses) files.appMinutes(use.first, use.minutes, use.key, use.seconds);
    platform::FakeClock clock(run.now);
    // "tester" is the account matched against custom user lists, as the users cases below show.
    return calculateAllowances(shared::UsageContext{clock, &settings, files.helper, files.browser, "tester"});
}

// Enabled block holding spec in breaks and its start time, listing only kGame.
shared::Block budgetBlock(std::string_view spec, std::string_view startTime) {
    shared::Block block;
    block.enabled = "true";
    block.breaks = std::string(spec);
    block.startTime = std::string(startTime);
    block.apps = {std::string(kGame)};
    return block;
}

// The name matters: the reward test below uses a different block name and expects a different
// figure.
std::optional<std::string> figureOf(const shared::Block& block, const Moment& run, const std::string& name = "Focus") {
    shared::Settings settings;
    settings.blocks[name] = block;
    auto allowances = calculate(settings, run);
    auto found = allowances.find(name);
    if (found == allowances.end()) return std::nullopt;
    return found->second;
}

// Null settings and databases give an empty result rather than failing.
TEST(AllowanceCalculator, NoSettingsGiveAnEmptyDictionary) {
    platform::FakeClock clock(tuesday1500());
    EXPECT_TRUE(calculateAllowances(shared::UsageContext{clock, nullptr, nullptr, nullptr, "tester"}).empty());
}

// Each case changes the base block: 2 h a day from midnight, started 09:00 today. Per the table,
// "custom" gives a key only when this account is listed, and "allcustom" only when it is not. An
// unknown users word, a missing or short start time, six fields, words, or amounts overflowing
// 64-bit seconds all give no key. So do a schedule period on a plain block, a week start outside 0
// to 6, and a reward with work period 0.
TEST(AllowanceCalculator, BlocksWithoutAComputableBudgetInEffectGetNoKey) {
    struct Case {
        std::string_view name;
        std::function<void(shared::Block&)> change;
        bool hasKey;
    };
    const std::vector<Case> cases = {
        {"switched on, allowance form", [](shared::Block&) {}, true},
        {"switched off", [](shared::Block& b) { b.enabled = "false"; }, false},
        {"break none", [](shared::Block& b) { b.breaks = "none"; }, false},
        {"delay break record", [](shared::Block& b) { b.breaks = "delay,5,m,10,none,0,0,0,0,0,0"; }, false},
        {"pomodoro record", [](shared::Block& b) { b.breaks = "25,5"; }, false},
        {"custom without users", [](shared::Block& b) { b.users = "custom"; }, false},
        {"custom listing this account", [](shared::Block& b) { b.users = "custom", b.customUsers = {"tester"}; }, true},
        {"allcustom without users", [](shared::Block& b) { b.users = "allcustom"; }, true},
        {"allcustom listing this account", [](shared::Block& b) { b.users = "allcustom", b.customUsers = {"tester"}; },
         false},
        {"unknown users word", [](shared::Block& b) { b.users = "everyone"; }, false},
        {"never started", [](shared::Block& b) { b.startTime = ""; }, false},
        {"unreadable start", [](shared::Block& b) { b.startTime = "2024,3"; }, false},
        {"allowance with five fields", [](shared::Block& b) { b.breaks = "allowance,2,h,day,0,0"; }, false},
        {"bare minutes that are a word", [](shared::Block& b) { b.breaks = "ninety"; }, false},
        {"bare minutes beyond the 64-bit range in seconds", [](shared::Block& b) { b.breaks = "999999999999999999"; },
         false},
        {"hours beyond the 64-bit range in seconds",
         [](shared::Block& b) { b.breaks = "allowance,9223372036854775807,h,day,0,0,0"; }, false},
        {"schedule period of a continuous block", [](shared::Block& b) { b.breaks = "allowance,2,h,schedule,0,0,0"; },
         false},
        {"week beginning on weekday 7", [](shared::Block& b) { b.breaks = "allowance,2,h,week,7,0,0"; }, false},
        {"week beginning on weekday -1", [](shared::Block& b) { b.breaks = "sessions,2,week,0,-1,0,0"; }, false},
        {"reward without a work period", [](shared::Block& b) { b.breaks = "reward,0,10,day,0,0,0"; }, false},
        {"day start hour beyond the calendar", [](shared::Block& b) { b.breaks = "allowance,2,h,day,0,9999999999,0"; },
         false},
        {"scheduled block without entries", [](shared::Block& b) { b.type = "scheduled"; }, false},
    };
    for (const Case& c : cases) {
        // The base spec is the seven-field allowance form: 2, unit h, period day, then weekday 0,
        // hour 0, minute 0.
        shared::Block block = budgetBlock("allowance,2,h,day,0,0,0", "2024,3,12,9,0");
        c.change(block);
        EXPECT_EQ(figureOf(block, {}).has_value(), c.hasKey) << c.name;
    }
}

// Figures are seconds left. First case: 2 h = 7200 less 30 min = 1800 gives 5400. When started
// yesterday, only the 01:00 use falls after today's midnight, so again 5400. Units other than h,
// empty included, are minutes: 120 less 60 leaves 60. Overspending clamps to 0.
TEST(AllowanceCalculator, AllowanceAndBareMinutesLeaveTheBudgetLessTheUseOfTheirPeriod) {
    struct Case {
        std::string_view name;
        std::string_view spec;
        std::string_view startTime;
        Moment run;
        std::string expected;
    };
    // Day from 06:00 checked at 05:00 begins 11 March 06:00, so only the 06:30 use counts: 10800
    // less 1200 = 9600. Starting at 07:00 leaves only the 5-minute use: 10800 less 300 = 10500.
    // Both week cases count 20 minutes against 36000 seconds for 34800. The month starts on the
    // 1st at midnight, so the 29 February use is dropped.
    const std::vector<Case> cases = {
        {"2 h a day from 0:00, started 09:00, 30 min used",
         "allowance,2,h,day,0,0,0",
         "2024,3,12,9,0",
         {tuesday1500(), {{localTime(2024, 3, 12, 9, 30), 30}}},
         "5400"},
        {"started yesterday: measured from today's midnight",
         "allowance,2,h,day,0,0,0",
         "2024,3,11,9,0",
         {tuesday1500(), {{localTime(2024, 3, 11, 20, 0), 30}, {localTime(2024, 3, 12, 1, 0), 30}}},
         "5400"},
        {"any unit but h counts minutes",
         "allowance,2,m,day,0,0,0",
         "2024,3,12,9,0",
         {tuesday1500(), {{localTime(2024, 3, 12, 10, 0), 1}}},
         "60"},
        {"empty unit counts minutes", "allowance,2,,day,0,0,0", "2024,3,12,9,0", {}, "120"},
        {"use beyond the budget leaves 0",
         "allowance,10,m,day,0,0,0",
         "2024,3,12,9,0",
         {tuesday1500(), {{localTime(2024, 3, 12, 10, 0), 20}}},
         "0"},
        {"day from 06:00 evaluated at 05:00 starts the day before",
         "allowance,3,h,day,0,6,0",
         "2024,3,10,0,0",
         {localTime(2024, 3, 12, 5, 0), {{localTime(2024, 3, 11, 5, 30), 10}, {localTime(2024, 3, 11, 6, 30), 20}}},
         "9600"},
        {"a later block start shortens the day",
         "allowance,3,h,day,0,6,0",
         "2024,3,11,7,0",
         {localTime(2024, 3, 12, 5, 0), {{localTime(2024, 3, 11, 6, 30), 20}, {localTime(2024, 3, 11, 7, 30), 5}}},
         "10500"},
        {"week from Monday 06:00 evaluated Monday 05:00 starts a week back",
         "allowance,10,h,week,1,6,0",
         "2024,3,1,0,0",
         {localTime(2024, 3, 11, 5, 0), {{localTime(2024, 3, 4, 5, 30), 10}, {localTime(2024, 3, 4, 6, 30), 20}}},
         "34800"},
        {"week from Monday 06:00 evaluated Monday 07:00 starts that morning",
         "allowance,10,h,week,1,6,0",
         "2024,3,1,0,0",
         {localTime(2024, 3, 11, 7, 0), {{localTime(2024, 3, 11, 5, 30), 10}, {localTime(2024, 3, 11, 6, 30), 20}}},
         "34800"},
        {"month starts on the first at 0:00 whatever the hour fields",
         "allowance,10,h,month,3,12,30",
         "2024,2,1,0,0",
         {tuesday1500(), {{localTime(2024, 2, 29, 23, 0), 10}, {localTime(2024, 3, 1, 0, 10), 20}}},
         "34800"},
        {"rolling 60 minutes",
         "allowance,2,h,60,0,0,0",
         "2024,3,12,0,0",
         {tuesday1500(), {{localTime(2024, 3, 12, 13, 50), 5}, {localTime(2024, 3, 12, 14, 10), 20}}},
         "6000"},
        {"rolling window never before the block start",
         "allowance,2,h,60,0,0,0",
         "2024,3,12,14,30",
         {tuesday1500(), {{localTime(2024, 3, 12, 14, 10), 20}, {localTime(2024, 3, 12, 14, 40), 5}}},
         "6900"},
        {"period 0 counts since the block start",
         "allowance,2,h,0,0,0,0",
         "2024,3,11,23,0",
         {tuesday1500(), {{localTime(2024, 3, 11, 22, 0), 10}, {localTime(2024, 3, 11, 23, 30), 20}}},
         "6000"},
        {"bare 90 minutes since the later of midnight and the start",
         "90",
         "2024,3,11,9,0",
         {tuesday1500(), {{localTime(2024, 3, 11, 23, 0), 10}, {localTime(2024, 3, 12, 8, 0), 30}}},
         "3600"},
        {"bare minutes count other accounts only for all",
         "90",
         "2024,3,12,0,0",
         {tuesday1500(), {{localTime(2024, 3, 12, 8, 0), 30}}},
         "3600"},
    };
    // Rolling 60 at 15:00 counts from 14:00: only the 20 minutes at 14:10 give 6000. A 14:30 start
    // trims that to the 5 minutes at 14:40, giving 6900. Period 0 counts from the start, 23:00
    // yesterday: 20 minutes gives 6000.
    for (const Case& c : cases) {
        // Bare "90" is 5400 seconds counted from the later of today's midnight and the start. Only
        // the 08:00 half hour counts, leaving 3600.
        EXPECT_EQ(figureOf(budgetBlock(c.spec, c.startTime), c.run), c.expected) << c.name;
    }
}

// With three sessions a day, two completed 5-minute sessions leave 1. A session still running in
// the last minute is not counted, and four completed clamp at 0 rather than going negative.
TEST(AllowanceCalculator, SessionsFormLeavesTheSessionsNotYetCompleted) {
    struct Case {
        std::string_view name;
        std::vector<int> sessionHours;  // a 5-minute session at each of these hours today
        bool runningNow;                // one more session in the minute before now
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"two completed of three", {9, 11}, false, "1"},
        {"a running third does not count yet", {9, 11}, true, "1"},
        {"four completed give 0, never less", {9, 10, 11, 12}, false, "0"},
    };
    for (const Case& c : cases) {
        Moment run;
        for (int hour : c.sessionHours) run.uses.push_back({localTime(2024, 3, 12, hour, 0), 5});
        // A one-minute use at 14:59 that touches now, so it counts as running rather than
        // completed.
        if (c.runningNow) run.uses.push_back({tuesday1500().plusSeconds(-60), 1});
        EXPECT_EQ(figureOf(budgetBlock("sessions,3,day,25,0,0,0", "2024,3,12,0,0"), run), c.expected) << c.name;
    }
}

// Spec reward,30,10 is used here as 30 minutes elsewhere earning 10 minutes of the block, per the
// cases. 65 minutes elsewhere earn two rewards: 1200 less 300 used gives 900. With both used up,
// the figure is minus the time to the next reward: 25 minutes, so -1500. 30 minutes elsewhere earn
// 600; 8 min 59 s used leaves 61 s, shown as 120. 28 min 59 s elsewhere fall 61 s short, shown as
// -120.
TEST(AllowanceCalculator, RewardFormBalancesTheBlocksUseAgainstTimeOnOtherThings) {
    struct Case {
        std::string_view name;
        std::vector<Use> uses;
        std::string expected;
    };
    const Date nine = localTime(2024, 3, 12, 9, 0);
    const Date noon = localTime(2024, 3, 12, 12, 0);
    const std::vector<Case> cases = {
        {"65 min elsewhere earn two rewards, 5 min used", {{nine, 65, "com.editor"}, {noon, 5}}, "900"},
        {"rewards used exactly: minus the time to the next", {{nine, 65, "com.editor"}, {noon, 20}}, "-1500"},
        {"61 s left show as 120",
         {{nine, 30, "com.editor"}, {noon, 8}, {noon.plusSeconds(600), 1, "com.game", 59}},
         "120"},
        {"a shortfall of 61 s shows as -120", {{nine, 28, "com.editor"}, {noon, 1, "com.editor", 59}}, "-120"},
    };
    for (const Case& c : cases) {
        const Moment run{tuesday1500(), c.uses};
        EXPECT_EQ(figureOf(budgetBlock("reward,30,10,day,0,0,0", "2024,3,12,0,0"), run), c.expected) << c.name;
    }

    // The device block earns by the time the computer was not used: 15 h less 10 min, less the 10 min again.
    shared::Block device = budgetBlock("reward,30,10,day,0,0,0", "2024,3,12,0,0");
    const Moment deviceRun{tuesday1500(), {{nine, 10, "com.editor"}}};
    // 15 h since midnight is 54000 s, less twice the 600 s of use, giving 52800.
    const std::int64_t basis = 15 * 3600 - 2 * 600;
    // 52800 / 1800 is 29 in integer division, times 600 gives 17400, less the 600 s used gives
    // 16800.
    EXPECT_EQ(figureOf(device, deviceRun, "Frostlock,Evening"), std::to_string(basis / 1800 * 600 - 600));
}

// Entries are weekday,hour,minute start and end plus a spec, and the one open at now decides. An
// end of 0:00 on the same weekday closes at midnight, but a later hour after midnight never opens.
// Bare "30" is 1800 less the 600 s used at 22:10, giving 1200. A window opening at 22:30 leaves
// the 22:10 use out: 7200 in full. A 90-minute roll from a 22:00 window counts it: 6600. A reward
// counted from 22:30 has earned nothing yet, so -1800.
TEST(AllowanceCalculator, ScheduledBlocksTakeTheBudgetOfTheEntryOpenNow) {
    auto entry = [](std::string start, std::string end, std::string spec) {
        return shared::Schedule{"0", std::move(start), std::move(end), std::move(spec)};
    };
    struct Case {
        std::string_view name;
        std::vector<shared::Schedule> entries;
        Date now;
        std::optional<std::string> expected;
    };
    const Date t2300 = localTime(2024, 3, 12, 23, 0);
    const std::vector<Case> cases = {
        {"window to midnight is open at 23:00", {entry("2,22,0", "2,0,0", "30")}, t2300, "1200"},
        {"window to midnight is closed at 21:00",
         {entry("2,22,0", "2,0,0", "30")},
         localTime(2024, 3, 12, 21, 0),
         std::nullopt},
        {"window ending after midnight never opens", {entry("2,22,0", "2,2,0", "30")}, t2300, std::nullopt},
        {"another weekday's entry is ignored", {entry("3,0,0", "3,0,0", "30")}, t2300, std::nullopt},
        {"the end's weekday is never read", {entry("2,22,0", "5,23,30", "30")}, t2300, "1200"},
        {"an unreadable entry is passed over",
         {entry("2,22,x", "2,0,0", "30"), entry("2,22,0", "2,23", "30")},
         t2300,
         std::nullopt},
        // The use at 22:10 lies before the later entry's window (the earlier entry would give 3000).
        {"the later of two open entries decides",
         {entry("2,8,0", "2,23,30", "allowance,1,h,schedule,0,0,0"),
          entry("2,22,30", "2,0,0", "allowance,2,h,schedule,0,0,0")},
         t2300,
         "7200"},
        {"rolling window never before the window opens",
         {entry("2,22,30", "2,0,0", "allowance,2,h,90,0,0,0")},
         t2300,
         "7200"},
        {"rolling window inside the window", {entry("2,22,0", "2,0,0", "allowance,2,h,90,0,0,0")}, t2300, "6600"},
        {"reward of a scheduled block counts from the window's opening",
         {entry("2,22,30", "2,0,0", "reward,30,10,week,0,0,0")},
         t2300,
         "-1800"},
    };
    for (const Case& c : cases) {
        // The block's own breaks say none; every figure here comes from the schedule entries.
        shared::Block block = budgetBlock("none", "2024,3,1,0,0");
        block.type = "scheduled";
        block.schedule = c.entries;
        // Every case shares the same 10 minutes of game use starting 22:10.
        const Moment run{c.now, {{localTime(2024, 3, 12, 22, 10), 10}}};
        EXPECT_EQ(figureOf(block, run), c.expected) << c.name;
    }
}

// A and B are identical: 3600 less 1200 gives 2400. C allows four sessions and sees one, giving 3.
TEST(AllowanceCalculator, OneNowServesEveryBlockOfARun) {
    shared::Settings settings;
    settings.blocks["A"] = budgetBlock("allowance,1,h,day,0,0,0", "2024,3,12,0,0");
    settings.blocks["B"] = settings.blocks["A"];
    settings.blocks["C"] = budgetBlock("sessions,4,day,0,0,0,0", "2024,3,12,0,0");
    const Moment run{tuesday1500(), {{localTime(2024, 3, 12, 10, 0), 20}}};
    EXPECT_EQ(calculate(settings, run), (Allowances{{"A", "2400"}, {"B", "2400"}, {"C", "3"}}));
}

}  // namespace
}  // namespace stillmoor::stats
