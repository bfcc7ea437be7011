#include "platform/linux/freedesktop_notifier.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/console_capture.h"
#include "tests/support/poll.h"
#include "tests/support/printed_lines.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_root.h"

namespace stillmoor::platform {
namespace {

using testing::kNotificationsName;
using testing::kNotificationsPath;
using testing::pollUntil;
using testing::printedLines;

std::vector<std::vector<std::string>> notices(testing::PrivateBus& bus) {
    return bus.methodCalls(kNotificationsName, kNotificationsPath, "Notify");
}

TEST(FreedesktopNotifier, NoticesReachTheServiceWithTheirTitleAndBodyAsPlainText) {
    testing::TempRoot root;
    testing::PrivateBus bus(root.path());
    ASSERT_TRUE(bus.started());
    ASSERT_TRUE(bus.startMock("notification_daemon", kNotificationsName));
    auto connected = FreedesktopNotifier::connect(bus.address());
    ASSERT_TRUE(connected.notifier) << connected.error;
    EXPECT_EQ(connected.notifier->serverName(), "mock-notify");

    ::testing::internal::CaptureStdout();
    connected.notifier->post("A block autostarted!", "\"Work\" is now blocked because it was set to autostart.");
    connected.notifier->post("Well done!", "\"R&D <main>\" is now unlocked.");
    // What sd-bus refuses to send is replaced.
    connected.notifier->post("Done \uFFFF", "\"Work\uFDD0\xff\" is now unlocked.");
    ASSERT_TRUE(pollUntil([&] { return connected.notifier->pending() == 0; }));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    auto calls = notices(bus);
    ASSERT_EQ(calls.size(), 3u);
    // Application name, replaced notice, icon, title, body: the service reads a body as markup.
    EXPECT_EQ(calls[0][0], "Stillmoor Blocker");
    EXPECT_EQ(calls[0][3], "A block autostarted!");
    EXPECT_EQ(calls[0][4], "\"Work\" is now blocked because it was set to autostart.");
    EXPECT_EQ(calls[1][3], "Well done!");
    EXPECT_EQ(calls[1][4], "\"R&amp;D &lt;main&gt;\" is now unlocked.");
    EXPECT_EQ(calls[2][3], "Done \uFFFD");
    EXPECT_EQ(calls[2][4], "\"Work\uFFFD\uFFFD\" is now unlocked.");
}

// Without a session bus it is not chosen; without a service on it, notices are printed until one
// comes, and then shown by it.
TEST(FreedesktopNotifier, IsNotChosenWithoutASessionBusAndPrintsWhatItCouldNotShow) {
    testing::TempRoot root;
    auto none = FreedesktopNotifier::connect("unix:path=" + (root.path() / "none").string());
    EXPECT_FALSE(none.notifier);
    EXPECT_TRUE(none.error.starts_with("no session bus: ")) << none.error;

    std::unique_ptr<FreedesktopNotifier> notifier;
    {
        testing::PrivateBus bus(root.path());
        ASSERT_TRUE(bus.started());
        auto missing = FreedesktopNotifier::connect(bus.address());
        ASSERT_TRUE(missing.notifier);
        EXPECT_TRUE(missing.error.starts_with("no notification service: ")) << missing.error;
        EXPECT_EQ(missing.notifier->serverName(), "");
        ::testing::internal::CaptureStdout();
        missing.notifier->post("Time to work!", "\"Work\" is now blocked.");
        ASSERT_TRUE(pollUntil([&] { return missing.notifier->pending() == 0; }));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Notification: Time to work!: \"Work\" is now blocked.\n");

        ASSERT_TRUE(bus.startMock("notification_daemon", kNotificationsName));
        missing.notifier->post("Well done!", "\"Work\" is now unlocked.");
        ASSERT_TRUE(pollUntil([&] { return notices(bus).size() == 1; }));
        EXPECT_EQ(notices(bus)[0][3], "Well done!");
        notifier = std::move(missing.notifier);
    }
    // The bus has gone: the notice is printed instead of lost.
    ::testing::internal::CaptureStdout();
    notifier->post("Time to work!", "\"Work\" is now blocked.");
    ASSERT_TRUE(pollUntil([&] { return notifier->pending() == 0; }));
    auto printed = ::testing::internal::GetCapturedStdout();
    // The serving thread says so when it notices the lost connection, before or after the refusal.
    EXPECT_NE(printed.find("Notifications: the notification service did not take a notice: "), std::string::npos)
        << printed;
    EXPECT_EQ(printedLines(printed, "Notification: Time to work!: \"Work\" is now blocked."), 1) << printed;
}

// Nothing waits for a service that hangs: the notice is shown once it goes on.
TEST(FreedesktopNotifier, APostNeverWaitsForTheService) {
    testing::TempRoot root;
    testing::PrivateBus bus(root.path());
    ASSERT_TRUE(bus.started());
    ASSERT_TRUE(bus.startMock("notification_daemon", kNotificationsName));
    auto notifier = std::move(FreedesktopNotifier::connect(bus.address()).notifier);
    ASSERT_TRUE(notifier);

    ASSERT_TRUE(bus.signalMock(kNotificationsName, SIGSTOP));
    notifier->post("Time to work!", "\"Work\" is now blocked.");
    EXPECT_EQ(notifier->pending(), 1u) << "the post returned before the service answered";
    ASSERT_TRUE(bus.signalMock(kNotificationsName, SIGCONT));
    ASSERT_TRUE(pollUntil([&] { return notifier->pending() == 0; }));
    auto calls = notices(bus);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][3], "Time to work!");
}

// The service shows a notice only after the agent has stopped waiting for it and printed it: the
// late notice is closed once its number comes, so that it is shown once.
TEST(FreedesktopNotifier, ANoticeTheServiceShowsAfterItWasPrintedIsClosed) {
    testing::TempRoot root;
    testing::PrivateBus bus(root.path());
    ASSERT_TRUE(bus.started());
    ASSERT_TRUE(bus.startMock("notification_daemon", kNotificationsName));
    ASSERT_TRUE(bus.addMethod(kNotificationsName, kNotificationsPath, kNotificationsName, "Notify", "susssasa{sv}i",
                              "u", "import time\ntime.sleep(3)\nret = 42"));
    auto notifier = std::move(FreedesktopNotifier::connect(bus.address(), std::chrono::seconds(1)).notifier);
    ASSERT_TRUE(notifier);

    testing::ConsoleCapture console;
    notifier->post("Time to work!", "\"Work\" is now blocked.");
    auto closes = [&] { return bus.methodCalls(kNotificationsName, kNotificationsPath, "CloseNotification"); };
    const std::string closed =
        "Notification: Time to work!: shown by the notification service after it was given up, so it was closed";
    // The Close call is sent before the line is printed, and the mock may record it before or after.
    const bool done = pollUntil([&] { return closes().size() == 1 && printedLines(console.text(), closed) == 1; });
    const auto printed = console.finish();
    ASSERT_TRUE(done) << printed;
    EXPECT_EQ(closes()[0], std::vector<std::string>{"42"});
    EXPECT_EQ(printedLines(printed, "Notification: Time to work!: \"Work\" is now blocked."), 1) << printed;
    EXPECT_EQ(notifier->pending(), 0u);
}

TEST(FreedesktopNotifier, ABusThatComesBackAtItsAddressIsConnectedToAgain) {
    testing::TempRoot root;
    testing::PrivateBus bus(root.path());
    ASSERT_TRUE(bus.started());
    ASSERT_TRUE(bus.startMock("notification_daemon", kNotificationsName));
    auto notifier = std::move(FreedesktopNotifier::connect(bus.address()).notifier);
    ASSERT_TRUE(notifier);

    ASSERT_TRUE(bus.restart());
    ASSERT_TRUE(bus.startMock("notification_daemon", kNotificationsName));
    // Until the connection is back a notice goes to the console; then to the service again.
    ::testing::internal::CaptureStdout();
    const bool delivered = pollUntil([&] {
        notifier->post("Well done!", "\"Work\" is now unlocked.");
        if (pollUntil([&] { return notifier->pending() == 0; }) && !notices(bus).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return false;
    });
    const auto printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(delivered) << printed;
    EXPECT_EQ(notices(bus)[0][3], "Well done!");
}

}  // namespace
}  // namespace stillmoor::platform
