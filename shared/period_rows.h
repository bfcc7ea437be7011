#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "shared/database.h"

namespace stillmoor::shared {

// The rows of a usage table in a period, read once for every figure drawn from them: date, item
// (a domain or file key) and seconds, in the order the statement gives them. The items are numbered
// in order of first appearance and keep their type, as a condition on them tells text from bytes.
struct PeriodRows {
    struct Row {
        double date;
        std::uint32_t item;
        double seconds;
    };
    std::vector<SqlValue> items;
    std::vector<Row> rows;
};

// Runs `sql`, whose columns are date, item and seconds (each read as SQLite converts it to a
// number). Absent when the statement cannot be prepared or a step fails.
std::optional<PeriodRows> readPeriodRows(Database& database, std::string_view sql,
                                         const std::vector<SqlValue>& bindings);

}  // namespace stillmoor::shared
