#include "app/shell/main_window.h"

#include <gtest/gtest.h>

#include "app/agent/window_requests.h"
#include "app/shell/application.h"
#include "app/shell/command_processor.h"
#include "app/shell/window_actions.h"
#include "tests/support/fake_shell.h"
#include "tests/support/fake_window.h"

namespace stillmoor::shell {
namespace {

using Strings = std::vector<std::string>;

// The agent started with a settings window on fake platform pieces.
class MainWindowTest : public ::testing::Test, protected testing::FakeWindowServices {
protected:
    MainWindowTest() {
        agent.root.makeSharedFolder();
        std::filesystem::create_directories(agent.paths.home());
        application.startUp();
    }

    // The page finishes loading and reports that it is complete.
    void pageLoads() {
        web.finishLoad();
        ASSERT_TRUE(web.completeNext("complete"));
    }
    Strings takeScripts() {
        auto scripts = web.scripts();
        web.clearEvaluations();
        return scripts;
    }

    testing::FakeShell agent;
    Application application{*agent.state, realAgentSteps(), services()};
};

TEST_F(MainWindowTest, TheWindowLoadsAtStartUpClosedAndShowsOnceAskedForAndLoaded) {
    EXPECT_EQ(web.loadedPages().size(), 1u);
    EXPECT_EQ(web.windowCloses(), 1);
    EXPECT_EQ(presence.calls(), Strings{"policy accessory"});
    pageLoads();
    EXPECT_FALSE(web.isWindowVisible()) << "the launch's first load stays in the menu bar";

    runCommand(*agent.state, {"", "-open-blocker"});
    EXPECT_EQ(web.reloads(), 1);
    EXPECT_FALSE(web.isWindowVisible()) << "shown only once the page has loaded";
    pageLoads();
    EXPECT_TRUE(web.isWindowVisible());

    // A visible window is brought forward, without a reload; the reopen question is answered no.
    EXPECT_FALSE(showMainWindow(*agent.state));
    EXPECT_EQ(web.reloads(), 1);
    EXPECT_EQ(web.windowShows(), 2);

    // Quitting closes the window and keeps the agent.
    EXPECT_FALSE(applicationShouldTerminate(*agent.state));
    EXPECT_FALSE(web.isWindowVisible());
    EXPECT_EQ(presence.calls().back(), "policy accessory");

    show(*agent.state);
    EXPECT_EQ(web.reloads(), 1);
    agent.dispatch.main().drain();
    EXPECT_EQ(web.reloads(), 2);
}

TEST_F(MainWindowTest, TheSubsystemsRequestsReachThePage) {
    agent.dispatch.main().drain();  // what start-up queued
    takeScripts();
    agent::postRefreshSettingsInUI(*agent.state);
    agent.dispatch.main().drain();
    agent::showUpdateNotice(*agent.state, "true");
    agent::pushBrowserListUpdate(*agent.state);
    auto scripts = takeScripts();
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_TRUE(scripts[0].starts_with("ForceSettingsUpdate({\"blocks\":")) << scripts[0];
    EXPECT_EQ(scripts[1], "ForceUpdateUpdate(true);");
    EXPECT_EQ(scripts[2], "updateBrowserList(2);");
    EXPECT_TRUE(web.isWindowVisible());
}

TEST_F(MainWindowTest, TheMenusFindAndEditActionsReachThePage) {
    takeScripts();
    showSearchBar(*agent.state);
    EXPECT_TRUE(findBar.isVisible());
    nextSearch(*agent.state);
    prevSearch(*agent.state);
    undo(*agent.state);
    redo(*agent.state);
    showSearchBar(*agent.state);
    EXPECT_FALSE(findBar.isVisible());
    EXPECT_EQ(takeScripts(), (Strings{"customSearch_SearchNext()", "customSearch_SearchPrev()", "undoAction();",
                                      "redoAction();", "customSearch_RemoveAllHighlights()"}));

    showHelp(*agent.state);
    EXPECT_EQ(agent.workspace.requests().back().target, "https://stillmoorhq.com/support/");
}

TEST(MainWindowGone, LeavesNoRequestBehind) {
    testing::FakeShell agent;
    testing::FakeWindowServices fakes;
    {
        MainWindow window(*agent.state, fakes.services());
        EXPECT_TRUE(agent.state->mainWindow.reloadPage);
        EXPECT_TRUE(agent.state->window.refreshSettings);
    }
    EXPECT_FALSE(agent.state->mainWindow.reloadPage);
    EXPECT_FALSE(agent.state->window.refreshSettings);
    undo(*agent.state);
    agent::refreshSettingsInUI(*agent.state);
    EXPECT_FALSE(showMainWindow(*agent.state));
    EXPECT_TRUE(fakes.web.scripts().empty());
}

}  // namespace
}  // namespace stillmoor::shell
