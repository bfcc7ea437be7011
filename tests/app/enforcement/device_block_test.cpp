/*
 * Tests performDeviceBlockAction against a fake agent. The engine outputs published in the agent
 * state carry a device block mode, and each call maps that mode to one fake session action or to
 * none. Each call reports an outcome through an optional callback, and the outcomes are compared
 * only after the main queue is drained. A failing action posts a notification, but the same
 * failure text is posted only once until the text changes or an action succeeds in between.
 */
#include "app/enforcement/device_block.h"

#include <gtest/gtest.h>

#include "app/agent/agent_state.h"
#include "tests/support/fake_agent.h"

namespace stillmoor::enforcement {
namespace {

using SessionAction = platform::FakeSession::Action;

// Replaces the published outputs with a fresh object whose only set field is the mode, so the next
// context reads this mode and default values elsewhere.
void publishMode(agent::AgentState& state, int mode) {
    auto outputs = std::make_shared<agent::EngineOutputs>();
    outputs->deviceBlockMode = mode;
    state.outputs.publish(outputs);
}

// A mode and the session action it must cause; the action is absent for modes 0, 2 and 3, which
// cause none.
struct LevelCase {
    int mode;
    std::optional<SessionAction> action;
};

TEST(DeviceBlockAction, EachTickRepeatsTheLevelsActionUntilTheBlockEnds) {
    const std::vector<LevelCase> cases = {
        {1, SessionAction::lockScreen},
        {4, SessionAction::logOut},
        {5, SessionAction::shutDown},
        {0, std::nullopt},
        {2, std::nullopt},
        {3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        testing::FakeAgent agent;
        auto& state = *agent.state;
        publishMode(state, c.mode);
        std::vector<DeviceActionOutcome> outcomes;
        auto note = [&](DeviceActionOutcome outcome) { outcomes.push_back(outcome); };
        // Two calls stand for two ticks, and each repeats the action, so mode 4 expects {logOut,
        // logOut} and outcomes {carriedOut, carriedOut}.
        performDeviceBlockAction(deviceActionContext(state), note);
        performDeviceBlockAction(deviceActionContext(state), note);
        std::vector<SessionAction> expected;
        if (c.action) expected = {*c.action, *c.action};
        EXPECT_EQ(agent.session.actions(), expected);
        agent.dispatch.main().drain();
        const auto outcome = c.action ? DeviceActionOutcome::carriedOut : DeviceActionOutcome::none;
        EXPECT_EQ(outcomes, (std::vector<DeviceActionOutcome>{outcome, outcome}));

        publishMode(state, agent::kNoDeviceBlock);  // the engine run that ends the block
        // Called without a callback, and with the block ended it adds no third action to the
        // session.
        performDeviceBlockAction(deviceActionContext(state));
        EXPECT_EQ(agent.session.actions(), expected);
        // A successful action, or no action at all, never posts a notification.
        EXPECT_TRUE(agent.notifier.posted().empty());
    }
}

// The same failure on every tick is told once; another failure, or the same after the action was
// carried out in between, is told again.
TEST(DeviceBlockAction, AFailureIsToldOnceUntilItChangesOrTheActionIsCarriedOut) {
    testing::FakeAgent agent;
    auto& state = *agent.state;
    publishMode(state, agent::kLockScreen);
    // Traced: failed and posted, failed and silent (same text), failed and posted (new text),
    // carriedOut, then failed and posted again because the success in between resets what was last
    // told.
    const std::vector<std::optional<std::string>> failures = {"Access denied", "Access denied", "Method call timed out",
                                                              std::nullopt, "Access denied"};
    std::vector<DeviceActionOutcome> outcomes;
    for (const auto& failure : failures) {
        agent.session.setDeviceActionFailure(failure);
        performDeviceBlockAction(deviceActionContext(state),
                                 [&](DeviceActionOutcome outcome) { outcomes.push_back(outcome); });
        agent.dispatch.main().drain();
    }
    using platform::FakeNotifier;
    const std::string again = ". Stillmoor Blocker tries again every 5 seconds.";
    EXPECT_EQ(agent.notifier.posted(),
              (std::vector<FakeNotifier::Posted>{
                  {"Your device is not blocked", "The screen could not be locked: Access denied" + again},
                  {"Your device is not blocked", "The screen could not be locked: Method call timed out" + again},
                  {"Your device is not blocked", "The screen could not be locked: Access denied" + again}}));
    using Outcome = DeviceActionOutcome;
    EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::failed, Outcome::failed, Outcome::failed, Outcome::carriedOut,
                                              Outcome::failed}));
}

}  // namespace
}  // namespace stillmoor::enforcement
