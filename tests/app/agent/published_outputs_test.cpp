/*
 * Checks that current() hands out shared outputs: a reader keeps the run it took after publish
 * installs a new one, which current() then returns.
 */
#include "app/agent/agent_state.h"

#include <gtest/gtest.h>

namespace stillmoor::agent {
namespace {

TEST(PublishedOutputs, ReadersKeepTheRunTheyTookWhileANewOneIsPublished) {
    agent::PublishedOutputs outputs;
    EXPECT_EQ(*outputs.current(), agent::EngineOutputs{});
    auto next = std::make_shared<agent::EngineOutputs>();
    next->deviceBlockMode = agent::kShutDown;
    auto before = outputs.current();
    outputs.publish(next);
    EXPECT_EQ(before->deviceBlockMode, agent::kNoDeviceBlock);
    EXPECT_EQ(outputs.current()->deviceBlockMode, agent::kShutDown);
}

}  // namespace
}  // namespace stillmoor::agent
