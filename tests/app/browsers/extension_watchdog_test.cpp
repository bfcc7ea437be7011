/*
 * Tests enforceBrowserExtensions, which on each tick looks at the running browsers, checks whether
 * their extension is usable, warns once, counts a grace period up in steps of five, and closes the
 * browser with a notice when the period runs out or a usable extension turns unusable. What it
 * keeps between ticks lives in BrowserStateData behind the fixture's browsers lock: grace
 * counters, OK flags, warnings shown and the Safari status. Tests drive ticks through the
 * WatchdogTest fixture, decide usability by writing preference, profile-list and policy files, and
 * read notices, closes and counters back.
 */
#include "app/browsers/extension_watchdog.h"

#include <csignal>
#include <filesystem>

#include "platform/fake/fake_file_system.h"
#include "shared/extension_grace_period.h"
#include "tests/app/browsers/watchdog_fixture.h"

namespace stillmoor::browsers {
namespace {

using Json = nlohmann::json;

// A record the checks count as usable: the extension is granted script access on all URLs and
// allowed in private windows.
const Json kUsableRecord = {
    {"extensions",
     {{"settings",
       {{"blahkpjnmaflmmdpieeemenfnlhhimgn",
         {{"runtime_granted_permissions", {{"scriptable_host", {"<all_urls>"}}}}, {"incognito", true}}}}}}}};
// The same extension with state 0; a profile holding this fails the check although private windows
// are allowed.
const Json kDisabledRecord = {
    {"extensions", {{"settings", {{"blahkpjnmaflmmdpieeemenfnlhhimgn", {{"state", 0}, {"incognito", true}}}}}}}};

// Posted on the first failing tick; its body quotes the grace-period setting, here "60".
const Posted kOperaGXWarning{"Please enable Opera GX extension!",
                             "You have 60 seconds to enable the Stillmoor Blocker extension."};
// Posted with each close.
const Posted kOperaGXClosed{"Opera GX extension was disabled!",
                            "Opera GX was blocked by Stillmoor Blocker because the extension was disabled."};
// Posted once, on the first usable tick after a warning.
const Posted kOperaGXThanks{"Opera GX extension enabled!",
                            "Thanks for enabling the Stillmoor Blocker extension! No need to test that again, right?"};

class ExtensionWatchdogTest : public WatchdogTest {
protected:
    // Opera GX reads its one profile without a profile list: the extension is usable exactly while
    // this file holds a good record.
    void operaGXUsable(bool usable) {
        // Removing the file makes "operagx" fail, since there is no profile list to lead to
        // another file.
        auto file = userSupport("/com.operasoftware.OperaGX/Secure Preferences");
        if (usable)
            testing::writeFile(file, kUsableRecord.dump());
        else
            std::filesystem::remove(file);
    }
    // Chrome's profile "Default", its entry as given.
    void chromeEntry(const Json& preferences) {
        // Local State names one profile, "Default", so only that profile's Secure Preferences are
        // read.
        testing::writeFile(userSupport("/Google/Chrome/Local State"),
                           Json{{"profile", {{"info_cache", {{"Default", Json::object()}}}}}}.dump());
        testing::writeFile(userSupport("/Google/Chrome/Default/Secure Preferences"), preferences.dump());
    }
};

// Each failing tick adds 5: tick 1 warns and reaches 5, ticks 2 to 12 are silent and reach 60, and
// tick 13 closes pid 10 and resets the counter to 0. With the application still listed, the next
// tick starts over with a new warning.
TEST_F(ExtensionWatchdogTest, WarnsThenClosesWhenTheGracePeriodIsOverAndAgainAfterAReopen) {
    running({application(10, "com.operasoftware.OperaGX")});
    tick();
    EXPECT_EQ(notices(), std::vector<Posted>{kOperaGXWarning});
    EXPECT_EQ(counter("operagx"), 5);
    for (int i = 2; i <= 12; ++i) {
        tick();
        EXPECT_TRUE(notices().empty()) << "tick " << i;
        EXPECT_TRUE(closes().empty()) << "tick " << i;
    }
    EXPECT_EQ(counter("operagx"), 60);
    tick();
    EXPECT_EQ(notices(), std::vector<Posted>{kOperaGXClosed});
    EXPECT_EQ(closes(), closed({10}));
    EXPECT_EQ(counter("operagx"), 0);

    // Still running (or opened again): a new grace period.
    tick();
    EXPECT_EQ(notices(), std::vector<Posted>{kOperaGXWarning});
    // Each warning has the settings page show its browser list.
    agent.dispatch.main().drain();
}

// Becoming usable after a warning posts the thanks once and resets the counter; turning unusable
// again closes at once, with no new grace period.
TEST_F(ExtensionWatchdogTest, ThanksOnceFixedAndClosesAtOnceWhenAUsableExtensionTurnsUnusable) {
    running({application(10, "com.operasoftware.OperaGX")});
    tick();
    EXPECT_EQ(notices(), std::vector<Posted>{kOperaGXWarning});
    operaGXUsable(true);
    tick();
    EXPECT_EQ(notices(), std::vector<Posted>{kOperaGXThanks});
    EXPECT_EQ(counter("operagx"), 0);
    tick();
    EXPECT_TRUE(notices().empty());

    operaGXUsable(false);
    tick();
    EXPECT_EQ(notices(), std::vector<Posted>{kOperaGXClosed});
    EXPECT_EQ(closes(), closed({10}));
    tick();
    EXPECT_EQ(notices(), std::vector<Posted>{kOperaGXWarning}) << "the close cleared the OK flag";
}

// The setting is cut to whole tens, and text that is no number gives 60: "65" gives 60 and 12
// silent ticks, "20" gives 4 (5, 10, 15, 20), and "9", "5", "0" or "-15" give 0, so the first tick
// closes without a warning. The warning quotes the setting exactly as stored, "65" or "sixty".
TEST_F(ExtensionWatchdogTest, GracePeriodIsTruncatedToTensAndQuotedAsStored) {
    struct Case {
        std::string setting;
        int failingTicksBeforeClose;  // the close comes on the next one
    };
    const Case cases[] = {{"65", 12}, {"9", 0}, {"0", 0}, {"5", 0}, {"-15", 0}, {"20", 4}, {"sixty", 12}, {"", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // Clears the watchdog state so every case starts without counters or warnings left from
        // the one before.
        browsers.withLock(resetExtensionWatchdog);
        setting(&shared::SubSettings::extensionGracePeriod, c.setting);
        running({application(10, "com.operasoftware.OperaGX")});
        for (int i = 0; i < c.failingTicksBeforeClose; ++i) tick();
        auto warned = notices();
        if (c.failingTicksBeforeClose > 0) {
            ASSERT_EQ(warned.size(), 1u);
            EXPECT_EQ(warned[0].body, "You have " + c.setting + " seconds to enable the Stillmoor Blocker extension.");
        } else {
            EXPECT_TRUE(warned.empty());
        }
        EXPECT_TRUE(closes().empty());
        tick();
        EXPECT_EQ(notices(), std::vector<Posted>{kOperaGXClosed});
        EXPECT_EQ(closes(), closed({10}));
    }
    // A leading plus sign is accepted, and a number too long for an integer also ends at 60.
    EXPECT_EQ(shared::extensionGracePeriod("+65"), 60);
    EXPECT_EQ(shared::extensionGracePeriod("99999999999999999999"), 60);
}

// With the first engine flag false nothing is examined: no workspace query and no counter.
TEST_F(ExtensionWatchdogTest, NothingHappensWithoutSettingsOrAWebsiteBlock) {
    running({application(10, "com.operasoftware.OperaGX")});
    engineFlags(false, true, true);
    tick();
    EXPECT_EQ(agent.workspace.queries(), 0);
    EXPECT_EQ(counter("operagx"), 0);
    engineFlags(true, true, true);
    tick();
    EXPECT_EQ(counter("operagx"), 5);

    // An agent that has only the published outputs, with a BrowserState of its own, sees the same
    // application yet makes no query and posts nothing.
    testing::FakeAgent unloaded;
    unloaded.workspace.setRunningApplications({application(10, "com.operasoftware.OperaGX")});
    unloaded.state->outputs.publish(agent.state->outputs.current());
    BrowserState untouched;
    enforceBrowserExtensions(*unloaded.state, untouched);
    EXPECT_EQ(unloaded.workspace.queries(), 0);
    EXPECT_TRUE(unloaded.notifier.posted().empty());
}

TEST_F(ExtensionWatchdogTest, WithoutALockedBlockEverythingIsForgotten) {
    running({application(10, "com.operasoftware.OperaGX"), application(11, "com.apple.Safari")});
    tick();
    EXPECT_EQ(notices().size(), 2u);
    // Set directly so the test can show the reset removes values the ticks did not write.
    browsers.withLock([](BrowserStateData& data) {
        data.extensionOkFlags["chrome"] = true;
        data.safariExtensionStatus = 1;
    });
    // With the last two flags false, the tick clears all watchdog state without a notice or a
    // close.
    engineFlags(true, false, false);
    tick();
    EXPECT_TRUE(notices().empty());
    EXPECT_TRUE(closes().empty());
    browsers.withLock([](BrowserStateData& data) {
        EXPECT_TRUE(data.extensionGraceCounters.empty());
        EXPECT_TRUE(data.extensionOkFlags.empty());
        EXPECT_EQ(data.safariExtensionStatus, 0);
        EXPECT_TRUE(data.extensionWarningsShown.empty());
    });
    engineFlags(true, true, true);
    tick();
    EXPECT_EQ(notices().size(), 2u) << "a fresh grace period, not a close";
}

// One flag for every browser once thanked Chrome, never warned about, and lost Opera GX's thanks.
TEST_F(ExtensionWatchdogTest, OnlyTheBrowserWarnedAboutIsThankedOnceFixed) {
    // Visited last first: Opera GX is warned about; Chrome, without a profile to examine, is usable.
    running({application(20, "com.google.Chrome"), application(10, "com.operasoftware.OperaGX")});
    tick();
    EXPECT_EQ(notices(), std::vector<Posted>{kOperaGXWarning});
    operaGXUsable(true);
    tick();
    EXPECT_EQ(notices(), std::vector<Posted>{kOperaGXThanks});
    tick();
    EXPECT_TRUE(notices().empty());
}

// Identifiers match case-insensitively and with a site-application suffix, while the canary
// identifier and the empty one are left out. Tick 1 finds no profile and counts the browser
// usable, so the disabled record makes tick 2 close all four at once, each with the notice for its
// own kind.
TEST_F(ExtensionWatchdogTest, ABrowserAndItsSiteApplicationsAreEvaluatedOnceAndClosedTogether) {
    running({application(20, "com.google.Chrome"), application(21, "com.google.Chrome.app.mail"),
             application(22, "COM.GOOGLE.CHROME"), application(23, "com.google.chrome.canary"),
             application(24, "com.google.Chrome.app.late", false), application(25, "")});
    tick();
    EXPECT_TRUE(notices().empty()) << "no profile: usable";
    chromeEntry(kDisabledRecord);
    tick();
    const Posted chrome{"Chrome extension was disabled!",
                        "Chrome was blocked by Stillmoor Blocker because the extension was disabled."};
    const Posted webApp{"Chrome Web App extension was disabled!",
                        "Chrome Web App was blocked by Stillmoor Blocker because the extension was disabled."};
    EXPECT_EQ(notices(), (std::vector<Posted>{webApp, chrome, webApp, chrome}));
    // Last first; an application still launching is closed with the rest.
    EXPECT_EQ(closes(), closed({24, 22, 21, 20}));
}

TEST_F(ExtensionWatchdogTest, AStartWithoutExtensionsMakesAUsableBrowserFail) {
    running({application(20, "com.google.Chrome")});
    // The probe's output lists pid 20 running with --disable-extensions, which turns an otherwise
    // usable result into a failure and a warning.
    agent.processes.scriptRun("/usr/bin/grep",
                              platform::RunResult{0, "20 /Applications/Google Chrome.app/x --disable-extensions\n"});
    tick();
    EXPECT_EQ(notices(), (std::vector<Posted>{{"Please enable Chrome extension!",
                                               "You have 60 seconds to enable the Stillmoor Blocker extension."}}));
    auto runs = agent.processes.runs();
    ASSERT_EQ(runs.size(), 2u);
    // The second run passes the application path as a pattern with its dot escaped.
    EXPECT_EQ(runs[1].arguments, std::vector<std::string>{"/Google Chrome\\.app/"});

    // A failing check needs no probe.
    chromeEntry(kDisabledRecord);
    tick();
    // The count is unchanged: the probe only runs when the file check passes.
    EXPECT_EQ(agent.processes.runs().size(), 2u);
}

// "pkill -u <user> GeckoRelay" once ended every process of the user with that in its name, and
// every installation's relay, which all run the same program.
TEST_F(ExtensionWatchdogTest, ClosingAFirefoxFamilyBrowserEndsOnlyThisInstallationsGeckoRelays) {
    namespace fs = std::filesystem;
    // The relay links point at this resolved path, which is also the executable recorded for the
    // relay processes.
    const auto sleep = fs::canonical("/bin/sleep");
    const auto relay = at("/Library/Application Support/Stillmoor/GeckoRelay");
    const auto otherInstallation = at("/elsewhere/Stillmoor/GeckoRelay");
    const auto copy = at("/copy/GeckoRelay");
    const auto helper = at("/bin/MyGeckoRelayHelper");
    for (const auto& link : {relay, otherInstallation}) {
        fs::create_directories(link.parent_path());
        fs::create_symlink(sleep, link);
    }
    for (const auto& file : {copy, helper}) {
        fs::create_directories(file.parent_path());
        fs::copy_file(sleep, file);
    }
    agent.processes.setProcesses({
        {4242, 501, "tester", "/opt/agent", {}, {}},
        {50, 501, "tester", sleep.string(), {relay.string(), "manifest.json"}, {}},
        {51, 501, "tester", sleep.string(), {"./GeckoRelay"}, relay.parent_path().string()},
        // Not this installation's, or not the user's, or only named like it.
        {60, 502, "other", sleep.string(), {relay.string()}, {}},
        {61, 501, "tester", sleep.string(), {otherInstallation.string()}, {}},
        {62, 501, "tester", copy.string(), {copy.string()}, {}},
        {63, 501, "tester", helper.string(), {helper.string()}, {}},
        {64, 501, "tester", "/usr/bin/true", {relay.string()}, {}},
    });
    // A grace period of "0" makes the first tick close, so one tick per identifier suffices.
    setting(&shared::SubSettings::extensionGracePeriod, "0");
    for (auto [identifier, endsRelay] : {std::pair{"org.mozilla.firefox", true},
                                         {"app.zen-browser.zen", true},
                                         {"org.mozilla.floorp", true},
                                         {"net.mullvad.mullvadbrowser", false}}) {
        running({application(30, identifier)});
        auto before = agent.processes.signals().size();
        tick();
        EXPECT_EQ(closes(), closed({30})) << identifier;
        using Sent = platform::FakeProcesses::SentSignal;
        auto signals = agent.processes.signals();
        const std::vector<Sent> sent(signals.begin() + static_cast<std::ptrdiff_t>(before), signals.end());
        if (endsRelay) {
            EXPECT_EQ(sent, (std::vector<Sent>{{50, SIGTERM}, {51, SIGTERM}})) << identifier;
        } else {
            EXPECT_TRUE(sent.empty()) << identifier;
        }
    }
    // The relays are ended only by signals to their pids; no process is started for it.
    EXPECT_TRUE(agent.processes.spawns().empty());
}

// Files the administrator owns, as managed preferences are.
class AdministratorsFiles final : public platform::ForwardingFileSystem {
public:
    // Any ownership the forwarded call finds is reported with uid 0; a path without one still
    // gives none.
    std::optional<platform::FileOwnership> ownership(const std::filesystem::path& path) const override {
        auto real = ForwardingFileSystem::ownership(path);
        if (real) real->uid = 0;
        return real;
    }
};

// A forcelist entry in an administrator-owned managed plist makes the watchdog skip the "brave"
// check, so the disabled profile neither warns nor sets an OK flag; once the plist is gone the
// same profile warns.
TEST_F(ExtensionWatchdogTest, AnExtensionForcedInByPolicyNeedsNoCheck) {
    auto policy = at("/Library/Managed Preferences/com.brave.browser.plist");
    testing::writeFile(policy, testing::xmlPropertyList("<dict><key>ExtensionInstallForcelist</key><array>"
                                                        "<string>blahkpjnmaflmmdpieeemenfnlhhimgn</string></array>"
                                                        "</dict>"));
    testing::writeFile(userSupport("/BraveSoftware/Brave-Browser/Local State"),
                       Json{{"profile", {{"info_cache", {{"Default", Json::object()}}}}}}.dump());
    testing::writeFile(userSupport("/BraveSoftware/Brave-Browser/Default/Secure Preferences"), kDisabledRecord.dump());
    running({application(40, "com.brave.Browser")});

    AdministratorsFiles files;
    // Built by hand so file ownership goes through AdministratorsFiles while paths and workspace
    // come from the agent.
    const ExtensionCheckContext checks{
        {{agent.paths, files}, agent.workspace, BrowserFolders::of(agent.paths), {"tester", {}, "/Users", ""}}, false};
    std::vector<engine::Notice> posted;
    // Notices are collected into posted instead of reaching a notifier.
    const WatchdogContext context{{agent.workspace, agent.processes, agent.session, agent.windows, agent.console,
                                   [&](const engine::Notice& notice) { posted.push_back(notice); }},
                                  checks,
                                  [] {}};
    // A 60-second grace period and all three flags true.
    const WatchdogInputs inputs{WatchdogInputs::Settings{"60", false}, true, true, true};
    enforceBrowserExtensions(context, inputs, browsers);
    EXPECT_TRUE(posted.empty());
    browsers.withLock([](BrowserStateData& data) {
        EXPECT_FALSE(data.extensionOkFlags.contains("brave")) << "the check did not run";
    });

    std::filesystem::remove(policy);
    enforceBrowserExtensions(context, inputs, browsers);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].title, "Please enable Brave extension!");
}

}  // namespace
}  // namespace stillmoor::browsers
