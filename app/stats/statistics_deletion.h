#pragma once

#include <optional>
#include <string>

#include "app/storage/storage_context.h"
#include "platform/date.h"
#include "shared/settings.h"

namespace stillmoor::stats {

// Empties every statistics table of "data-helper.db", then of "data-browser.db", compacting each
// file afterwards; the settings are not touched. The first failing statement ends the work on its
// file silently (what was deleted stays deleted); the other file is still done. A connection that
// is absent, or becomes absent on the way, is skipped. Reports nothing.
void deleteAllStatistics(storage::Databases& databases);

// Why the statistics may not be deleted at `now`, absent when they may: a budget (an allowance, a
// reward, sessions or minutes per period) counts its use from them, so deleting them would hand a
// locked block's budget back in full. Without a loaded document no lock can be ruled out, so the
// deletion is refused.
std::optional<std::string> statisticsDeletionRefusal(const std::optional<shared::Settings>& settings, Date now);

}  // namespace stillmoor::stats
