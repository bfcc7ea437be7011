/*
 * Plays a whole week through the engine one second at a time and checks every timed event in
 * order. TickDriver sets the harness clock each second, first applies any actions due at that
 * instant, then runs the engine when a new minute is past its second second or when the second is
 * one the last run listed, and logs each change to the listed seconds. weekDocument supplies one
 * block per kind of timed event; the test adds user actions at fixed instants, then compares the
 * logged events and the final saved settings.
 */
#include <functional>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/app/engine/engine_harness.h"

namespace stillmoor::engine::testing {
namespace {

using ::testing::ElementsAre;

// Plays the agent's one-second tick: the engine runs once a new minute is past its second second,
// and at every second the last run listed. Changes in `actions` are made at their instant, as the
// user or a block operation would.
class TickDriver {
public:
    explicit TickDriver(EngineHarness& harness) : harness_(harness) {}

    // Keyed by whole seconds since 1970; a multimap lets several actions share one instant, and
    // they are applied in the order they were added.
    std::multimap<double, std::function<void(shared::Settings&)>> actions;

    void tickThrough(Date from, Date to) {
        // The starting minute counts as already run, so the first run waits for the next minute.
        auto lastEngineMinute = minuteIndex(from);
        std::vector<int> lastListed;
        for (Date t = from; t < to; t = t.plusSeconds(1)) {
            harness_.agent.clock.set(t);
            auto [first, last] = actions.equal_range(t.secondsSince1970());
            // Actions are applied before the run decision, so a run at the same second already
            // sees them.
            for (auto action = first; action != last; ++action) harness_.state().currentSettings.update(action->second);
            // The second within the minute, from whole seconds since 1970: 09:00:03 gives 3.
            const auto second = static_cast<int>(static_cast<std::int64_t>(t.secondsSince1970()) % 60);
            const auto listed = harness_.outputs()->engineTriggerSeconds;
            const bool secondListed = std::find(listed.begin(), listed.end(), second) != listed.end();
            const bool minuteChanged = minuteIndex(t) != lastEngineMinute;
            // At 09:00:03 the minute has changed and 3 is above 2, so the engine runs; at 09:00:01
            // it runs only if 1 was listed. This is why ordinary events are stamped at second 03.
            if (!((minuteChanged && second > 2) || secondListed)) continue;
            // The run is told which of the two triggers fired.
            harness_.run(minuteChanged, secondListed);
            lastEngineMinute = minuteIndex(t);
            auto nowListed = harness_.outputs()->engineTriggerSeconds;
            // Only changes are logged, so "listed 20" appears once and a bare "listed" marks the
            // list being emptied.
            if (nowListed != lastListed) {
                std::string text = "listed";
                for (int s : nowListed) text += " " + std::to_string(s);
                harness_.log.add(text);
                lastListed = nowListed;
            }
        }
    }

    void at(Date when, std::function<void(shared::Settings&)> action) {
        actions.emplace(when.secondsSince1970(), std::move(action));
    }

private:
    // Integer division of the whole seconds gives a count that changes exactly at each minute
    // boundary.
    static std::int64_t minuteIndex(Date t) { return static_cast<std::int64_t>(t.secondsSince1970()) / 60; }
    EngineHarness& harness_;
};

// The week of Sunday 1 March 2026 in Berlin, with a block for each timed event.
shared::Settings weekDocument() {
    // These periods give the 5 minute and 2 minute warnings seen in the events.
    shared::Settings settings;
    settings.settings.notifyWarningPeriod = "5";
    settings.settings.notifyWarningAutostartPeriod = "2";

    shared::Block study = runningBlock("scheduled");
    // Two entries: one gives the Monday 09:00 to 12:00 block, the other the Saturday 22:00 block
    // that ends at midnight.
    study.schedule = {entry("1,9,0", "1,12,0"), entry("6,22,0", "0,0,0")};
    settings.blocks["Study"] = study;

    shared::Block lunch = runningBlock();
    lunch.timer = "2026,3,3,10,0";
    // With lockUnblock "true" the end of the timed lock also disables the block; Evening, with
    // "false", stays enabled.
    lunch.lockUnblock = "true";
    settings.blocks["Lunch"] = lunch;

    shared::Block evening = runningBlock();
    evening.lock = "2026,3,3,11,0";
    evening.lockUnblock = "false";
    settings.blocks["Evening"] = evening;

    shared::Block range = runningBlock();
    range.lock = "window";
    range.window = "lock@9,0@17,0@3";
    settings.blocks["Range"] = range;

    shared::Block delay = runningBlock();
    delay.lock = "delay,10,m,true,none,0,0,0,0,0,0";
    settings.blocks["Delay"] = delay;

    // Autostart blocks begin from a default block, which the tests expect to be off until their
    // autostart fires.
    shared::Block dated = shared::makeDefaultBlock();
    dated.autostart = "time,2026,3,5,8,0,false";
    settings.blocks["Dated"] = dated;

    shared::Block weekly = shared::makeDefaultBlock();
    weekly.autostart = "window,7,30,135";
    weekly.startTime = "2026,2,27,18,0";
    settings.blocks["Weekly"] = weekly;

    shared::Block planned = shared::makeDefaultBlock();
    planned.type = "scheduled";
    planned.autostart = "schedule";
    planned.startTime = "2026,2,27,18,0";
    planned.schedule = {entry("2,13,0", "2,14,0")};
    settings.blocks["Planned"] = planned;
    return settings;
}

// Disables a block and sets its startTime to the given stamp.
void stop(shared::Settings& settings, const std::string& name, const std::string& stamp) {
    settings.blocks.at(name).enabled = "false";
    settings.blocks.at(name).startTime = stamp;
}

TEST(EngineWeek, EachTimedEventIsAnnouncedSavedAndRefreshedAtItsMinute) {
    // The harness starts one minute before Sunday, the same instant the ticking starts from.
    EngineHarness harness(at(2026, 2, 28, 23, 59));
    harness.load(weekDocument());
    TickDriver driver(harness);
    // Weekly is stopped at noon on Monday, Wednesday and Friday, the days it autostarts, so each
    // next autostart begins from off.
    for (int day : {2, 4, 6}) {
        std::string stamp = "2026,3," + std::to_string(day) + ",12,0";
        driver.at(at(2026, 3, day, 12, 0), [stamp](shared::Settings& s) { stop(s, "Weekly", stamp); });
    }
    // At Thursday 13:58 Delay's lock becomes a countdown ending at 14:00:20, so the run at
    // 13:58:03 lists 20 and the run at 14:00:20 ends it.
    driver.at(at(2026, 3, 5, 13, 58),
              [](shared::Settings& s) { s.blocks.at("Delay").lock = "delay,10,m,true,delay,2026,3,5,14,0,20"; });
    // The pause set on Saturday ends at 15:00:30, so second 30 is listed from the next run on.
    driver.at(at(2026, 3, 7, 14, 55), [](shared::Settings& s) { s.additional.paused = "2026,3,7,15,0,30"; });

    // The ticking covers both Sunday midnights, so the Study entry that ends at midnight after
    // Saturday is seen at both ends of the week.
    driver.tickThrough(at(2026, 2, 28, 23, 59), at(2026, 3, 8, 0, 1));

    EXPECT_THAT(
        harness.events(),
        ElementsAre(
            // Last week's Saturday-night entry ends at midnight after Saturday.
            "Sun 00:00:03 \"Study\" is now unblocked because the scheduled block is over.",
            "Mon 07:28:03 \"Weekly\" is autostarting in 2 minute(s)!", "Mon 07:30:03 save", "Mon 07:30:03 refresh",
            "Mon 07:30:03 \"Weekly\" is now blocked because it was set to autostart.",
            "Mon 08:55:03 Your \"Study\" scheduled block is starting in 5 minute(s)!",
            "Mon 09:00:03 \"Study\" is now blocked because it was scheduled to start.",
            "Mon 12:00:03 \"Study\" is now unblocked because the scheduled block is over.",
            "Tue 10:00:03 \"Lunch\" is now unlocked and your block was disabled because your timed lock is over.",
            "Tue 10:00:03 save", "Tue 10:00:03 refresh",
            "Tue 11:00:03 \"Evening\" is now unlocked because your timed lock is over.", "Tue 11:00:03 save",
            "Tue 11:00:03 refresh", "Tue 12:58:03 \"Planned\" is autostarting in 2 minute(s)!", "Tue 13:00:03 save",
            "Tue 13:00:03 refresh", "Tue 13:00:03 \"Planned\" is now blocked because it was set to autostart.",
            "Tue 13:00:03 \"Planned\" is now blocked because it was scheduled to start.",
            "Tue 14:00:03 \"Planned\" is now unblocked because the scheduled block is over.",
            "Wed 07:28:03 \"Weekly\" is autostarting in 2 minute(s)!", "Wed 07:30:03 save", "Wed 07:30:03 refresh",
            "Wed 07:30:03 \"Weekly\" is now blocked because it was set to autostart.",
            "Wed 17:00:03 \"Range\" is now unlocked because your time range lock is over.",
            "Thu 07:58:03 \"Dated\" is autostarting in 2 minute(s)!", "Thu 08:00:03 save", "Thu 08:00:03 refresh",
            "Thu 08:00:03 \"Dated\" is now blocked because it was set to autostart.",
            // The countdown's end second is run at; the run at that second ends the lock.
            "Thu 13:58:03 listed 20",
            "Thu 14:00:20 \"Delay\" is now unlocked and your block was disabled because your delay lock is over.",
            "Thu 14:00:20 save", "Thu 14:00:20 refresh", "Thu 14:00:20 listed",
            "Fri 07:28:03 \"Weekly\" is autostarting in 2 minute(s)!", "Fri 07:30:03 save", "Fri 07:30:03 refresh",
            "Fri 07:30:03 \"Weekly\" is now blocked because it was set to autostart.", "Sat 14:55:03 listed 30",
            "Sat 15:00:30 save", "Sat 15:00:30 refresh", "Sat 15:00:30 Thanks for taking a pause for a cause!",
            "Sat 15:00:30 listed", "Sat 21:55:03 Your \"Study\" scheduled block is starting in 5 minute(s)!",
            "Sat 22:00:03 \"Study\" is now blocked because it was scheduled to start.",
            "Sun 00:00:03 \"Study\" is now unblocked because the scheduled block is over."));

    shared::Settings after = harness.current();
    EXPECT_EQ(after.blocks.at("Lunch").enabled, "false");
    EXPECT_EQ(after.blocks.at("Lunch").startTime, "2026,3,3,10,0");
    EXPECT_EQ(after.blocks.at("Lunch").timer, "");
    EXPECT_EQ(after.blocks.at("Evening").enabled, "true");
    EXPECT_EQ(after.blocks.at("Evening").lock, "none");
    // A finished delay lock keeps its settings but is marked unlocked, and Delay is disabled with
    // its startTime set to the second's minute.
    EXPECT_EQ(after.blocks.at("Delay").lock, "delay,10,m,true,unlocked,0,0,0,0,0,0");
    EXPECT_EQ(after.blocks.at("Delay").enabled, "false");
    EXPECT_EQ(after.blocks.at("Delay").startTime, "2026,3,5,14,0");
    // A one-time autostart is cleared after it fires, while the weekly one keeps its setting.
    EXPECT_EQ(after.blocks.at("Dated").autostart, "none");
    EXPECT_EQ(after.blocks.at("Dated").startTime, "2026,3,5,8,0");
    EXPECT_EQ(after.blocks.at("Planned").startTime, "2026,3,3,13,0");
    EXPECT_EQ(after.blocks.at("Weekly").autostart, "window,7,30,135");
    EXPECT_EQ(after.additional.paused, "false");
    // The last saved document must equal the current one, so nothing changed after the final save.
    EXPECT_EQ(harness.lastSaved(), after);
}

}  // namespace
}  // namespace stillmoor::engine::testing
