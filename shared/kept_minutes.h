#pragma once

#include <cstddef>
#include <map>
#include <utility>

// Statistics that a write could not store, held until a later write stores them, each minute
// still under its own stamp. The agent's writer and the relays keep them by the same rule.
namespace stillmoor::shared {

// Batches by the minute stamp of the write that could not store them.
template <typename Batch>
using KeptMinutes = std::map<double, Batch>;

// A day of failed writes; past it the oldest minutes are merged, so that the minutes kept stay
// bounded (events within a minute, such as blocked launches, are all kept).
inline constexpr std::size_t kMostKeptMinutes = 24 * 60;

// Adds `unwritten` to `kept`, each batch after what its minute holds already; past
// kMostKeptMinutes minutes the oldest is merged into the one after it, ahead of that one's own
// counts, so that nothing is lost. `append(Batch&, Batch later)`, found beside Batch, adds a
// later batch to an earlier one.
template <typename Batch>
requires requires(Batch& batch, Batch later) { append(batch, std::move(later)); }
void keepMinutes(KeptMinutes<Batch>& kept, KeptMinutes<Batch> unwritten) {
    if (kept.empty()) {
        kept = std::move(unwritten);
    } else {
        for (auto& [stamp, batch] : unwritten) append(kept[stamp], std::move(batch));
    }
    while (kept.size() > kMostKeptMinutes) {
        auto oldest = kept.extract(kept.begin());
        auto& next = kept.begin()->second;
        append(oldest.mapped(), std::move(next));
        next = std::move(oldest.mapped());
    }
}

}  // namespace stillmoor::shared
