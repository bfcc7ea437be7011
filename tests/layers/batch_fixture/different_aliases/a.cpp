#include <cstdint>

namespace fixture {
namespace {

using Count = std::int64_t;

}  // namespace
}  // namespace fixture
