#include <cstddef>
#include <cstdint>

#include "shared/block_text_lock.h"
#include "shared/block_text_stamps.h"
#include "tests/fuzz/fuzz_input.h"

// A block's `lock` (and `timer`) text, read and rewritten as the engine and the relays do.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    auto lock = fuzz::text(data, size);
    shared::lockKind(lock);
    shared::scheduleLockLeadMinutes(lock);
    shared::readDelayLock(lock);
    if (auto unlocked = shared::unlockedDelayLock(lock)) shared::readDelayLock(*unlocked);
    shared::readDelayLock(shared::rearmedDelayLock(lock));
    if (auto end = shared::readDateStamp(lock)) shared::readDateStamp(shared::dateStampOf(*end));
    return 0;
}
