#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "shared/stored_settings_value.h"
#include "shared/text_helpers.h"
#include "tests/fuzz/fuzz_input.h"

// The settings row as the agent and the relays read it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    auto json = readStoredSettingsValue(fuzz::text(data, size));
    // A text that JSON can carry is saved scrambled and must read back the same.
    if (json && isValidUtf8(*json) && readStoredSettingsValue(encodeStoredSettings(*json, kStoredSettingsShift)) != json) {
        std::abort();
    }
    return 0;
}
