#include <chrono>
#include <string>

#include "allowed/test.h"

using namespace std::literals::string_literals;

namespace fixture {
namespace {

using Clock = std::chrono::steady_clock;

struct Second {
    int value;
};

bool operator==(const Second& a, const Second& b) { return a.value == b.value; }

// An enumerator of a scoped enum is no name of the namespace.
enum class Mode { helper, other };

}  // namespace

// A class's members are no names of the namespace either.
struct Widget {
    static int shared;
    void helper();
};

int Widget::shared = 0;
void Widget::helper() {}

}  // namespace fixture

// The same name in another namespace is another name.
namespace fixture::second {
namespace {

int shared = 2;

}  // namespace
}  // namespace fixture::second

TEST(Fixture, Second) {}
