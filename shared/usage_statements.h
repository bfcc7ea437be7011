#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/database.h"
#include "shared/list_entry_pattern.h"

// The statements of the usage queries: fixed SQL texts with the period bounds, the user filter and
// the entry's patterns bound in that order.
namespace stillmoor {

// A usage period on the usage time line (usageBound), start included, end excluded.
struct UsageBounds {
    double start = 0;
    double end = 0;
};

// The ordinary tables ("stats", "statsApp") or those counted under strict statistics.
enum class UsageTables { ordinary, strict };

struct UsageStatement {
    std::string sql;
    std::vector<SqlValue> bindings;

    bool operator==(const UsageStatement&) const = default;
};

// Seconds per minute of one website or exception entry, on "data-browser.db".
UsageStatement websiteUsageStatement(UsageTables tables, UsageBounds bounds, const SqlClause& user,
                                     std::string_view entry);

// Seconds per minute of one application-list entry, on "data-helper.db"; absent for an entry
// without a condition (appEntryClause).
std::optional<UsageStatement> applicationUsageStatement(UsageTables tables, UsageBounds bounds,
                                                        const SqlClause& user, std::string_view entry);

// All application use of the period, per minute and as one total; on "data-helper.db".
UsageStatement deviceMinuteUsageStatement(UsageBounds bounds, const SqlClause& user);
UsageStatement deviceTotalUsageStatement(UsageBounds bounds, const SqlClause& user);

// A column of a statistics row as a number: a real or a whole number; absent for NULL, text or
// bytes, which readers pass over.
std::optional<double> statisticsNumber(const SqlValue& value);

}  // namespace stillmoor
