#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "relay/reply_builder.h"
#include "relay/usage_source.h"
#include "shared/settings.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/settings_readers.h"

namespace stillmoor {
namespace {

// Some use of every block, so allowances, rewards and sessions take their used-up paths too.
class SomeUsage final : public relay::UsageSource {
public:
    std::int64_t blockUsage(std::string_view, std::string_view, Date, Date) override { return 1500; }
    std::int64_t continuousBlockUsage(std::string_view, Date, Date, std::int64_t) override { return 2; }
};

}  // namespace
}  // namespace stillmoor

// The settings document, decoded as the agent and the relays decode it, then read field by field
// as the relays' reply reads it: locks, breaks, schedules, allowances and stamps. The reader gives
// what the tree of the whole document gave, settings or refusal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    const auto text = fuzz::text(data, size);
    auto decoded = shared::decodeSettings(text);
    if (testing::readingsDiffer(decoded, testing::decodeSettingsThroughTree(text))) std::abort();
    if (!decoded) return 0;
    const std::optional<shared::Settings> settings = std::move(*decoded);
    // A decoded document is saved and read back whole: nothing may be lost on the way.
    auto encoded = shared::encodeSettings(*settings);
    if (!encoded) std::abort();
    auto again = shared::decodeSettings(*encoded);
    if (!again || *again != *settings) std::abort();

    SomeUsage usage;
    for (std::string_view ignoreIncognito : {"true", "false"}) {
        relay::buildBrowserString(
            {settings, ignoreIncognito, "anna", Date::fromSecondsSince1970(fuzz::kNowSeconds), usage});
    }
    return 0;
}
