#include "app/stats/statistics_deletion.h"

#include <array>
#include <atomic>
#include <string_view>

namespace stillmoor::stats {
namespace {

constexpr std::array<std::string_view, 6> kHelperTables = {
    "statsApp", "statsAppStrict", "statsBlocked", "statsBlockedTime", "statsTitle", "statsTitleStrict",
};
constexpr std::array<std::string_view, 5> kBrowserTables = {
    "stats", "statsStrict", "statsBlocked", "statsTitle", "statsTitleStrict",
};

template <std::size_t N>
void emptyFile(const std::atomic<std::shared_ptr<Database>>& handle, const std::array<std::string_view, N>& tables) {
    for (std::string_view table : tables) {
        auto database = handle.load();
        if (!database) continue;
        if (!database->run("DELETE FROM \"" + std::string(table) + "\"").ok()) return;
    }
    if (auto database = handle.load()) database->run("VACUUM");
}

}  // namespace

void deleteAllStatistics(storage::Databases& databases) {
    emptyFile(databases.helper, kHelperTables);
    emptyFile(databases.browser, kBrowserTables);
}

}  // namespace stillmoor::stats
