#pragma once

#include <string>
#include <vector>

#include "platform/date.h"
#include "shared/settings.h"
#include "tests/shared/local_time.h"

// Schedule entries on the days of daylight-saving changes, and whether an instant lies inside one
// of them, in four zones: Europe/Berlin and America/New_York (the change at 02:00 on a Sunday),
// America/Santiago (at midnight, so a Sunday has no 00:00 in September and Saturday's 23:00 comes
// twice in April) and Africa/Cairo (at midnight on a Friday in April, 23:00 twice on a Thursday in
// October). Every entry is one a user can make: within one day, or up to the coming midnight.
// The engine, the schedule lock, the break operations and the relays must all follow the table.
namespace stillmoor::testing {

struct DaylightSavingScheduleCase {
    const char* zone;
    const char* what;
    std::vector<shared::Schedule> entries;
    // A local clock time, then moved on by `secondPassBy` seconds (an hour for the second pass of
    // a repeated hour).
    int year, month, day, hour, minute, second;
    double secondPassBy;
    bool inEntry;

    Date instant() const { return localTime(year, month, day, hour, minute, second).plusSeconds(secondPassBy); }
};

inline shared::Schedule scheduleEntry(const std::string& id, const std::string& start, const std::string& end) {
    return shared::Schedule{.id = id, .startTime = start, .endTime = end, .breaks = "none"};
}

inline std::vector<DaylightSavingScheduleCase> daylightSavingScheduleCases() {
    const std::vector<shared::Schedule> sunday9to17 = {scheduleEntry("a", "0,9,0", "0,17,0")};
    // Saturday 22:00 into Sunday 02:00, written as two entries meeting at midnight.
    const std::vector<shared::Schedule> saturdayNight = {scheduleEntry("a", "6,22,0", "0,0,0"),
                                                         scheduleEntry("b", "0,0,0", "0,2,0")};
    // Thursday 22:00 into Friday 02:00, the same way.
    const std::vector<shared::Schedule> thursdayNight = {scheduleEntry("a", "4,22,0", "5,0,0"),
                                                         scheduleEntry("b", "5,0,0", "5,2,0")};
    const std::vector<shared::Schedule> friday9to17 = {scheduleEntry("a", "5,9,0", "5,17,0")};
    std::vector<DaylightSavingScheduleCase> cases;
    for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
        const int spring = zone[0] == 'E' ? 29 : 8;
        const int autumnMonth = zone[0] == 'E' ? 10 : 11;
        const int autumn = zone[0] == 'E' ? 25 : 1;
        cases.insert(
            cases.end(),
            {
                {zone, "spring Sunday before 09:00", sunday9to17, 2026, 3, spring, 8, 59, 59, 0, false},
                {zone, "spring Sunday at 09:00", sunday9to17, 2026, 3, spring, 9, 0, 0, 0, true},
                {zone, "spring Sunday before 17:00", sunday9to17, 2026, 3, spring, 16, 59, 59, 0, true},
                {zone, "spring Sunday at 17:00", sunday9to17, 2026, 3, spring, 17, 0, 0, 0, false},
                {zone, "autumn Sunday before 09:00", sunday9to17, 2026, autumnMonth, autumn, 8, 59, 59, 0, false},
                {zone, "autumn Sunday at 09:00", sunday9to17, 2026, autumnMonth, autumn, 9, 0, 0, 0, true},
                {zone, "autumn Sunday before 17:00", sunday9to17, 2026, autumnMonth, autumn, 16, 59, 59, 0, true},
                {zone, "autumn Sunday at 17:00", sunday9to17, 2026, autumnMonth, autumn, 17, 0, 0, 0, false},
            });
    }
    cases.insert(
        cases.end(),
        {
            {"Europe/Berlin", "night pair, spring Sunday 01:59", saturdayNight, 2026, 3, 29, 1, 59, 59, 0, true},
            {"Europe/Berlin", "night pair, spring Sunday 03:00", saturdayNight, 2026, 3, 29, 3, 0, 0, 0, false},
            {"Europe/Berlin", "night pair, autumn Sunday 01:59", saturdayNight, 2026, 10, 25, 1, 59, 59, 0, true},
            {"Europe/Berlin", "night pair, autumn Sunday 02:00", saturdayNight, 2026, 10, 25, 2, 0, 0, 0, false},
            // Midnight is skipped on Sunday 6 September: the week and its day begin at 01:00.
            {"America/Santiago", "spring Sunday at its first instant", saturdayNight, 2026, 9, 6, 1, 0, 0, 0, true},
            {"America/Santiago", "spring Saturday just before midnight", saturdayNight, 2026, 9, 5, 23, 59, 59, 0,
             true},
            {"America/Santiago", "spring Sunday before 02:00", saturdayNight, 2026, 9, 6, 1, 59, 59, 0, true},
            {"America/Santiago", "spring Sunday at 02:00", saturdayNight, 2026, 9, 6, 2, 0, 0, 0, false},
            {"America/Santiago", "spring Sunday at 09:00", sunday9to17, 2026, 9, 6, 9, 0, 0, 0, true},
            {"America/Santiago", "spring Sunday before 09:00", sunday9to17, 2026, 9, 6, 8, 59, 59, 0, false},
            {"America/Santiago", "spring Sunday at 17:00", sunday9to17, 2026, 9, 6, 17, 0, 0, 0, false},
            // 23:00 to 24:00 comes twice on Saturday 4 April.
            {"America/Santiago", "autumn Saturday 23:30, first pass", saturdayNight, 2026, 4, 4, 23, 30, 0, 0, true},
            {"America/Santiago", "autumn Saturday 23:30, second pass", saturdayNight, 2026, 4, 4, 23, 30, 0, 3600,
             true},
            {"America/Santiago", "autumn Sunday at midnight", saturdayNight, 2026, 4, 5, 0, 0, 0, 0, true},
            {"America/Santiago", "autumn Sunday at 02:00", saturdayNight, 2026, 4, 5, 2, 0, 0, 0, false},
            // Midnight is skipped on Friday 24 April; 23:00 to 24:00 comes twice on Thursday 29 October.
            {"Africa/Cairo", "spring Friday at its first instant", thursdayNight, 2026, 4, 24, 1, 0, 0, 0, true},
            {"Africa/Cairo", "spring Thursday just before midnight", thursdayNight, 2026, 4, 23, 23, 59, 59, 0, true},
            {"Africa/Cairo", "spring Friday before 02:00", thursdayNight, 2026, 4, 24, 1, 59, 59, 0, true},
            {"Africa/Cairo", "spring Friday at 02:00", thursdayNight, 2026, 4, 24, 2, 0, 0, 0, false},
            {"Africa/Cairo", "spring Friday at 09:00", friday9to17, 2026, 4, 24, 9, 0, 0, 0, true},
            {"Africa/Cairo", "spring Friday before 09:00", friday9to17, 2026, 4, 24, 8, 59, 59, 0, false},
            {"Africa/Cairo", "spring Friday at 17:00", friday9to17, 2026, 4, 24, 17, 0, 0, 0, false},
            {"Africa/Cairo", "autumn Thursday 23:30, first pass", thursdayNight, 2026, 10, 29, 23, 30, 0, 0, true},
            {"Africa/Cairo", "autumn Thursday 23:30, second pass", thursdayNight, 2026, 10, 29, 23, 30, 0, 3600, true},
            {"Africa/Cairo", "autumn Friday before 02:00", thursdayNight, 2026, 10, 30, 1, 59, 59, 0, true},
            {"Africa/Cairo", "autumn Friday at 02:00", thursdayNight, 2026, 10, 30, 2, 0, 0, 0, false},
        });
    // Every weekday of the Santiago week that begins without a midnight keeps its clock times.
    for (int day = 0; day < 7; ++day) {
        const std::string d = std::to_string(day);
        const std::vector<shared::Schedule> entry = {scheduleEntry("a", d + ",9,0", d + ",17,0")};
        cases.push_back(
            {"America/Santiago", "week of 6 September at 09:00", entry, 2026, 9, 6 + day, 9, 0, 0, 0, true});
        cases.push_back(
            {"America/Santiago", "week of 6 September before 09:00", entry, 2026, 9, 6 + day, 8, 59, 59, 0, false});
        cases.push_back(
            {"America/Santiago", "week of 6 September before 17:00", entry, 2026, 9, 6 + day, 16, 59, 59, 0, true});
        cases.push_back(
            {"America/Santiago", "week of 6 September at 17:00", entry, 2026, 9, 6 + day, 17, 0, 0, 0, false});
    }
    return cases;
}

}  // namespace stillmoor::testing
