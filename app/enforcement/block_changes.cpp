/*
 * Shared edits behind every start and lock: switching a block on while dropping a dated autostart
 * that does not lock until a later date, and turning a scheduled block into a continuous one.
 */
#include "app/enforcement/block_changes.h"

#include "app/engine/switch_on.h"
#include "shared/block_text_autostart.h"
#include "shared/block_text_break.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"

namespace stillmoor::enforcement {

void switchOnToStart(shared::Block& block, bool device, Date now) {
    engine::switchOn(block, device, shared::dateStampOf(now));
    dropDatedAutostart(block, now);
}

void dropDatedAutostart(shared::Block& block, Date now) {
    if (shared::autostartKind(block.autostart) != shared::AutostartKind::dated) return;
    auto dated = shared::readDatedAutostart(*block.autostart);
    // An unreadable dated autostart is dropped as well; only a readable one that locks and whose
    // date lies strictly after now survives.
    if (dated && dated->locks && dated->date > now) return;
    block.autostart = std::string(shared::kNoAutostart);
}

void makeContinuous(shared::Block& block) {
    if (block.type != shared::kScheduledType) return;
    block.breaks = shared::kNoBreak;
    block.type = shared::kContinuousType;
    if (block.autostart == "schedule") block.autostart = std::string(shared::kNoAutostart);
}

}  // namespace stillmoor::enforcement
