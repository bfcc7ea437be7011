/*
 * Checks which role the program takes from its arguments and what the bootstrapper role does.
 * roleOf gives agent when any argument is exactly "-agent", bootstrapper when the program path is
 * the only argument, and client otherwise. BootstrapperTest runs runBootstrapper against a
 * temporary root with fake processes and alerts, and captures console output in a string stream.
 */
#include "app/shell/roles.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/shell/bootstrapper.h"
#include "platform/fake/fake_alerts.h"
#include "platform/fake/fake_processes.h"
#include "tests/support/temp_root.h"

namespace stillmoor::shell {
namespace {

TEST(RoleGate, AgentFlagAnywhereWinsThenProgramPathAloneBootstraps) {
    // The match is exact: a different case, a doubled dash or a trailing space all give client,
    // and an empty second argument still counts as an argument.
    const std::pair<std::vector<std::string>, Role> cases[] = {
        {{"/app"}, Role::bootstrapper},
        {{"/app", "-agent"}, Role::agent},
        {{"/app", "-agent", "-status"}, Role::agent},
        {{"/app", "-status", "Work", "-agent"}, Role::agent},
        {{"-agent"}, Role::agent},
        {{"/app", "-Agent"}, Role::client},
        {{"/app", "--agent"}, Role::client},
        {{"/app", "-agent "}, Role::client},
        {{"/app", "-status", "Work"}, Role::client},
        {{"/app", ""}, Role::client},
    };
    for (const auto& [arguments, role] : cases) {
        EXPECT_EQ(roleOf(arguments), role) << ::testing::PrintToString(arguments);
    }
}

class BootstrapperTest : public ::testing::Test {
protected:
    // 501 is passed as the user id and appears in the launchctl domain target as gui/501.
    void bootstrap() { runBootstrapper({paths, platform::realFileSystem(), processes, alerts, console, 501}); }
    void installLaunchAgent() {
        auto file = paths.resolve("/Library/LaunchAgents/com.stillmoorhq.blocker.agent.plist");
        std::filesystem::create_directories(file.parent_path());
        // A minimal plist is enough: these tests only need the file present for launchctl to be
        // asked to load it.
        ASSERT_EQ(platform::realFileSystem().createExclusive(file, 0644, "<plist/>"), platform::CreateResult::created);
    }

    testing::TempRoot root;
    platform::Paths paths = root.paths();
    platform::FakeProcesses processes;
    platform::FakeAlerts alerts;
    std::ostringstream console;
};

TEST_F(BootstrapperTest, AsksLaunchdToLoadTheLaunchAgentOfThisUser) {
    installLaunchAgent();
    bootstrap();
    auto plist = paths.resolve("/Library/LaunchAgents/com.stillmoorhq.blocker.agent.plist").string();
    // Exactly one spawn is expected, launchctl bootstrapping the plist into that user's GUI
    // domain, with nothing printed and no alert shown.
    EXPECT_EQ(processes.spawns(),
              (std::vector<platform::FakeProcesses::Start>{{"/bin/launchctl", {"bootstrap", "gui/501", plist}, ""}}));
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_EQ(console.str(), "");
}

TEST_F(BootstrapperTest, MissingLaunchAgentAsksForAReinstallAndStartsNothing) {
    // Without the plist nothing is spawned, and exactly one alert is shown, with a single OK
    // button.
    bootstrap();
    EXPECT_TRUE(processes.spawns().empty());
    ASSERT_EQ(alerts.shown().size(), 1u);
    auto shown = alerts.shown();
    const auto& alert = shown[0];
    EXPECT_EQ(alert.title, "The app needs to be reinstalled.");
    // rfind(text, 0) == 0 checks that the message starts with this text; whatever follows it is
    // not checked.
    EXPECT_EQ(alert.message.rfind("A critical file required for the app to work correctly is missing.\n\n", 0), 0u);
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
}

TEST_F(BootstrapperTest, LaunchctlThatCannotStartIsOnlySaidOnTheConsole) {
    installLaunchAgent();
    // A spawn failure still counts as one attempt, and it is reported on the console only, with no
    // alert.
    processes.failSpawn("/bin/launchctl");
    bootstrap();
    EXPECT_EQ(processes.spawns().size(), 1u);
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_EQ(console.str(), "Error starting the agent: /bin/launchctl fails as scripted\n");
}

}  // namespace
}  // namespace stillmoor::shell
