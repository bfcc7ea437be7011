#include "app/enforcement/block_changes.h"

#include "shared/block_text_autostart.h"
#include "shared/block_text_break.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_names.h"
#include "shared/text_switches.h"

namespace stillmoor::enforcement {

void switchOn(shared::Block& block, std::string_view nowStamp) {
    if (block.startTime.empty() || !shared::isNotFalse(block.enabled)) block.startTime = nowStamp;
    block.enabled = "true";
}

void dropDatedAutostart(shared::Block& block, Date now) {
    if (shared::autostartKind(block.autostart) != shared::AutostartKind::dated) return;
    auto dated = shared::readDatedAutostart(*block.autostart);
    if (dated && dated->locks && dated->date > now) return;
    block.autostart = std::string(shared::kNoAutostart);
}

void makeContinuous(shared::Block& block) {
    if (block.type != shared::kScheduledType) return;
    block.breaks = shared::kNoBreak;
    block.type = shared::kContinuousType;
    if (block.autostart == "schedule") block.autostart = std::string(shared::kNoAutostart);
}

void rearmDelayLock(shared::Block& block) { block.lock = shared::rearmedDelayLock(block.lock); }

void resetOwnBreaks(shared::Block& block) { block.breaks = shared::resetBreakStateIfTimed(block.breaks); }

void resetScheduleBreaks(shared::Block& block) {
    for (auto& entry : block.schedule) entry.breaks = shared::resetBreakStateIfTimed(entry.breaks);
}

void dropPassedTimer(shared::Block& block, Date now) {
    if (auto end = shared::readTimedEnd(block.timer); end && *end <= now) block.timer.clear();
}

}  // namespace stillmoor::enforcement
