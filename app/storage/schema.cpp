#include "app/storage/schema.h"

#include <algorithm>

namespace stillmoor::storage {
namespace {

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// In the order of the table's key, so the rows of a period come in the order the reads ask for.
IndexSpec usageIndex(std::string_view name, std::string_view table, std::string_view item) {
    return {name, table, {"date", item, "seconds", "user"}};
}

std::string quotedList(const std::vector<std::string_view>& names) {
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) list += ", ";
        list += quoted(names[i]);
    }
    return list;
}

void createIndexes(const std::shared_ptr<shared::Database>& database, const std::vector<IndexSpec>& indexes,
                   const std::vector<TableSpec>& tables) {
    if (!database) return;
    for (const auto& index : indexes) {
        const auto table =
            std::ranges::find_if(tables, [&](const TableSpec& candidate) { return candidate.name == index.table; });
        if (table == tables.end()) continue;
        // One that cannot be made is passed over: the reads are only slower without it. Made only
        // on a table of the programs' own definition, as the making reads every row.
        (void)database->transaction([&](shared::Database::Transaction& step) -> shared::SqlStatus {
            if (auto own = shared::requireOwnTables(step, {*table}); !own) return own;
            return step.run(createIndexSql(index)).status();
        });
    }
}

}  // namespace

std::string createTableSql(const TableSpec& table) {
    const bool keyOnColumn = table.primaryKey.size() == 1;
    std::string sql = "CREATE TABLE IF NOT EXISTS " + quoted(table.name) + " (";
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const auto& column = table.columns[i];
        if (i > 0) sql += ", ";
        sql += quoted(column.name) + " " + std::string(column.type);
        if (keyOnColumn && column.name == table.primaryKey.front()) sql += " PRIMARY KEY";
        sql += " NOT NULL";
    }
    if (table.primaryKey.size() > 1) sql += ", PRIMARY KEY (" + quotedList(table.primaryKey) + ")";
    return sql + ")";
}

std::string createIndexSql(const IndexSpec& index) {
    return "CREATE INDEX IF NOT EXISTS " + quoted(index.name) + " ON " + quoted(index.table) + " (" +
           quotedList(index.columns) + ")";
}

const std::vector<IndexSpec>& helperIndexes() {
    static const std::vector<IndexSpec> indexes{
        usageIndex("statsAppCovering", "statsApp", "file"),
        usageIndex("statsAppStrictCovering", "statsAppStrict", "file"),
    };
    return indexes;
}

const std::vector<IndexSpec>& browserIndexes() {
    static const std::vector<IndexSpec> indexes{
        usageIndex("statsCovering", "stats", "domain"),
        usageIndex("statsStrictCovering", "statsStrict", "domain"),
    };
    return indexes;
}

void createUsageIndexes(Databases& databases) {
    createIndexes(databases.helper.load(), helperIndexes(), shared::helperTableDefinitions());
    createIndexes(databases.browser.load(), browserIndexes(), shared::browserTableDefinitions());
}

const TableSpec& settingsTable() { return shared::settingsTableDefinition(); }

const std::vector<TableSpec>& helperTables() { return shared::helperTableDefinitions(); }

const std::vector<TableSpec>& browserTables() {
    static const std::vector<TableSpec> tables = [] {
        auto all = shared::browserTableDefinitions();
        std::erase_if(all, [](const TableSpec& table) { return table.name == "stats"; });
        return all;
    }();
    return tables;
}

StepOutcome createTables(StorageContext& context) {
    StepOutcome outcome = StepOutcome::done;
    if (auto app = context.databases.app.load()) {
        if (!app->run(createTableSql(settingsTable())).ok()) return StepOutcome::settingsUndone;
    } else {
        outcome = StepOutcome::settingsUndone;
    }
    auto helper = context.databases.helper.load();
    if (!helper) return worse(outcome, StepOutcome::statisticsUndone);
    // The version with the tables it stands for, in one transaction. A version that cannot be read
    // is left alone.
    const auto version = helper->userVersion();
    // Silent, as every failure here: a table still missing is made at the next try.
    const auto created = helper->transaction([&](shared::Database::Transaction& step) -> shared::SqlStatus {
        if (version && *version <= 3) {
            if (auto set = step.setUserVersion(kSchemaVersion); !set) return set;
        }
        for (const auto& table : helperTables()) {
            if (auto created = step.run(createTableSql(table)); !created) return created.status();
        }
        return {};
    });
    return worse(outcome, created && version ? StepOutcome::done : StepOutcome::statisticsUndone);
}

}  // namespace stillmoor::storage
