#include "app/shell/command_relay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <sstream>

#include "tests/support/fake_shell.h"

namespace stillmoor::shell {
namespace {

using Value = platform::UserDefaults::Value;

Value request(const std::string& id, std::vector<std::string> arguments) {
    return Value{{"id", id}, {"arguments", std::move(arguments)}};
}

// A client process and an agent sharing one defaults suite. The client's wait serves the main
// queue the agent's commands are queued on, as the agent's own loop would meanwhile.
class CommandRelayTest : public ::testing::Test {
protected:
    CommandRelayTest() {
        agent.openDatabases();
        shared::Settings settings;
        settings.blocks["Work"] = shared::makeDefaultBlock();
        settings.blocks["Work"].enabled = "true";
        settings.blocks["Idle"] = shared::makeDefaultBlock();
        agent.setSettings(settings);
    }

    double runClient(std::vector<std::string> arguments, std::string id = "client-1") {
        arguments.insert(arguments.begin(), "/usr/local/bin/Stillmoor Blocker");
        auto start = agent.clock.now();
        runClientExchange({clientDefaults, agent.dispatch, agent.clock, out, std::move(id)}, arguments);
        return agent.clock.now().secondsSince(start);
    }

    std::optional<Value> replies() const { return agent.standardDefaults.value(kCommandReturnArgsKey); }
    std::optional<Value> queue() const { return agent.standardDefaults.value(kCommandArgsKey); }

    testing::FakeShell agent;
    platform::FakeUserDefaults clientDefaults{agent.standardDefaults.store()};
    std::ostringstream out;
};

TEST_F(CommandRelayTest, ClientPrintsTheReplyAddressedToItAndClearsBothKeys) {
    auto commands = observeCommands(*agent.state);
    double waited = runClient({"-status", "Work"});
    EXPECT_EQ(out.str(), "Enabled\n\n");
    EXPECT_LT(waited, 1.0);
    EXPECT_FALSE(queue());
    EXPECT_FALSE(replies());
}

TEST_F(CommandRelayTest, EmptyReplyPrintsAnEmptyLine) {
    auto commands = observeCommands(*agent.state);
    runClient({"-open-blocker"});
    EXPECT_EQ(out.str(), "\n");
}

TEST_F(CommandRelayTest, WithoutAgentTheClientGivesUpAfterFiveSecondsAndTheCommandWaits) {
    EXPECT_TRUE(agent.standardDefaults.set(
        kCommandReturnArgsKey, Value{{"earlier", {{"reply", "stale reply\n"}, {"written", 1772366390.0}}}}));
    double waited = runClient({"-status", "Work"});
    // One line only: the reply of another exchange is not taken for this one's.
    EXPECT_EQ(out.str(), "Stillmoor Blocker isn't responding...\n");
    EXPECT_GE(waited, 5.0);
    auto waiting = commandRequestsOf(queue());
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].id, "client-1");
    EXPECT_EQ(waiting[0].arguments.at(1), "-status");

    // An agent that starts later carries it out at the end of its start-up.
    auto commands = observeCommands(*agent.state);
    EXPECT_FALSE(replies()->contains("client-1"));
    runWaitingCommands(*agent.state);
    EXPECT_EQ((*replies())["client-1"]["reply"], "Enabled\n");
    EXPECT_EQ((*replies())["earlier"]["reply"], "stale reply\n");
    EXPECT_FALSE(queue());
    EXPECT_EQ(agent.dispatch.main().pending(), 0u);
}

// A main loop whose every slice lets a scripted agent act at the time the loop has reached.
class ScriptedLoop final : public platform::Dispatch {
public:
    ScriptedLoop(platform::FakeDispatch& inner, std::function<void()> eachSlice)
        : inner_(inner), eachSlice_(std::move(eachSlice)) {}
    std::shared_ptr<platform::SerialQueue> makeSerialQueue(std::string label) override {
        return inner_.makeSerialQueue(std::move(label));
    }
    std::unique_ptr<platform::TimerSource> makeTimer(std::shared_ptr<platform::SerialQueue> queue, double interval,
                                                     std::function<void()> handler) override {
        return inner_.makeTimer(std::move(queue), interval, std::move(handler));
    }
    platform::SerialQueue& mainQueue() override { return inner_.mainQueue(); }
    void asyncOnMainAfter(double seconds, std::function<void()> work) override {
        inner_.asyncOnMainAfter(seconds, std::move(work));
    }
    void runMainLoop() override { inner_.runMainLoop(); }
    void runMainLoopFor(double seconds) override {
        inner_.runMainLoopFor(seconds);
        eachSlice_();
    }
    void stopMainLoop() override { inner_.stopMainLoop(); }

private:
    platform::FakeDispatch& inner_;
    std::function<void()> eachSlice_;
};

// Fifty clients at once keep a slow agent busy for longer than one wait: while it answers the
// others, it is responding.
TEST_F(CommandRelayTest, AClientWaitsItsTurnWhileTheAgentAnswersOthers) {
    const Date start = agent.clock.now();
    int answered = 0;
    ScriptedLoop loop(agent.dispatch, [&] {
        const double elapsed = agent.clock.now().secondsSince(start);
        if (elapsed < 4.0 * (answered + 1)) return;
        ++answered;
        const std::string id = answered < 4 ? "other-" + std::to_string(answered) : "client-1";
        EXPECT_TRUE(agent.standardDefaults.update(kCommandReturnArgsKey, [&](const std::optional<Value>& replies) {
            Value all = replies ? *replies : Value::object();
            all[id] = Value{{"reply", "Enabled\n"}, {"written", agent.clock.now().secondsSince1970()}};
            return std::optional<Value>(all);
        }));
    });
    runClientExchange({clientDefaults, loop, agent.clock, out, "client-1"}, {"", "-status", "Work"});
    EXPECT_EQ(out.str(), "Enabled\n\n");
    EXPECT_GE(agent.clock.now().secondsSince(start), 16.0);
}

TEST_F(CommandRelayTest, RequestsQueuedTogetherRunOnceEachInOrderAndGetTheirOwnReplies) {
    auto commands = observeCommands(*agent.state);
    EXPECT_TRUE(clientDefaults.set(
        kCommandArgsKey, Value::array({request("a", {"", "-add-block", "New"}), request("b", {"", "-add-block", "New"}),
                                       request("c", {"", "-status", "Idle"})})));
    EXPECT_FALSE(replies());
    EXPECT_EQ(agent.dispatch.main().pending(), 1u);
    agent.dispatch.main().drain();

    // "b" came after "a": the name was taken by then.
    EXPECT_EQ((*replies())["a"]["reply"], "");
    EXPECT_EQ((*replies())["b"]["reply"], "Error: Invalid block name. This block name is already used.\n");
    EXPECT_EQ((*replies())["c"]["reply"], "Disabled\n");
    EXPECT_FALSE(queue());

    // Each client takes its own reply, whatever the others do.
    runClient({"-status", "Work"}, "d");
    EXPECT_EQ(out.str(), "Enabled\n\n");
    EXPECT_EQ(replies()->size(), 3u);
    EXPECT_FALSE(replies()->contains("d"));
}

// As on a full disk: a request the agent cannot take off the queue does not run, and waits there;
// once the queue can be written (here at the agent's next start) it runs, once, however often the
// agent starts again.
TEST_F(CommandRelayTest, ARequestThatCannotBeTakenOffTheQueueWaitsAndLaterRunsOnce) {
    auto commands = observeCommands(*agent.state);
    EXPECT_TRUE(clientDefaults.set(kCommandArgsKey, Value::array({request("a", {"", "-add-block", "New"})})));
    agent.standardDefaults.setWritesFail(true, "No space left on device");
    agent.dispatch.main().drain();
    EXPECT_FALSE(agent.state->agent.currentSettings.copy()->blocks.contains("New"));
    EXPECT_EQ(commandRequestsOf(queue()).size(), 1u);
    EXPECT_EQ(agent.console.str(),
              "Error taking the commands off their queue: the user defaults could not be written (No space left on "
              "device), so they did not run.\n");

    agent.standardDefaults.setWritesFail(false);
    for (int start = 0; start < 2; ++start) {
        commands.reset();
        commands = observeCommands(*agent.state);
        runWaitingCommands(*agent.state);
        // Had "a" run twice, its reply would say that the name is taken.
        EXPECT_EQ((*replies())["a"]["reply"], "") << start;
        EXPECT_FALSE(queue()) << start;
    }
    EXPECT_TRUE(agent.state->agent.currentSettings.copy()->blocks.contains("New"));
}

// A reply that cannot be written (a full disk): the command has run, once; the client says that the
// agent took it and may have carried it out, and no later start of the agent runs it again.
TEST_F(CommandRelayTest, ACommandWhoseReplyCannotBeWrittenRanOnceAndTheClientSaysItWasTaken) {
    auto commands = observeCommands(*agent.state);
    agent.standardDefaults.setWritesOfKeyFail(kCommandReturnArgsKey, true, "Disk quota exceeded");
    double waited = runClient({"-add-block", "New"});
    EXPECT_EQ(out.str(), std::string(kTakenWithoutReplyLine) + "\n");
    EXPECT_GE(waited, kClientWaitSeconds);
    EXPECT_TRUE(agent.state->agent.currentSettings.copy()->blocks.contains("New"));
    EXPECT_FALSE(queue());
    EXPECT_EQ(agent.console.str(),
              "Error writing the replies to the command line (Disk quota exceeded): the commands ran, and are not run "
              "again.\n");

    agent.standardDefaults.setWritesOfKeyFail(kCommandReturnArgsKey, false);
    commands.reset();
    commands = observeCommands(*agent.state);
    runWaitingCommands(*agent.state);
    agent.dispatch.drainAll();
    EXPECT_FALSE(replies());
}

TEST_F(CommandRelayTest, RepliesNoClientTookAreDroppedOnceTheyAreOld) {
    auto commands = observeCommands(*agent.state);
    EXPECT_TRUE(clientDefaults.set(kCommandArgsKey, Value::array({request("gone", {"", "-status", "Work"})})));
    agent.dispatch.main().drain();
    agent.clock.advance(kUntakenReplySeconds - 1);
    EXPECT_TRUE(clientDefaults.set(kCommandArgsKey, Value::array({request("recent", {"", "-status", "Work"})})));
    agent.dispatch.main().drain();
    EXPECT_TRUE(replies()->contains("gone"));

    agent.clock.advance(2);
    EXPECT_TRUE(clientDefaults.set(kCommandArgsKey, Value::array({request("new", {"", "-status", "Idle"})})));
    agent.dispatch.main().drain();
    EXPECT_FALSE(replies()->contains("gone"));
    EXPECT_TRUE(replies()->contains("recent"));
    EXPECT_TRUE(replies()->contains("new"));
}

TEST_F(CommandRelayTest, EntriesThatAreNoRequestsAreLeftAlone) {
    for (const Value& value : {Value("-status"), Value::array({"", "-status", "Work"}),
                               Value::array({Value::object(), Value{{"arguments", {"", "-status", "Work"}}}}),
                               Value::array({Value{{"id", 1}, {"arguments", {"", "-status", "Work"}}}})}) {
        EXPECT_TRUE(agent.standardDefaults.set(kCommandArgsKey, value));
        auto commands = observeCommands(*agent.state);
        runWaitingCommands(*agent.state);
        agent.dispatch.drainAll();
        EXPECT_EQ(queue(), value);
        EXPECT_FALSE(replies());
    }
}

TEST_F(CommandRelayTest, ArgumentsThatAreNoTextAreRefusedByTheClient) {
    auto commands = observeCommands(*agent.state);
    // Two different passwords that the store would carry as the same replacement characters.
    runClient({"-start", "Work", "-password", "\xff\xfe"});
    EXPECT_EQ(out.str(), std::string(kNotTextLine) + "\n");
    EXPECT_FALSE(queue());
    EXPECT_TRUE(agent.standardDefaults.writes().empty());
}

TEST_F(CommandRelayTest, AClientThatCannotWriteItsRequestSaysSoAtOnce) {
    auto commands = observeCommands(*agent.state);
    clientDefaults.setWritesFail(true, "Read-only file system");
    double waited = runClient({"-status", "Work"});
    EXPECT_EQ(out.str(),
              "Error: The command could not be handed to the agent: the user defaults could not be written (Read-only "
              "file system).\n");
    EXPECT_LT(waited, kClientWaitSeconds);
}

}  // namespace
}  // namespace stillmoor::shell
