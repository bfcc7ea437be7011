// The scheduled periods of a locked block: each kept, in its place, with no more generous break.
#include "app/engine/lock_guard_rules.h"

#include "shared/block_text.h"
#include "shared/block_text_break.h"
#include "shared/block_text_stamps.h"

namespace stillmoor::engine::guard_rules {
namespace {

// A period's times as the engine reads them ("1,09,0" is "1,9,0"); the text itself where they do
// not read. Ids are only positions, renumbered freely.
std::string timesKey(const shared::Schedule& entry) {
    auto time = [](std::string_view text) {
        auto read = shared::readScheduleTime(text);
        if (!read) return "?" + std::string(text);
        return shared::plainDecimal(read->day) + "," + shared::plainDecimal(read->hour) + "," +
               shared::plainDecimal(read->minute);
    };
    return time(entry.startTime) + "\n" + time(entry.endTime);
}

// A period as minutes of the week from Sunday 0:00; absent when its times lie outside the week's
// plain ranges, so that it cannot be told where the engine places it.
struct WeekSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;  // an end not after the start holds no time
};

std::optional<WeekSpan> weekSpan(const shared::Schedule& entry) {
    auto start = shared::readScheduleTime(entry.startTime);
    auto end = shared::readScheduleTime(entry.endTime);
    auto plain = [](const shared::ScheduleTime& t) {
        return t.day >= 0 && t.day <= 6 && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59;
    };
    if (!start || !end || !plain(*start) || !plain(*end)) return std::nullopt;
    auto minutes = [](const shared::ScheduleTime& t) { return t.day * 1440 + t.hour * 60 + t.minute; };
    // An end of 0,0,0 is midnight after Saturday.
    return WeekSpan{minutes(*start), end->isEndOfWeek() ? 7 * 1440 : minutes(*end)};
}

// The minutes of the week the periods of a list hold; where one cannot be placed, every minute
// counts as held.
class WeekCover {
public:
    explicit WeekCover(const std::vector<shared::Schedule>& periods) : held_(kWeek + 1, 0) {
        std::vector<std::int64_t> change(kWeek + 1, 0);
        for (const auto& period : periods) {
            auto span = weekSpan(period);
            if (!span) {
                unplaceable_ = true;
            } else if (span->end > span->start) {
                ++change[span->start];
                --change[span->end];
            }
        }
        // held_[m]: how many of the minutes before m are held.
        std::int64_t depth = 0;
        for (std::int64_t m = 0; m < kWeek; ++m) {
            depth += change[m];
            held_[m + 1] = held_[m] + (depth > 0 ? 1 : 0);
        }
    }

    bool overlaps(const shared::Schedule& period) const {
        auto span = weekSpan(period);
        if (!span) return unplaceable_ || held_[kWeek] > 0;
        if (span->end <= span->start) return false;
        return unplaceable_ || held_[span->end] > held_[span->start];
    }

private:
    static constexpr std::int64_t kWeek = 7 * 1440;
    std::vector<std::int64_t> held_;
    bool unplaceable_ = false;
};

}  // namespace

PeriodsByTimes::PeriodsByTimes(const std::vector<shared::Schedule>& periods) {
    for (std::size_t i = 0; i < periods.size(); ++i) places_[timesKey(periods[i])].push_back(i);
}

std::optional<std::size_t> PeriodsByTimes::take(const shared::Schedule& period) {
    auto it = places_.find(timesKey(period));
    if (it == places_.end() || it->second.empty()) return std::nullopt;
    auto place = it->second.front();
    it->second.pop_front();
    return place;
}

Verdict scheduleVerdict(const std::string& name, const shared::Block& before, const shared::Block& after,
                        ChangeAuthority authority) {
    // Each period of `before` keeps its times and its place among the others (where periods
    // overlap, the last one in the list decides which break applies), and gets no more generous
    // break.
    PeriodsByTimes afterPeriods(after.schedule);
    std::vector<bool> kept(after.schedule.size(), false);
    std::optional<std::size_t> previous;
    for (const auto& period : before.schedule) {
        auto place = afterPeriods.take(period);
        if (!place) return lockedBlock(name) + "its scheduled periods can't be removed or moved.";
        kept[*place] = true;
        if (previous && *place < *previous) return lockedBlock(name) + "its periods can't change their order.";
        previous = place;
        if (breakWeakened(period.breaks, after.schedule[*place].breaks, authority)) {
            return lockedBlock(name) +
                   "the breaks and time budgets of its periods can't be added or made more generous.";
        }
    }
    const WeekCover cover(before.schedule);
    for (std::size_t j = 0; j < after.schedule.size(); ++j) {
        if (kept[j] || shared::breakKind(after.schedule[j].breaks) == shared::BreakKind::none) continue;
        if (cover.overlaps(after.schedule[j])) {
            return lockedBlock(name) + "a period added over its scheduled periods can't have a break or time budget.";
        }
    }
    return std::nullopt;
}

}  // namespace stillmoor::engine::guard_rules
