/*
 * Builds the SQL text and bindings for reading usage statistics over a half-open date range, on
 * the strict or the other website and application tables, and the statement that tests list
 * entries against bound items. Every period statement has one shape: a head ending in the open
 * date condition, the user clause, then a tail, with bindings in the order of their placeholders.
 */
#include "shared/usage_statements.h"

namespace stillmoor::shared {
namespace {

// Closes the range inside parentheses, so the user and tail text follow the whole range; bindings
// go start, end, user's, tail's, the order their placeholders take in the text.
UsageStatement statement(std::string_view head, UsageBounds bounds, const SqlClause& user, const SqlClause& tail) {
    UsageStatement result;
    result.sql = std::string(head) + "? AND date < ?)" + user.text + tail.text;
    result.bindings = {bounds.start, bounds.end};
    result.bindings.insert(result.bindings.end(), user.bindings.begin(), user.bindings.end());
    result.bindings.insert(result.bindings.end(), tail.bindings.begin(), tail.bindings.end());
    return result;
}

std::string_view websiteHead(UsageTables tables) {
    return tables == UsageTables::strict ? "SELECT date, SUM(seconds) FROM statsStrict WHERE (date >= "
                                         : "SELECT date, SUM(seconds) FROM stats WHERE (date >= ";
}

std::string_view applicationHead(UsageTables tables) {
    return tables == UsageTables::strict ? "SELECT date, SUM(seconds) FROM statsAppStrict WHERE (date >= "
                                         : "SELECT date, SUM(seconds) FROM statsApp WHERE (date >= ";
}

}  // namespace

UsageStatement websitePeriodStatement(UsageTables tables, UsageBounds bounds, const SqlClause& user) {
    return statement(tables == UsageTables::strict ? "SELECT date, domain, seconds FROM statsStrict WHERE (date >= "
                                                   : "SELECT date, domain, seconds FROM stats WHERE (date >= ",
                     bounds, user, SqlClause{" AND seconds IS NOT NULL ORDER BY date, domain", {}});
}

UsageStatement applicationPeriodStatement(UsageTables tables, UsageBounds bounds, const SqlClause& user) {
    return statement(tables == UsageTables::strict ? "SELECT date, file, seconds FROM statsAppStrict WHERE (date >= "
                                                   : "SELECT date, file, seconds FROM statsApp WHERE (date >= ",
                     bounds, user, SqlClause{" AND seconds IS NOT NULL ORDER BY date, file", {}});
}

// The position stands in the `date` column, so the clause's GROUP BY date keeps every item apart.
std::string itemMatchSql(std::string_view column, std::size_t count, std::string_view clauseText) {
    // With count 2 and column "domain" this gives SELECT date FROM (SELECT column1 AS domain,
    // column2 AS date FROM (VALUES (?, 0), (?, 1))) WHERE 1 and then the clause; positions are
    // written into the text, items are bound, and the always-true WHERE 1 lets the clause follow
    // as it follows the date range elsewhere.
    std::string sql = "SELECT date FROM (SELECT column1 AS " + std::string(column) + ", column2 AS date FROM (VALUES ";
    for (std::size_t i = 0; i < count; ++i) sql += (i == 0 ? "(?, " : ", (?, ") + std::to_string(i) + ")";
    return sql + ")) WHERE 1" + std::string(clauseText);
}

UsageStatement websiteUsageStatement(UsageTables tables, UsageBounds bounds, const SqlClause& user,
                                     std::string_view entry) {
    return statement(websiteHead(tables), bounds, user, webEntryClause(likeEscape(entry)));
}

std::optional<UsageStatement> applicationUsageStatement(UsageTables tables, UsageBounds bounds, const SqlClause& user,
                                                        std::string_view entry) {
    // No statement when the entry yields no application clause.
    auto clause = appEntryClause(likeEscape(entry));
    if (!clause) return std::nullopt;
    return statement(applicationHead(tables), bounds, user, *clause);
}

UsageStatement deviceMinuteUsageStatement(UsageBounds bounds, const SqlClause& user) {
    // All application use on the ordinary table, summed per minute date, with no entry filter.
    return statement(applicationHead(UsageTables::ordinary), bounds, user, SqlClause{" GROUP BY date", {}});
}

UsageStatement deviceTotalUsageStatement(UsageBounds bounds, const SqlClause& user) {
    // One sum over the whole period, with no grouping and no tail.
    return statement("SELECT SUM(seconds) FROM statsApp WHERE (date >= ", bounds, user, SqlClause{});
}

// SQLite returns numbers as real or integer; anything else, such as the NULL of a SUM over no
// rows, gives no number.
std::optional<double> statisticsNumber(const SqlValue& value) {
    if (const auto* real = std::get_if<double>(&value)) return *real;
    if (const auto* whole = std::get_if<std::int64_t>(&value)) return static_cast<double>(*whole);
    return std::nullopt;
}

}  // namespace stillmoor::shared
