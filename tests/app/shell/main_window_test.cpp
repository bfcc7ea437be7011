/*
 * Drives the settings window through the application's start-up, its command and menu entry
 * points, and the messages the page posts back, all on fake web, window and workspace services.
 * MainWindowTest starts the application with a home folder and shared folder in place, so each
 * test begins with the page loaded once and the window closed. pageLoads and takeScripts step the
 * fake web view and collect the scripts evaluated in it. Work the shell queues on the main
 * dispatch queue runs only when a test drains it, which is how the tests tell immediate effects
 * apart from queued ones.
 */
#include "app/shell/main_window.h"

#include <gtest/gtest.h>

#include "app/agent/window_requests.h"
#include "app/shell/application.h"
#include "app/shell/command_processor.h"
#include "app/shell/command_relay.h"
#include "app/shell/window_actions.h"
#include "tests/support/fake_shell.h"
#include "tests/support/fake_window.h"
#include "tests/support/property_list_files.h"

namespace stillmoor::shell {
namespace {

using Strings = std::vector<std::string>;

// The agent started with a settings window on fake platform pieces.
class MainWindowTest : public ::testing::Test, protected testing::FakeWindowServices {
protected:
    MainWindowTest() {
        // Start-up runs against these folders, so they are created before startUp is called.
        agent.root.makeSharedFolder();
        std::filesystem::create_directories(agent.paths.home());
        application.startUp();
    }

    // The page finishes loading and reports that it is complete.
    void pageLoads() {
        web.finishLoad();
        // An ASSERT here returns from this helper only; the calling test carries on, marked as
        // failed.
        ASSERT_TRUE(web.completeNext("complete"));
    }
    Strings takeScripts() {
        auto scripts = web.scripts();
        // Clearing after reading makes each call return only the scripts evaluated since the
        // previous call.
        web.clearEvaluations();
        return scripts;
    }

    testing::FakeShell agent;
    // Declared after agent, so agent's state exists when this is built; services() comes from the
    // FakeWindowServices base, which is constructed before both members.
    Application application{*agent.state, realAgentSteps(), services()};
};

TEST_F(MainWindowTest, TheWindowLoadsAtStartUpClosedAndShowsOnceAskedForAndLoaded) {
    // Start-up loads the page once, closes the window and sets the accessory activation policy,
    // leaving only the menu-bar presence.
    EXPECT_EQ(web.loadedPages().size(), 1u);
    EXPECT_EQ(web.windowCloses(), 1);
    EXPECT_EQ(presence.calls(), Strings{"policy accessory"});
    pageLoads();
    EXPECT_FALSE(web.isWindowVisible()) << "the launch's first load stays in the menu bar";

    // Asking for the window while it is hidden reloads the page instead of showing it straight
    // away.
    runCommand(*agent.state, {"", "-open-blocker"});
    EXPECT_EQ(web.reloads(), 1);
    EXPECT_FALSE(web.isWindowVisible()) << "shown only once the page has loaded";
    pageLoads();
    EXPECT_TRUE(web.isWindowVisible());

    // A visible window is brought forward, without a reload; the reopen question is answered no.
    EXPECT_FALSE(showMainWindow(*agent.state));
    EXPECT_EQ(web.reloads(), 1);
    // The window is shown a second time but not reloaded, because it was already visible.
    EXPECT_EQ(web.windowShows(), 2);

    // Quitting closes the window and keeps the agent.
    EXPECT_FALSE(applicationShouldTerminate(*agent.state));
    // applicationShouldTerminate answered false, so the process keeps running while the window is
    // hidden and the policy returns to accessory.
    EXPECT_FALSE(web.isWindowVisible());
    EXPECT_EQ(presence.calls().back(), "policy accessory");

    // show only queues the reload: the count stays at 1 until the main queue is drained, then
    // becomes 2.
    show(*agent.state);
    EXPECT_EQ(web.reloads(), 1);
    agent.dispatch.main().drain();
    EXPECT_EQ(web.reloads(), 2);
}

TEST_F(MainWindowTest, OpenBlockerAnswersWithTheAddressOnlyWhenNoBrowserCouldShowTheWindow) {
    // The reply is empty while the web view has no manual address, is the address plus a newline
    // once one is set, and is empty again after it is cleared.
    EXPECT_EQ(runCommand(*agent.state, {"", "-open-blocker"}), "");
    web.setManualAddress("http://127.0.0.1:8080/0123/index.html");
    EXPECT_EQ(runCommand(*agent.state, {"", "-open-blocker"}), "http://127.0.0.1:8080/0123/index.html\n");
    web.setManualAddress("");
    EXPECT_EQ(runCommand(*agent.state, {"", "-open-blocker"}), "");
}

// An "-open-blocker" a client left while no agent ran finds the window start-up made: where no
// browser could show it, its client gets the address, not an empty line.
TEST(MainWindowAtStartUp, AWaitingOpenBlockerIsAnsweredWithTheWindowsAddress) {
    using Value = platform::UserDefaults::Value;
    // Unlike the fixture, the manual address must be set before start-up so that it is in place
    // when the waiting command is answered.
    testing::FakeShell agent;
    agent.root.makeSharedFolder();
    std::filesystem::create_directories(agent.paths.home());
    testing::FakeWindowServices window;
    window.web.setManualAddress("http://127.0.0.1:8080/0123/index.html");
    // The command is left in the standard defaults under id "w" before start-up, as a client would
    // leave it; the reply is looked up under the same id in kCommandReturnArgsKey.
    ASSERT_TRUE(agent.standardDefaults.set(kCommandArgsKey,
                                           Value::array({Value{{"id", "w"}, {"arguments", {"", "-open-blocker"}}}})));
    Application application{*agent.state, realAgentSteps(), window.services()};
    application.startUp();
    // drainAll runs every queue, so the waiting command is handled and its reply written before it
    // is read.
    agent.dispatch.drainAll();
    const auto replies = agent.standardDefaults.value(kCommandReturnArgsKey);
    ASSERT_TRUE(replies);
    EXPECT_EQ((*replies)["w"]["reply"], "http://127.0.0.1:8080/0123/index.html\n");
    // Start-up and the waiting command together cause exactly one reload.
    EXPECT_EQ(window.web.reloads(), 1);
}

TEST_F(MainWindowTest, TheSubsystemsRequestsReachThePage) {
    // Start-up's queued scripts are run and then thrown away, so that only the three requests
    // below are counted.
    agent.dispatch.main().drain();  // what start-up queued
    takeScripts();
    // This request goes through the dispatch queue, hence the drain; the next two evaluate their
    // scripts without one, since no drain follows them.
    agent::postRefreshSettingsInUI(agent.state->agent.platform.dispatch, agent.state->agent.window);
    agent.dispatch.main().drain();
    agent::showUpdateNotice(agent.state->agent.window, "true");
    agent::pushBrowserListUpdate(agent.state->agent.window);
    auto scripts = takeScripts();
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_TRUE(scripts[0].starts_with("ForceSettingsUpdate({\"blocks\":")) << scripts[0];
    EXPECT_EQ(scripts[1], "ForceUpdateUpdate(true);");
    EXPECT_EQ(scripts[2], "updateBrowserList(2);");
    EXPECT_TRUE(web.isWindowVisible());
}

TEST_F(MainWindowTest, TheMenusFindAndEditActionsReachThePage) {
    takeScripts();
    // showSearchBar toggles: the first call shows the find bar and the second hides it, which also
    // removes all highlights in the page.
    showSearchBar(*agent.state);
    EXPECT_TRUE(findBar.isVisible());
    nextSearch(*agent.state);
    prevSearch(*agent.state);
    undo(*agent.state);
    redo(*agent.state);
    showSearchBar(*agent.state);
    EXPECT_FALSE(findBar.isVisible());
    // Each menu action maps to exactly one page script, in call order.
    EXPECT_EQ(takeScripts(), (Strings{"customSearch_SearchNext()", "customSearch_SearchPrev()", "undoAction();",
                                      "redoAction();", "customSearch_RemoveAllHighlights()"}));

    showHelp(*agent.state);
    // Help is handed to the workspace rather than loaded into the window.
    EXPECT_EQ(agent.workspace.requests().back().target, "https://stillmoorhq.com/support/");
}

TEST_F(MainWindowTest, ThePagesTrayTextBecomesTheStatusItemsToolTipWhileThePageIsThere) {
    // Until the page reports anything, the status item shows the agent's own two-line text.
    EXPECT_EQ(agent.statusMenu.toolTip(), "Stillmoor Blocker\nNo block is running.") << "the agent's own text";
    pageLoads();
    // The page counts as connected, so its GetTrayText message is applied to the status item.
    web.setWindowState(true, false);  // the page is connected
    EXPECT_TRUE(web.post("GetTrayText", R"({"data":"Work: 25 minutes left"})"));
    EXPECT_EQ(agent.statusMenu.toolTip(), "Work: 25 minutes left");
    // An empty tray text is applied as it is; the agent's own text comes back when the window is
    // closed.
    EXPECT_TRUE(web.post("GetTrayText", R"({"data":""})"));
    EXPECT_EQ(agent.statusMenu.toolTip(), "");
    web.userClosesWindow();
    EXPECT_EQ(agent.statusMenu.toolTip(), "Stillmoor Blocker\nNo block is running.");
}

TEST_F(MainWindowTest, ThePagesBrowserListInstallAndRepairReachTheBrowserCode) {
    pageLoads();
    agent.dispatch.main().drain();
    takeScripts();
    auto browserList = [&] {
        // Asks for browserList under promise id 3 and returns the last evaluated script, the one
        // resolving that promise; an empty string means no script ran.
        EXPECT_TRUE(web.post("GetValue", R"({"promiseId":"3","value":"browserList","data":""})"));
        auto scripts = takeScripts();
        return scripts.empty() ? std::string() : scripts.back();
    };
    EXPECT_EQ(browserList(), R"(resolvePromise("3", "@@@", null);)");

    // Vivaldi installed after start-up lacks its files; the repair writes them and starts it again.
    const auto support = agent.paths.home() / "Library/Application Support";
    // The app bundle is registered with the workspace under its identifier, and a profile whose
    // last_used is "Default" is written, so the browser appears in the list.
    const auto vivaldi = agent.paths.resolve("/Applications/Vivaldi.app");
    testing::writeFile(vivaldi / "Contents/Info.plist", testing::xmlPropertyList("<dict/>"));
    agent.workspace.setApplicationPath("com.vivaldi.Vivaldi", vivaldi.string());
    testing::writeFile(support / "Vivaldi/Local State",
                       R"({"profile":{"info_cache":{"Default":{}},"last_used":"Default"}})");
    testing::writeFile(support / "Vivaldi/Default/Secure Preferences",
                       R"({"extensions":{"settings":{"blahkpjnmaflmmdpieeemenfnlhhimgn":{"state":0}}}})");
    EXPECT_EQ(browserList(), R"(resolvePromise("3", "@vivaldi@@", null);)");
    EXPECT_TRUE(web.post("RefreshBrowser", R"({"browser":"vivaldi"})"));
    // RefreshBrowser shows the missing-files alert and writes the native-messaging host manifest
    // before restarting the browser.
    EXPECT_EQ(agent.alerts.shown().back().title, "Missing Files Detected!");
    EXPECT_TRUE(std::filesystem::exists(support / "Google/Chrome/NativeMessagingHosts/com.stillmoor.stillmoor.json"));
    // The restart waits on a timer: advancing the fake clock by 5 and running the main loop fires
    // it, and the browser is launched on its support page.
    agent.clock.advance(5);
    agent.dispatch.runMainLoop();
    EXPECT_EQ(agent.workspace.requests().back(),
              (platform::FakeWorkspace::Request{platform::FakeWorkspace::Action::launchApplication,
                                                0,
                                                vivaldi.string(),
                                                {"https://stillmoor.app/support/extensions/mac/vivaldi/"}}));

    // With its relay in place the check decides, and the repair opens the page for its problem.
    testing::writeFile(agent.paths.sharedFolder() / "BlinkRelay", "");
    // With the relay file present, the browser's name moves from the second @-separated field into
    // the first.
    EXPECT_EQ(browserList(), R"(resolvePromise("3", "vivaldi@@@", null);)");
    // InstallBrowserExt opens the support page in that browser with the profile directory taken
    // from last_used and a reason parameter.
    EXPECT_TRUE(web.post("InstallBrowserExt", R"({"browser":"vivaldi"})"));
    EXPECT_EQ(
        agent.workspace.requests().back(),
        (platform::FakeWorkspace::Request{
            platform::FakeWorkspace::Action::openURLWithApplication,
            0,
            vivaldi.string(),
            {"--profile-directory=Default", "https://stillmoor.app/support/extensions/mac/vivaldi/?reason=enable"}}));

    // Safari's repair follows the code of the last list: without its settings, the help page alone.
    const auto safari = agent.paths.resolve("/Applications/Safari.app");
    testing::writeFile(safari / "Contents/Info.plist",
                       testing::xmlPropertyList("<dict><key>CFBundleShortVersionString</key><string>17.4</string>"
                                                "</dict>"));
    // A bundle version in the Info.plist plus a registered path make a second browser appear,
    // listed ahead in the comma-separated first field.
    agent.workspace.setApplicationPath("com.apple.Safari", safari.string());
    EXPECT_EQ(browserList(), R"(resolvePromise("3", "safari,vivaldi@@@", null);)");
    EXPECT_TRUE(web.post("InstallBrowserExt", R"({"browser":"safari"})"));
    EXPECT_EQ(agent.workspace.requests().back(),
              (platform::FakeWorkspace::Request{platform::FakeWorkspace::Action::openURL,
                                                0,
                                                "https://stillmoor.app/support/extensions/mac/safari/full-disk-access/",
                                                {}}));

    // The install requests open download pages through the workspace, not in the window.
    EXPECT_TRUE(web.post("InstallFirefox", "{}"));
    EXPECT_EQ(agent.workspace.requests().back().target, "https://www.mozilla.org/firefox/new/");
    EXPECT_TRUE(web.post("InstallChrome", "{}"));
    EXPECT_EQ(agent.workspace.requests().back().target, "https://www.google.com/chrome/");
}

TEST(MainWindowGone, LeavesNoRequestBehind) {
    testing::FakeShell agent;
    testing::FakeWindowServices fakes;
    {
        // Constructing MainWindow installs the reloadPage and refreshSettings callbacks in the
        // shared state; leaving the scope destroys it and clears both.
        MainWindow window(*agent.state, fakes.services());
        EXPECT_TRUE(agent.state->mainWindow.reloadPage);
        EXPECT_TRUE(agent.state->agent.window.refreshSettings);
    }
    EXPECT_FALSE(agent.state->mainWindow.reloadPage);
    EXPECT_FALSE(agent.state->agent.window.refreshSettings);
    // Once the window is gone, these calls reach no page: no script is evaluated, and
    // showMainWindow still answers false.
    undo(*agent.state);
    agent::refreshSettingsInUI(agent.state->agent.window);
    EXPECT_FALSE(showMainWindow(*agent.state));
    EXPECT_TRUE(fakes.web.scripts().empty());
}

}  // namespace
}  // namespace stillmoor::shell
