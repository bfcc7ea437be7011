#include "app/stats/statistics_deletion.h"

#include <array>
#include <atomic>
#include <string_view>

#include "shared/block_text_break.h"
#include "shared/block_text_names.h"
#include "shared/lock_holds.h"

namespace stillmoor::stats {
namespace {

constexpr std::array<std::string_view, 6> kHelperTables = {
    "statsApp", "statsAppStrict", "statsBlocked", "statsBlockedTime", "statsTitle", "statsTitleStrict",
};
constexpr std::array<std::string_view, 5> kBrowserTables = {
    "stats", "statsStrict", "statsBlocked", "statsTitle", "statsTitleStrict",
};

template <std::size_t N>
void emptyFile(const std::atomic<std::shared_ptr<shared::Database>>& handle,
               const std::array<std::string_view, N>& tables) {
    for (std::string_view table : tables) {
        auto database = handle.load();
        if (!database) continue;
        if (!database->run("DELETE FROM \"" + std::string(table) + "\"").ok()) return;
    }
    // Reports nothing: the rows are deleted whether or not the file then shrinks.
    if (auto database = handle.load()) (void)database->run("VACUUM");
}

bool countsUse(std::string_view spec) {
    switch (shared::breakKind(spec)) {
        case shared::BreakKind::allowance:
        case shared::BreakKind::reward:
        case shared::BreakKind::sessions:
        case shared::BreakKind::blockPeriodAllowance:
            return true;
        default:
            return false;
    }
}

bool hasBudget(const shared::Block& block) {
    if (countsUse(block.breaks)) return true;
    for (const auto& entry : block.schedule) {
        if (countsUse(entry.breaks)) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> statisticsDeletionRefusal(const std::optional<shared::Settings>& settings, Date now) {
    if (!settings) return "Your settings could not be loaded, so the statistics were not deleted.";
    for (const auto& [name, block] : settings->blocks) {
        if (!hasBudget(block) || !shared::lockHolds(block, now)) continue;
        return "\u201c" + std::string(shared::displayBlockName(name)) +
               "\u201d is locked and its allowance counts the time recorded in the statistics, so they can't be "
               "deleted until its lock ends.";
    }
    return std::nullopt;
}

void deleteAllStatistics(storage::Databases& databases) {
    emptyFile(databases.helper, kHelperTables);
    emptyFile(databases.browser, kBrowserTables);
}

}  // namespace stillmoor::stats
