#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "app/storage/storage_context.h"
#include "platform/date.h"
#include "shared/result.h"
#include "shared/settings.h"

namespace stillmoor::stats {

// Empties every statistics table of "data-helper.db", then of "data-browser.db", each file in one
// transaction (all its tables or none), compacting it afterwards; the settings are not touched. A
// file that fails (a statement, a lock held elsewhere past the busy wait, no connection) keeps all
// its rows; the other file is still done. A failed compaction still counts as deleted. The reason,
// one text for the user, names each file that kept its rows and why, and what was deleted; the
// console is told it too.
shared::Status deleteAllStatistics(storage::Databases& databases, std::ostream& console);

// Why the statistics may not be deleted at `now`, absent when they may: a budget (an allowance, a
// reward, sessions or minutes per period) counts its use from them, so deleting them would hand a
// locked block's budget back in full. Without a loaded document no lock can be ruled out, so the
// deletion is refused.
std::optional<std::string> statisticsDeletionRefusal(const std::optional<shared::Settings>& settings, Date now);

}  // namespace stillmoor::stats
