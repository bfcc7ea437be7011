/*
 * Ends System Settings when one of its guarded panes is open while a block is enabled. Each of the
 * four table entries ties a strictness setting to the pane's process patterns and to the
 * notification that explains the end. blockSettingsChanges first makes the checks that start no
 * process: the settings, the engine's last outputs and the frontmost application. Only after those
 * does it probe each pane that is switched on.
 */
#include "app/enforcement/settings_guards.h"

#include <array>
#include <optional>
#include <string>

#include "app/enforcement/process_probes.h"
#include "app/engine/notifications.h"
#include "platform/program_ending.h"
#include "shared/lower_case.h"
#include "shared/text_switches.h"

namespace stillmoor::enforcement {
namespace {

// Compared with the frontmost bundle identifier after lower-casing, so any letter case of it
// matches.
constexpr std::string_view kSystemSettingsIdentifier = "com.apple.systempreferences";

struct PaneGuard {
    std::string_view setting;
    const char* newPattern;
    const char* oldPattern;  // null: the pane has no process of its own before version 13
    const char* title;
    const char* body;

    // Only the exact text "true" counts as on; any other value leaves the guard off.
    bool isOn(const shared::SubSettings& settings) const {
        return shared::isExactlyTrue(shared::subSettingsValue(settings, setting));
    }
};

const std::array<PaneGuard, 4>& paneGuards() {
    // Built once on first use and shared by every later call.
    static const std::array<PaneGuard, 4> guards{{
        {"blockTimeChange", "[L]ibrary/ExtensionKit/Extensions/DateAndTime",
         "[L]ibrary/PreferencePanes/DateAndTime\\.prefPane/Contents", "Time changes are blocked!",
         "System Preferences was blocked by Stillmoor Blocker because a block is enabled along with the 'block Date "
         "& Time' setting under Settings > Block Strictness."},
        {"blockLoginChange", "[L]ibrary/ExtensionKit/Extensions/LoginItems", nullptr, "Login items are blocked!",
         "System Preferences was blocked by Stillmoor Blocker because a block is enabled along with the 'block Login "
         "Items' setting under Settings > Block Strictness."},
        {"blockUserChange", "[L]ibrary/ExtensionKit/Extensions/UsersGroups",
         "[L]ibrary/PreferencePanes/Accounts\\.prefPane/Contents", "User settings are blocked!",
         "System Preferences was blocked by Stillmoor Blocker because a block is enabled along with the 'block Users "
         "& Groups' setting under Settings > Block Strictness."},
        {"blockScreenTime", "[L]ibrary/ExtensionKit/Extensions/ScreenTimePreferencesExtension", nullptr,
         "Screen Time settings are blocked!",
         "System Preferences was blocked by Stillmoor Blocker because a block is enabled along with the 'block Screen "
         "Time' setting under Settings > Block Strictness."},
    }};
    return guards;
}

bool paneRuns(const GuardContext& context, const PaneGuard& guard) {
    auto& processes = context.processes;
    auto& session = context.session;
    // Without an old pattern, findProcess answers false before version 13, so such a pane is never
    // seen as running there.
    if (!guard.oldPattern) return findProcess(processes, session, guard.newPattern);
    return findPaneProcess(processes, session, guard.newPattern, guard.oldPattern);
}

}  // namespace

void blockSettingsChanges(const GuardContext& context) {
    const auto settings = context.currentSettings.copy();
    if (!settings) return;
    if (!context.outputs.current()->anyBlockEnabled) return;
    bool anyGuardOn = false;
    // Once one guard is on, the rest are not read.
    for (const auto& guard : paneGuards()) anyGuardOn = anyGuardOn || guard.isOn(settings->settings);
    if (!anyGuardOn) return;

    auto& workspace = context.workspace;
    const auto front = workspace.frontmostApplication();
    if (!front || front->bundleIdentifier.empty()) return;
    if (shared::lowerCased(front->bundleIdentifier) != kSystemSettingsIdentifier) return;

    for (const auto& guard : paneGuards()) {
        // Each guard whose pane runs ends the front application and posts its own notice, so two
        // open panes give two ends and two notifications.
        if (!guard.isOn(settings->settings) || !paneRuns(context, guard)) continue;
        platform::endApplication(workspace, *front, context.console);
        engine::postNotification(context.notifications, {guard.title, guard.body});
    }
}

}  // namespace stillmoor::enforcement
