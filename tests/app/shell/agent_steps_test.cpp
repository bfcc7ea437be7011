#include "app/shell/agent_steps.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

namespace stillmoor::shell {
namespace {

// A step left out of the list does not build: no step can be made empty.
static_assert(!std::is_default_constructible_v<AgentSteps::Step>);
static_assert(!std::is_default_constructible_v<decltype(AgentSteps::runBlockEngine)>);
static_assert(!std::is_default_constructible_v<decltype(AgentSteps::handleAppActivation)>);
static_assert(!std::is_default_constructible_v<AgentSteps>);
static_assert(!std::is_constructible_v<AgentSteps::Step, std::nullptr_t>);

TEST(AgentSteps, AnEmptyFunctionIsRefusedWhereTheStepIsMade) {
    EXPECT_THROW(AgentSteps::Step(std::function<void(ShellState&)>()), std::invalid_argument);
    void (*none)(ShellState&) = nullptr;
    EXPECT_THROW(AgentSteps::Step{none}, std::invalid_argument);
}

}  // namespace
}  // namespace stillmoor::shell
