/*
 * Builds the engine's user notifications and posts them. Each notice function fills a title, a
 * body and an intense flag, with the block's name quoted through `quoted` and the pieces joined by
 * `joined`. `postNotification` then drops the notice while the screen is locked or before settings
 * are loaded. Otherwise it sends an intense notice as a modal alert on the main queue when
 * `notifyIntense` is exactly "true", and posts anything else through the notifier.
 * `notificationContext` gathers those services from the agent's state.
 */
#include "app/engine/notifications.h"

#include "app/agent/agent_state.h"
#include "app/agent/window_requests.h"
#include "shared/block_text_names.h"
#include "shared/text_switches.h"

namespace stillmoor::engine {
namespace {

// The displayed name wrapped in double quotes, so every message shows the block the same way.
std::string quoted(std::string_view name) {
    std::string text = "\"";
    text += shared::displayBlockName(name);
    text += "\"";
    return text;
}

// Concatenates the pieces in order with no separator; an empty piece adds nothing, which is how
// the optional " and your block was disabled" drops out.
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (auto piece : pieces) text += piece;
    return text;
}

}  // namespace

NotificationContext notificationContext(agent::AgentState& state) {
    return {.session = state.platform.session,
            .currentSettings = state.currentSettings,
            .notifier = state.platform.notifier,
            .alerts = state.platform.alerts,
            .dispatch = state.platform.dispatch};
}

void postNotification(const NotificationContext& context, const Notice& notice) {
    // Checked before the settings are copied, so a locked screen costs no copy.
    if (context.session.screenLocked()) return;
    auto settings = context.currentSettings.copy();
    // An empty copy means the settings are not loaded yet; the notice is dropped, not queued.
    if (!settings) return;
    // An intense notice while `notifyIntense` is anything but exactly "true" falls through to an
    // ordinary notification.
    if (notice.intense && shared::isExactlyTrue(settings->settings.notifyIntense)) {
        auto& alerts = context.alerts;
        // The notice is copied into the closure because the alert runs after this call returns;
        // only the alerts object is held by reference.
        context.dispatch.mainQueue().async([&alerts, notice] { agent::showAlert(alerts, notice.title, notice.body); });
        return;
    }
    context.notifier.post(notice.title, notice.body);
}

Notice autostartedNotice(std::string_view name) {
    return {"A block autostarted!", joined({quoted(name), " is now blocked because it was set to autostart."}), false};
}

Notice autostartWarningNotice(std::string_view name, std::string_view minutes) {
    return {joined({minutes, " minute warning!"}),
            joined({quoted(name), " is autostarting in ", minutes, " minute(s)!"}), true};
}

// For example, "Work" with `disabled` true reads "\"Work\" is now unlocked and your block was
// disabled because your timed lock is over."
Notice timedLockOverNotice(std::string_view name, bool disabled) {
    return {"Well done!",
            joined({quoted(name), " is now unlocked", disabled ? " and your block was disabled" : "",
                    " because your timed lock is over."}),
            false};
}

Notice rangeLockOverNotice(std::string_view name) {
    return {"Well done!", joined({quoted(name), " is now unlocked because your time range lock is over."}), false};
}

Notice delayLockOverNotice(std::string_view name, bool disabled) {
    return {"Well done!",
            joined({quoted(name), " is now unlocked", disabled ? " and your block was disabled" : "",
                    " because your delay lock is over."}),
            false};
}

Notice scheduleStartedNotice(std::string_view name) {
    return {"A scheduled block started!", joined({quoted(name), " is now blocked because it was scheduled to start."}),
            false};
}

// Warnings are intense; `minutes` is shown as given, in both the title and the body.
Notice scheduleWarningNotice(std::string_view name, std::string_view minutes) {
    return {joined({minutes, " minute warning!"}),
            joined({"Your ", quoted(name), " scheduled block is starting in ", minutes, " minute(s)!"}), true};
}

Notice scheduleEndedNotice(std::string_view name) {
    return {"A scheduled block ended!",
            joined({quoted(name), " is now unblocked because the scheduled block is over."}), false};
}

Notice allowanceUsedUpNotice(std::string_view name, std::string_view kind) {
    return {joined({"Your ", kind, " is used up!"}),
            joined({quoted(name), " is now blocked because your ", kind, " is used up."}), false};
}

// `kind` appears in both the title and the body, so a single word serves both sentences.
Notice allowanceLowNotice(std::string_view name, std::string_view minutes, std::string_view kind) {
    return {joined({"Your ", kind, " will run out soon!"}),
            joined({"You have ", minutes, " minute(s) left on your ", quoted(name), " ", kind, "."}), true};
}

Notice breakEndedNotice(std::string_view name) {
    return {"Time to work!", joined({quoted(name), " is now blocked because your delay or random text break ended."}),
            false};
}

Notice delayBreakStartedNotice(std::string_view name) {
    return {"Time for a break!", joined({quoted(name), " is now unblocked because your delay break started."}), true};
}

Notice pomodoroBreakStartedNotice(std::string_view name) {
    return {"Time for a break!", joined({quoted(name), " is now unblocked because your pomodoro break started."}),
            true};
}

Notice pomodoroBreakEndedNotice(std::string_view name) {
    return {"Time to work!", joined({quoted(name), " is now blocked because your pomodoro break ended."}), false};
}

}  // namespace stillmoor::engine
