#pragma once

#include <cstdint>

#include "app/storage/step_outcome.h"
#include "app/storage/storage_context.h"
#include "platform/clock.h"

namespace stillmoor::storage {

// A statistics file larger than this many bytes loses its old rows at start-up.
inline constexpr std::uint64_t kPruneSizeThreshold = 200'000'000;
// Rows older than 180 days go.
inline constexpr double kPruneAgeSeconds = 180 * 86'400.0;

// Deletes the statistics rows dated before now minus 180 days (on the local-offset scale of the
// minute stamps) from "data-helper.db" and "data-browser.db", each only when its file is larger
// than `sizeThreshold`, each file's tables in one transaction. A file whose size cannot be read or
// whose deletes fail prints "Error cleaning <file>: <error>" and keeps all its rows; the other file
// is still pruned. Undone (statisticsUndone) for such a file or one without a connection.
StepOutcome pruneOldStatistics(StorageContext& context, const platform::Clock& clock,
                               std::uint64_t sizeThreshold = kPruneSizeThreshold);

}  // namespace stillmoor::storage
