/*
 * Checks how startDesktopServices picks each desktop part from a DesktopEnvironment. When the
 * buses cannot be reached, every part is the shared console singleton. A private bus with mock
 * services and a virtual X display give bus-backed parts instead, and their events reach workspace
 * observers only when the test drains the given queue. Each test has its own temp root, fake clock
 * and fake dispatch, so only the test runs the main queue; the last test checks
 * DesktopEnvironment::fromEnvironment against sets of variables.
 */
#include "platform/desktop_services.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_dispatch.h"
#include "tests/support/app_bundle.h"
#include "tests/support/child_process.h"
#include "tests/support/poll.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_root.h"
#include "tests/support/virtual_display.h"

namespace stillmoor::platform {
namespace {

using namespace std::chrono_literals;
using testing::kLogindName;
using testing::kLogindPath;
using testing::pollUntil;

TEST(DesktopServices, WhereNothingAnswersEveryPartIsTheConsoleStandIn) {
    testing::TempRoot root;
    FakeClock clock;
    FakeDispatch dispatch(&clock);
    DesktopEnvironment environment;
    // Both addresses name sockets that are never created under the temp root, so each connection
    // fails with ENOENT, whose text appears in the description below.
    environment.systemBusAddress = "unix:path=" + (root.path() / "no-system-bus").string();
    environment.sessionBusAddress = "unix:path=" + (root.path() / "no-session-bus").string();
    auto services = startDesktopServices(environment, root.paths(), realProcesses(), clock, dispatch.mainQueue());

    // The fallbacks are the shared singletons themselves, so identity is compared by address.
    EXPECT_EQ(&services->session(), &realSession());
    EXPECT_EQ(&services->notifier(), &consoleNotifier());
    EXPECT_EQ(&services->statusMenu(), &consoleStatusMenu());
    EXPECT_EQ(services->workspace().frontmostApplication(), std::nullopt);
    EXPECT_EQ(services->description(),
              "Desktop services: session console (no system bus: No such file or directory); notifications console "
              "(no session bus: No such file or directory); status menu console outline (no session bus: No such "
              "file or directory); front-most application none; addresses console; device actions printed only");
    ::testing::internal::CaptureStdout();
    // The console workspace reports success for an address, printing the request instead of
    // opening it.
    EXPECT_TRUE(services->workspace().openURL("https://example.com"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[workspace] open https://example.com\n");

    ::testing::internal::CaptureStdout();
    // With no session bus the question is printed and never asked, so the reply callback must not
    // run; the lambda fails the test if it is ever called.
    services->alerts().ask({"Device Block Confirmation", "Sure?", {"Yes", "No"}, AlertStyle::warning},
                           [](int) { ADD_FAILURE() << "nobody answered"; });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Alert: Device Block Confirmation: Sure? [Yes, No]: not asked (no session bus), so nothing is done\n");
}

// Without a system bus nothing can lock, log out or power off: where the actions are to be real,
// each is printed and told as failed.
TEST(DesktopServices, WithoutASystemBusARealDeviceActionFails) {
    testing::TempRoot root;
    FakeClock clock;
    FakeDispatch dispatch(&clock);
    DesktopEnvironment environment;
    environment.systemBusAddress = "unix:path=" + (root.path() / "no-system-bus").string();
    environment.realDeviceActions = true;
    // Real actions are requested, but the system bus is unreachable, so the session keeps the
    // console user of realSession.
    auto services = startDesktopServices(environment, root.paths(), realProcesses(), clock, dispatch.mainQueue());
    auto& session = services->session();
    EXPECT_EQ(session.consoleUser(), realSession().consoleUser());

    std::vector<std::optional<std::string>> told;
    ::testing::internal::CaptureStdout();
    // shutDown prints the request and its failure before returning and calls the callback exactly
    // once with the failure text; a nullopt entry would have meant success.
    session.shutDown([&](const std::optional<std::string>& failure) { told.push_back(failure); });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Session: shut down\nSession: shut down failed: logind does not answer\n");
    EXPECT_EQ(told, (std::vector<std::optional<std::string>>{"logind does not answer"}));
}

TEST(DesktopServices, WhereTheyAnswerTheirEventsReachTheWorkspacesObserversOnTheGivenQueue) {
    testing::TempRoot root;
    testing::PrivateBus bus(root.path());
    testing::VirtualDisplay display(root.path());
    ASSERT_TRUE(bus.started());
    ASSERT_TRUE(display.started());
    ASSERT_TRUE(bus.startMock("logind", kLogindName));
    ASSERT_TRUE(bus.startMock("notification_daemon", testing::kNotificationsName));
    ASSERT_TRUE(bus.addLoginSession("c1"));
    auto painter = testing::makeAppBundle(root.path() / "Applications", "Painter", "com.example.Painter", TEST_WINDOW);

    FakeClock clock;
    FakeDispatch dispatch(&clock);
    // In declaration order: the private bus as both system and session bus, no session id, the
    // virtual display as X11 display, a graphical session, empty search path, real device actions,
    // no runtime folder.
    DesktopEnvironment environment{bus.address(), bus.address(), "", display.name(), true, "", true, ""};
    auto services = startDesktopServices(environment, root.paths(), realProcesses(), clock, dispatch.mainQueue());
    // No tray host runs, so the status menu is described as a console outline waiting for one, yet
    // it is a different object from consoleStatusMenu, as checked below.
    EXPECT_EQ(services->description(),
              "Desktop services: session logind; notifications freedesktop "
              "(mock-notify); status menu console outline (no tray host on the session bus; "
              "the item is offered to one that starts); front-most application X11 " +
                  display.name() + "; addresses console; device actions real");
    EXPECT_NE(&services->session(), &realSession());
    EXPECT_NE(&services->notifier(), &consoleNotifier());
    EXPECT_NE(&services->statusMenu(), &consoleStatusMenu());

    std::vector<SystemEventInfo> observed;
    auto observation = services->workspace().observe([&](const SystemEventInfo& info) { observed.push_back(info); });
    // The mock logind's PrepareForSleep signal with true is what becomes SystemEvent::willSleep.
    ASSERT_TRUE(bus.emitSignal(kLogindName, kLogindPath, "org.freedesktop.login1.Manager", "PrepareForSleep", true));
    // The two come on threads of their own: the window waits until the sleep is in, for the order.
    ASSERT_TRUE(pollUntil([&] { return dispatch.main().pending() == 1; }));
    testing::ChildProcess painting(painter, {display.name()}, {}, root.path() / "painter.log");
    // Nothing is delivered until the queue runs.
    ASSERT_TRUE(pollUntil([&] { return dispatch.main().pending() == 2; }));
    EXPECT_TRUE(observed.empty());
    dispatch.main().drain();

    ASSERT_EQ(observed.size(), 2u);
    EXPECT_EQ(observed[0].event, SystemEvent::willSleep);
    EXPECT_EQ(observed[1].event, SystemEvent::applicationActivated);
    ASSERT_TRUE(observed[1].application);
    // The activated application is known by the child's pid and the identifier given to
    // makeAppBundle.
    EXPECT_EQ(observed[1].application->pid, painting.pid());
    EXPECT_EQ(observed[1].application->bundleIdentifier, "com.example.Painter");
}

// The notification service starts after the agent: notices go to it from then on, as questions do.
TEST(DesktopServices, NoticesGoToANotificationServiceThatStartsLater) {
    testing::TempRoot root;
    testing::PrivateBus bus(root.path());
    ASSERT_TRUE(bus.started());
    FakeClock clock;
    FakeDispatch dispatch(&clock);
    DesktopEnvironment environment;
    environment.systemBusAddress = "unix:path=" + (root.path() / "no-system-bus").string();
    environment.sessionBusAddress = bus.address();
    // Only the session bus answers and nothing owns the notification name yet, so the notifier
    // starts on the console and says notices move to a service that starts.
    auto services = startDesktopServices(environment, root.paths(), realProcesses(), clock, dispatch.mainQueue());
    const auto& description = services->description();
    EXPECT_NE(description.find("; notifications console (no notification service: "), std::string::npos) << description;
    EXPECT_NE(description.find("; notices go to one that starts); status menu "), std::string::npos) << description;

    ASSERT_TRUE(bus.startMock("notification_daemon", testing::kNotificationsName));
    services->notifier().post("A block autostarted!", "\"Work\" is now blocked because it was set to autostart.");
    // Delivery is asynchronous, so the test polls for the recorded Notify call.
    ASSERT_TRUE(pollUntil(
        [&] { return !bus.methodCalls(testing::kNotificationsName, testing::kNotificationsPath, "Notify").empty(); }));
    // Argument 3 of the freedesktop Notify call is the summary, here the notice's title.
    EXPECT_EQ(bus.methodCalls(testing::kNotificationsName, testing::kNotificationsPath, "Notify")[0][3],
              "A block autostarted!");
}

TEST(DesktopServices, TheEnvironmentNamesTheBusesTheDisplayAndTheDeviceActionSetting) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> variables;  // a null value: unset
        DesktopEnvironment expected;
    };
    // Each case sets or unsets only the variables it lists, so the rest carry over: the third case
    // inherits DBUS_SYSTEM_BUS_ADDRESS from the second, and XDG_SESSION_ID stays unset.
    const Case cases[] = {
        {{{"DBUS_SYSTEM_BUS_ADDRESS", nullptr},
          {"DBUS_SESSION_BUS_ADDRESS", nullptr},
          {"XDG_RUNTIME_DIR", "/run/user/1000"},
          {"XDG_SESSION_ID", "4"},
          {"DISPLAY", ":1"},
          {"WAYLAND_DISPLAY", nullptr},
          {"STILLMOOR_DEVICE_ACTIONS", "real"}},
         {"unix:path=/run/dbus/system_bus_socket", "unix:path=/run/user/1000/bus", "4", ":1", true, "/bin", true,
          "/run/user/1000"}},
        {{{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/tmp/s"},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/u"},
          {"XDG_RUNTIME_DIR", "/run/user/1 000"},
          {"XDG_SESSION_ID", nullptr},
          {"DISPLAY", ":1"},
          {"WAYLAND_DISPLAY", "wayland-0"},
          {"STILLMOOR_DEVICE_ACTIONS", "print"}},
         {"unix:path=/tmp/s", "unix:path=/tmp/u", "", "", true, "/bin", false, "/run/user/1 000"}},
        {{{"DBUS_SESSION_BUS_ADDRESS", nullptr},
          {"XDG_RUNTIME_DIR", "/run/user/1 000"},
          {"DISPLAY", nullptr},
          {"WAYLAND_DISPLAY", nullptr},
          {"STILLMOOR_DEVICE_ACTIONS", nullptr}},
         {"unix:path=/tmp/s", "unix:path=/run/user/1%20000/bus", "", "", false, "/bin", true, "/run/user/1 000"}},
    };
    ::setenv("PATH", "/bin", 1);
    // Device actions are real unless asked to print (the tests' own processes ask).
    for (const auto& c : cases) {
        for (const auto& [name, value] : c.variables) {
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
        // Unset bus variables give the standard system socket and the runtime folder plus /bus,
        // with the space in "1 000" escaped as %20 in the address but kept in runtimeFolder.
        // WAYLAND_DISPLAY being set leaves x11Display empty even with DISPLAY ":1". Having neither
        // display variable clears graphicalSession. "print" turns device actions off, while "real"
        // and unset keep them on.
        auto environment = DesktopEnvironment::fromEnvironment();
        EXPECT_EQ(environment.systemBusAddress, c.expected.systemBusAddress);
        EXPECT_EQ(environment.sessionBusAddress, c.expected.sessionBusAddress);
        EXPECT_EQ(environment.sessionId, c.expected.sessionId);
        EXPECT_EQ(environment.x11Display, c.expected.x11Display);
        EXPECT_EQ(environment.graphicalSession, c.expected.graphicalSession);
        EXPECT_EQ(environment.searchPath, c.expected.searchPath);
        EXPECT_EQ(environment.realDeviceActions, c.expected.realDeviceActions);
        EXPECT_EQ(environment.runtimeFolder, c.expected.runtimeFolder);
    }
    ::setenv("STILLMOOR_DEVICE_ACTIONS", "print", 1);
}

}  // namespace
}  // namespace stillmoor::platform
