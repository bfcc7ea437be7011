/*
 * PublishedOutputs starts with default EngineOutputs and swaps in a whole new snapshot on publish,
 * while a reader that took `current()` earlier keeps the old snapshot.
 */
#include "app/shell/agent_state.h"

#include <gtest/gtest.h>

namespace stillmoor::engine {
namespace {

TEST(PublishedOutputs, ReadersKeepTheRunTheyTookWhileANewOneIsPublished) {
    PublishedOutputs outputs;
    EXPECT_EQ(*outputs.current(), EngineOutputs{});
    auto next = std::make_shared<EngineOutputs>();
    next->deviceBlockMode = kShutDown;
    auto before = outputs.current();
    outputs.publish(next);
    EXPECT_EQ(before->deviceBlockMode, kNoDeviceBlock);
    EXPECT_EQ(outputs.current()->deviceBlockMode, kShutDown);
}

}  // namespace
}  // namespace stillmoor::engine
