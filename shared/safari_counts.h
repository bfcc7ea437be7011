#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "shared/shared_defaults_keys.h"

// The counts the Safari extension hands over in the app-group shared defaults, and the room they may
// take there, reckoned alike by the extension, which adds to them, and by the agent, which puts
// back what it could not store.
namespace stillmoor::shared {

// The keys of the counts, in the order of the dictionaries each side passes: blocked visits first,
// then seconds, then seconds under the strict rule.
inline constexpr std::array<std::string_view, 3> kSafariCountKeys = {
    shared_defaults::kSafariBlockedKey, shared_defaults::kSafariStatsKey, shared_defaults::kSafariStatsStrictKey};

// What a key's count takes (shared::domainCountBytes) of its text as the suite stores it, escaped or
// replaced as the suite's writer does.
std::size_t safariCountBytes(const std::string& key);

// What the dictionaries take: each key safariCountBytes in each dictionary it is in, and each blocked
// visit shared::kBlockedVisitBytes.
std::size_t reckonedSafariCountBytes(std::span<const nlohmann::json* const> dictionaries);

// Adds `adding` (dictionaries in the order of kSafariCountKeys) to those `held` under the keys, as
// far as all of them fit in the room counts not yet stored may take (shared::kMostUnwrittenBrowsing):
// seconds on a key held already are always added, a key not held yet and a blocked visit past that
// room are dropped. Entries of another shape than the extension writes, held or added, are dropped
// too, as the agent's import passes over them. A key neither held nor added stays absent. True
// when something that was of its shape did not fit.
bool addSafariCountsWithinRoom(std::span<std::optional<nlohmann::json>, kSafariCountKeys.size()> held,
                               std::span<const nlohmann::json* const, kSafariCountKeys.size()> adding);

}  // namespace stillmoor::shared
