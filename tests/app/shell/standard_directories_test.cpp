/*
 * Checks that resolveStandardDirectories fills the state's directories under the fake root:
 * application support and applications at the root's Library and Applications, and desktop and
 * library under the test user's home at Users/tester.
 */
#include <gtest/gtest.h>

#include "app/shell/shell_state.h"
#include "app/shell/standard_directories.h"
#include "tests/support/fake_shell.h"

namespace stillmoor::shell {
namespace {

TEST(StandardDirectories, AllLieUnderTheRoot) {
    testing::FakeShell agent;
    resolveStandardDirectories(*agent.state);
    const auto& d = agent.state->directories;
    EXPECT_EQ(d.applicationSupport, agent.root.path() / "Library/Application Support");
    EXPECT_EQ(d.applications, agent.root.path() / "Applications");
    EXPECT_EQ(d.desktop, agent.root.path() / "Users/tester/Desktop");
    EXPECT_EQ(d.library, agent.root.path() / "Users/tester/Library");
}

}  // namespace
}  // namespace stillmoor::shell
