/*
 * Decides for one block visit whether its schedule blocks now, and posts the schedule notices of a
 * new minute. evaluateSchedule copies what it needs from the block in one read and clears the
 * visit's window fields. It then answers notEnabled, notApplying, blocking or notBlocking.
 * Blocking covers a continuous block, or a readable entry whose placed span contains now. On that
 * path the visit carries the active break spec, window and entry id for the phases that follow.
 * announce posts start, warning and end notices for each placed entry.
 */
#include <string>
#include <vector>

#include "app/agent/agent_state.h"
#include "app/engine/engine_phases.h"
#include "app/engine/notifications.h"
#include "shared/block_text.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"
#include "shared/date_helpers.h"
#include "shared/text_switches.h"

namespace stillmoor::engine {
namespace {

// What the step reads of the block, taken in one read.
struct ScheduledBlock {
    bool enabled = false;
    std::string startTime;
    std::optional<std::string> pomodoroTime;
    // Whether the block's users include the run's login name.
    bool applies = false;
    bool hasWebsites = false;
    bool continuous = false;
    std::string breaks;
    // Left empty for continuous blocks, which have no entries to place.
    std::vector<shared::Schedule> schedule;
};

// The schedule notices of a new minute, read once per block.
struct ScheduleNotices {
    bool start = false;
    bool warning = false;
    bool end = false;
    // Minutes before an entry's start at which a warning is due; read only when warnings are on.
    std::vector<std::int64_t> warningLeads;
};

// All flags stay false outside a new minute, so announce then posts nothing.
ScheduleNotices readNotices(EngineRun& run) {
    ScheduleNotices notices;
    if (!run.minuteChanged) return notices;
    readOptions(run, [&](const shared::SubSettings& options) {
        notices.start = shared::isExactlyTrue(options.notifyStart);
        notices.warning = shared::isExactlyTrue(options.notifyWarning);
        notices.end = shared::isExactlyTrue(options.notifyEnd);
        if (notices.warning) notices.warningLeads = shared::readMinuteList(options.notifyWarningPeriod);
    });
    return notices;
}

// Announces what happens to one entry in the current minute.
void announce(EngineRun& run, BlockVisit& visit, const ScheduleNotices& notices, const shared::PlacedEntry& entry) {
    // A start notice replaces the warning for the same entry and minute; the end notice may still
    // follow.
    bool started = false;
    if (notices.start && entry.start == run.currentMinute) {
        postNotification(run.notifications, scheduleStartedNotice(visit.name));
        // The pomodoro step reads this flag and then skips its own break-ended notice.
        visit.scheduleNotified = true;
        started = true;
    }
    if (!started && notices.warning) {
        bool warningMinute = false;
        for (std::int64_t lead : notices.warningLeads) {
            // A lead whose negation does not fit is ignored.
            if (lead == INT64_MIN) continue;
            // Leads "5,15" with an entry starting at 9:00 give warnings at 8:55 and 8:45.
            warningMinute = warningMinute || shared::addingMinutes(entry.start, -lead) == run.currentMinute;
        }
        if (warningMinute) {
            const auto minutes = shared::plainDecimal(shared::minutesBetween(entry.start, run.currentMinute));
            postNotification(run.notifications, scheduleWarningNotice(visit.name, minutes));
        }
    }
    // placedEnd keeps this week's end. For an entry ending Monday 10:00, a run at 10:00:30 has
    // already moved `end` to next week, but placedEnd still equals the current minute.
    if (notices.end && entry.placedEnd == run.currentMinute) {
        postNotification(run.notifications, scheduleEndedNotice(visit.name));
        visit.scheduleNotified = true;
    }
}

}  // namespace

ScheduleOutcome evaluateSchedule(EngineRun& run, BlockVisit& visit) {
    ScheduledBlock block;
    readBlock(run, visit.name, [&](const shared::Block& stored) {
        block.enabled = shared::isExactlyTrue(stored.enabled);
        // A disabled block leaves every other field at its default.
        if (!block.enabled) return;
        block.startTime = stored.startTime;
        block.pomodoroTime = stored.pomodoroTime;
        block.applies = shared::blockAppliesToUser(stored.users, stored.customUsers, run.loginName);
        block.hasWebsites = !stored.web.empty();
        block.continuous = shared::isContinuousType(stored.type);
        block.breaks = stored.breaks;
        if (!block.continuous) block.schedule = stored.schedule;
    });
    if (!block.enabled) return ScheduleOutcome::notEnabled;

    // Cleared for every enabled block, applying or not, before the entries set them again.
    visit.scheduleWindowStart.reset();
    visit.scheduleWindowEnd.reset();
    visit.activeScheduleEntryId.reset();
    visit.pomodoroStartDate.reset();
    // Set even when the block does not apply to this user.
    run.outputs.anyBlockEnabled = true;
    // An unreadable start is no start: the kinds that need it keep the block blocked.
    visit.blockStartDate = shared::readDateStamp(block.startTime);
    visit.blockNow = run.state.platform.clock.now();
    // An empty `pomodoroTime` leaves the pomodoro start absent, so the pomodoro step counts from
    // the period start.
    if (block.pomodoroTime && !block.pomodoroTime->empty())
        visit.pomodoroStartDate = shared::readDateStamp(*block.pomodoroTime);

    if (!block.applies) return ScheduleOutcome::notApplying;
    // Website blocking is reported only for blocks that apply to this user.
    if (block.hasWebsites) run.outputs.webBlockActive = true;

    visit.scheduleNotified = false;
    if (block.continuous) {
        visit.activeBreakSpec = std::move(block.breaks);
        // A continuous block always blocks, under its own breaks, and posts no schedule notices.
        return ScheduleOutcome::blocking;
    }

    bool found = false;
    if (!block.schedule.empty()) {
        // Read once per block, not once per entry.
        const auto notices = readNotices(run);
        for (auto& entry : block.schedule) {
            auto start = shared::readScheduleTime(entry.startTime);
            auto end = shared::readScheduleTime(entry.endTime);
            // An entry whose times do not read is passed over.
            if (!start || !end) continue;
            auto placed = run.week.place(*start, *end, 0);
            if (!placed) continue;
            // With overlapping entries the last one in the list decides.
            if (placed->contains(run.now)) {
                found = true;
                visit.scheduleWindowStart = placed->start;
                visit.scheduleWindowEnd = placed->end;
                visit.activeBreakSpec = std::move(entry.breaks);
                visit.activeScheduleEntryId = std::move(entry.id);
            }
            // Every placed entry is announced, not only the one containing now, so warnings before
            // a start and ends after it are posted too.
            if (run.minuteChanged) announce(run, visit, notices, *placed);
        }
    }
    if (found) return ScheduleOutcome::blocking;
    // Reached when no entry contains now, including when the block has no entries.
    run.memory.forgetBlock(visit.name);
    return ScheduleOutcome::notBlocking;
}

}  // namespace stillmoor::engine
