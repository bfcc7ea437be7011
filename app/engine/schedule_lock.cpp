/*
 * Marks a block locked while now lies inside any of its schedule entries, with each start moved
 * earlier by the lead that the lock text gives. Entries come from one read, and nothing is done
 * when the block cannot be read.
 */
#include <string>
#include <vector>

#include "app/engine/engine_phases.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_stamps.h"

namespace stillmoor::engine {

void runScheduleLock(EngineRun& run, BlockVisit& visit) {
    std::int64_t lead = 0;
    std::vector<shared::Schedule> entries;
    if (!readBlock(run, visit.name, [&](const shared::Block& block) {
            lead = shared::scheduleLockLeadMinutes(block.lock);
            entries = block.schedule;
        })) {
        return;
    }
    for (const auto& entry : entries) {
        auto start = shared::readScheduleTime(entry.startTime);
        auto end = shared::readScheduleTime(entry.endTime);
        // An entry whose times do not read is passed over.
        if (!start || !end) continue;
        // With a lead of 30, an entry for Monday 9:00–17:00 locks from 8:30; overlapping entries
        // may mark the block more than once.
        auto placed = run.week.place(*start, *end, lead);
        if (placed && placed->contains(run.now)) markLocked(run, visit);
    }
}

}  // namespace stillmoor::engine
