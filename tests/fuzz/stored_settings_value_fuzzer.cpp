#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "shared/stored_settings_value.h"
#include "shared/text_helpers.h"
#include "tests/fuzz/fuzz_input.h"

// The settings row as the agent and the relays read it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    auto json = shared::readStoredSettingsValue(fuzz::text(data, size));
    // A text that JSON can carry is saved scrambled and must read back the same.
    if (json && shared::isValidUtf8(*json) &&
        shared::readStoredSettingsValue(shared::encodeStoredSettings(*json, shared::kStoredSettingsShift)) != json) {
        std::abort();
    }
    return 0;
}
