#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "shared/database.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/app_bundle.h"
#include "tests/support/poll.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_root.h"
#include "tests/support/virtual_display.h"
#include "tests/support/window_manager.h"

namespace stillmoor::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSessionPath = "/org/freedesktop/login1/session/c1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";

// An installed root, and the agent running in it on the desktop services the test provides.
class DesktopAgentTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(installRoot(root.path())); }

    // logind's and the notification service's mocks on a bus of the test's own, with a login
    // session "c1" of this user at the console; without logind, the notification service alone.
    void startBus(bool withLogind = true) {
        bus = std::make_unique<PrivateBus>(root.path());
        ASSERT_TRUE(bus->started());
        if (withLogind) {
            ASSERT_TRUE(bus->startMock("logind", kLogindName));
            ASSERT_TRUE(bus->addLoginSession("c1"));
        }
        ASSERT_TRUE(bus->startMock("notification_daemon", kNotificationsName));
        environment["DBUS_SYSTEM_BUS_ADDRESS"] = bus->address();
        environment["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
    }

    void startAgent() {
        agent = std::make_unique<ChildProcess>(blockerExecutable(), std::vector<std::string>{"-agent"}, environment,
                                               root.path() / "agent.log");
        ASSERT_TRUE(agent->started());
        ASSERT_TRUE(pollUntil([&] { return outputHas(kRunningLine); })) << agent->output();
    }

    ProgramRun client(std::vector<std::string> arguments) {
        return runProgram(blockerExecutable(), arguments, environment, root.path() / "client.log");
    }

    bool outputHas(std::string_view text) const { return agent->output().find(text) != std::string::npos; }

    std::size_t outputCount(std::string_view line) const {
        const auto output = agent->output();
        std::size_t count = 0;
        for (auto at = output.find(line); at != std::string::npos; at = output.find(line, at + line.size())) ++count;
        return count;
    }

    std::filesystem::path sharedFile(const char* name) const { return root.paths().sharedFolder() / name; }

    // The database files the agent has open.
    std::set<std::string> openDatabases() const {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(agent->pid()) + "/fd", ec)) {
            auto target = std::filesystem::read_symlink(entry.path(), ec);
            if (!ec && target.parent_path() == root.paths().sharedFolder() && target.extension() == ".db")
                names.insert(target.filename().string());
        }
        return names;
    }

    TempRoot root;
    std::map<std::string, std::string> environment{{"STILLMOOR_ROOT", root.path().string()}};
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<ChildProcess> agent;
};

class SleepAndWakeTest : public DesktopAgentTest, public ::testing::WithParamInterface<bool> {};

// Between sleep and wake the stored settings gain a block that starts at each login; only the wake
// path's reload can find it, and its start is announced unless the screen is locked.
TEST_P(SleepAndWakeTest, WakingReopensTheDatabasesReloadsTheSettingsAndAnnouncesUnlessLocked) {
    const bool locked = GetParam();
    startBus();
    startAgent();
    EXPECT_TRUE(outputHas("Desktop services: session logind; notifications freedesktop (mock-notify);"))
        << agent->output();
    // Its session is taken once logind answers, which the start does not wait for.
    ASSERT_TRUE(pollUntil([&] { return outputHas("logind: session c1\n"); })) << agent->output();
    const std::set<std::string> all{"data-app.db", "data-browser.db", "data-helper.db"};
    ASSERT_EQ(openDatabases(), all);
    if (locked) {
        ASSERT_TRUE(bus->call(kLogindName, kSessionPath, kSession, "Lock"));
    }

    ASSERT_TRUE(bus->emitSignal(kLogindName, kLogindPath, kManager, "PrepareForSleep", true));
    EXPECT_TRUE(pollUntil([&] { return openDatabases().empty(); })) << agent->output();
    shared::Settings settings;
    shared::Block evening = shared::makeDefaultBlock();
    evening.autostart = "login";
    settings.blocks["Evening"] = evening;
    ASSERT_TRUE(storeSettings(root.path(), settings));

    ASSERT_TRUE(bus->emitSignal(kLogindName, kLogindPath, kManager, "PrepareForSleep", false));
    EXPECT_TRUE(pollUntil([&] { return client({"-status", "Evening"}).output == "Enabled\n\n"; })) << agent->output();
    EXPECT_EQ(openDatabases(), all) << agent->output();
    auto notices = bus->methodCalls(kNotificationsName, kNotificationsPath, "Notify");
    if (locked) {
        EXPECT_TRUE(notices.empty());
    } else {
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0][3], "A block autostarted!");
        EXPECT_EQ(notices[0][4], "\"Evening\" is now blocked because it was set to autostart.");
    }
    EXPECT_FALSE(outputHas("Notification: ")) << agent->output();
}

INSTANTIATE_TEST_SUITE_P(ScreenLock, SleepAndWakeTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Locked" : "Unlocked"; });

// The row taken away while the agent slept: the wake's reload put the defaults over the settings
// in use, and the locked block was gone for the relays and every later start.
TEST_F(DesktopAgentTest, ARowTakenAwayDuringSleepIsStoredAgainAtTheWake) {
    shared::Settings settings;
    shared::Block focus = shared::makeDefaultBlock();
    focus.enabled = "true";
    focus.startTime = "2020,1,1,0,0";
    focus.lock = "randomText";
    focus.randomTextLength = "30";
    focus.web = {"blocked.example"};
    settings.blocks["Focus"] = focus;
    ASSERT_TRUE(storeSettings(root.path(), settings));
    startBus();
    startAgent();
    ASSERT_TRUE(pollUntil([&] { return outputHas("logind: session c1\n"); })) << agent->output();

    ASSERT_TRUE(bus->emitSignal(kLogindName, kLogindPath, kManager, "PrepareForSleep", true));
    ASSERT_TRUE(pollUntil([&] { return openDatabases().empty(); })) << agent->output();
    {
        auto file = shared::Database::open(sharedFile("data-app.db"), shared::Database::Access::readWrite);
        ASSERT_TRUE(file.ok()) << file.reason();
        ASSERT_TRUE(file.value()->run("DELETE FROM settings").ok());
    }
    ASSERT_TRUE(bus->emitSignal(kLogindName, kLogindPath, kManager, "PrepareForSleep", false));

    EXPECT_TRUE(pollUntil([&] {
        return outputHas(
            "data-app.db holds no row \"settings\", which another program removed; the settings in use "
            "are stored there again.\n");
    })) << agent->output();
    EXPECT_EQ(client({"-status", "Focus"}).output, "Enabled\n\n") << agent->output();
    const auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored && stored->blocks.contains("Focus")) << agent->output();
    EXPECT_EQ(stored->blocks.at("Focus"), focus);
}

class DeviceActionTest : public DesktopAgentTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DeviceActionTest, ADeviceBlockAsksLogindToLockTheSessionOnlyWithRealActionsOn) {
    const bool real = GetParam();
    startBus();
    if (real) environment["STILLMOOR_DEVICE_ACTIONS"] = "real";
    startAgent();
    EXPECT_EQ(client({"-add-device-block", "Night"}).output, "\n");
    EXPECT_EQ(client({"-start", "Night", "-lock", "30"}).output, "\n");
    EXPECT_TRUE(pollUntil([&] { return outputHas("Session: lock screen"); })) << agent->output();
    auto locks = [&] { return bus->methodCalls(kLogindName, kSessionPath, "Lock").size(); };
    if (real) {
        EXPECT_TRUE(pollUntil([&] { return locks() >= 1; })) << agent->output();
    } else {
        EXPECT_EQ(locks(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Setting, DeviceActionTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Real" : "PrintedOnly"; });

// logind restarts under the running agent: the new one is given the sleep delay lock again, and
// the session is taken anew.
TEST_F(DesktopAgentTest, ARestartedLogindIsGivenTheSleepDelayLockAgain) {
    startBus();
    startAgent();
    const std::vector<std::string> held{"Stillmoor Blocker"};
    ASSERT_TRUE(pollUntil([&] { return bus->inhibitors() == held; })) << agent->output();

    ASSERT_TRUE(bus->stopMock(kLogindName));
    ASSERT_TRUE(bus->startLogind({PrivateBus::ownSession("c1")}));
    EXPECT_TRUE(pollUntil([&] { return bus->inhibitors() == held; })) << agent->output();
    EXPECT_TRUE(outputHas("logind: stopped; the console stands in until it starts again\n")) << agent->output();
    EXPECT_EQ(outputCount("logind: session c1\n"), 2u) << agent->output();
}

// logind is not there when the agent starts: the device block's action is reported as failed on
// the console at every try and shown once; when logind starts, the agent takes its session and
// the block locks it.
TEST_F(DesktopAgentTest, ADeviceBlockFailsWhileLogindIsAwayAndLocksTheSessionOnceItStarts) {
    startBus(false);
    environment["STILLMOOR_DEVICE_ACTIONS"] = "real";
    startAgent();
    EXPECT_TRUE(outputHas("Desktop services: session logind;")) << agent->output();
    EXPECT_EQ(client({"-add-device-block", "Night"}).output, "\n");
    EXPECT_EQ(client({"-start", "Night", "-lock", "30"}).output, "\n");

    const std::string failed = "Session: lock screen failed: logind does not answer\n";
    const std::string notShown = "Your device is not blocked";
    auto shown = [&] {
        std::vector<std::string> bodies;
        for (const auto& notice : bus->methodCalls(kNotificationsName, kNotificationsPath, "Notify")) {
            if (notice.size() > 4 && notice[3] == notShown) bodies.push_back(notice[4]);
        }
        return bodies;
    };
    ASSERT_TRUE(pollUntil([&] { return !shown().empty(); })) << agent->output();
    const auto tries = outputCount(failed);
    EXPECT_GE(tries, 1u) << agent->output();
    // The next ticks fail the same way without showing it again.
    ASSERT_TRUE(pollUntil([&] { return outputCount(failed) >= tries + 2; })) << agent->output();
    EXPECT_EQ(shown(), std::vector<std::string>{"The screen could not be locked: logind does not answer. Stillmoor "
                                                "Blocker tries again every 5 seconds."});

    ASSERT_TRUE(bus->startLogind({PrivateBus::ownSession("c1")}));
    EXPECT_TRUE(pollUntil([&] { return outputHas("logind: session c1\n"); })) << agent->output();
    EXPECT_TRUE(pollUntil([&] { return !bus->methodCalls(kLogindName, kSessionPath, "Lock").empty(); }))
        << agent->output();
}

TEST_F(DesktopAgentTest, TheApplicationShowingTheActiveWindowIsCountedInTheApplicationStatistics) {
    VirtualDisplay display(root.path());
    ASSERT_TRUE(display.started());
    auto painter = makeAppBundle(root.path() / "Applications", "Painter", "com.example.Painter", TEST_WINDOW);
    ChildProcess painting(painter, {display.name()}, {}, root.path() / "painter.log");
    ASSERT_TRUE(pollUntil([&] { return painting.output() == "shown\n"; })) << painting.output();
    environment["DISPLAY"] = display.name();
    startAgent();
    EXPECT_TRUE(outputHas("; front-most application X11 " + display.name() + ";")) << agent->output();

    // Counted every five seconds, written once the minute has changed.
    auto counted = [&] {
        auto helper = shared::Database::open(sharedFile("data-helper.db"), shared::Database::Access::readOnly);
        if (!helper) return 0.0;
        auto seconds =
            helper.value()
                ->run("SELECT SUM(seconds) FROM statsApp WHERE file = ?", {std::string("com.example.painter")})
                .scalar();
        const auto* value = seconds ? std::get_if<double>(&*seconds) : nullptr;
        return value ? *value : 0.0;
    };
    EXPECT_TRUE(pollUntil([&] { return counted() > 0; }, 150s)) << agent->output();
}

// Painter's windows, of the test's own program, on a display of the test's own; the agent runs
// there with a block of Painter in minimize mode.
class MinimizeModeTest : public DesktopAgentTest {
protected:
    void SetUp() override {
        DesktopAgentTest::SetUp();
        ASSERT_TRUE(display.started());
        painter = makeAppBundle(root.path() / "Applications", "Painter", "com.example.Painter", TEST_WINDOW);
    }

    std::unique_ptr<ChildProcess> show(const std::filesystem::path& program, const std::string& name) {
        auto window =
            std::make_unique<ChildProcess>(program, std::vector<std::string>{display.name()},
                                           std::map<std::string, std::string>{}, root.path() / (name + ".log"));
        EXPECT_TRUE(pollUntil([&] { return window->output() == "shown\n"; })) << window->output();
        return window;
    }

    // Painter's window, listed as the window manager's client and made the active one.
    std::unique_ptr<ChildProcess> showInFront(StandInWindowManager& manager, const std::string& name) {
        auto window = show(painter, name);
        const auto windows = manager.topLevelWindows();
        EXPECT_TRUE(manager.setClientList(windows));
        EXPECT_TRUE(manager.setActiveWindow(windows.back()));
        return window;
    }

    void startBlockingAgent() {
        shared::Settings settings;
        settings.settings.blockMode = "minimize";
        shared::Block focus = shared::makeDefaultBlock();
        focus.autostart = "time,2020,1,1,0,0,false";
        focus.apps = {"app:Painter.app:com.example.painter"};
        settings.blocks["Focus"] = focus;
        ASSERT_TRUE(storeSettings(root.path(), settings));
        environment["DISPLAY"] = display.name();
        startAgent();
    }

    VirtualDisplay display{root.path()};
    std::filesystem::path painter;
};

TEST_F(MinimizeModeTest, TheBlockedApplicationInFrontIsIconifiedAndKeepsRunning) {
    StandInWindowManager manager(display.name());
    ASSERT_TRUE(manager.started());
    auto painting = showInFront(manager, "painter");
    const auto windows = manager.topLevelWindows();
    ASSERT_EQ(windows.size(), 1u);
    startBlockingAgent();

    // Asked again at a later pass: the first was seen carried out.
    EXPECT_TRUE(pollUntil([&] { return manager.iconifyRequests().size() >= 2; })) << agent->output();
    const auto requests = manager.iconifyRequests();
    EXPECT_EQ(requests, std::vector<std::uint32_t>(requests.size(), windows[0]));
    EXPECT_EQ(painting->waitForExit(0ms), std::nullopt) << agent->output();
}

// The person brings the window back after its check was due and before a tick took it: the
// activation hides it again.
TEST_F(MinimizeModeTest, AProgramBroughtBackAfterItWasIconifiedIsIconifiedAgainNotEnded) {
    StandInWindowManager manager(display.name());
    ASSERT_TRUE(manager.started());
    auto painting = showInFront(manager, "painter");
    const auto window = manager.topLevelWindows().back();
    startBlockingAgent();
    // Asked at a tick, the next one five seconds later; its check is due after two.
    ASSERT_TRUE(pollUntil([&] { return manager.iconifyRequests().size() == 1; })) << agent->output();
    ASSERT_TRUE(manager.setActiveWindow(0));
    std::this_thread::sleep_for(2500ms);

    ASSERT_TRUE(manager.restore(window));
    ASSERT_TRUE(manager.setActiveWindow(window));
    EXPECT_TRUE(pollUntil([&] { return manager.iconifyRequests().size() >= 2 || painting->waitForExit(0ms); }))
        << agent->output();
    EXPECT_EQ(painting->waitForExit(0ms), std::nullopt) << agent->output();
    EXPECT_GE(manager.iconifyRequests().size(), 2u) << agent->output();
}

TEST_F(MinimizeModeTest, AProgramTheWindowManagerLeavesInViewIsEnded) {
    StandInWindowManager manager(display.name(), StandInWindowManager::Iconifying::ignored);
    ASSERT_TRUE(manager.started());
    auto painting = showInFront(manager, "painter");
    startBlockingAgent();

    EXPECT_TRUE(painting->waitForExit(kPatience)) << agent->output();
    EXPECT_FALSE(manager.iconifyRequests().empty());
}

class NoWindowManagerTest : public MinimizeModeTest, public ::testing::WithParamInterface<bool> {};

// Without a window manager at work nobody can tell what is in front, whatever the root window
// says: a client names its own window the active one, and a window manager that is gone leaves
// its names behind.
TEST_P(NoWindowManagerTest, EveryBlockedProgramIsEndedWhateverTheRootWindowSays) {
    const bool oneWasKilled = GetParam();
    std::vector<std::unique_ptr<ChildProcess>> blocked;
    if (oneWasKilled) {
        auto manager = std::make_unique<StandInWindowManager>(display.name());
        ASSERT_TRUE(manager->started());
        blocked.push_back(showInFront(*manager, "iconified"));
        startBlockingAgent();
        ASSERT_TRUE(pollUntil([&] { return !manager->iconifyRequests().empty(); })) << agent->output();
        // As a window manager leaves it once its client is iconified: none active.
        ASSERT_TRUE(manager->setActiveWindow(0));
        manager.reset();
    }
    blocked.push_back(show(painter, "painter"));
    // A program outside the root, which no block reaches, names its window the active one.
    auto outside = show(TEST_WINDOW, "outside");
    if (!oneWasKilled) startBlockingAgent();

    for (auto& program : blocked) EXPECT_TRUE(program->waitForExit(kPatience)) << agent->output();
    EXPECT_EQ(outside->waitForExit(0ms), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, NoWindowManagerTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "KilledMidway" : "NeverStarted"; });

}  // namespace
}  // namespace stillmoor::testing
