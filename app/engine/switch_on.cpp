/*
 * Sets the fields that a start changes on a block. switchOn turns the block on and stamps its
 * start, while the helpers rearm the delay lock and set breaks idle. switchOnByAutostart applies
 * all of them in that order.
 */
#include "app/engine/switch_on.h"

#include "shared/block_text_break.h"
#include "shared/block_text_lock.h"
#include "shared/text_switches.h"

namespace stillmoor::engine {

void switchOn(shared::Block& block, bool device, std::string_view nowStamp) {
    // A block already on with a start keeps its start; a block that was off restarts its count
    // from now.
    if (block.startTime.empty() || !shared::isNotFalse(block.enabled)) block.startTime = nowStamp;
    block.enabled = "true";
    if (!device) block.timer.clear();
}

void rearmDelayLock(shared::Block& block) { block.lock = shared::rearmedDelayLock(block.lock); }

void resetOwnBreaks(shared::Block& block) { block.breaks = shared::resetBreakStateIfTimed(block.breaks); }

void resetScheduleBreaks(shared::Block& block) {
    for (auto& entry : block.schedule) entry.breaks = shared::resetBreakStateIfTimed(entry.breaks);
}

void switchOnByAutostart(shared::Block& block, bool device, std::string_view nowStamp) {
    switchOn(block, device, nowStamp);
    // Cleared even for a device block, whose period switchOn keeps.
    block.timer.clear();
    rearmDelayLock(block);
    resetOwnBreaks(block);
    resetScheduleBreaks(block);
}

}  // namespace stillmoor::engine
