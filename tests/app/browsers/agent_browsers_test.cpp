/*
 * Checks how browser inputs come from the agent state: the forceAllowFile flag of
 * extensionCheckContext, and the folders, policy variables and file mapping of browserEnvironment.
 */
#include "app/browsers/agent_browsers.h"

#include <gtest/gtest.h>

#include "tests/support/fake_agent.h"

namespace stillmoor::browsers {
namespace {

TEST(AgentBrowsers, FileAccessIsDemandedOnlyByLoadedSettingsSayingExactlyTrue) {
    testing::FakeAgent agent;
    // With no settings loaded, the flag is false.
    EXPECT_FALSE(extensionCheckContext(*agent.state).forceAllowFile);
    shared::Settings settings;
    // A different letter case or a trailing space is not "true"; only the exact text turns the
    // flag on.
    for (const char* value : {"false", "TRUE", "true "}) {
        settings.settings.forceAllowFile = value;
        agent.setSettings(settings);
        EXPECT_FALSE(extensionCheckContext(*agent.state).forceAllowFile) << value;
    }
    settings.settings.forceAllowFile = "true";
    agent.setSettings(settings);
    EXPECT_TRUE(extensionCheckContext(*agent.state).forceAllowFile);
}

TEST(AgentBrowsers, FoldersAndVariablesAreThoseOfTheAgentsUser) {
    testing::FakeAgent agent;
    agent.session.setComputerName("Desk");
    auto environment = browserEnvironment(*agent.state);
    EXPECT_EQ(environment.folders.home, "/Users/tester");
    EXPECT_EQ(environment.folders.applicationSupport, "/Library/Application Support");
    EXPECT_EQ(environment.policyVariables.userName, "tester");
    EXPECT_EQ(environment.policyVariables.machineName, "Desk");
    // files maps the system home path to the home folder under the fake root.
    EXPECT_EQ(environment.files.at("/Users/tester"), agent.paths.home());
}

}  // namespace
}  // namespace stillmoor::browsers
