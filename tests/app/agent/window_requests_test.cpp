/*
 * Checks that postRefreshSettingsInUI only queues work on the main dispatch queue, and that
 * showAlert shows a single alert with one "OK" button.
 */
#include "app/agent/window_requests.h"

#include <gtest/gtest.h>

#include "tests/support/fake_agent.h"

namespace stillmoor::agent {
namespace {

TEST(WindowRequests, RefreshIsQueuedForTheMainQueueAndAlertsHaveOneButton) {
    testing::FakeAgent agent;
    int refreshes = 0;
    postRefreshSettingsInUI(agent.dispatch, agent.state->window);  // before the window exists
    agent.state->window.refreshSettings = [&] { ++refreshes; };
    postRefreshSettingsInUI(agent.dispatch, agent.state->window);
    EXPECT_EQ(refreshes, 0);
    agent.dispatch.main().drain();
    // Both queued posts run, including the one made before refreshSettings was set, so the
    // callback is looked up when the task runs.
    EXPECT_EQ(refreshes, 2);

    showAlert(agent.alerts, "Message", "Details");
    EXPECT_EQ(agent.alerts.shown(), (std::vector<platform::Alert>{{"Message", "Details", {"OK"}}}));
}

}  // namespace
}  // namespace stillmoor::agent
