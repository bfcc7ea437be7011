#include <cstddef>
#include <cstdint>

#include "shared/block_text_lock.h"
#include "shared/block_text_stamps.h"
#include "tests/fuzz/fuzz_input.h"

// A block's `lock` (and `timer`) text, read and rewritten as the engine and the relays do.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    auto lock = fuzz::text(data, size);
    lockKind(lock);
    scheduleLockLeadMinutes(lock);
    readDelayLock(lock);
    if (auto unlocked = unlockedDelayLock(lock)) readDelayLock(*unlocked);
    readDelayLock(rearmedDelayLock(lock));
    if (auto end = readDateStamp(lock)) readDateStamp(dateStampOf(*end));
    return 0;
}
