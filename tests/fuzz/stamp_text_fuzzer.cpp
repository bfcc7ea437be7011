#include <cstddef>
#include <cstdint>

#include "shared/block_text_stamps.h"
#include "tests/fuzz/fuzz_input.h"

// Local times written into block fields: date and seconds stamps, the pause and schedule times.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    auto text = fuzz::text(data, size);
    if (auto date = shared::readDateStamp(text)) shared::readDateStamp(shared::dateStampOf(*date));
    if (auto date = shared::readSecondsStamp(text)) shared::readSecondsStamp(shared::secondsStampOf(*date));
    shared::readPauseStamp(text);
    if (auto time = shared::readScheduleTime(text)) time->isEndOfWeek();
    return 0;
}
