#include <string>

namespace fixture {
namespace {

std::string label(const std::string& text) { return "<" + text + ">"; }

}  // namespace
}  // namespace fixture
