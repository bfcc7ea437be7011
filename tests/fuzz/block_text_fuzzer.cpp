/*
 * Splits arbitrary bytes into block-text fields and puts each field through both integer readers.
 * It then hands the whole text to the list, weekday, name and user readers, discarding their
 * results.
 */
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
    auto fields = shared::splitBlockText(text);
    for (auto field : fields) {
        if (auto number = shared::parseBlockInteger(field)) shared::plainDecimal(*number);
        shared::blockIntegerOrZero(field);
    }
    shared::fieldAt(fields, 3);
    // Splits again, with ',' and 4 as the extra arguments, and joins the parts back, so the joiner
    // meets this split's output too.
    shared::joinBlockText(shared::splitBlockText(text, ',', 4));
    shared::isExactlyTrue(text);
    shared::readMinuteList(text);
    shared::readPositiveMinuteList(text);
    shared::weekdayDigits(text);

    shared::isDeviceBlockName(text);
    shared::displayBlockName(text);
    shared::isContinuousType(text);
    shared::usersFilter(text);
    // The input is also the second custom user, so the user check meets it as the block text and
    // as a list entry beside a fixed name.
    const std::array<std::string, 2> custom = {"anna", std::string(text)};
    shared::blockAppliesToUser(text, custom, "anna");
    shared::readBlockListEntry(text);
    return 0;
}
