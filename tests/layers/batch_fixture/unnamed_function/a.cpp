#include <string>

namespace fixture {
namespace {

std::string label(int number) { return std::to_string(number); }

}  // namespace
}  // namespace fixture
