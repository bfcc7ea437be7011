#include <cstddef>
#include <cstdint>

#include "shared/block_text_break.h"
#include "tests/fuzz/fuzz_input.h"

// The `breaks` text of a block or schedule entry: every rule read, and the timed breaks started,
// stopped and reset as the block operations do.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    auto breaks = fuzz::text(data, size);
    const auto now = Date::fromSecondsSince1970(fuzz::kNowSeconds);
    breakKind(breaks);
    if (auto allowance = readAllowance(breaks)) allowance->budgetSeconds();
    readReward(breaks);
    readSessions(breaks);
    readPomodoro(breaks);
    readBlockPeriodAllowance(breaks);
    readRandomTextBreak(breaks);
    if (auto delay = readDelayBreak(breaks)) {
        delay->countdownSeconds();
        delay->breakStart();
    }
    readRandomTextBreak(resetBreakState(breaks));
    readDelayBreak(resetBreakStateIfTimed(breaks));
    if (auto started = startedRandomTextBreak(breaks, now)) readRandomTextBreak(*started);
    if (auto stopped = stoppedRandomTextBreak(breaks)) readRandomTextBreak(*stopped);
    if (auto started = startedDelayBreak(breaks, now)) {
        if (auto delay = readDelayBreak(*started)) delay->breakStart();
    }
    if (auto stopped = stoppedDelayBreak(breaks)) readDelayBreak(*stopped);
    return 0;
}
