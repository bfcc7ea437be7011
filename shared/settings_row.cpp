#include "shared/settings_row.h"

#include <string>

namespace stillmoor::shared {

SqlResult selectSettingsRow(SqlStatements& statements) {
    auto rows =
        statements.run(R"(SELECT "value" FROM "settings" WHERE "key" = ?1 LIMIT 2)", {std::string(kSettingsRowKey)});
    if (rows.ok() && rows.value().size() > 1) {
        return Failed{SqlError{0, "the table settings holds more than one row \"settings\""}};
    }
    return rows;
}

}  // namespace stillmoor::shared
