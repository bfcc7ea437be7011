#include "app/shell/command_relay.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/fake_shell.h"

namespace stillmoor::shell {
namespace {

using Value = platform::UserDefaults::Value;

// A client process and an agent sharing one defaults suite. The client's wait serves the main
// queue the agent's commands are queued on, as the agent's own loop would meanwhile.
class CommandRelayTest : public ::testing::Test {
protected:
    CommandRelayTest() {
        Settings settings;
        settings.blocks["Work"] = makeDefaultBlock();
        settings.blocks["Work"].enabled = "true";
        agent.setSettings(settings);
    }

    double runClient(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "/usr/local/bin/Stillmoor Blocker");
        auto start = agent.clock.now();
        runClientExchange({clientDefaults, agent.dispatch, agent.clock, out}, arguments);
        return agent.clock.now().secondsSince(start);
    }

    testing::FakeShell agent;
    platform::FakeUserDefaults clientDefaults{agent.standardDefaults.store()};
    std::ostringstream out;
};

TEST_F(CommandRelayTest, ClientPrintsTheAgentsReplyAndClearsBothKeys) {
    auto commands = observeCommands(*agent.state);
    double waited = runClient({"-status", "Work"});
    EXPECT_EQ(out.str(), "Enabled\n\n");
    EXPECT_LT(waited, 1.0);
    EXPECT_FALSE(agent.standardDefaults.value(kCommandArgsKey));
    EXPECT_FALSE(agent.standardDefaults.value(kCommandReturnArgsKey));
}

TEST_F(CommandRelayTest, EmptyReplyPrintsAnEmptyLine) {
    auto commands = observeCommands(*agent.state);
    runClient({"-open-blocker"});
    EXPECT_EQ(out.str(), "\n");
}

TEST_F(CommandRelayTest, WithoutAgentTheClientGivesUpAfterFiveSecondsAndTheCommandWaits) {
    agent.standardDefaults.set(kCommandReturnArgsKey, "stale reply\n");
    double waited = runClient({"-status", "Work"});
    // One line only: the stale reply of an earlier exchange is not taken for this one's.
    EXPECT_EQ(out.str(), "Stillmoor Blocker isn't responding...\n");
    EXPECT_GE(waited, 5.0);
    EXPECT_LT(waited, 5.2);
    auto waiting = commandArgumentsOf(agent.standardDefaults.value(kCommandArgsKey));
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->at(1), "-status");

    // An agent that starts later carries it out at once, while it registers.
    auto commands = observeCommands(*agent.state);
    EXPECT_EQ(agent.standardDefaults.string(kCommandReturnArgsKey), "Enabled\n");
    EXPECT_FALSE(agent.standardDefaults.value(kCommandArgsKey));
    EXPECT_EQ(agent.dispatch.main().pending(), 0u);
}

TEST_F(CommandRelayTest, LaterCommandsRunOnTheMainQueue) {
    auto commands = observeCommands(*agent.state);
    clientDefaults.set(kCommandArgsKey, Value(std::vector<std::string>{"", "-status", "Work"}));
    EXPECT_FALSE(agent.standardDefaults.value(kCommandReturnArgsKey));
    EXPECT_EQ(agent.dispatch.main().pending(), 1u);
    agent.dispatch.main().drain();
    EXPECT_EQ(agent.standardDefaults.string(kCommandReturnArgsKey), "Enabled\n");
    EXPECT_FALSE(agent.standardDefaults.value(kCommandArgsKey));
}

TEST_F(CommandRelayTest, ValuesThatAreNoListOfStringsAreLeftAlone) {
    for (const Value& value : {Value("-status"), Value::array({"", 1}), Value::object()}) {
        agent.standardDefaults.set(kCommandArgsKey, value);
        auto commands = observeCommands(*agent.state);
        agent.dispatch.drainAll();
        EXPECT_EQ(agent.standardDefaults.value(kCommandArgsKey), value);
        EXPECT_FALSE(agent.standardDefaults.value(kCommandReturnArgsKey));
    }
}

}  // namespace
}  // namespace stillmoor::shell
