#include <string>

#include "app/engine/engine_phases.h"
#include "app/engine/notifications.h"
#include "platform/local_calendar.h"
#include "shared/block_text.h"
#include "shared/date_helpers.h"
#include "shared/time_window.h"

namespace stillmoor::engine {
namespace {

// The lock comes to an end at the window's end in mode "lock" and at its start otherwise; the user
// is told in that minute of each listed weekday. A window text that does not read tells nothing.
bool lockEndsThisMinute(const EngineRun& run, std::string_view window) {
    auto parts = shared::splitBlockText(window, '@');
    if (parts.size() < 3) return false;
    auto boundary = shared::readWindowTime(parts[0] == "lock" ? parts[2] : parts[1]);
    if (!boundary) return false;
    const std::string_view days = parts.size() == 4 ? parts[3] : "0123456";
    const int today = shared::weekdayIndex(run.currentMinute);
    bool listed = false;
    for (int day : shared::weekdayDigits(days)) listed = listed || day == today;
    auto c = platform::local_calendar::components(run.currentMinute);
    return listed && c.hour == boundary->hour && c.minute == boundary->minute;
}

}  // namespace

void runWindowLock(EngineRun& run, BlockVisit& visit) {
    std::string window;
    if (!readBlock(run, visit.name, [&](const shared::Block& block) { window = block.window; })) return;
    if (run.minuteChanged && lockEndsThisMinute(run, window) && optionOn(run, &shared::SubSettings::notifyDoneRange)) {
        postNotification(run.notifications, rangeLockOverNotice(visit.name));
    }
    if (shared::isLockedByWindow(run.now, window)) markLocked(run, visit);
}

}  // namespace stillmoor::engine
