#pragma once

#include <string>
#include <string_view>

namespace stillmoor::shell {
class AgentState;
}

namespace stillmoor::engine {

// Posts a user notification. Nothing is shown while the screen is locked or before the settings
// are loaded; an intense one becomes a modal alert (on the main queue) while `notifyIntense` is
// exactly "true".
void postNotification(shell::AgentState& state, const std::string& title, const std::string& body, bool intense);

// The engine's announcements. Each shows the block under its displayed name (without a leading
// "Frostlock,") in double quotes; the caller tests the matching notification switch.
void notifyAutostarted(shell::AgentState& state, std::string_view name);
void notifyAutostartWarning(shell::AgentState& state, std::string_view name, std::string_view minutes);
void notifyTimedLockOver(shell::AgentState& state, std::string_view name, bool disabled);
void notifyRangeLockOver(shell::AgentState& state, std::string_view name);
void notifyDelayLockOver(shell::AgentState& state, std::string_view name, bool disabled);
void notifyScheduleStarted(shell::AgentState& state, std::string_view name);
void notifyScheduleWarning(shell::AgentState& state, std::string_view name, std::string_view minutes);
void notifyScheduleEnded(shell::AgentState& state, std::string_view name);
void notifyAllowanceUsedUp(shell::AgentState& state, std::string_view name, std::string_view kind);
void notifyAllowanceLow(shell::AgentState& state, std::string_view name, std::string_view minutes,
                        std::string_view kind);
void notifyBreakEnded(shell::AgentState& state, std::string_view name);
void notifyDelayBreakStarted(shell::AgentState& state, std::string_view name);
void notifyPomodoroBreakStarted(shell::AgentState& state, std::string_view name);
void notifyPomodoroBreakEnded(shell::AgentState& state, std::string_view name);

}  // namespace stillmoor::engine
