/*
 * Tests the quit and show handlers against a fake shell. loadWindow installs main window hooks
 * that report a fixed visibility and record each call by name in calls, so each test can assert
 * exactly which window actions ran and in what order.
 */
#include "app/shell/window_actions.h"

#include <gtest/gtest.h>

#include "tests/support/fake_shell.h"

namespace stillmoor::shell {
namespace {

class WindowActionsTest : public ::testing::Test {
protected:
    // Calling it again replaces all four hooks, so a test can switch visibility while keeping the
    // same call log.
    void loadWindow(bool visible) {
        auto& window = agent.state->mainWindow;
        window.isVisible = [visible] { return visible; };
        window.bringToFront = [this] { calls.push_back("bringToFront"); };
        window.reloadPage = [this] { calls.push_back("reloadPage"); };
        window.close = [this] { calls.push_back("close"); };
    }

    testing::FakeShell agent;
    std::vector<std::string> calls;
};

// With no window, quitting is refused and nothing is called. With a window, quitting is refused
// and the window closed. Once terminateAllowed is set, quitting is allowed without a second close.
TEST_F(WindowActionsTest, QuittingClosesTheWindowUntilTerminationIsAllowed) {
    EXPECT_FALSE(applicationShouldTerminate(*agent.state));  // no window yet: nothing to close
    loadWindow(true);
    EXPECT_FALSE(applicationShouldTerminate(*agent.state));
    EXPECT_EQ(calls, std::vector<std::string>{"close"});
    agent.state->terminateAllowed = true;
    EXPECT_TRUE(applicationShouldTerminate(*agent.state));
    EXPECT_EQ(calls.size(), 1u);
}

// showMainWindow returns false in every case. A visible window is brought forward, a hidden one
// reloaded, and without hooks nothing runs.
TEST_F(WindowActionsTest, ShowingBringsAVisibleWindowForwardAndReloadsAHiddenOne) {
    EXPECT_FALSE(showMainWindow(*agent.state));
    loadWindow(true);
    EXPECT_FALSE(showMainWindow(*agent.state));
    loadWindow(false);
    EXPECT_FALSE(showMainWindow(*agent.state));
    EXPECT_EQ(calls, (std::vector<std::string>{"bringToFront", "reloadPage"}));
}

}  // namespace
}  // namespace stillmoor::shell
