/*
 * Tests the browser actions that open an extension's help page, repair a browser's files and open
 * download pages, all against a fake workspace, alerts, Safari services, clock and dispatch. Each
 * test builds a BrowserActionsContext from the fixture, calls one action, then compares the
 * recorded workspace requests, alerts and Safari preference requests with exact values. A problem
 * stored under a browser key in the shared state supplies the reason added to the help page and
 * the profile passed to the browser. The repair's relaunch is queued on the fake dispatch and runs
 * only after the fake clock has advanced far enough and drainAll is called.
 */
#include "app/browsers/extension_installation.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake/fake_alerts.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_dispatch.h"
#include "platform/fake/fake_safari_services.h"
#include "tests/app/browsers/browser_fixture.h"

namespace stillmoor::browsers {
namespace {

using Action = platform::FakeWorkspace::Action;
using Request = platform::FakeWorkspace::Request;

// Root of every help page: the actions append the family's folder and any stored reason, giving
// for example kHelp + "chrome/?reason=enable".
const std::string kHelp = "https://stillmoor.app/support/extensions/mac/";
// Alerts for a browser that cannot be opened or relaunched put the page address after this text.
const std::string kLaunchProblem =
    "Something went wrong while trying to launch the specified browser. Please open the browser manually and visit: ";

class ExtensionInstallationTest : public BrowserFixture {
protected:
    // The environment is held in an optional so it can be built here, once per test, rather than
    // when the fixture's members are initialised.
    void SetUp() override { environment_.emplace(environment()); }

    // Built anew for each call; the tests then read the fixture's fakes and state to see what the
    // action did.
    BrowserActionsContext context() {
        return {*environment_, workspace, alerts, safari, session, dispatch, state, console};
    }
    // Replaces any earlier problem for the key; the actions read its reason and profile from the
    // state.
    void problem(const std::string& key, ExtensionProblem value) {
        state.withLock([&](BrowserStateData& data) { data.extensionProblems[key] = std::move(value); });
    }
    // Tests use this to show the manifests are written even when no browser opens or the key is
    // unknown.
    bool chromeManifestWritten() const {
        return std::filesystem::exists(userSupport("/Google/Chrome/NativeMessagingHosts/com.stillmoor.stillmoor.json"));
    }
    // Only pid and bundle identifier are set, which is what the repair uses to pick the instances
    // it quits.
    static platform::RunningApplication running(int pid, std::string identifier) {
        platform::RunningApplication application;
        application.pid = pid;
        application.bundleIdentifier = std::move(identifier);
        return application;
    }

    // The dispatch reads this clock, so delayed work falls due only once advance has moved it far
    // enough.
    platform::FakeClock clock{Date::fromSecondsSince1970(1772366400)};
    platform::FakeDispatch dispatch{&clock};
    platform::FakeAlerts alerts;
    platform::FakeSafariServices safari;
    std::ostringstream console;

private:
    std::optional<BrowserEnvironment> environment_;
};

// Channel keys share their family's page ("firefoxdev" opens "firefox/", "msedgebeta" "edge/",
// "operagx" "opera/"), and only some families pass the profile: "Profile 1" becomes
// --profile-directory=Profile 1, "dev-edition-default" becomes -P and the name, while the profiles
// stored for "operagx" and "orion" are dropped.
TEST_F(ExtensionInstallationTest, BrowserOpensAtItsHelpPageInTheProfileConcerned) {
    struct Case {
        const char* key;
        const char* identifier;
        ExtensionProblem problem;
        std::vector<std::string> arguments;  // then the address
        std::string address;
    };
    const Case cases[] = {
        {"chrome",
         "com.google.Chrome",
         {"?reason=enable", "Profile 1"},
         {"--profile-directory=Profile 1"},
         kHelp + "chrome/?reason=enable"},
        {"firefoxdev",
         "org.mozilla.firefoxdeveloperedition",
         {"?reason=incognito", "dev-edition-default"},
         {"-P", "dev-edition-default"},
         kHelp + "firefox/?reason=incognito"},
        {"msedgebeta", "com.microsoft.edgemac.Beta", {"?reason=fileURL"}, {}, kHelp + "edge/?reason=fileURL"},
        {"operagx", "com.operasoftware.OperaGX", {"?reason=enable", "Default"}, {}, kHelp + "opera/?reason=enable"},
        {"orion", "com.kagi.kagimacOS", {"?reason=enable", ""}, {}, kHelp + "orion/?reason=enable"},
        {"vivaldi", "com.vivaldi.Vivaldi", {}, {}, kHelp + "vivaldi/"},
    };
    for (const auto& c : cases) {
        auto bundle = install(c.identifier);
        // An empty problem stores nothing, so "vivaldi" opens its bare family page with no reason.
        if (!c.problem.empty()) problem(c.key, c.problem);
        // The fake workspace keeps every request across iterations, so each case counts from its
        // own start.
        auto before = workspace.requests().size();
        installBrowserExtension(context(), c.key, 0);
        auto arguments = c.arguments;
        arguments.push_back(c.address);
        // Asserted first so back() below is this case's request and not the previous case's.
        ASSERT_EQ(workspace.requests().size(), before + 1) << c.key;
        EXPECT_EQ(workspace.requests().back(), (Request{Action::openURLWithApplication, 0, bundle.string(), arguments}))
            << c.key;
    }
    EXPECT_TRUE(chromeManifestWritten());
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_TRUE(safari.preferencesShown().empty());
}

// On 10.14.6 the address is the only argument: "Profile 1" is dropped and launchApplication
// replaces openURLWithApplication.
TEST_F(ExtensionInstallationTest, OlderSystemsGetTheAddressAsTheOnlyArgument) {
    session.setSystemVersion({10, 14, 6});
    auto bundle = install("com.google.Chrome");
    problem("chrome", {"?reason=siteaccess", "Profile 1"});
    installBrowserExtension(context(), "chrome", 0);
    EXPECT_EQ(
        workspace.requests(),
        (std::vector<Request>{{Action::launchApplication, 0, bundle.string(), {kHelp + "chrome/?reason=siteaccess"}}}));
}

// The page depends only on the status passed in; the stored reason and profile are ignored, so
// status 0 opens the bare "safari/" page.
TEST_F(ExtensionInstallationTest, SafariOpensAtThePageOfItsStatusThenItsExtensionSettings) {
    auto bundle = install("com.apple.Safari");
    problem("safari", {"?reason=enable", "ignored"});
    const std::pair<std::int64_t, std::string> pages[] = {
        {0, kHelp + "safari/"},
        {2, kHelp + "safari/privatemode/"},
        {4, kHelp + "safari/profiles/"},
        {5, kHelp + "safari/origins/"},
    };
    for (const auto& [status, page] : pages) {
        installBrowserExtension(context(), "safari", status);
        EXPECT_EQ(workspace.requests().back(), (Request{Action::openURLWithApplication, 0, bundle.string(), {page}}));
    }
    // Nothing to explain: Safari opens as it is.
    installBrowserExtension(context(), "safari", 1);
    EXPECT_EQ(workspace.requests().back(), (Request{Action::launchApplication, 0, bundle.string(), {}}));
    // Each of the five calls, status 1 included, asks for the extension's preferences too.
    EXPECT_EQ(safari.preferencesShown(), std::vector<std::string>(5, "com.stillmoorhq.blocker-safari-ext"));
}

// Status 3 opens its page with openURL, naming no application, and asks for no preferences.
TEST_F(ExtensionInstallationTest, SafariWithoutAccessToItsFilesOnlyGetsThatPage) {
    install("com.apple.Safari");
    install("com.google.Chrome");
    installBrowserExtension(context(), "safari", 3);
    EXPECT_EQ(workspace.requests(),
              (std::vector<Request>{{Action::openURL, 0, kHelp + "safari/full-disk-access/", {}}}));
    EXPECT_TRUE(safari.preferencesShown().empty());
    EXPECT_TRUE(chromeManifestWritten());
}

// "chrome" and "safari" are not installed and "brave" fails to open; each ends in the same alert
// with its page, and "brave", with no stored problem, has no reason.
TEST_F(ExtensionInstallationTest, BrowserThatCannotBeOpenedLeavesTheAddressInAnAlert) {
    problem("chrome", {"?reason=enable", "Profile 1"});
    installBrowserExtension(context(), "chrome", 0);
    installBrowserExtension(context(), "safari", 2);
    install("com.brave.Browser");
    workspace.setFails(Action::openURLWithApplication);
    installBrowserExtension(context(), "brave", 0);
    EXPECT_EQ(alerts.shown(), (std::vector<platform::Alert>{
                                  {"There was a problem", kLaunchProblem + kHelp + "chrome/?reason=enable", {"OK"}},
                                  {"There was a problem", kLaunchProblem + kHelp + "safari/privatemode/", {"OK"}},
                                  {"There was a problem", kLaunchProblem + kHelp + "brave/", {"OK"}},
                              }));
    // Safari was not there to ask for its settings.
    EXPECT_TRUE(safari.preferencesShown().empty());
    EXPECT_TRUE(chromeManifestWritten());
}

// Neither the install nor the repair, even after its five seconds, sends a workspace request for
// an unknown key.
TEST_F(ExtensionInstallationTest, UnknownKeyOnlyWritesTheManifests) {
    install("com.google.Chrome");
    installBrowserExtension(context(), "netscape", 0);
    refreshBrowser(context(), "netscape");
    clock.advance(5);
    dispatch.drainAll();
    EXPECT_TRUE(chromeManifestWritten());
    EXPECT_TRUE(workspace.requests().empty());
    EXPECT_EQ(alerts.shown().size(), 1u);  // the repair's warning
}

// The repair warns, then terminates and force-terminates each instance with the matching
// identifier, later list entries first (13 before 10), leaving pid 11 with no identifier and pid
// 12 alone; the manifests are written at once, the relaunch five seconds later.
TEST_F(ExtensionInstallationTest, RepairQuitsEveryInstanceWritesTheFilesAndRelaunchesFiveSecondsLater) {
    auto bundle = install("com.google.Chrome");
    problem("chrome", {"?reason=enable", "Profile 1"});
    workspace.setRunningApplications({running(10, "com.google.Chrome"), running(11, ""),
                                      running(12, "com.apple.Safari"), running(13, "com.google.Chrome")});
    refreshBrowser(context(), "chrome");

    EXPECT_EQ(alerts.shown(),
              (std::vector<platform::Alert>{
                  {"Missing Files Detected!",
                   "Files required for the blocks to work are missing. Stillmoor Blocker will attempt to rewrite "
                   "them.\n\nIf the selected browser is currently running, it will be restarted. Please save your "
                   "work before continuing.\n\nAfter a few seconds, the selected browser will open and bring you to "
                   "the extension installation page in case you still need to install the extension.",
                   {"OK"}}}));
    EXPECT_EQ(workspace.requests(), (std::vector<Request>{{Action::terminate, 13, "", {}},
                                                          {Action::forceTerminate, 13, "", {}},
                                                          {Action::terminate, 10, "", {}},
                                                          {Action::forceTerminate, 10, "", {}}}));
    EXPECT_TRUE(chromeManifestWritten());

    // 4.9 seconds leaves the relaunch pending; the next 0.1 brings the total to 5 and it runs.
    clock.advance(4.9);
    dispatch.drainAll();
    EXPECT_EQ(workspace.requests().size(), 4u);
    clock.advance(0.1);
    dispatch.drainAll();
    ASSERT_EQ(workspace.requests().size(), 5u);
    // The help page without the problem's reason, and no profile.
    EXPECT_EQ(workspace.requests().back(),
              (Request{Action::launchApplication, 0, bundle.string(), {kHelp + "chrome/"}}));
}

// Safari is relaunched with a single empty-string argument rather than a help page.
TEST_F(ExtensionInstallationTest, RepairOfSafariRelaunchesItWithAnEmptyArgument) {
    auto bundle = install("com.apple.Safari");
    workspace.setRunningApplications({running(20, "com.apple.Safari")});
    refreshBrowser(context(), "safari");
    clock.advance(5);
    dispatch.drainAll();
    EXPECT_EQ(workspace.requests(), (std::vector<Request>{{Action::terminate, 20, "", {}},
                                                          {Action::forceTerminate, 20, "", {}},
                                                          {Action::launchApplication, 0, bundle.string(), {""}}}));
}

// Not installed, the relaunch shows the launch alert with the family page. Installed but failing,
// on the default system version the failure adds no alert after the repair's warning, while on
// 10.14.0 it shows the launch alert.
TEST_F(ExtensionInstallationTest, RelaunchThatCannotStartSaysSoWhereTheSystemTells) {
    refreshBrowser(context(), "firefox");
    clock.advance(5);
    dispatch.drainAll();
    EXPECT_EQ(alerts.shown().back(),
              (platform::Alert{"Couldn't launch browser", kLaunchProblem + kHelp + "firefox/", {"OK"}}));

    install("org.mozilla.firefox");
    workspace.setFails(Action::launchApplication);
    refreshBrowser(context(), "firefox");
    clock.advance(5);
    dispatch.drainAll();
    EXPECT_EQ(alerts.shown().back().title, "Missing Files Detected!");

    session.setSystemVersion({10, 14, 0});
    refreshBrowser(context(), "firefox");
    clock.advance(5);
    dispatch.drainAll();
    EXPECT_EQ(alerts.shown().back().title, "Couldn't launch browser");
}

// Both pages go through openURL; the failing second open is still recorded, and its one alert
// speaks of the default browser.
TEST_F(ExtensionInstallationTest, DownloadPagesOpenInTheDefaultBrowser) {
    openChromeDownloadPage(context());
    workspace.setFails(Action::openURL);
    openFirefoxDownloadPage(context());
    EXPECT_EQ(workspace.requests(),
              (std::vector<Request>{{Action::openURL, 0, "https://www.google.com/chrome/", {}},
                                    {Action::openURL, 0, "https://www.mozilla.org/firefox/new/", {}}}));
    EXPECT_EQ(
        alerts.shown(),
        (std::vector<platform::Alert>{{"There was a problem",
                                       "Something went wrong while trying to open a link using your default browser.",
                                       {"OK"}}}));
}

}  // namespace
}  // namespace stillmoor::browsers
