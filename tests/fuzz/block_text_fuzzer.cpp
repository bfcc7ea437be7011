#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "shared/block_text.h"
#include "shared/block_text_names.h"
#include "shared/text_switches.h"
#include "tests/fuzz/fuzz_input.h"

// The common field readers of block texts, and the names and list entries of a block.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    auto text = fuzz::text(data, size);
    auto fields = splitBlockText(text);
    for (auto field : fields) {
        if (auto number = parseBlockInteger(field)) plainDecimal(*number);
        blockIntegerOrZero(field);
    }
    fieldAt(fields, 3);
    joinBlockText(splitBlockText(text, ',', 4));
    isExactlyTrue(text);
    readMinuteList(text);
    readPositiveMinuteList(text);
    weekdayDigits(text);

    isDeviceBlockName(text);
    displayBlockName(text);
    isContinuousType(text);
    usersFilter(text);
    const std::array<std::string, 2> custom = {"anna", std::string(text)};
    blockAppliesToUser(text, custom, "anna");
    readBlockListEntry(text);
    return 0;
}
