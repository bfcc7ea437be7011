#include <cstddef>
#include <cstdint>

#include "shared/block_text_autostart.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    stillmoor::fuzz::fixTimeZone();
    return 0;
}

// A block's `autostart` text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    auto autostart = fuzz::text(data, size);
    autostartKind(autostart);
    readDatedAutostart(autostart);
    readWindowAutostart(autostart);
    return 0;
}
