#include "app/enforcement/device_block.h"

#include <gtest/gtest.h>

#include "app/agent/agent_state.h"
#include "tests/support/fake_agent.h"

namespace stillmoor::enforcement {
namespace {

using Action = platform::FakeSession::Action;

void publishMode(agent::AgentState& state, int mode) {
    auto outputs = std::make_shared<agent::EngineOutputs>();
    outputs->deviceBlockMode = mode;
    state.outputs.publish(outputs);
}

struct LevelCase {
    int mode;
    std::optional<Action> action;
};

TEST(DeviceBlockAction, EachTickRepeatsTheLevelsActionUntilTheBlockEnds) {
    const std::vector<LevelCase> cases = {
        {1, Action::lockScreen}, {4, Action::logOut}, {5, Action::shutDown},
        {0, std::nullopt},       {2, std::nullopt},   {3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        testing::FakeAgent agent;
        auto& state = *agent.state;
        publishMode(state, c.mode);
        performDeviceBlockAction(state.outputs, state.platform.session);
        performDeviceBlockAction(state.outputs, state.platform.session);
        std::vector<Action> expected;
        if (c.action) expected = {*c.action, *c.action};
        EXPECT_EQ(agent.session.actions(), expected);

        publishMode(state, agent::kNoDeviceBlock);  // the engine run that ends the block
        performDeviceBlockAction(state.outputs, state.platform.session);
        EXPECT_EQ(agent.session.actions(), expected);
    }
}

}  // namespace
}  // namespace stillmoor::enforcement
