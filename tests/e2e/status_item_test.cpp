#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/shell/command_processor.h"
#include "platform/clock.h"
#include "shared/block_text_stamps.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/local_http_server.h"
#include "tests/support/page_client.h"
#include "tests/support/poll.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_root.h"
#include "tests/support/tray_host.h"

namespace stillmoor::testing {
namespace {

constexpr std::string_view kPrivilegedRun = "[stand-in, not run] /usr/bin/osascript";

// The timed starts of a block's submenu, as the outline shows them under a block item.
std::string startItems(const std::string& words) {
    std::string text;
    for (auto span : {"5 minutes",  "10 minutes", "15 minutes", "20 minutes", "25 minutes", "30 minutes", "40 minutes",
                      "45 minutes", "50 minutes", "1 hour",     "90 minutes", "2 hours",    "3 hours",    "4 hours",
                      "5 hours",    "6 hours",    "7 hours",    "8 hours",    "12 hours",   "18 hours",   "1 day"})
        text += "    " + words + " " + span + "\n";
    return text;
}

// The same, each greyed, as the outline shows the starts the agent would refuse.
std::string greyedStartItems(const std::string& words) {
    std::string greyed;
    std::istringstream items(startItems(words));
    for (std::string line; std::getline(items, line);) greyed += line + " (disabled)\n";
    return greyed;
}

std::string blockItem(const std::string& name) {
    return "  " + name + "... >\n    Start with no lock\n" + startItems("Start and lock for");
}

// The agent in an installed root, on a session bus of the test's own with a notification service
// that offers buttons, and a tray on that bus started before or after the agent.
class StatusItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(installRoot(root.path()));
        bus = std::make_unique<PrivateBus>(root.path());
        ASSERT_TRUE(bus->started());
        ASSERT_TRUE(startNotificationService());
        environment["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
    }

    void TearDown() override {
        if (agent && agent->signal(SIGTERM)) {
            EXPECT_EQ(agent->waitForExit(kPatience), 0) << agent->output();
        }
    }

    void startTray() {
        tray = std::make_unique<TrayHost>(root.path(), bus->address());
        ASSERT_TRUE(tray->started());
    }

    void startAgent() {
        agent = std::make_unique<ChildProcess>(blockerExecutable(), std::vector<std::string>{"-agent"}, environment,
                                               root.path() / "agent.log");
        ASSERT_TRUE(agent->started());
        ASSERT_TRUE(pollUntil([&] { return outputHas(kRunningLine); })) << agent->output();
    }

    // Both running, the agent's item in the tray.
    void startBoth() {
        startTray();
        startAgent();
        ASSERT_TRUE(pollUntil([&] { return !tray->registrations().empty(); })) << agent->output();
    }

    ProgramRun client(std::vector<std::string> arguments) {
        return runProgram(blockerExecutable(), arguments, environment, root.path() / "client.log");
    }

    bool outputHas(std::string_view text) const { return agent->output().find(text) != std::string::npos; }

    std::vector<std::vector<std::string>> notices() {
        return bus->methodCalls(kNotificationsName, kNotificationsPath, "Notify");
    }
    // The service's number for the notice titled `title`, once the agent has sent it; the service
    // numbers its notices from 1 in the order they came.
    std::optional<std::uint64_t> noticeTitled(const std::string& title) {
        std::optional<std::uint64_t> id;
        pollUntil([&] {
            auto sent = notices();
            for (std::size_t i = 0; i < sent.size(); ++i) {
                if (sent[i].size() > 3 && sent[i][3] == title) id = i + 1;
            }
            return id.has_value();
        });
        return id;
    }
    // The person presses the button `button` of the notice the service numbered `id`.
    bool press(std::uint64_t id, const std::string& button) {
        return bus->emitSignal(kNotificationsName, kNotificationsPath, kNotificationsName, "ActionInvoked", "us",
                               {id, button});
    }
    bool startNotificationService() {
        return bus->startMock("notification_daemon", kNotificationsName, R"({"capabilities": "body actions"})");
    }
    std::string toolTip() {
        auto shown = tray->appearance();
        return shown ? shown->toolTip : "(no answer)";
    }
    // Two device blocks, both off, listed in the menu.
    static shared::Settings deviceBlocks() {
        shared::Settings settings;
        settings.blocks["Frostlock"] = shared::makeDefaultBlock();
        settings.blocks["Frostlock,Focus"] = shared::makeDefaultBlock();
        settings.settings.frostlockMode = "true";
        return settings;
    }

    std::optional<PageAddress> openPage();

    static constexpr const char* kConfirmation = "Device Block Confirmation";

    TempRoot root;
    RefusingPort noUpdateSite;
    std::map<std::string, std::string> environment{{"STILLMOOR_ROOT", root.path().string()},
                                                   {"STILLMOOR_UPDATE_URL", noUpdateSite.address()}};
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<TrayHost> tray;
    std::unique_ptr<ChildProcess> agent;
};

TEST_F(StatusItemTest, TheTrayListsTheBlocksAndABlockAddedLaterOnceTheMenuOpensAgain) {
    startBoth();
    EXPECT_TRUE(outputHas("; status menu tray;")) << agent->output();
    EXPECT_TRUE(pollUntil([&] { return outputHas("Status menu: shown by the tray host"); })) << agent->output();
    EXPECT_FALSE(outputHas("Status menu:\n")) << "no console outline while a tray shows the menu";
    auto registered = tray->registrations();
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_TRUE(registered[0].ends_with(" org.kde.StatusNotifierItem-" + std::to_string(agent->pid()) + "-1"))
        << registered[0];

    const std::string fixedEnd = "---\nAbout\nHelp\nUninstall\n";
    EXPECT_EQ(tray->outline(true),
              "Open Stillmoor Blocker...\nStart a new block >\n" + blockItem("Distractions") + fixedEnd);

    EXPECT_EQ(client({"-add-block", "Work_2"}).output, "\n");
    // What the tray fetched before stays until it opens the menu again.
    auto before = tray->outline(false);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->find("Work_2"), std::string::npos);
    EXPECT_EQ(tray->outline(true), "Open Stillmoor Blocker...\nStart a new block >\n" + blockItem("Distractions") +
                                       blockItem("Work_2") + fixedEnd);

    auto appearance = tray->appearance();
    ASSERT_TRUE(appearance);
    EXPECT_EQ(appearance->iconName, "security-high");
    EXPECT_EQ(appearance->pixmap, "22x22:1936");
}

// sd-bus refuses to send a string that holds a noncharacter: a block named with one once took the
// menu away from the tray, and while it ran the tool tip and every property of the item.
TEST_F(StatusItemTest, ABlockNamedWithANoncharacterIsInTheTrayWithAReplacementCharacter) {
    startBoth();
    EXPECT_EQ(client({"-add-block", "Work\uFFFE"}).output, "\n");
    EXPECT_EQ(tray->outline(true), "Open Stillmoor Blocker...\nStart a new block >\n" + blockItem("Distractions") +
                                       blockItem("Work\uFFFD") + "---\nAbout\nHelp\nUninstall\n");
    ASSERT_TRUE(tray->click({"Start a new block", "Work\uFFFD...", "Start with no lock"}));
    EXPECT_TRUE(pollUntil([&] { return toolTip() == "Stillmoor Blocker\nWork\uFFFD: running"; })) << toolTip();
    const auto started = noticeTitled("Your block started!");
    ASSERT_TRUE(started) << agent->output();
    EXPECT_EQ(notices()[*started - 1][4], "\"Work\uFFFD\" is now being blocked.");
    // The name itself is kept.
    EXPECT_EQ(client({"-status", "Work\uFFFE"}).output, "Enabled\n\n");
}

TEST_F(StatusItemTest, ATimedStartClickedInTheTrayStartsTheBlockWithItsLockAndItsItemsAreDisabledThen) {
    startBoth();
    ASSERT_TRUE(tray->click({"Start a new block", "Distractions...", "Start and lock for 5 minutes"}));
    EXPECT_TRUE(pollUntil([&] {
        return client({"-status", "Distractions"}).output == "Enabled\n\n";
    })) << agent->output();
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->blocks["Distractions"].lock, "none");

    // Running and locked: its item offers no start, and Uninstall is out of reach.
    EXPECT_TRUE(pollUntil([&] {
        return tray->outline(true) ==
               "Open Stillmoor Blocker...\nStart a new block >\n  Distractions... (disabled)\n"
               "---\nAbout\nHelp\nUninstall (disabled)\n";
    })) << tray->outline(false).value_or("(no answer)");
    EXPECT_FALSE(tray->click({"Start a new block", "Distractions...", "Start with no lock"}));
    EXPECT_FALSE(tray->click({"Uninstall"}));
    EXPECT_TRUE(notices().size() <= 1u) << "only the block's own start notice";
}

TEST_F(StatusItemTest, OpenClickedInTheTrayOpensTheSettingsPage) {
    startBoth();
    ASSERT_TRUE(tray->click({"Open Stillmoor Blocker..."}));
    static const std::regex opened(R"(\[workspace\] open http://127\.0\.0\.1:[0-9]+/[0-9a-f]{32}/index\.html)");
    EXPECT_TRUE(pollUntil([&] {
        auto output = agent->output();
        return std::regex_search(output, opened);
    })) << agent->output();
}

TEST_F(StatusItemTest, HelpClickedInTheTrayOpensTheMakersSupportPage) {
    startBoth();
    ASSERT_TRUE(tray->click({"Help"}));
    EXPECT_TRUE(pollUntil([&] { return outputHas("[workspace] open https://stillmoorhq.com/support/\n"); }))
        << agent->output();
}

// A tray sends a thousand clicks on "Open" in one call: one browser is sent to the page, through
// one file.
TEST_F(StatusItemTest, AThousandOpenClicksInOneEventGroupStartOneOpener) {
    namespace fs = std::filesystem;
    // A stand-in for the desktop's opener that notes each start.
    const auto tools = root.path() / "tools";
    const auto started = root.path() / "opener-starts";
    fs::create_directories(tools);
    std::ofstream(tools / "xdg-open") << "#!/bin/sh\necho started >> '" << started.string() << "'\n";
    fs::permissions(tools / "xdg-open", fs::perms::owner_all);
    const auto runtime = root.path() / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    environment["WAYLAND_DISPLAY"] = "stillmoor-test";
    environment["XDG_RUNTIME_DIR"] = runtime.string();
    environment["PATH"] = tools.string() + ":" + (path ? path : "/usr/bin:/bin");
    startBoth();

    ASSERT_TRUE(tray->clickInOneGroup({"Open Stillmoor Blocker..."}, 1000)) << agent->output();
    // The menu rebuilt twice on the agent's main queue: what the clicks queued there has run.
    ASSERT_TRUE(tray->outline(true)) << agent->output();
    ASSERT_TRUE(tray->outline(true)) << agent->output();
    long pageFiles = 0;
    for (const auto& entry : fs::directory_iterator(runtime))
        pageFiles += entry.path().filename().string().starts_with("stillmoor-settings-") ? 1 : 0;
    EXPECT_EQ(pageFiles, 1);
    // The shell makes the file before it writes the line.
    const auto startsNoted = [&] {
        std::ifstream starts(started);
        return std::count(std::istreambuf_iterator<char>(starts), std::istreambuf_iterator<char>(), '\n');
    };
    ASSERT_TRUE(pollUntil([&] { return startsNoted() > 0; })) << agent->output();
    EXPECT_EQ(startsNoted(), 1);
}

TEST_F(StatusItemTest, UninstallAsksThroughTheNotificationServiceAndRunsOnlyOnceThePersonHasAnswered) {
    startBoth();
    ASSERT_TRUE(tray->click({"Uninstall"}));
    auto question = noticeTitled("Uninstalling Stillmoor Blocker");
    ASSERT_TRUE(question) << agent->output();
    auto asked = notices()[*question - 1];
    ASSERT_GE(asked.size(), 6u);
    EXPECT_EQ(asked[4], "You're about to uninstall Stillmoor Blocker. Would you like to keep your block settings?");
    EXPECT_EQ(asked[5], "0\nKeep settings\n1\nDelete settings\n2\nCancel");
    EXPECT_FALSE(outputHas(kPrivilegedRun));

    ASSERT_TRUE(press(*question, "0"));  // "Keep settings"
    auto notice = noticeTitled("Just a Heads Up.");
    ASSERT_TRUE(notice) << agent->output();
    EXPECT_FALSE(outputHas(kPrivilegedRun));

    ASSERT_TRUE(press(*notice, "0"));  // "OK"
    EXPECT_TRUE(pollUntil([&] { return outputHas(kPrivilegedRun); })) << agent->output();
    EXPECT_FALSE(outputHas("Alert: Uninstalling")) << "no stand-in answered for the person";
}

TEST_F(StatusItemTest, ATrayThatStartsAfterTheAgentStillGetsTheItem) {
    startAgent();
    EXPECT_TRUE(outputHas("; status menu console outline (no tray host on the session bus;")) << agent->output();
    EXPECT_TRUE(outputHas("Status menu:\n  Open Stillmoor Blocker...\n")) << agent->output();

    startTray();
    EXPECT_TRUE(pollUntil([&] { return !tray->registrations().empty(); })) << agent->output();
    EXPECT_TRUE(pollUntil([&] { return outputHas("Status menu: shown by the tray host"); })) << agent->output();
    auto outline = tray->outline(true);
    ASSERT_TRUE(outline);
    EXPECT_TRUE(outline->starts_with("Open Stillmoor Blocker...\nStart a new block >\n  Distractions... >\n"))
        << *outline;
}

// The settings page's address, which the agent prints when asked for the window, having no browser
// to show it in; none when it never does.
std::optional<PageAddress> StatusItemTest::openPage() {
    const auto run = client({"-open-blocker"});
    static const std::regex opened(R"(\[workspace\] open (http://127\.0\.0\.1:[0-9]+/[0-9a-f]{32}/index\.html))");
    std::smatch match;
    std::string output;
    if (!pollUntil([&] {
            output = agent->output();
            return std::regex_search(output, match, opened);
        })) {
        ADD_FAILURE() << output;
        return std::nullopt;
    }
    // The client prints the address too.
    EXPECT_EQ(run.output, match[1].str() + "\n\n");
    return PageAddress::parse(match[1].str());
}

TEST_F(StatusItemTest, ThePagesTrayTextIsTheItemsToolTip) {
    startBoth();
    auto address = openPage();
    ASSERT_TRUE(address);

    // The page is connected while its event stream is open.
    PageEventStream stream(*address);
    ASSERT_EQ(stream.status(), 200);
    ASSERT_TRUE(stream.nextOfKind("hello"));
    const std::string text = "Distractions: 25 minutes left";
    EXPECT_EQ(postAsPage(*address, stream.messagePath("GetTrayText"), nlohmann::json{{"data", text}}.dump()), 204);
    EXPECT_TRUE(pollUntil([&] {
        auto appearance = tray->appearance();
        return appearance && appearance->toolTip == text;
    })) << agent->output();
}

// The notification service restarts and numbers its notices from 1 again while a question of the
// first one waits: a "Yes" to the new service's notice 1 starts only the block it asked about.
TEST_F(StatusItemTest, AYesStartsOnlyTheDeviceBlockOfTheQuestionTheServiceShowed) {
    ASSERT_TRUE(storeSettings(root.path(), deviceBlocks()));
    startBoth();
    ASSERT_TRUE(tray->click({"Start a new block", "Frostlock...", "Block this device for 1 day"}));
    ASSERT_TRUE(noticeTitled(kConfirmation)) << agent->output();

    ASSERT_TRUE(bus->stopMock(kNotificationsName));
    ASSERT_TRUE(startNotificationService());
    ASSERT_TRUE(tray->click({"Start a new block", "Focus...", "Block this device for 5 minutes"}));
    EXPECT_EQ(noticeTitled(kConfirmation), 1u) << agent->output();
    EXPECT_EQ(notices()[0][4], "Are you sure you want to Block this device for 5 minutes?");
    ASSERT_TRUE(press(1, "0"));  // "Yes"

    EXPECT_TRUE(pollUntil([&] {
        return client({"-status", "Frostlock,Focus"}).output == "Enabled\n\n";
    })) << agent->output();
    EXPECT_EQ(client({"-status", "Frostlock"}).output, "Disabled\n\n");
    EXPECT_TRUE(
        outputHas("Alert: Device Block Confirmation: Are you sure you want to Block this device for 1 day? "
                  "[Yes, No]: the notification service that showed it has gone, so nothing is done"))
        << agent->output();
    EXPECT_TRUE(noticeTitled("Your block started!")) << agent->output();
    EXPECT_FALSE(outputHas("\"Frostlock\" is now active")) << agent->output();
}

// As a person might: the question is asked, the block deleted in the page and another of its name
// that shuts the computer down added on the command line, then "Yes" is pressed. Neither starts,
// and a notice says why.
TEST_F(StatusItemTest, ALateYesStartsNoBlockThatTookTheNameOfTheOneAskedAbout) {
    auto settings = deviceBlocks();
    settings.blocks["Frostlock,Focus"].apps = {"frostlock:lock"};
    ASSERT_TRUE(storeSettings(root.path(), settings));
    startBoth();
    ASSERT_TRUE(tray->click({"Start a new block", "Focus...", "Block this device for 5 minutes"}));
    const auto question = noticeTitled(kConfirmation);
    ASSERT_TRUE(question) << agent->output();

    auto address = openPage();
    ASSERT_TRUE(address);
    PageEventStream page(*address);
    ASSERT_TRUE(page.nextOfKind("hello"));
    settings.blocks.erase("Frostlock,Focus");
    const nlohmann::json save = {{"data", *shared::encodeSettings(settings)}, {"promiseId", "1"}};
    ASSERT_EQ(postAsPage(*address, page.messagePath("GetSettings"), save.dump()), 204);
    ASSERT_TRUE(pollUntil([&] {
        auto stored = storedSettings(root.path());
        return stored && !stored->blocks.contains("Frostlock,Focus");
    })) << agent->output();
    ASSERT_EQ(client({"-add-device-block", "Focus", "-shut-down"}).output, "\n");
    ASSERT_TRUE(press(*question, "0"));  // "Yes"

    const auto notStarted = noticeTitled("Your block did not start");
    ASSERT_TRUE(notStarted) << agent->output();
    EXPECT_EQ(notices()[*notStarted - 1][4],
              "\"Focus\" was changed after you chose it, so nothing was started. Choose it in the menu again to "
              "start it as it is now.");
    EXPECT_EQ(client({"-status", "Focus"}).output, "Disabled\n\n");
    EXPECT_FALSE(outputHas("Session: ")) << agent->output();
}

// A block that a dated autostart will lock is held by that lock already: the tray greys every
// start the agent would refuse, as the settings page does, and a click on one starts nothing.
TEST_F(StatusItemTest, TheTrayGreysTheStartsOfABlockThatALockingAutostartHolds) {
    shared::Settings settings;
    shared::Block held = shared::makeDefaultBlock();
    held.lock = "password";
    held.password = "pw";
    held.autostart = "time," + shared::dateStampOf(platform::systemClock().now().plusSeconds(10 * 60 * 60)) + ",true";
    settings.blocks["Held"] = held;
    settings.blocks["Free"] = shared::makeDefaultBlock();
    ASSERT_TRUE(storeSettings(root.path(), settings));
    startBoth();

    const std::string greyed =
        "  Held... >\n    Start with no lock (disabled)\n" + greyedStartItems("Start and lock for");
    const auto outline = tray->outline(true);
    ASSERT_TRUE(outline) << agent->output();
    EXPECT_EQ(*outline, "Open Stillmoor Blocker...\nStart a new block >\n" + blockItem("Free") + greyed +
                            "---\nAbout\nHelp\nUninstall (disabled)\n");
    EXPECT_FALSE(tray->click({"Start a new block", "Held...", "Start and lock for 5 minutes"}));
    EXPECT_FALSE(tray->click({"Start a new block", "Held...", "Start with no lock"}));
    EXPECT_TRUE(tray->click({"Start a new block", "Free...", "Start with no lock"}));
    EXPECT_TRUE(pollUntil([&] { return client({"-status", "Free"}).output == "Enabled\n\n"; })) << agent->output();
    EXPECT_EQ(client({"-status", "Held"}).output, "Disabled\n\n");
}

// A device block's period clears its lock when it ends: locked with the settings password, which
// the tray can't ask for, its starts for a time are greyed and a click on one starts nothing.
TEST_F(StatusItemTest, TheTrayGreysTheTimedStartsOfADeviceBlockLockedWithTheSettingsPassword) {
    shared::Settings settings;
    settings.settings.frostlockMode = "true";
    settings.settings.password = "pw";
    settings.settings.passwordStrict = "lock";
    settings.blocks["Frostlock,Focus"] = shared::makeDefaultBlock();
    settings.blocks["Frostlock,Focus"].lock = "spassword";
    ASSERT_TRUE(storeSettings(root.path(), settings));
    startBoth();

    const auto outline = tray->outline(true);
    ASSERT_TRUE(outline) << agent->output();
    EXPECT_EQ(*outline, "Open Stillmoor Blocker...\nStart a new block >\n  ---\n  Focus... >\n" +
                            greyedStartItems("Block this device for") + "---\nAbout\nHelp\nUninstall\n");
    EXPECT_FALSE(tray->click({"Start a new block", "Focus...", "Block this device for 5 minutes"}));
    EXPECT_EQ(client({"-status", "Focus"}).output, "Disabled\n\n");
    const auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks.at("Frostlock,Focus").lock, "spassword");
    EXPECT_TRUE(notices().empty()) << "no question asked";
}

// A tray keeps a menu open as long as the person likes: a start clicked in it after the settings
// password came to guard starting is refused, as the command line refuses it.
TEST_F(StatusItemTest, AStartKeptInAMenuLeftOpenIsRefusedOnceTheSettingsPasswordGuardsStarting) {
    startBoth();
    ASSERT_TRUE(tray->outline(true)) << agent->output();

    auto address = openPage();
    ASSERT_TRUE(address);
    PageEventStream page(*address);
    ASSERT_TRUE(page.nextOfKind("hello"));
    const auto base = storedSettings(root.path());
    ASSERT_TRUE(base);
    auto guarded = *base;
    guarded.settings.passwordStrict = "newblocks";
    const nlohmann::json save = {{"data", *shared::encodeSettings(guarded)},
                                 {"base", *shared::encodeSettings(*base)},
                                 {"passwords", nlohmann::json{{"settings", "letmein"}}.dump()},
                                 {"promiseId", "1"}};
    ASSERT_EQ(postAsPage(*address, page.messagePath("GetSettings"), save.dump()), 204);
    ASSERT_TRUE(pollUntil([&] {
        auto stored = storedSettings(root.path());
        return stored && stored->settings.passwordStrict == "newblocks" && !stored->settings.password.empty();
    })) << agent->output();
    ASSERT_EQ(client({"-start", "Distractions"}).output, std::string(shell::kEditingProtectedReply) + "\n");

    ASSERT_TRUE(tray->clickKept({"Start a new block", "Distractions...", "Start and lock for 5 minutes"}));
    const auto refused = noticeTitled("Your block did not start");
    ASSERT_TRUE(refused) << agent->output();
    EXPECT_EQ(notices()[*refused - 1][4],
              "Starting a block needs the settings password, so nothing was started. Start it in the settings page, "
              "which asks for the password.");
    EXPECT_EQ(client({"-status", "Distractions"}).output, "Disabled\n\n");
    // Opened again, the menu offers no start.
    const auto reopened = tray->outline(true);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->find("Distractions"), std::string::npos) << *reopened;
}

TEST_F(StatusItemTest, QuestionsOfAServiceThatWentAwayLeaveRoomForNewOnes) {
    ASSERT_TRUE(storeSettings(root.path(), deviceBlocks()));
    startBoth();
    // As many as may wait at once.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(tray->click({"Start a new block", "Frostlock...", "Block this device for 1 day"}));
    ASSERT_TRUE(pollUntil([&] { return notices().size() == 8; })) << agent->output();

    ASSERT_TRUE(bus->stopMock(kNotificationsName));
    ASSERT_TRUE(startNotificationService());
    ASSERT_TRUE(tray->click({"Start a new block", "Focus...", "Block this device for 5 minutes"}));
    EXPECT_EQ(noticeTitled(kConfirmation), 1u) << agent->output();
    EXPECT_FALSE(outputHas("too many questions wait")) << agent->output();
}

TEST_F(StatusItemTest, ASessionBusRestartedAtItsAddressGetsTheItemAndTheNoticesAgain) {
    startBoth();
    tray.reset();
    ASSERT_TRUE(bus->restart());
    ASSERT_TRUE(startNotificationService());
    startTray();
    ASSERT_TRUE(pollUntil([&] { return !tray->registrations().empty(); })) << agent->output();
    ASSERT_TRUE(pollUntil([&] { return outputHas("Notifications: connected again"); })) << agent->output();

    ASSERT_TRUE(tray->click({"Start a new block", "Distractions...", "Start and lock for 5 minutes"}));
    EXPECT_TRUE(noticeTitled("Your block started!")) << agent->output();
    EXPECT_TRUE(outputHas("Session bus: the connection was lost")) << agent->output();
}

// A notice waits for a hung service in the background: the menu opens meanwhile, and the notice is
// shown once the service goes on.
TEST_F(StatusItemTest, AHungNotificationServiceNeverHoldsUpTheMenu) {
    startBoth();
    ASSERT_TRUE(bus->signalMock(kNotificationsName, SIGSTOP));
    ASSERT_TRUE(tray->click({"Start a new block", "Distractions...", "Start and lock for 5 minutes"}));
    auto outline = tray->outline(true);
    ASSERT_TRUE(outline) << agent->output();
    EXPECT_TRUE(outline->starts_with("Open Stillmoor Blocker...\nStart a new block >\n  Distractions... (disabled)\n"))
        << *outline;
    EXPECT_FALSE(outputHas("did not take a notice")) << "the menu waited for the service: " << agent->output();

    ASSERT_TRUE(bus->signalMock(kNotificationsName, SIGCONT));
    EXPECT_TRUE(noticeTitled("Your block started!")) << agent->output();
    EXPECT_FALSE(outputHas("did not take a notice")) << agent->output();
}

// The tray lists the blocks, and its tool tip the running ones, in the order the settings page is
// set to, here by name backwards: a device block by its shown name, after the others.
TEST_F(StatusItemTest, TheTrayListsTheBlocksInTheOrderThePageIsSetTo) {
    shared::Settings settings;
    for (const auto* name : {"Distractions", "Echo", "Golf", "Frostlock,Alpha", "Frostlock,Zulu"})
        settings.blocks[name] = shared::makeDefaultBlock();
    settings.blocks["Frostlock,Alpha"].apps = {"frostlock:lock"};
    settings.blocks["Frostlock,Zulu"].apps = {"frostlock:lock"};
    settings.blocks["Echo"].enabled = "true";
    settings.blocks["Golf"].enabled = "true";
    settings.settings.frostlockMode = "true";
    settings.additional.blocksOrder = "za";
    ASSERT_TRUE(storeSettings(root.path(), settings));
    startBoth();
    EXPECT_EQ(tray->outline(true),
              "Open Stillmoor Blocker...\nStart a new block >\n  Golf... (disabled)\n  Echo... "
              "(disabled)\n" +
                  blockItem("Distractions") + "  ---\n  Zulu... >\n" + startItems("Block this device for") +
                  "  Alpha... >\n" + startItems("Block this device for") + "---\nAbout\nHelp\nUninstall\n");
    EXPECT_TRUE(pollUntil([&] { return toolTip() == "Stillmoor Blocker\nGolf: running\nEcho: running"; })) << toolTip();
}

TEST_F(StatusItemTest, WithNoPageOpenTheToolTipFollowsTheBlocks) {
    startBoth();
    EXPECT_TRUE(pollUntil([&] { return toolTip() == "Stillmoor Blocker\nNo block is running."; })) << toolTip();
    EXPECT_EQ(client({"-start", "Distractions"}).output, "\n");
    EXPECT_TRUE(pollUntil([&] { return toolTip() == "Stillmoor Blocker\nDistractions: running"; })) << toolTip();
    EXPECT_EQ(client({"-stop", "Distractions"}).output, "\n");
    EXPECT_TRUE(pollUntil([&] { return toolTip() == "Stillmoor Blocker\nNo block is running."; })) << toolTip();
}

}  // namespace
}  // namespace stillmoor::testing
