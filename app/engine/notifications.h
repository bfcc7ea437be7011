#pragma once

#include <string>
#include <string_view>

#include "app/storage/current_settings.h"
#include "platform/alerts.h"
#include "platform/dispatch.h"
#include "platform/notifier.h"
#include "platform/session.h"

namespace stillmoor::agent {
class AgentState;
}

namespace stillmoor::engine {

// What posting a notification uses.
struct NotificationContext {
    const platform::Session& session;  // nothing is shown while the screen is locked
    const storage::CurrentSettings& currentSettings;
    platform::Notifier& notifier;
    platform::Alerts& alerts;
    platform::Dispatch& dispatch;  // where a modal alert runs
};

NotificationContext notificationContext(agent::AgentState& state);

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
void postNotification(const NotificationContext& context, const Notice& notice);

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
