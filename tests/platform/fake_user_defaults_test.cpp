/*
 * Checks the fake user defaults. Two objects built on one store see each other's values. Observers
 * are called inside the write that changes their key, including writes made from within observers,
 * and each successful write is recorded on the shared store. Also checks an observer that reports
 * the current value at once, and writes scripted to fail, which change neither the value nor the
 * record.
 */
#include "platform/fake/fake_user_defaults.h"

#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace stillmoor::platform {
namespace {

using Value = UserDefaults::Value;

TEST(FakeUserDefaults, ObjectsOnOneStoreShareValuesAndObserversRunDuringTheWrite) {
    FakeUserDefaults agent;
    FakeUserDefaults client(agent.store());

    // The agent answers a command and removes it, as a relay does, from inside its observer.
    auto command = agent.observe("commandArgs", [&](const std::optional<Value>& value) {
        // The removal below calls this observer again with no value, and that call is ignored.
        if (!value) return;
        EXPECT_TRUE(agent.set("commandReturnArgs", "Enabled\n"));
        EXPECT_TRUE(agent.remove("commandArgs"));
    });
    std::vector<std::optional<Value>> replies;
    auto reply = client.observe("commandReturnArgs", [&](const std::optional<Value>& value) {
        replies.push_back(value);
        if (value) {
            EXPECT_TRUE(client.remove("commandReturnArgs"));
        }
    });

    // This one write sets off the whole chain before set returns. The agent's observer replies and
    // removes the command; the client's observer takes the reply and removes it.
    EXPECT_TRUE(client.set("commandArgs", Value::array({"x", "-status", "Work"})));
    // The client observer sees the reply, then the absent value left by its own removal.
    EXPECT_EQ(replies, (std::vector<std::optional<Value>>{Value("Enabled\n"), std::nullopt}));
    EXPECT_EQ(client.value("commandArgs"), std::nullopt);
    EXPECT_EQ(agent.value("commandReturnArgs"), std::nullopt);
    // The four writes seen from either object: the command and the reply, each set and then
    // removed.
    EXPECT_EQ(agent.writes().size(), 4u);

    // Once the observation handle is released, its observer no longer runs.
    reply.reset();
    EXPECT_TRUE(client.set("commandReturnArgs", "late"));
    EXPECT_EQ(replies.size(), 2u);
    EXPECT_EQ(client.string("commandReturnArgs"), "late");
}

TEST(FakeUserDefaults, InitialValueAndFailingWrites) {
    FakeUserDefaults defaults;
    EXPECT_TRUE(defaults.set("zoom", 1.5));
    std::vector<std::optional<Value>> seen;
    auto observation = defaults.observe(
        "zoom", [&](const std::optional<Value>& value) { seen.push_back(value); },
        UserDefaults::InitialValue::reported);
    // With the initial value reported, the observer runs at once with the stored 1.5.
    EXPECT_EQ(seen, std::vector<std::optional<Value>>{Value(1.5)});

    defaults.setWritesFail(true);
    const auto refused = defaults.set("zoom", 2.0);
    EXPECT_FALSE(refused);
    // A refused write carries a reason. A blanket failure gives the fake's own scripted reason.
    EXPECT_EQ(refused.reason(), FakeUserDefaults::kScriptedFailure);
    defaults.setWritesOfKeyFail("zoom", true, "No space left on device");
    // A failure set for one key carries the reason it was given.
    EXPECT_EQ(defaults.set("zoom", 2.0).reason(), "No space left on device");
    EXPECT_EQ(defaults.value("zoom"), 1.5);
    EXPECT_EQ(seen.size(), 1u);
    // Removing an absent key succeeds and adds no record.
    EXPECT_TRUE(defaults.remove("missing"));  // nothing to write
    // Only the first, successful write of 1.5 is recorded; the refused writes and the empty
    // removal left no record.
    EXPECT_EQ(defaults.writes(), (std::vector<FakeUserDefaults::Write>{{"zoom", Value(1.5)}}));
}

}  // namespace
}  // namespace stillmoor::platform
