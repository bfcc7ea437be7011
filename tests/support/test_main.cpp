#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

// Every test runs in a fixed time zone unless it sets its own.
int main(int argc, char** argv) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
