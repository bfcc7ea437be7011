/*
 * Builds the random inputs of the differential test from one Random: instants on or near a zone's
 * daylight-saving change days, settings documents holding one block, and minute-by-minute usage
 * rows. randomCase draws the instant first and turns it into a local weekday and minute of the
 * day. It then fills the block field by field, aiming its lock, break and schedule texts at that
 * minute so that boundaries get hit. Every choice consumes draws in a fixed order, so adding,
 * removing or reordering a draw changes every case after it for the same seed.
 */
#include "tests/verdict/differential_cases.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/local_calendar.h"
#include "shared/block_text.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_stamps.h"
#include "shared/date_helpers.h"

namespace stillmoor::verdict {
namespace {

// Noon keeps the date clear of the changes at midnight and 02:00. daysLater shifts the day number
// before the date is built.
Date noonOf(int month, int day, int daysLater = 0) {
    return *platform::local_calendar::date(2026, month, day + daysLater, 12, 0);
}

// The instant the local offset changes within [from, to), to the second; absent when it does not.
std::optional<Date> offsetChange(Date from, Date to) {
    // Bisection on whole seconds with the invariant that low has the offset of from and high does
    // not. It ends when they are one second apart, so high is the first second with the new
    // offset. A 24-hour day takes about 17 halvings.
    const long first = platform::local_calendar::gmtOffset(from);
    if (platform::local_calendar::gmtOffset(to.plusSeconds(-1)) == first) return std::nullopt;
    double low = from.secondsSince1970(), high = to.secondsSince1970() - 1;
    while (high - low > 1) {
        const double middle = std::floor((low + high) / 2);
        if (platform::local_calendar::gmtOffset(Date::fromSecondsSince1970(middle)) == first) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return Date::fromSecondsSince1970(high);
}

// Whole minutes, whole seconds or any fraction, in that proportion.
double randomSeconds(Random& random) {
    // Half the draws give 0, a quarter give whole seconds 0–59, and a quarter give milliseconds,
    // e.g. 42317 → 42.317 s. The result is always below 60, so it never leaves the drawn minute.
    if (random.chance(50)) return 0;
    if (random.chance(50)) return static_cast<double>(random.between(0, 59));
    return static_cast<double>(random.between(0, 59'999)) / 1000;
}

struct LocalNow {
    Date now;
    int weekday;  // 0 Sunday
    int minuteOfDay;
};

LocalNow localNow(Date now) {
    auto c = platform::local_calendar::components(now);
    // Subtracting 1 from components' weekday gives the 0-for-Sunday numbering; e.g. 14:05 gives
    // minuteOfDay 845.
    return {now, c.weekday - 1, c.hour * 60 + c.minute};
}

std::string plain(std::int64_t value) { return shared::plainDecimal(value); }

// Formats "day,hour,minute"; e.g. day 2 with minute 605 gives "2,10,5".
std::string scheduleTime(std::int64_t day, std::int64_t minuteOfDay) {
    return plain(day) + "," + plain(minuteOfDay / 60) + "," + plain(minuteOfDay % 60);
}

// A minute of the day near now's (often now's own, so that boundaries are met exactly).
std::int64_t nearMinute(Random& random, const LocalNow& at, std::int64_t spread = 150) {
    // Clamping to 0–1439 piles draws near midnight onto 0 or 1439.
    if (random.chance(25)) return at.minuteOfDay;
    return std::clamp<std::int64_t>(at.minuteOfDay + random.between(-spread, spread), 0, 1439);
}

std::string stampNear(Random& random, Date now, std::int64_t spreadMinutes, bool withSecond) {
    // The offset is whole seconds within ±spreadMinutes; withSecond chooses secondsStampOf over
    // dateStampOf.
    const Date when = now.plusSeconds(static_cast<double>(random.between(-spreadMinutes * 60, spreadMinutes * 60)));
    return withSecond ? shared::secondsStampOf(when) : shared::dateStampOf(when);
}

std::string usagePeriod(Random& random, bool rolling) {
    // "0" and "-5" are included as periods that do not read as valid; rolling budgets also get
    // bare minute counts 1–600 a quarter of the time.
    static const std::vector<std::string> words = {"day", "week", "month", "schedule", "block", "0", "-5"};
    if (rolling && random.chance(25)) return plain(random.between(1, 600));
    return random.pick(words);
}

std::string periodFields(Random& random) {
    // Weekday 0–6, hour and minute, drawn independently.
    return plain(random.between(0, 6)) + "," + plain(random.between(0, 23)) + "," + plain(random.between(0, 59));
}

// Every kind of break text, as the settings page and the break operations write them.
std::string randomBreaks(Random& random, Date now) {
    // Ten equally likely cases, and 6 and 7 share one shape, so work/break pairs come up 20% of
    // the time and bare numbers (8, 9) also 20%.
    switch (random.between(0, 9)) {
        case 0:
            return "none";
        case 1:
            return "allowance," + plain(random.between(0, 120)) + "," + (random.chance(15) ? "h" : "m") + "," +
                   usagePeriod(random, true) + "," + periodFields(random);
        case 2:
            return "reward," + plain(random.between(0, 40)) + "," + plain(random.between(0, 30)) + "," +
                   usagePeriod(random, false) + "," + periodFields(random);
        case 3:
            return "sessions," + plain(random.between(0, 4)) + "," + usagePeriod(random, true) + "," +
                   plain(random.between(0, 30)) + "," + periodFields(random);
        case 4: {
            const bool running = random.chance(70);
            // A running text carries "break" and a seconds stamp; an idle one carries "none" and
            // six zero fields.
            return "randomText,a," + plain(random.between(1, 30)) + ",b," +
                   (running ? "break," + stampNear(random, now, 40, true) : std::string("none,0,0,0,0,0,0")) + ",x,y,z";
        }
        case 5: {
            const bool running = random.chance(70);
            return "delay," + plain(random.between(0, 10)) + ",m," + plain(random.between(0, 30)) + "," +
                   (running ? "delay," + stampNear(random, now, 40, true) : std::string("none,0,0,0,0,0,0"));
        }
        case 6:
        case 7: {
            // Work and break minutes, now and then a length that cannot be worked out.
            const std::int64_t work = random.chance(90) ? random.between(0, 50) : random.between(-30, -1);
            const std::int64_t rest = random.chance(85) ? random.between(0, 30) : random.between(-40, -1);
            return plain(work) + "," + plain(rest);
        }
        default:
            return plain(random.between(0, 120));
    }
}

// The end is anywhere in the day 20% of the time, so it can fall before the start. The optional
// weekday list may pick no day and leave a bare "@".
std::string randomWindow(Random& random, const LocalNow& at) {
    const std::int64_t start = nearMinute(random, at, 300);
    const std::int64_t end = random.chance(20) ? random.between(0, 1439) : nearMinute(random, at, 300);
    std::string text = std::string(random.chance(70) ? "lock" : "open") + "@" + plain(start / 60) + "," +
                       plain(start % 60) + "@" + plain(end / 60) + "," + plain(end % 60);
    if (random.chance(50)) {
        text += "@";
        for (int day = 0; day < 7; ++day) {
            if (random.chance(50)) text += plain(day);
        }
    }
    return text;
}

// The window case also writes block.window, so the caller must pass the block that receives the
// returned lock.
std::string randomLock(Random& random, Date now, const LocalNow& at, shared::Block& block) {
    switch (random.between(0, 11)) {
        case 0:
        case 1:
            return "none";
        case 2:
            return random.pick(std::vector<std::string>{"password", "spassword", "randomText", "restart"});
        case 3:
        case 4:
            block.window = randomWindow(random, at);
            return "window";
        case 5:
        case 6:
            // 30% of the time there is no lead; otherwise the lead is 1–180 minutes, and 20% of
            // those get a lead of -60 to 0.
            if (random.chance(30)) return "schedule";
            return "schedule," + plain(random.chance(80) ? random.between(1, 180) : random.between(-60, 0));
        case 7:
        case 8: {
            // "delay" is listed twice, so half of the picks give a counting state with a stamp and
            // the rest give six zeros.
            static const std::vector<std::string> states = {"none", "delay", "delay", "unlocked"};
            const std::string& state = random.pick(states);
            return "delay,10,m," + std::string(random.chance(50) ? "true" : "false") + "," + state + "," +
                   (state == "delay" ? stampNear(random, now, 30, true) : std::string("0,0,0,0,0,0"));
        }
        default:
            // Cases 9–11 give a bare stamp within 90 minutes of now.
            return stampNear(random, now, 90, false);
    }
}

// Entries of the shapes the settings page writes: within a day, up to the coming midnight, and a
// night written as two entries meeting at midnight; now and then an older text that runs over
// midnight or over days in one entry, or ends at 0:00 of its own day.
std::vector<shared::Schedule> randomSchedule(Random& random, const LocalNow& at, const std::string& breaks, Date now) {
    // Ids "e0", "e1", … come from the current size, so they stay unique when one draw adds two
    // entries.
    std::vector<shared::Schedule> entries;
    const std::int64_t count = random.between(1, 3);
    for (std::int64_t i = 0; i < count; ++i) {
        // The entry is on today's weekday 60% of the time, otherwise on one of the other six days.
        const std::int64_t day = random.chance(60) ? at.weekday : (at.weekday + random.between(1, 6)) % 7;
        const std::int64_t next = (day + 1) % 7;
        const std::int64_t start = nearMinute(random, at);
        // Half the entries share the block's break text, and the other half draw their own.
        const std::string entryBreaks = random.chance(50) ? breaks : randomBreaks(random, now);
        auto add = [&](std::string from, std::string to) {
            entries.push_back(
                {"e" + plain(static_cast<std::int64_t>(entries.size())), std::move(from), std::move(to), entryBreaks});
        };
        switch (random.between(0, 9)) {
            case 0:
            case 1:
            case 2:
            case 3: {
                // A start of 1439 caps the end at 1439 too, which is not later, so that entry runs
                // to the next midnight instead.
                const std::int64_t end = std::min<std::int64_t>(start + random.between(1, 300), 1439);
                if (end > start) {
                    add(scheduleTime(day, start), scheduleTime(day, end));
                } else {
                    add(scheduleTime(day, start), scheduleTime(next, 0));
                }
                break;
            }
            case 4:
                add(scheduleTime(day, start), scheduleTime(next, 0));
                break;
            case 5:
            case 6:
                add(scheduleTime(day, start), scheduleTime(next, 0));
                // The second half starts at 0:00 of the next day and ends 1–300 minutes later;
                // e.g. 300 gives "d,5,0".
                add(scheduleTime(next, 0), scheduleTime(next, random.between(1, 300)));
                break;
            case 7: {
                // Early in the day, whose schedule lock lead may reach into the day before.
                const std::int64_t early = random.chance(50) ? day : (at.weekday + 1) % 7;
                add(scheduleTime(early, random.between(0, 150)), scheduleTime(early, random.between(151, 1439)));
                break;
            }
            default:
                switch (random.between(0, 3)) {
                    case 0:
                        // An end at 1–360 minutes into the next day, written as one entry over
                        // midnight.
                        add(scheduleTime(day, start), scheduleTime(next, random.between(1, 360)));
                        break;
                    case 1:
                        // Ends on the same clock time two or three days later, wrapping past
                        // Saturday with % 7.
                        add(scheduleTime(day, start), scheduleTime((day + random.between(2, 3)) % 7, start));
                        break;
                    case 2:
                        // An end of 0:00 on the start's own day.
                        add(scheduleTime(day, start), scheduleTime(day, 0));
                        break;
                    default:
                        // Both fields at Sunday 0:00.
                        add("0,0,0", "0,0,0");
                        break;
                }
        }
    }
    return entries;
}

}  // namespace

// Picks the spring change day 30% of the time, the autumn one 30%, the day before or after either
// 10%, and a day within ten days of either 30%.
Date randomInstant(Random& random, const Zone& zone) {
    Date day;
    switch (random.between(0, 9)) {
        case 0:
        case 1:
        case 2:
            day = noonOf(zone.springMonth, zone.springDay);
            break;
        case 3:
        case 4:
        case 5:
            day = noonOf(zone.autumnMonth, zone.autumnDay);
            break;
        case 6:
            day = random.chance(50) ? noonOf(zone.springMonth, zone.springDay, random.chance(50) ? -1 : 1)
                                    : noonOf(zone.autumnMonth, zone.autumnDay, random.chance(50) ? -1 : 1);
            break;
        default: {
            const bool spring = random.chance(50);
            day = noonOf(spring ? zone.springMonth : zone.autumnMonth, spring ? zone.springDay : zone.autumnDay,
                         static_cast<int>(random.between(-10, 10)));
        }
    }
    // Midnight to the next midnight, so a change day lasts 1380 or 1500 minutes rather than 1440.
    const Date dayStart = *shared::dateAtTimeOnDay(day, 0, 0, 0);
    const Date dayEnd = *shared::dateAtTimeOnDay(day, 1, 0, 0);
    Date from = dayStart;
    Date to = dayEnd;
    // When the day holds a change, half the draws are narrowed to two hours either side of it,
    // clipped to the day, so a repeated hour is sampled in both passes.
    if (auto change = offsetChange(dayStart, dayEnd); change && random.chance(50)) {
        from = std::max(dayStart, change->plusSeconds(-7200));
        to = std::min(dayEnd, change->plusSeconds(7200));
    }
    // to is exclusive. The last minute drawn is minutes - 1, and randomSeconds stays below 60, so
    // the instant stays before to.
    const auto minutes = static_cast<std::int64_t>(to.secondsSince(from) / 60);
    return from.plusSeconds(60.0 * static_cast<double>(random.between(0, minutes - 1)) + randomSeconds(random));
}

DifferentialCase randomCase(Random& random, const Zone& zone) {
    DifferentialCase c;
    c.now = randomInstant(random, zone);
    const LocalNow at = localNow(c.now);

    shared::Block block = shared::makeDefaultBlock();
    block.enabled = random.chance(90) ? "true" : "false";
    block.type = random.chance(35) ? "continuous" : "scheduled";
    // startTime is empty 5% of the time, otherwise up to 14 days back in whole minutes.
    block.startTime =
        random.chance(5) ? "" : shared::dateStampOf(c.now.plusSeconds(-60.0 * random.between(0, 14 * 1440)));
    if (random.chance(25)) block.pomodoroTime = random.chance(20) ? "" : stampNear(random, c.now, 120, false);
    block.web = {"example.com"};
    if (random.chance(30)) block.web.push_back("news.example");
    if (random.chance(30)) block.exceptions = {"example.com/free"};
    if (random.chance(60)) block.apps = {"app:Example.app:com.example.app", "title:Example"};
    // Cases 0–2 set custom user lists, and cases 3–5 give "all", half of all draws.
    switch (random.between(0, 5)) {
        case 0:
            block.users = "custom";
            block.customUsers = {"tester"};
            break;
        case 1:
            block.users = "custom";
            block.customUsers = {"other"};
            break;
        case 2:
            block.users = "allcustom";
            block.customUsers = {random.chance(50) ? "tester" : "other"};
            break;
        default:
            block.users = "all";
    }
    // The lock is drawn before the breaks because randomLock may also fill block.window.
    block.lock = randomLock(random, c.now, at, block);
    block.breaks = randomBreaks(random, c.now);
    block.schedule = randomSchedule(random, at, block.breaks, c.now);
    // An entry starting a little after now, today or (past midnight) tomorrow, with a schedule
    // lock whose lead reaches now.
    if (shared::lockKind(block.lock) == shared::LockKind::schedule && random.chance(40)) {
        // start may pass 1439 and then lands on the next weekday. The lead is at least start minus
        // now's minute, so now lies inside it; e.g. minute 1400 plus 100 gives start 1500, so day
        // is weekday + 1 at minute 60 with a lead of 100–160.
        const std::int64_t start = at.minuteOfDay + random.between(1, 240);
        block.lock = "schedule," + plain(start - at.minuteOfDay + random.between(0, 60));
        const std::int64_t day = (at.weekday + start / 1440) % 7;
        const std::int64_t minute = start % 1440;
        block.schedule.push_back({"lead", scheduleTime(day, minute),
                                  minute + 60 < 1440 ? scheduleTime(day, minute + 60) : scheduleTime((day + 1) % 7, 0),
                                  "none"});
    }
    // A dated autostart is added only to a switched-off block, with its lock flag drawn true or
    // false.
    if (block.enabled != "true" && random.chance(50)) {
        block.autostart = "time," + stampNear(random, c.now, 30, false) + "," + (random.chance(50) ? "true" : "false");
    }

    c.document.blocks[kBlockName] = block;
    // The engine remembers the time left of a budget only while these warnings are on.
    c.document.settings.notifyWarningAllowance = "true";
    c.document.settings.blockAllowance = random.chance(30) ? "true" : "false";
    c.document.additional.paused = random.chance(15) ? stampNear(random, c.now, 20, true) : "false";
    return c;
}

std::vector<UsageRow> randomUsage(Random& random, const Zone& zone) {
    struct Item {
        bool website;
        const char* item;
    };
    // example.com is listed twice, so it is drawn twice as often and two rows can share one
    // minute.
    static const std::vector<Item> items = {{false, "com.example.app"}, {false, "org.other.tool"},
                                            {true, "example.com"},      {true, "news.example"},
                                            {true, "example.com"},      {true, "other.org"}};
    std::vector<UsageRow> rows;
    for (const auto& [month, changeDay] :
         {std::pair{zone.springMonth, zone.springDay}, std::pair{zone.autumnMonth, zone.autumnDay}}) {
        // 47 days per change: from 35 days before to 11 days after.
        for (int offset = -35; offset <= 11; ++offset) {
            const Date noon = noonOf(month, changeDay, offset);
            const Date dayStart = *shared::dateAtTimeOnDay(noon, 0, 0, 0);
            // The local day's length in minutes, which is 1380 or 1500 on a change day.
            const auto dayMinutes =
                static_cast<std::int64_t>(shared::dateAtTimeOnDay(noon, 1, 0, 0)->secondsSince(dayStart) / 60);
            for (const auto& item : items) {
                // Each item gets one session on 60% of the days.
                if (!random.chance(60)) continue;
                const std::string user = random.chance(85) ? "tester" : "other";
                // The first minute is at most dayMinutes - 30 and a session lasts at most 25
                // minutes, so every session ends within its day.
                const std::int64_t first = random.between(0, dayMinutes - 30);
                const std::int64_t length = random.between(2, 25);
                for (std::int64_t minute = first; minute < first + length; ++minute) {
                    // Each row carries 10–60 seconds of use for its minute.
                    rows.push_back({item.website, item.item, user,
                                    dayStart.plusSeconds(60.0 * static_cast<double>(minute)),
                                    static_cast<double>(random.between(10, 60))});
                }
            }
        }
    }
    return rows;
}

}  // namespace stillmoor::verdict
