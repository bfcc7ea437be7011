#include <cstddef>
#include <cstdint>

#include "shared/block_text_break.h"
#include "tests/fuzz/fuzz_input.h"

// The `breaks` text of a block or schedule entry: every rule read, and the timed breaks started,
// stopped and reset as the block operations do.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    auto spec = fuzz::text(data, size);
    const auto now = Date::fromSecondsSince1970(fuzz::kNowSeconds);
    breakKind(spec);
    if (auto allowance = readAllowance(spec)) allowance->budgetSeconds();
    readReward(spec);
    readSessions(spec);
    readPomodoro(spec);
    readBlockPeriodAllowance(spec);
    readRandomTextBreak(spec);
    if (auto delay = readDelayBreak(spec)) {
        delay->countdownSeconds();
        delay->breakStart();
    }
    readRandomTextBreak(resetBreakState(spec));
    readDelayBreak(resetBreakStateIfTimed(spec));
    if (auto started = startedRandomTextBreak(spec, now)) readRandomTextBreak(*started);
    if (auto stopped = stoppedRandomTextBreak(spec)) readRandomTextBreak(*stopped);
    if (auto started = startedDelayBreak(spec, now)) {
        if (auto delay = readDelayBreak(*started)) delay->breakStart();
    }
    if (auto stopped = stoppedDelayBreak(spec)) readDelayBreak(*stopped);
    return 0;
}
