#pragma once

#include <string>
#include <string_view>

namespace stillmoor::agent {
class AgentState;
}

namespace stillmoor::engine {

// A user notification as the engine words it.
struct Notice {
    std::string title;
    std::string body;
    // Shown as a modal alert instead while `notifyIntense` is exactly "true".
    bool intense = false;

    bool operator==(const Notice&) const = default;
};

// Posts a user notification. Nothing is shown while the screen is locked or before the settings
// are loaded; an intense one becomes a modal alert (on the main queue) while `notifyIntense` is
// exactly "true".
void postNotification(agent::AgentState& state, const Notice& notice);

// The engine's announcements. Each shows the block under its displayed name (without a leading
// "Frostlock,") in double quotes; the caller tests the matching notification switch.
Notice autostartedNotice(std::string_view name);
Notice autostartWarningNotice(std::string_view name, std::string_view minutes);
Notice timedLockOverNotice(std::string_view name, bool disabled);
Notice rangeLockOverNotice(std::string_view name);
Notice delayLockOverNotice(std::string_view name, bool disabled);
Notice scheduleStartedNotice(std::string_view name);
Notice scheduleWarningNotice(std::string_view name, std::string_view minutes);
Notice scheduleEndedNotice(std::string_view name);
Notice allowanceUsedUpNotice(std::string_view name, std::string_view kind);
Notice allowanceLowNotice(std::string_view name, std::string_view minutes, std::string_view kind);
Notice breakEndedNotice(std::string_view name);
Notice delayBreakStartedNotice(std::string_view name);
Notice pomodoroBreakStartedNotice(std::string_view name);
Notice pomodoroBreakEndedNotice(std::string_view name);

}  // namespace stillmoor::engine
