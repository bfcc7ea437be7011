/*
 * Picks the profile folder in use under a Chromium user-data folder from its "Local State" file.
 * The candidates are the info_cache profiles, minus "login-staging" and the system profiles, plus
 * the Guest Profile when its folder or history exists. Each candidate carries the modification
 * time of its History file. The last_used profile wins when it is a candidate; otherwise the one
 * with the latest history wins, the first in list order on ties or when none has a date.
 */
#include "app/browsers/chromium_profile.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/date.h"

namespace stillmoor::browsers {
namespace {

constexpr std::string_view kGuestProfile = "Guest Profile";

// A profile that may be the one in use, with the date of its history; no date stands for the
// distant past (a history that cannot be examined).
struct Candidate {
    std::string folder;
    std::optional<Date> history;
};

bool isSystemProfile(const nlohmann::json& entry) {
    // Entries that are not objects, or whose name is not a string, are kept as ordinary profiles.
    if (!entry.is_object()) return false;
    auto name = entry.find("name");
    return name != entry.end() && name->is_string() &&
           (*name == "__ARC_SYSTEM_PROFILE" || *name == "__DIA_SYSTEM_PROFILE");
}

// Only the first of two equal dates wins, so a later candidate must be strictly later.
bool isLater(const std::optional<Date>& a, const std::optional<Date>& b) { return a && (!b || *a > *b); }

}  // namespace

std::optional<std::string> findChromiumProfile(const BrowserFiles& files, std::string_view userDataFolder) {
    const std::string folder(userDataFolder);
    auto localState = readJsonFile(files, folder + "/Local State");
    // A Local State that cannot be read, is not an object, or has no profile object means no
    // profile.
    if (!localState || !localState->is_object()) return std::nullopt;
    auto profile = localState->find("profile");
    if (profile == localState->end() || !profile->is_object()) return std::nullopt;

    auto historyDate = [&](std::string_view name) {
        return files.fileSystem.modificationTime(files.at(folder + "/" + std::string(name) + "/History"));
    };

    std::vector<Candidate> candidates;
    auto infoCache = profile->find("info_cache");
    if (infoCache != profile->end() && infoCache->is_object()) {
        // nlohmann::json keeps object members sorted by key, so candidates come in name order and
        // a tie goes to the smallest name.
        for (const auto& [name, entry] : infoCache->items()) {
            if (name == "login-staging" || isSystemProfile(entry)) continue;
            candidates.push_back({name, historyDate(name)});
        }
    }
    auto guestHistory = historyDate(kGuestProfile);
    // A guest folder without a history still becomes an undated candidate; a guest already in
    // info_cache is updated rather than added twice.
    if (guestHistory || files.exists(folder + "/" + std::string(kGuestProfile))) {
        auto listed = std::find_if(candidates.begin(), candidates.end(),
                                   [](const Candidate& c) { return c.folder == kGuestProfile; });
        if (listed != candidates.end())
            listed->history = guestHistory;
        else
            candidates.push_back({std::string(kGuestProfile), guestHistory});
    }

    auto lastUsed = profile->find("last_used");
    if (lastUsed != profile->end() && lastUsed->is_string()) {
        const auto& name = lastUsed->get_ref<const std::string&>();
        // last_used counts only when it names a candidate, so an empty name or a skipped staging
        // or system profile falls through to the dates.
        for (const auto& candidate : candidates) {
            if (!name.empty() && candidate.folder == name) return name;
        }
    }
    if (candidates.empty()) return std::nullopt;
    // Starting from the front means that when no History has a date, the first candidate in list
    // order is chosen.
    const Candidate* best = &candidates.front();
    for (const auto& candidate : candidates) {
        if (isLater(candidate.history, best->history)) best = &candidate;
    }
    return best->folder;
}

}  // namespace stillmoor::browsers
