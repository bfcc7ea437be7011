#include <chrono>

#include "allowed/test.h"

using namespace std::chrono_literals;

namespace fixture {
namespace {

// Aliases of one type, spelled alike, may share a name.
using Clock = std::chrono::steady_clock;

struct First {
    int value;
};

// Operators are chosen by the types of their operands.
bool operator==(const First& a, const First& b) { return a.value == b.value; }

// A using-directive in a function reaches that function alone.
int helper() {
    using namespace std::chrono;
    return static_cast<int>(duration_cast<seconds>(1min).count());
}

}  // namespace
}  // namespace fixture

namespace fixture::first {
namespace {

int shared = 1;

}  // namespace
}  // namespace fixture::first

// A macro invocation with a body is no function of that name.
TEST(Fixture, First) { using namespace fixture; }
