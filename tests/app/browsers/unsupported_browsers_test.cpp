/*
 * Tests the watchdog rule that closes unsupported browsers, Safari web apps and Spotlight web
 * previews, posting a notice for each. The rule runs only while the blockUnsupported setting is
 * exactly "true" and the engine flags allow it. WatchdogTest supplies the harness: running() sets
 * the application list, tick() runs one watchdog pass, and notices() and closes() read what that
 * pass posted and closed. A web preview is sought from Spotlight's on-screen windows together with
 * a grep of running processes for the SafariServices framework.
 */
#include "app/browsers/unsupported_browsers.h"

#include "tests/app/browsers/watchdog_fixture.h"

namespace stillmoor::browsers {
namespace {

using platform::OnScreenWindow;

// The common ending of every blocking notice, after the name of what was closed.
const std::string kEnding =
    " was blocked by Stillmoor Blocker because a block contains websites or usage based breaks along with 'block "
    "unsupported browsers' being enabled under Settings > Block Strictness.";
const Posted kPreviewBlocked{"Web preview blocked!", "A possible web preview" + kEnding};

class UnsupportedBrowsersTest : public WatchdogTest {
protected:
    // Each test starts with the setting on, written exactly "true".
    UnsupportedBrowsersTest() { setting(&shared::SubSettings::blockUnsupported, "true"); }

    void spotlightWindows(std::vector<OnScreenWindow> windows) { agent.windows.setWindows(std::move(windows)); }
    // Scripts the grep run: exit 0 with one line naming a process that has SafariServices loaded,
    // or empty output.
    void webViewRunning(bool running) {
        agent.processes.scriptRun(
            "/usr/bin/grep",
            platform::RunResult{0, running ? "77 /S/Library/Frameworks/SafariServices.framework/x\n" : ""});
    }
};

TEST_F(UnsupportedBrowsersTest, UnsupportedBrowsersAndSafariWebAppsAreClosedEachTick) {
    // Bundle identifiers match without regard to case, so "com.apple.safari" is treated as Safari,
    // and pid 5's unknown identifier is left alone.
    running({application(1, "com.google.chrome.canary"), application(2, "com.apple.Safari.WebApp.ABC123"),
             application(3, "com.apple.safari"), application(4, "org.torproject.torbrowser"),
             application(5, "com.waterfox.Unknown")});
    tick();
    // Safari itself is a watched browser, here without its extension.
    EXPECT_EQ(notices(), (std::vector<Posted>{{"Unsupported browser blocked!", "Tor Browser" + kEnding},
                                              {"Please enable Safari extension!",
                                               "You have 60 seconds to enable the Stillmoor Blocker extension."},
                                              {"Safari web app blocked!", "A Safari web app" + kEnding},
                                              {"Unsupported browser blocked!", "Chrome Canary" + kEnding}}));
    // Safari gets a warning but is not closed.
    EXPECT_EQ(closes(), closed({4, 2, 1}));
    // Termination is a request: what is still there is closed and announced again.
    tick();
    // The Safari warning is not repeated; the other three are closed and told again.
    EXPECT_EQ(notices().size(), 3u);
    EXPECT_EQ(closes(), closed({4, 2, 1}));
}

TEST_F(UnsupportedBrowsersTest, OnlyWhileALockedWebsiteBlockRunsAndTheSettingIsExactlyOn) {
    running({application(4, "org.torproject.torbrowser")});
    spotlightWindows({{"Spotlight", 10}, {"Spotlight", 20}});
    webViewRunning(true);
    engineFlags(true, true, false);
    tick();
    // "True" is not "true", so the setting still counts as off.
    setting(&shared::SubSettings::blockUnsupported, "True");
    engineFlags(true, true, true);
    tick();
    EXPECT_TRUE(notices().empty());
    EXPECT_TRUE(closes().empty());
    // While off, the rule does no work at all: no window list is asked for and no process is run.
    EXPECT_EQ(agent.windows.requests(), 0);
    EXPECT_TRUE(agent.processes.runs().empty());

    // The rules do not wait for a locked block of any kind.
    setting(&shared::SubSettings::blockUnsupported, "true");
    engineFlags(true, false, true);
    tick();
    EXPECT_EQ(closes(), closed({4}));
}

TEST_F(UnsupportedBrowsersTest, TheSecondSpotlightWindowBelowTheTopLooksForAWebPreview) {
    struct Case {
        const char* name;
        std::optional<std::vector<OnScreenWindow>> windows;
        int previewsPosted;
    };
    // Spotlight windows match by name without regard to case. A window whose second value is 0 or
    // absent is skipped, the first remaining one is passed over, and each later one finds a
    // preview.
    const Case cases[] = {
        {"one window", std::vector<OnScreenWindow>{{"Spotlight", 10}}, 0},
        {"two at the top", std::vector<OnScreenWindow>{{"Spotlight", 0}, {"Spotlight", 10}}, 0},
        {"two below it", std::vector<OnScreenWindow>{{"Spotlight", 10}, {"SPOTLIGHT", 20}}, 1},
        {"others between",
         std::vector<OnScreenWindow>{
             {"Spotlight", 10}, {"Finder", 20}, {std::nullopt, 5}, {"Spotlight", std::nullopt}, {"spotlight", 30}},
         1},
        {"each one after the first", std::vector<OnScreenWindow>{{"Spotlight", 1}, {"Spotlight", 2}, {"Spotlight", 3}},
         2},
        {"no list", std::nullopt, 0},
    };
    running({application(9, "com.apple.Spotlight")});
    webViewRunning(true);
    for (const auto& c : cases) {
        spotlightWindows(c.windows.value_or(std::vector<OnScreenWindow>{}));
        // An absent list, unlike an empty one, must be set explicitly.
        if (!c.windows) agent.windows.setWindows(std::nullopt);
        tick();
        EXPECT_EQ(notices(), std::vector<Posted>(static_cast<std::size_t>(c.previewsPosted), kPreviewBlocked))
            << c.name;
        // Each preview found closes two things.
        EXPECT_EQ(closes().size(), 2u * static_cast<std::size_t>(c.previewsPosted)) << c.name;
    }
}

TEST_F(UnsupportedBrowsersTest, AWebPreviewNeedsAWebViewProcessAndAnnouncesOnlyWhatItClosed) {
    spotlightWindows({{"Spotlight", 10}, {"Spotlight", 20}});
    running({application(9, "com.apple.Spotlight")});
    webViewRunning(false);
    tick();
    // Without a web-view process no preview is closed, though both runs still happen.
    EXPECT_TRUE(closes().empty());
    auto runs = agent.processes.runs();
    ASSERT_EQ(runs.size(), 2u);
    // The bracket keeps the pattern from matching grep's own command line.
    EXPECT_EQ(runs[1].arguments, std::vector<std::string>{"[L]ibrary/Frameworks/SafariServices\\.framework"});

    webViewRunning(true);
    running({});
    tick();
    EXPECT_TRUE(notices().empty()) << "no Spotlight to close";

    running({application(9, "com.apple.Spotlight")});
    agent.session.setSystemVersion({12, 6, 0});
    tick();
    EXPECT_TRUE(closes().empty()) << "no web previews to look for before version 13";
    // Four runs in all over the three ticks.
    EXPECT_EQ(agent.processes.runs().size(), 4u);
}

}  // namespace
}  // namespace stillmoor::browsers
