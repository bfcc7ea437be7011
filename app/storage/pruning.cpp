#include "app/storage/pruning.h"

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "app/storage/database_files.h"
#include "platform/local_calendar.h"
#include "shared/stored_tables.h"

namespace stillmoor::storage {
namespace {

constexpr std::array<std::string_view, 6> kHelperTables{"statsApp",         "statsAppStrict", "statsBlocked",
                                                        "statsBlockedTime", "statsTitle",     "statsTitleStrict"};
constexpr std::array<std::string_view, 5> kBrowserTables{"stats", "statsBlocked", "statsStrict", "statsTitle",
                                                         "statsTitleStrict"};

struct PrunedFile {
    std::string_view name;
    DatabaseHandle Databases::*handle;
    std::span<const std::string_view> tables;  // in the order they are pruned
    const std::vector<shared::StoredTable>& (*definitions)();
};

constexpr std::array<PrunedFile, 2> kPrunedFiles{{
    {shared::kHelperDatabaseFile, &Databases::helper, kHelperTables, shared::helperTableDefinitions},
    {shared::kBrowserDatabaseFile, &Databases::browser, kBrowserTables, shared::browserTableDefinitions},
}};

// The error of the first step that failed, or none.
std::optional<std::string> prune(StorageContext& context, const PrunedFile& file, double cutoff,
                                 std::uint64_t sizeThreshold) {
    // A file that could not be opened has said why; whatever is at its path is not it.
    auto database = (context.databases.*file.handle).load();
    if (!database) return std::nullopt;
    std::error_code error;
    // The write-ahead log beside the file does not count.
    const auto size = std::filesystem::file_size(context.paths.sharedFolder() / file.name, error);
    if (error) return error.message();
    if (size <= sizeThreshold) return std::nullopt;
    // Every table or none: a history pruned in some tables only would disagree with itself.
    const auto pruned = database->transaction([&](shared::Database::Transaction& step) -> shared::SqlStatus {
        // A deletion runs the expressions of another's indexes on every row it takes.
        if (auto own = shared::requireOwnTables(step, file.definitions()); !own) return own;
        for (std::string_view table : file.tables) {
            const auto deleted =
                step.run("DELETE FROM \"" + std::string(table) + "\" WHERE (\"date\" < ?)", {shared::SqlValue(cutoff)});
            if (!deleted) return deleted.status();
        }
        return {};
    });
    if (!pruned) return pruned.reason().message;
    return std::nullopt;
}

}  // namespace

StepOutcome pruneOldStatistics(StorageContext& context, const platform::Clock& clock, std::uint64_t sizeThreshold) {
    const Date now = clock.now();
    // On the scale of the minute stamps, which carry the local offset.
    const double cutoff =
        now.secondsSince1970() + static_cast<double>(platform::local_calendar::gmtOffset(now)) - kPruneAgeSeconds;
    StepOutcome outcome = StepOutcome::done;
    for (const auto& file : kPrunedFiles) {
        if (auto error = prune(context, file, cutoff, sizeThreshold)) {
            context.console << "Error cleaning " << file.name << ": " << *error << std::endl;
            outcome = StepOutcome::statisticsUndone;
        } else if (!(context.databases.*file.handle).load()) {
            outcome = StepOutcome::statisticsUndone;
        }
    }
    return outcome;
}

}  // namespace stillmoor::storage
