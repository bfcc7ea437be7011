#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

// Every test runs in a fixed time zone unless it sets its own, and no device block a test starts
// locks, logs out or powers off this machine.
int main(int argc, char** argv) {
    setenv("TZ", "Europe/Berlin", 1);
    setenv("STILLMOOR_DEVICE_ACTIONS", "print", 1);
    tzset();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
