#include "app/enforcement/block_changes.h"

#include "shared/block_text_autostart.h"
#include "shared/block_text_break.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_names.h"
#include "shared/text_switches.h"

namespace stillmoor::enforcement {

void switchOn(Block& block, std::string_view nowStamp) {
    if (block.startTime.empty() || !isNotFalse(block.enabled)) block.startTime = nowStamp;
    block.enabled = "true";
}

void dropDatedAutostart(Block& block, Date now) {
    if (autostartKind(block.autostart) != AutostartKind::dated) return;
    auto dated = readDatedAutostart(*block.autostart);
    if (dated && dated->locks && dated->date > now) return;
    block.autostart = std::string(kNoAutostart);
}

void makeContinuous(Block& block) {
    if (block.type != kScheduledType) return;
    block.breaks = kNoBreak;
    block.type = kContinuousType;
    if (block.autostart == "schedule") block.autostart = std::string(kNoAutostart);
}

void rearmDelayLock(Block& block) { block.lock = rearmedDelayLock(block.lock); }

void resetOwnBreaks(Block& block) { block.breaks = resetBreakStateIfTimed(block.breaks); }

void resetScheduleBreaks(Block& block) {
    for (auto& entry : block.schedule) entry.breaks = resetBreakStateIfTimed(entry.breaks);
}

}  // namespace stillmoor::enforcement
