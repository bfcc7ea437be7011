#include <string>
#include <vector>

#include "app/agent/agent_state.h"
#include "app/engine/engine_phases.h"
#include "app/engine/notifications.h"
#include "app/engine/switch_on.h"
#include "shared/block_text.h"
#include "shared/block_text_autostart.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"
#include "shared/date_helpers.h"
#include "shared/dates_from_now.h"

namespace stillmoor::engine {
namespace {

// A weekly start time: weekday (0 Sunday), hour and minute.
struct WeeklyStart {
    std::int64_t weekday;
    std::int64_t hour;
    std::int64_t minute;
};

// The minutes, counted back from `start`, at which a warning is due; none while warnings have no
// lead times or no document is loaded.
std::vector<Date> warningMinutes(EngineRun& run, Date start) {
    std::optional<std::string> period;
    readOptions(run, [&](const shared::SubSettings& options) { period = options.notifyWarningAutostartPeriod; });
    std::vector<Date> minutes;
    if (!period) return minutes;
    for (std::int64_t lead : shared::readPositiveMinuteList(*period))
        minutes.push_back(shared::addingMinutes(start, -lead));
    return minutes;
}

void warnIfDue(EngineRun& run, const BlockVisit& visit, const std::vector<Date>& warnings, std::optional<Date> start) {
    if (!start || !optionOn(run, &shared::SubSettings::notifyWarningAutostart)) return;
    if (!shared::containsDate(warnings, run.currentMinute)) return;
    const auto minutes = shared::plainDecimal(shared::minutesBetween(*start, run.currentMinute));
    postNotification(run.notifications, autostartWarningNotice(visit.name, minutes));
}

// Switches the block on as every autostart does, then saves, refreshes the window and tells the
// user. A dated autostart is spent.
void startBlock(EngineRun& run, const BlockVisit& visit, bool dated) {
    bool started = changeBlock(run, visit.name, [&](shared::Block& block) {
        switchOnByAutostart(block, shared::isDeviceBlockName(visit.name), run.minuteStamp);
        if (dated) block.autostart = shared::kNoAutostart;
    });
    if (!started) return;
    saveAndRefresh(run.state);
    if (optionOn(run, &shared::SubSettings::notifyAutostart)) {
        postNotification(run.notifications, autostartedNotice(visit.name));
    }
}

void runDatedAutostart(EngineRun& run, BlockVisit& visit, const shared::DatedAutostart& autostart) {
    visit.locked = autostart.locks;
    auto warnings = warningMinutes(run, autostart.date);
    if (autostart.date <= run.now) {
        startBlock(run, visit, true);
        visit.locked = false;
        return;
    }
    if (autostart.locks) run.outputs.anyBlockLocked = true;
    if (run.minuteChanged) warnIfDue(run, visit, warnings, autostart.date);
}

// Schedule and window autostarts: due once the latest passed start lies after the block's last
// change; until then a warning may fall in the current minute.
void runWeeklyAutostart(EngineRun& run, const BlockVisit& visit, std::optional<Date> lastChange,
                        const std::vector<WeeklyStart>& starts) {
    const auto& clock = run.state.platform.clock;
    std::vector<Date> coming;
    std::vector<Date> past;
    for (const auto& start : starts) {
        coming.push_back(shared::nextWeekdayTime(clock, start.weekday, start.hour, start.minute));
        past.push_back(shared::previousWeekdayTime(clock, start.weekday, start.hour, start.minute));
    }
    auto nextStart = shared::earliestFutureDate(clock, coming);
    std::vector<Date> warnings;
    if (nextStart) warnings = warningMinutes(run, *nextStart);
    auto lastStart = shared::latestPastDate(clock, past);
    if (!lastStart) return;
    if (*lastStart <= run.currentMinute && lastChange && *lastChange < *lastStart) {
        startBlock(run, visit, false);
        return;
    }
    warnIfDue(run, visit, warnings, nextStart);
}

// The block's last change, or nothing while `startTime` is empty. False for a text that does not
// read as a dateStamp: the autostart then waits until it does.
bool readLastChange(const std::string& startTime, std::optional<Date>& lastChange) {
    if (startTime.empty()) return true;
    lastChange = shared::readDateStamp(startTime);
    return lastChange.has_value();
}

}  // namespace

void runAutostart(EngineRun& run, BlockVisit& visit) {
    std::optional<std::string> autostart;
    std::string startTime;
    std::vector<std::string> entryStarts;
    bool present = readBlock(run, visit.name, [&](const shared::Block& block) {
        autostart = block.autostart;
        startTime = block.startTime;
        if (shared::autostartKind(autostart) == shared::AutostartKind::schedule) {
            for (const auto& entry : block.schedule) entryStarts.push_back(entry.startTime);
        }
    });
    if (!present || !autostart) return;

    switch (shared::autostartKind(autostart)) {
        case shared::AutostartKind::dated:
            // An unreadable date is no autostart.
            if (auto dated = shared::readDatedAutostart(*autostart)) runDatedAutostart(run, visit, *dated);
            return;
        case shared::AutostartKind::window: {
            std::optional<Date> lastChange;
            auto window = shared::readWindowAutostart(*autostart);
            if (!window || !readLastChange(startTime, lastChange)) return;
            std::vector<WeeklyStart> starts;
            for (int weekday : window->weekdays) {
                // Only 0 to 6 name weekdays.
                if (weekday <= 6) starts.push_back({weekday, window->hour, window->minute});
            }
            runWeeklyAutostart(run, visit, lastChange, starts);
            return;
        }
        case shared::AutostartKind::schedule: {
            std::optional<Date> lastChange;
            if (!readLastChange(startTime, lastChange)) return;
            std::vector<WeeklyStart> starts;
            for (const auto& text : entryStarts) {
                // An entry whose start does not read is passed over.
                if (auto time = shared::readScheduleTime(text)) starts.push_back({time->day, time->hour, time->minute});
            }
            runWeeklyAutostart(run, visit, lastChange, starts);
            return;
        }
        case shared::AutostartKind::login:
        case shared::AutostartKind::none:
            return;
    }
}

}  // namespace stillmoor::engine
