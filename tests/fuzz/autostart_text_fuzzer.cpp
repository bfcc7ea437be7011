/*
 * Feeds arbitrary bytes, as one text, to the autostart kind reader and to both autostart readers,
 * discarding every result.
 */
#include <cstddef>
#include <cstdint>

#include "shared/block_text_autostart.h"
#include "tests/fuzz/fuzz_input.h"

// A block's `autostart` text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    auto autostart = fuzz::text(data, size);
    shared::autostartKind(autostart);
    shared::readDatedAutostart(autostart);
    shared::readWindowAutostart(autostart);
    return 0;
}
