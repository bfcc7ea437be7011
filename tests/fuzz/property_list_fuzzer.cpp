#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/property_list.h"
#include "tests/fuzz/fuzz_input.h"

// Property lists, XML or binary, as the application bundles and the browsers' files hold them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto json = stillmoor::platform::parsePropertyList(stillmoor::fuzz::text(data, size))) json->dump();
    return 0;
}
