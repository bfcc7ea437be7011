/*
 * Tests WindowController and the view controller it owns, driving them through fake web views, an
 * agent state, a settable clock and a dispatch queue whose timers fire by hand. The fixture's
 * loadWindow builds the default window, takeScripts collects the scripts evaluated in the page,
 * and cases that need other settings or system versions build their own controller with fresh
 * FakeWindowServices. The tests cover what loading registers, how the stored zoom is read, when
 * the first load shows the window, the rhythm of allowance and lock pushes, and how pushed
 * arguments reach the page intact.
 */
#include <gtest/gtest.h>

#include "app/ui/page_document.h"

#include "tests/app/ui/window_fixture.h"
#include "tests/shared/local_time.h"

namespace stillmoor::ui {
namespace {

using nlohmann::json;
using testing::callArguments;
using testing::localTime;
using Strings = std::vector<std::string>;

// A block name that would end or alter a script it were spliced into unescaped.
const std::string kHostileName = "Work 'quoted' \"double\" \\ </script> \u2028 team\u200dmate soft\u00adhyphen\ttab";

// Gives settings holding exactly one default block under the given name, so a test can tell by
// name which settings a push came from.
shared::Settings settingsWithBlock(const std::string& name) {
    shared::Settings settings;
    settings.blocks[name] = shared::makeDefaultBlock();
    return settings;
}

TEST_F(WindowTest, LoadingRegistersTheMessagesLoadsThePageAndStartsTheAllowanceTimer) {
    environment.setComputerName("Studio");
    loadWindow();
    // Vector equality checks order as well as content, so a message registered in a different
    // order also fails here.
    EXPECT_EQ(web.messageNames(), (Strings{"UpdateButton",
                                           "StoryButton",
                                           "HelpButton",
                                           "InstallChrome",
                                           "InstallFirefox",
                                           "InstallBrowserExt",
                                           "RefreshBrowser",
                                           "GetValue",
                                           "GetSettings",
                                           "CheckSettingsPassword",
                                           "StartBlock",
                                           "StopBlock",
                                           "RandomTextForStop",
                                           "StartCountdown",
                                           "AddDeviceBlock",
                                           "StartDelayBreak",
                                           "StopDelayBreak",
                                           "StartRandomTextBreak",
                                           "StopRandomTextBreak",
                                           "PauseBlocks",
                                           "ResumeBlocks",
                                           "GetTrayText",
                                           "DeleteStats",
                                           "ExportList",
                                           "ExportBlocks",
                                           "ExportStats",
                                           "GetStats",
                                           "ZoomIn",
                                           "ZoomOut",
                                           "ResetZoom"}));
    EXPECT_EQ(web.loadedPages(),
              std::vector{agent.root.path() / "Applications/Stillmoor Blocker.app/Contents/Resources/web/index.html"});
    EXPECT_EQ(view().hostname(), "Studio");
    auto timers = agent.dispatch.timers();
    // Exactly one timer is started. Its 5-second interval is the step the allowance test below
    // fires at.
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0]->interval(), 5.0);
    EXPECT_TRUE(timers[0]->isRunning());
    EXPECT_TRUE(takeScripts().empty());  // nothing reaches a page that has not loaded

    // The timer belongs to the window: destroying the controller must destroy the timer, so it
    // cannot fire into a dead view.
    window.reset();
    EXPECT_TRUE(timers[0]->destroyed());
}

TEST_F(WindowTest, TheStoredZoomIsAppliedFromSystemElevenOn) {
    struct Case {
        std::optional<json> stored;
        int systemMajor;
        double zoom;
        std::vector<double> applied;
    };
    // Absent and 0.0 both read as 1.0, and a string "1.1" is not taken as a number, so it also
    // gives 1.0. On system 10 the zoom 1.1 is still read but nothing is applied to the web view.
    const Case cases[] = {
        {std::nullopt, 14, 1.0, {1.0}}, {1.1, 14, 1.1, {1.1}}, {0.0, 14, 1.0, {1.0}},  // what an absent key reads as
        {"1.1", 14, 1.0, {1.0}},        {1.1, 10, 1.1, {}},
    };
    for (const auto& c : cases) {
        if (c.stored) {
            EXPECT_TRUE(agent.standardDefaults.set(kZoomKey, *c.stored));
        } else {
            EXPECT_TRUE(agent.standardDefaults.remove(kZoomKey));
        }
        agent.session.setSystemVersion({c.systemMajor, 15, 0});
        testing::FakeWindowServices fakes;
        // Each case gets its own fakes and controller, so the zooms recorded are only the ones
        // this case applied.
        WindowController caseWindow(*agent.state, fakes.services(), links());
        EXPECT_EQ(caseWindow.viewController().zoom(), c.zoom);
        EXPECT_EQ(fakes.web.zooms(), c.applied);
    }
    loadWindow();
    // Set after the loop with no computer name configured, so the fallback hostname shows.
    EXPECT_EQ(view().hostname(), "mac") << "no computer name";
}

TEST_F(WindowTest, TheFirstLoadShowsTheWindowOnlyWhenTheUserOrAFreshInstallAsksForIt) {
    struct Case {
        std::string closeToTray;
        bool installed;
        bool shownFirst;
    };
    // Only closeToTray "false", or a fresh install, shows the first load; "true" and an empty
    // value both keep it hidden.
    const Case cases[] = {{"true", false, false}, {"false", false, true}, {"true", true, true}, {"", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closeToTray + (c.installed ? " installed" : ""));
        agent.state->currentSettings.update(
            [&](shared::Settings& settings) { settings.settings.closeToTray = c.closeToTray; });
        justInstalled = c.installed;
        testing::FakeWindowServices fakes;
        WindowController caseWindow(*agent.state, fakes.services(), links());

        fakes.web.finishLoad();
        // A readyState of "loading" leaves both the window and the install flag as they were.
        ASSERT_TRUE(fakes.web.completeNext("loading"));  // still loading: nothing happens, nothing clears
        EXPECT_EQ(justInstalled, c.installed);
        fakes.web.finishLoad();
        using Evaluation = platform::FakeWebView::Evaluation;
        // Each finished load asks for document.readyState once, so the two loads give two
        // identical evaluations.
        EXPECT_EQ(fakes.web.evaluations(), (std::vector<Evaluation>(2, Evaluation{"document.readyState", true})));
        ASSERT_TRUE(fakes.web.completeNext("complete"));
        EXPECT_EQ(fakes.web.windowShows(), c.shownFirst ? 1 : 0);
        EXPECT_EQ(fakes.presence.calls(), (c.shownFirst ? Strings{"policy regular", "activate"} : Strings{}));
        // Once a load completes, the install flag is cleared whether or not the window was shown,
        // so only one load can count as fresh.
        EXPECT_FALSE(justInstalled);

        // Every later load is a request to show the window; one that is in front stays as it is.
        fakes.web.finishLoad();
        ASSERT_TRUE(fakes.web.completeNext("complete"));
        // Either way exactly one show is counted. A window shown by the first load is not counted
        // again, but its presence calls still grow by two, from 2 to 4.
        EXPECT_EQ(fakes.web.windowShows(), 1);
        EXPECT_TRUE(fakes.web.isWindowVisible());
        EXPECT_EQ(fakes.presence.calls().size(), c.shownFirst ? 4u : 2u);
    }
}

TEST(WindowWithoutSettings, TheFirstLoadStaysHidden) {
    testing::FakeAgent agent;
    testing::FakeWindowServices fakes;
    std::atomic<bool> installed{false};
    const std::filesystem::path folder = agent.root.path();
    // Built without the fixture and with no settings set up, so no closeToTray value exists; the
    // links use one folder for every path.
    WindowController window(*agent.state, fakes.services(), {installed, folder, folder, folder, {}, {}});
    fakes.web.finishLoad();
    ASSERT_TRUE(fakes.web.completeNext("complete"));
    EXPECT_EQ(fakes.web.windowShows(), 0);
    fakes.web.finishLoad();
    ASSERT_TRUE(fakes.web.completeNext("complete"));
    EXPECT_EQ(fakes.web.windowShows(), 1);
}

TEST_F(WindowTest, AllowancesAreRecomputedOncePerMinuteFromItsThirdSecond) {
    // The window loads at second 1, before the third second, so no allowance is computed at load.
    agent.clock.set(localTime(2026, 3, 1, 10, 0, 1));
    loadWindow();
    EXPECT_TRUE(view().allowances().empty());

    // Before each tick the budget moves to a block of a new name; the figures follow only a
    // recomputation.
    auto budget = shared::makeDefaultBlock();
    budget.enabled = "true";
    // The budget is enabled and starts an hour before the clock, so a recomputation always yields
    // an entry for it.
    budget.breaks = "allowance,2,h,day,0,0,0";
    budget.startTime = "2026,3,1,9,0";
    int tick = 0;
    auto recomputedAt = [&](int hour, int minute, int second) {
        const auto name = "Budget " + std::to_string(++tick);
        agent.state->currentSettings.update([&](shared::Settings& settings) { settings.blocks = {{name, budget}}; });
        agent.clock.set(localTime(2026, 3, 1, hour, minute, second));
        EXPECT_TRUE(agent.dispatch.timers().front()->fire());
        agent.dispatch.main().drain();
        // The block was just renamed, so its name appears only if this tick recomputed.
        return view().allowances().contains(name);
    };
    // Traced: 10:00:01 is before second 3; 10:00:06 is the first tick past it this minute;
    // 10:00:11 repeats the minute; 10:59:30 is a new minute; 10:59:58 repeats it; 11:00:02 is
    // before second 3; 11:00:03 reaches it.
    EXPECT_FALSE(recomputedAt(10, 0, 1));
    EXPECT_TRUE(recomputedAt(10, 0, 6));
    EXPECT_FALSE(recomputedAt(10, 0, 11));
    EXPECT_TRUE(recomputedAt(10, 59, 30));
    EXPECT_FALSE(recomputedAt(10, 59, 58));
    EXPECT_FALSE(recomputedAt(11, 0, 2));
    EXPECT_TRUE(recomputedAt(11, 0, 3));
}

// The page's locks are worked out each second from a copy of the whole document: for a page alone.
// None is worked out or sent while no page is there, and the first second with one sends them again.
TEST_F(WindowTest, LocksArePushedEachSecondToAPageAloneAndAgainToOneThatCameBack) {
    agent.setSettings(settingsWithBlock("Work"));
    loadWindow();
    // Replaces the blocks, fires one tick, and counts the ForceLocksUpdate calls, checking that
    // each one carries the block just set.
    const auto locksPushed = [&](const std::string& block) {
        agent.state->currentSettings.update(
            [&](shared::Settings& settings) { settings.blocks = settingsWithBlock(block).blocks; });
        EXPECT_TRUE(agent.dispatch.timers().front()->fire());
        agent.dispatch.main().drain();
        int pushes = 0;
        for (const auto& script : takeScripts()) {
            if (auto arguments = callArguments(script, "ForceLocksUpdate")) {
                EXPECT_TRUE(arguments->at(0)["blocks"].contains(block)) << script;
                ++pushes;
            }
        }
        return pushes;
    };
    EXPECT_EQ(locksPushed("Work"), 1);
    // A second tick with the same block sends nothing.
    EXPECT_EQ(locksPushed("Work"), 0);
    web.pageGoes();
    // With the page gone, nothing is sent even though the block changed.
    EXPECT_EQ(locksPushed("Evening"), 0);
    web.reload();
    EXPECT_EQ(locksPushed("Evening"), 1);
    EXPECT_EQ(locksPushed("Evening"), 0);
}

TEST_F(WindowTest, PushesCallThePageFunctionsWithInertArguments) {
    agent.setSettings(settingsWithBlock(kHostileName));
    auto storage = agent.state->storage();
    // The hostile name is saved to storage and then wiped from memory, so it can only reach the
    // page by the push reading storage back.
    ASSERT_TRUE(storage::saveSettings(storage).ok());
    agent.setSettings(shared::Settings{});  // the push reloads what is stored
    loadWindow();

    view().pushSettingsUpdate();
    auto scripts = takeScripts();
    ASSERT_EQ(scripts.size(), 1u);
    auto arguments = callArguments(scripts[0], "ForceSettingsUpdate");
    ASSERT_TRUE(arguments) << scripts[0];
    // The call takes two arguments: the stored document and the locks worked out from the current
    // settings and time.
    EXPECT_EQ(*arguments, json::array({storedDocument(), json::parse(locksValue(*agent.state->currentSettings.copy(),
                                                                                agent.clock.now()))}));
    EXPECT_TRUE((*arguments)[0]["blocks"].contains(kHostileName)) << "every character arrives";

    // A newer release found since the last save survives the reload.
    agent.state->currentSettings.update(
        [](shared::Settings& settings) { settings.additional.updateAvailable = "true"; });
    view().pushSettingsUpdate();
    arguments = callArguments(takeScripts().at(0), "ForceSettingsUpdate");
    ASSERT_TRUE(arguments);
    EXPECT_EQ((*arguments)[0]["additional"]["updateAvailable"], "true");
    // The in-memory flag is kept as well, not just the copy sent to the page.
    EXPECT_EQ(agent.state->currentSettings.copy()->additional.updateAvailable, "true");

    view().pushUpdateAvailable("true");
    view().pushUpdateAvailable("it's \"new\"");
    // "true" is passed as a bare literal, while any other text goes as a quoted string with its
    // inner quotes escaped.
    EXPECT_EQ(takeScripts(), (Strings{"ForceUpdateUpdate(true);", R"(ForceUpdateUpdate("it's \"new\"");)"}));

    view().showBrowserListUpdate(2);
    EXPECT_EQ(takeScripts(), Strings{"updateBrowserList(2);"});
    // Showing the browser list update also brings the app forward and makes the window visible.
    EXPECT_EQ(presence.calls(), (Strings{"policy regular", "activate"}));
    EXPECT_TRUE(web.isWindowVisible());

    environment.changeTheme();
    web.resignMain();
    // The scripts come in event order: the theme change first, then the loss of main status.
    EXPECT_EQ(takeScripts(), (Strings{"updateTheme();", "focusLost();"}));
    web.userClosesWindow();
    // Closing the window returns the app to the accessory policy.
    EXPECT_EQ(presence.calls().back(), "policy accessory");
}

}  // namespace
}  // namespace stillmoor::ui
