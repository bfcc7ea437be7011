/*
 * Tests the guard that closes the system settings application while a block is enabled and a
 * strictness setting asks for it. Each case does the following in the fake agent: fills the
 * settings, publishes engine outputs, puts an application in front, sets the system major version
 * and scripts grep so that chosen pane patterns find a process. One call to blockSettingsChanges
 * then yields, per closed pane, a terminate and a force-terminate request to the front pid plus
 * one notification. The expected titles fix the guard order as time, login items, users, then
 * Screen Time.
 */
#include "app/enforcement/settings_guards.h"

#include <gtest/gtest.h>

#include "app/agent/agent_state.h"
#include "tests/support/fake_agent.h"

namespace stillmoor::enforcement {
namespace {

using platform::FakeWorkspace;
using platform::RunResult;

// Pid given to the front application; every expected terminate and force-terminate request targets
// it.
constexpr int kSettingsPid = 321;
// Patterns probed on system version 14. Each is handed to grep as its argument, and a case lists
// in runningPanes exactly the patterns whose probe should report a running process.
const std::string kDateTimePane = "[L]ibrary/ExtensionKit/Extensions/DateAndTime";
const std::string kLoginItemsPane = "[L]ibrary/ExtensionKit/Extensions/LoginItems";
const std::string kUsersPane = "[L]ibrary/ExtensionKit/Extensions/UsersGroups";
const std::string kScreenTimePane = "[L]ibrary/ExtensionKit/Extensions/ScreenTimePreferencesExtension";
// Patterns probed on version 12, where only date and time and users have one. So, as the
// older-system case shows, login items and Screen Time panes are not closed there even when their
// new patterns match.
const std::string kOldDateTimePane = "[L]ibrary/PreferencePanes/DateAndTime\\.prefPane/Contents";
const std::string kOldUsersPane = "[L]ibrary/PreferencePanes/Accounts\\.prefPane/Contents";

// Front application record with the fixed pid and the given bundle identifier; a case may give an
// empty identifier or one belonging to another application.
platform::RunningApplication systemSettings(const std::string& identifier) {
    platform::RunningApplication application;
    application.pid = kSettingsPid;
    application.bundleIdentifier = identifier;
    return application;
}

// One scenario; titles decides both the expected notifications and the number of request pairs.
struct GuardCase {
    std::string label;
    std::function<void(shared::SubSettings&)> strictness;
    bool blockEnabled = true;
    std::string frontIdentifier = "com.apple.systempreferences";
    int systemVersion = 14;
    std::vector<std::string> runningPanes;  // the patterns whose probe finds a process
    std::vector<std::string> titles;        // the panes closed, in order
};

// Each case removes one condition the guard needs. Those conditions are: a published enabled
// block, a setting equal to "true" exactly, the settings application in front (an identifier
// differing only in capitals still counts), a matching pane process and the pane list of the
// running system version.
TEST(SettingsGuards, PaneIsClosedOnlyWhileABlockIsEnabledAndItsSettingIsTrue) {
    const std::vector<std::string> allNewPanes = {kDateTimePane, kLoginItemsPane, kUsersPane, kScreenTimePane};
    auto allOn = [](shared::SubSettings& s) {
        s.blockTimeChange = "true";
        s.blockLoginChange = "true";
        s.blockUserChange = "true";
        s.blockScreenTime = "true";
    };
    const std::vector<GuardCase> cases = {
        {"every guard",
         allOn,
         true,
         "com.apple.systempreferences",
         14,
         allNewPanes,
         {"Time changes are blocked!", "Login items are blocked!", "User settings are blocked!",
          "Screen Time settings are blocked!"}},
        {"date and users",
         [](shared::SubSettings& s) {
             s.blockTimeChange = "true";
             s.blockUserChange = "true";
         },
         true,
         "com.apple.systempreferences",
         14,
         allNewPanes,
         {"Time changes are blocked!", "User settings are blocked!"}},
        {"login items only",
         [](shared::SubSettings& s) { s.blockLoginChange = "true"; },
         true,
         "com.apple.systempreferences",
         14,
         allNewPanes,
         {"Login items are blocked!"}},
        {"screen time only",
         [](shared::SubSettings& s) { s.blockScreenTime = "true"; },
         true,
         "com.apple.systempreferences",
         14,
         allNewPanes,
         {"Screen Time settings are blocked!"}},
        {"pane not running",
         allOn,
         true,
         "com.apple.systempreferences",
         14,
         {kUsersPane},
         {"User settings are blocked!"}},
        {"no block enabled", allOn, false, "com.apple.systempreferences", 14, allNewPanes, {}},
        {"settings off", [](shared::SubSettings&) {}, true, "com.apple.systempreferences", 14, allNewPanes, {}},
        {"not exactly true",
         [](shared::SubSettings& s) {
             // Neither value is the exact lowercase "true", so no guard applies.
             s.blockLoginChange = "TRUE";
             s.blockTimeChange = "yes";
         },
         true,
         "com.apple.systempreferences",
         14,
         allNewPanes,
         {}},
        {"absent settings",
         [](shared::SubSettings& s) {
             // Resetting leaves these options empty, and the other settings keep their defaults,
             // which close nothing as the settings-off case shows.
             s.blockLoginChange.reset();
             s.blockScreenTime.reset();
         },
         true,
         "com.apple.systempreferences",
         14,
         allNewPanes,
         {}},
        {"identifier in capitals",
         [](shared::SubSettings& s) { s.blockTimeChange = "true"; },
         true,
         "com.apple.SystemPreferences",
         14,
         allNewPanes,
         {"Time changes are blocked!"}},
        {"another application in front", allOn, true, "com.example.editor", 14, allNewPanes, {}},
        {"front without identifier", allOn, true, "", 14, allNewPanes, {}},
        {"older system",
         allOn,
         true,
         "com.apple.systempreferences",
         12,
         {kOldDateTimePane, kOldUsersPane, kLoginItemsPane, kScreenTimePane},
         {"Time changes are blocked!", "User settings are blocked!"}},
        {"older system, new panes", allOn, true, "com.apple.systempreferences", 12, allNewPanes, {}},
    };
    // Each case builds a new fake agent, so no requests, runs or notifications carry over between
    // cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::FakeAgent agent;
        shared::Settings settings;
        c.strictness(settings.settings);
        agent.setSettings(settings);
        auto outputs = std::make_shared<agent::EngineOutputs>();
        // With this false, the "no block enabled" case expects nothing even with every guard on.
        outputs->anyBlockEnabled = c.blockEnabled;
        agent.state->outputs.publish(outputs);
        agent.workspace.setFrontmostApplication(systemSettings(c.frontIdentifier));
        agent.session.setSystemVersion({c.systemVersion, 0, 0});
        // Grep runs not covered by a pane script below answer exit status 1 with no output, so a
        // pane left out of runningPanes counts as not running.
        agent.processes.scriptRun("/usr/bin/grep", RunResult{1, ""});
        for (const auto& pane : c.runningPanes) {
            // Exit status 0 with a "pid pattern" line makes the probe for this one pattern report
            // a running process.
            agent.processes.scriptRun("/usr/bin/grep", {pane}, RunResult{0, "900 " + pane + "\n"});
        }

        blockSettingsChanges(guardContext(*agent.state));

        // Closing a pane is a terminate followed by a force-terminate of the same pid, repeated
        // once for each closed pane.
        std::vector<FakeWorkspace::Request> requests;
        for (std::size_t i = 0; i < c.titles.size(); ++i) {
            requests.push_back({FakeWorkspace::Action::terminate, kSettingsPid, "", {}});
            requests.push_back({FakeWorkspace::Action::forceTerminate, kSettingsPid, "", {}});
        }
        EXPECT_EQ(agent.workspace.requests(), requests);
        std::vector<std::string> titles;
        for (const auto& posted : agent.notifier.posted()) titles.push_back(posted.title);
        EXPECT_EQ(titles, c.titles);
    }
}

// Checks the notification body, which names the application and the strictness setting that caused
// the close.
TEST(SettingsGuards, NotificationNamesTheStrictnessSetting) {
    testing::FakeAgent agent;
    shared::Settings settings;
    settings.settings.blockUserChange = "true";
    agent.setSettings(settings);
    auto outputs = std::make_shared<agent::EngineOutputs>();
    outputs->anyBlockEnabled = true;
    agent.state->outputs.publish(outputs);
    agent.workspace.setFrontmostApplication(systemSettings("com.apple.systempreferences"));
    // Scripted without a pattern, so every probe matches; only the users guard is on, so exactly
    // one notification is still expected.
    agent.processes.scriptRun("/usr/bin/grep", RunResult{0, "900 pane\n"});
    blockSettingsChanges(guardContext(*agent.state));
    ASSERT_EQ(agent.notifier.posted().size(), 1u);
    EXPECT_EQ(agent.notifier.posted()[0].body,
              "System Preferences was blocked by Stillmoor Blocker because a block is enabled along with the 'block "
              "Users & Groups' setting under Settings > Block Strictness.");
}

// Both calls must stop before any grep run and before the workspace is asked for the front
// application. The first has no settings loaded; the second has every guard off although a block
// is enabled and the settings application is in front.
TEST(SettingsGuards, NothingIsProbedUntilSystemSettingsIsInFrontWithAGuardOn) {
    testing::FakeAgent agent;
    blockSettingsChanges(guardContext(*agent.state));  // no settings loaded
    shared::Settings settings;
    agent.setSettings(settings);
    auto outputs = std::make_shared<agent::EngineOutputs>();
    outputs->anyBlockEnabled = true;
    agent.state->outputs.publish(outputs);
    agent.workspace.setFrontmostApplication(systemSettings("com.apple.systempreferences"));
    blockSettingsChanges(guardContext(*agent.state));  // every guard off
    EXPECT_TRUE(agent.processes.runs().empty());
    EXPECT_EQ(agent.workspace.queries(), 0);
}

}  // namespace
}  // namespace stillmoor::enforcement
