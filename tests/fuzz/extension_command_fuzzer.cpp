#include <cstddef>
#include <cstdint>
#include <variant>

#include "relay/extension_commands.h"
#include "tests/fuzz/fuzz_input.h"

// One message of the browser extension, as a relay reads it once its frame is taken off: the
// command and its fields, and the browsing it counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    auto command = relay::readExtensionCommand(fuzz::text(data, size));
    if (auto* report = std::get_if<relay::CountBrowsing>(&command)) {
        relay::BrowserCounters counters;
        relay::countBrowsing(counters, *report, fuzz::kNowSeconds);
    }
    return 0;
}
