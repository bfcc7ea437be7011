#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/database.h"
#include "shared/list_entry_pattern.h"

// The statements of the usage queries: fixed SQL texts with the period bounds, the user filter and
// the entry's patterns bound in that order.
namespace stillmoor::shared {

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

// Seconds per minute of one website or exception entry, on "data-browser.db". The usage queries
// read a period's rows once for all entries instead, with the figures these statements give entry
// by entry.
UsageStatement websiteUsageStatement(UsageTables tables, UsageBounds bounds, const SqlClause& user,
                                     std::string_view entry);

// Seconds per minute of one application-list entry, on "data-helper.db"; absent for an entry
// without a condition (appEntryClause).
std::optional<UsageStatement> applicationUsageStatement(UsageTables tables, UsageBounds bounds, const SqlClause& user,
                                                        std::string_view entry);

// Every row of the period on the website or application table that has seconds (SUM passes NULL
// over): date, item (`domain` or `file`) and seconds, in the order of the table's key (date, then
// item). One read serves all entries.
UsageStatement websitePeriodStatement(UsageTables tables, UsageBounds bounds, const SqlClause& user);
UsageStatement applicationPeriodStatement(UsageTables tables, UsageBounds bounds, const SqlClause& user);

// Which of `count` (1 or more) items an entry's clause (the tail of its per-minute statement)
// admits: the items are bound first as the `column` (`domain` or `file`) of a list, then the
// clause's own values; each admitted item comes back as its position in the list. The clause runs
// with its own text and patterns, so it matches exactly as over the table's rows.
std::string itemMatchSql(std::string_view column, std::size_t count, std::string_view clauseText);

// All application use of the period, per minute and as one total; on "data-helper.db".
UsageStatement deviceMinuteUsageStatement(UsageBounds bounds, const SqlClause& user);
UsageStatement deviceTotalUsageStatement(UsageBounds bounds, const SqlClause& user);

// A column of a statistics row as a number: a real or a whole number; absent for NULL, text or
// bytes, which readers pass over.
std::optional<double> statisticsNumber(const SqlValue& value);

}  // namespace stillmoor::shared
