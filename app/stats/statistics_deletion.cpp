/*
 * Empties the statistics tables of both database files, and decides separately whether that may
 * happen. deleteAllStatistics walks two StatisticsFile records. Each record names the Databases
 * member to load, the tables to clear and the definitions the file must hold. emptyFile clears one
 * file in a transaction and then compacts it. statisticsDeletionRefusal checks each block for a
 * budget whose lock holds at the given instant.
 */
#include "app/stats/statistics_deletion.h"

#include <array>
#include <cctype>
#include <span>
#include <string_view>
#include <vector>

#include "shared/block_text_break.h"
#include "shared/block_text_names.h"
#include "shared/lock_holds.h"
#include "shared/stored_tables.h"

namespace stillmoor::stats {
namespace {

// The browser file has its own statsBlocked, statsTitle and statsTitleStrict, which are cleared
// through kBrowserTables.
constexpr std::array<std::string_view, 6> kHelperTables = {
    "statsApp", "statsAppStrict", "statsBlocked", "statsBlockedTime", "statsTitle", "statsTitleStrict",
};
constexpr std::array<std::string_view, 5> kBrowserTables = {
    "stats", "statsStrict", "statsBlocked", "statsTitle", "statsTitleStrict",
};

// What is deleted, and how the user calls it.
struct StatisticsFile {
    std::string_view what;
    // A pointer to a member, so one record picks helper or browser from whichever Databases it is
    // given.
    storage::DatabaseHandle storage::Databases::*handle;
    std::span<const std::string_view> tables;
    // Called twice: once for the ownership check and once for the compaction check.
    const std::vector<shared::StoredTable>& (*definitions)();
};

// Why the file's tables were not emptied; absent when they were. All of them or none.
std::optional<std::string> emptyFile(storage::Databases& databases, const StatisticsFile& file) {
    const auto database = (databases.*file.handle).load();
    if (!database) return "its file is not open";
    const auto emptied = database->transaction([&](shared::Database::Transaction& statements) -> shared::SqlStatus {
        // A deletion runs the expressions of another's indexes on every row it takes.
        if (auto own = shared::requireOwnTables(statements, file.definitions()); !own) return own;
        for (std::string_view table : file.tables) {
            // Table names are concatenated into the statement text, so only the fixed literal
            // lists above may reach it.
            if (auto deleted = statements.run("DELETE FROM \"" + std::string(table) + "\""); !deleted) {
                // Returning a failure rolls back the deletes this file has already run.
                return deleted.status();
            }
        }
        return {};
    });
    if (!emptied) return emptied.reason().message;
    // The rows are gone whether or not the file then shrinks. Rebuilding it runs whatever is
    // stored with any of its tables, so it is rebuilt only while it holds the programs' alone.
    const auto others = shared::fileDifference(*database, file.definitions());
    // The statement's result is ignored, because the rows are already gone whether or not the file
    // shrinks.
    if (others && others->empty()) (void)database->run("VACUUM");
    return std::nullopt;
}

// Only these kinds count recorded use; every other kind returns false.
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

// A budget in the block's own breaks, or in any schedule entry's breaks, is enough.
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
        // The first locked block with a budget refuses, so the message names one block even when
        // several are locked.
        if (!hasBudget(block) || !shared::lockHolds(name, block, now)) continue;
        return shared::quotedBlockName(name) +
               " is locked and its allowance counts the time recorded in the statistics, so they can't be "
               "deleted until its lock ends.";
    }
    return std::nullopt;
}

shared::Status deleteAllStatistics(storage::Databases& databases, std::ostream& console) {
    const StatisticsFile files[] = {
        {"application", &storage::Databases::helper, kHelperTables, shared::helperTableDefinitions},
        {"website", &storage::Databases::browser, kBrowserTables, shared::browserTableDefinitions}};
    std::vector<std::string> failures;
    std::vector<std::string_view> deleted;
    // Both files are tried even when the first fails, so one can be emptied while the other keeps
    // its rows.
    for (const auto& file : files) {
        if (auto failure = emptyFile(databases, file)) {
            failures.push_back("the " + std::string(file.what) + " statistics could not be deleted (" + *failure + ")");
        } else {
            deleted.push_back(file.what);
        }
    }
    if (failures.empty()) return {};
    std::string reason;
    for (const auto& failure : failures) reason += (reason.empty() ? "" : "; ") + failure;
    // With two files and at least one failure, at most one name is in deleted. For example: "the
    // application statistics could not be deleted (its file is not open). The website statistics
    // were deleted."
    reason += deleted.empty() ? ". Nothing was deleted."
                              : ". The " + std::string(deleted.front()) + " statistics were deleted.";
    console << "Error deleting the statistics: " << reason << std::endl;
    // The console gets the lower-case form and only the returned reason is capitalised; reason is
    // never empty here, since failures is not.
    reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
    return shared::failed(reason);
}

}  // namespace stillmoor::stats
