#include "app/engine/notifications.h"

#include "app/shell/agent_state.h"
#include "shared/block_text_names.h"

namespace stillmoor::engine {
namespace {

std::string quoted(std::string_view name) {
    std::string text = "\"";
    text += displayBlockName(name);
    text += "\"";
    return text;
}

std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (auto piece : pieces) text += piece;
    return text;
}

}  // namespace

void postNotification(shell::AgentState& state, const std::string& title, const std::string& body, bool intense) {
    if (state.platform.session.screenLocked()) return;
    auto settings = state.currentSettings.copy();
    if (!settings) return;
    if (intense && settings->settings.notifyIntense == "true") {
        auto& alerts = state.platform.alerts;
        state.runOnMainQueue([&alerts, title, body] { alerts.runModal({title, body, {"OK"}}); });
        return;
    }
    state.platform.notifier.post(title, body);
}

void notifyAutostarted(shell::AgentState& state, std::string_view name) {
    postNotification(state, "A block autostarted!",
                     joined({quoted(name), " is now blocked because it was set to autostart."}), false);
}

void notifyAutostartWarning(shell::AgentState& state, std::string_view name, std::string_view minutes) {
    postNotification(state, joined({minutes, " minute warning!"}),
                     joined({quoted(name), " is autostarting in ", minutes, " minute(s)!"}), true);
}

void notifyTimedLockOver(shell::AgentState& state, std::string_view name, bool disabled) {
    postNotification(state, "Well done!",
                     joined({quoted(name), " is now unlocked", disabled ? " and your block was disabled" : "",
                             " because your timed lock is over."}),
                     false);
}

void notifyRangeLockOver(shell::AgentState& state, std::string_view name) {
    postNotification(state, "Well done!",
                     joined({quoted(name), " is now unlocked because your time range lock is over."}), false);
}

void notifyDelayLockOver(shell::AgentState& state, std::string_view name, bool disabled) {
    postNotification(state, "Well done!",
                     joined({quoted(name), " is now unlocked", disabled ? " and your block was disabled" : "",
                             " because your delay lock is over."}),
                     false);
}

void notifyScheduleStarted(shell::AgentState& state, std::string_view name) {
    postNotification(state, "A scheduled block started!",
                     joined({quoted(name), " is now blocked because it was scheduled to start."}), false);
}

void notifyScheduleWarning(shell::AgentState& state, std::string_view name, std::string_view minutes) {
    postNotification(state, joined({minutes, " minute warning!"}),
                     joined({"Your ", quoted(name), " scheduled block is starting in ", minutes, " minute(s)!"}),
                     true);
}

void notifyScheduleEnded(shell::AgentState& state, std::string_view name) {
    postNotification(state, "A scheduled block ended!",
                     joined({quoted(name), " is now unblocked because the scheduled block is over."}), false);
}

void notifyAllowanceUsedUp(shell::AgentState& state, std::string_view name, std::string_view kind) {
    postNotification(state, joined({"Your ", kind, " is used up!"}),
                     joined({quoted(name), " is now blocked because your ", kind, " is used up."}), false);
}

void notifyAllowanceLow(shell::AgentState& state, std::string_view name, std::string_view minutes,
                        std::string_view kind) {
    postNotification(state, joined({"Your ", kind, " will run out soon!"}),
                     joined({"You have ", minutes, " minute(s) left on your ", quoted(name), " ", kind, "."}), true);
}

void notifyBreakEnded(shell::AgentState& state, std::string_view name) {
    postNotification(state, "Time to work!",
                     joined({quoted(name), " is now blocked because your delay or random text break ended."}),
                     false);
}

void notifyDelayBreakStarted(shell::AgentState& state, std::string_view name) {
    postNotification(state, "Time for a break!",
                     joined({quoted(name), " is now unblocked because your delay break started."}), true);
}

void notifyPomodoroBreakStarted(shell::AgentState& state, std::string_view name) {
    postNotification(state, "Time for a break!",
                     joined({quoted(name), " is now unblocked because your pomodoro break started."}), true);
}

void notifyPomodoroBreakEnded(shell::AgentState& state, std::string_view name) {
    postNotification(state, "Time to work!",
                     joined({quoted(name), " is now blocked because your pomodoro break ended."}), false);
}

}  // namespace stillmoor::engine
