/*
 * Puts arbitrary bytes through every breaks reader, then through the reset, start and stop
 * rewrites. Each rewritten text is read back, so the readers also meet the writers' own output;
 * all results are discarded.
 */
#include <cstddef>
#include <cstdint>

#include "shared/block_text_break.h"
#include "tests/fuzz/fuzz_input.h"

// The `breaks` text of a block or schedule entry: every rule read, and the timed breaks started,
// stopped and reset as the block operations do.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    auto breaks = fuzz::text(data, size);
    // A fixed instant keeps the start rewrites, which take the current time, repeatable from run
    // to run.
    const auto now = Date::fromSecondsSince1970(fuzz::kNowSeconds);
    shared::breakKind(breaks);
    if (auto allowance = shared::readAllowance(breaks)) allowance->budgetSeconds();
    shared::readReward(breaks);
    shared::readSessions(breaks);
    shared::readPomodoro(breaks);
    shared::readBlockPeriodAllowance(breaks);
    shared::readRandomTextBreak(breaks);
    if (auto delay = shared::readDelayBreak(breaks)) {
        delay->countdownSeconds();
        delay->breakStart();
    }
    // Each reset's output goes to the reader paired with it here, the random-text reader for the
    // full reset and the delay reader for the timed one.
    shared::readRandomTextBreak(shared::resetBreakState(breaks));
    shared::readDelayBreak(shared::resetBreakStateIfTimed(breaks));
    // The start and stop rewrites give nothing for a text they do not apply to, so only texts they
    // do rewrite are read back.
    if (auto started = shared::startedRandomTextBreak(breaks, now)) shared::readRandomTextBreak(*started);
    if (auto stopped = shared::stoppedRandomTextBreak(breaks)) shared::readRandomTextBreak(*stopped);
    if (auto started = shared::startedDelayBreak(breaks, now)) {
        if (auto delay = shared::readDelayBreak(*started)) delay->breakStart();
    }
    if (auto stopped = shared::stoppedDelayBreak(breaks)) shared::readDelayBreak(*stopped);
    return 0;
}
