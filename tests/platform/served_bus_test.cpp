/*
 * Tests that a ServedBus opens its connection again after the private bus daemon restarts. It also
 * checks that current listeners hear of the loss and of the reconnection, and that two lines about
 * it are printed. The test registers a listener, starts serving and waits for a tick before the
 * first restart; it unlistens before the second restart.
 */
#include "platform/linux/served_bus.h"

#include <atomic>

#include <gtest/gtest.h>

#include "tests/support/poll.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_root.h"

namespace stillmoor::platform {
namespace {

using testing::pollUntil;

// True only when the daemon answers GetId over the served connection, which shows that connection
// is live rather than merely present.
bool daemonAnswers(ServedBus& served) {
    return served.use([](sd_bus* bus) {
        BusError error;
        return sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                                  error.get(), nullptr, "") >= 0;
    });
}

TEST(ServedBus, ALostConnectionIsOpenedAgainAtItsAddressAndItsListenersHearOfBoth) {
    testing::TempRoot root;
    testing::PrivateBus bus(root.path());
    ASSERT_TRUE(bus.started());
    auto opened = ServedBus::open(bus.address(), "test-served", "Test bus");
    ASSERT_TRUE(opened.bus) << opened.error;
    auto& served = *opened.bus;
    std::atomic<int> lost{0};
    std::atomic<int> reconnected{0};
    std::atomic<int> ticks{0};
    const auto listener = served.listen({.lost = [&] { ++lost; },
                                         .reconnected = [&](sd_bus* connection) { reconnected += connection ? 1 : 0; },
                                         .tick = [&](sd_bus*) { ++ticks; }});
    ASSERT_TRUE(served.serve());
    // A first tick shows the serving loop is running before the daemon is restarted under it.
    ASSERT_TRUE(pollUntil([&] { return ticks > 0; }));

    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(bus.restart());
    ASSERT_TRUE(pollUntil([&] { return reconnected == 1; }));
    EXPECT_EQ(lost, 1);
    EXPECT_TRUE(served.connected());
    EXPECT_TRUE(daemonAnswers(served));
    auto lines = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(lines.starts_with("Test bus: the connection was lost (")) << lines;
    EXPECT_TRUE(lines.ends_with("); connecting again\nTest bus: connected again\n")) << lines;

    // Once it has stopped listening, a listener hears nothing more.
    served.unlisten(listener);
    ASSERT_TRUE(bus.restart());
    // Waiting on a real answer, not on a listener count, because the removed listener no longer
    // reports the second reconnection.
    ASSERT_TRUE(pollUntil([&] { return daemonAnswers(served); }));
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(reconnected, 1);
}

}  // namespace
}  // namespace stillmoor::platform
