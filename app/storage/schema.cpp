#include "app/storage/schema.h"

namespace stillmoor::storage {
namespace {

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

TableSpec usageTable(std::string_view name, std::string_view item) {
    return {name, {{"date", "REAL"}, {item, "TEXT"}, {"seconds", "REAL"}, {"user", "TEXT"}}, {"date", item}};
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
    if (table.primaryKey.size() > 1) {
        sql += ", PRIMARY KEY (";
        for (std::size_t i = 0; i < table.primaryKey.size(); ++i) {
            if (i > 0) sql += ", ";
            sql += quoted(table.primaryKey[i]);
        }
        sql += ")";
    }
    return sql + ")";
}

const TableSpec& settingsTable() {
    static const TableSpec table{"settings", {{"key", "TEXT"}, {"value", "TEXT"}}, {"key"}};
    return table;
}

const std::vector<TableSpec>& helperTables() {
    static const std::vector<TableSpec> tables{
        usageTable("statsApp", "file"),
        usageTable("statsTitle", "title"),
        usageTable("statsAppStrict", "file"),
        usageTable("statsTitleStrict", "title"),
        {"statsBlocked", {{"date", "REAL"}, {"file", "TEXT"}, {"user", "TEXT"}}, {"date", "file"}},
        {"statsBlockedTime",
         {{"date", "REAL"}, {"break", "REAL"}, {"seconds", "REAL"}, {"user", "TEXT"}},
         {"date", "break"}},
    };
    return tables;
}

const std::vector<TableSpec>& browserTables() {
    static const std::vector<TableSpec> tables{
        usageTable("statsTitle", "title"),
        usageTable("statsStrict", "domain"),
        usageTable("statsTitleStrict", "title"),
        {"statsBlocked", {{"date", "REAL"}, {"domain", "TEXT"}, {"user", "TEXT"}}, {"date", "domain"}},
    };
    return tables;
}

void createTables(StorageContext& context) {
    if (auto app = context.databases.app.load()) {
        if (!app->run(createTableSql(settingsTable())).ok()) return;
    }
    if (auto helper = context.databases.helper.load()) {
        // A version that cannot be read is left alone.
        if (const auto version = helper->userVersion(); version && *version <= 3) {
            helper->setUserVersion(kSchemaVersion);
        }
    }
    for (const auto& table : helperTables()) {
        auto helper = context.databases.helper.load();
        if (!helper) continue;
        if (!helper->run(createTableSql(table)).ok()) return;
    }
}

}  // namespace stillmoor::storage
