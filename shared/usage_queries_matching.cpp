/*
 * Decides, in memory where an entry is a literal and through SQLite otherwise, which of a period's
 * distinct items each entry of a block's lists admits. compileBlockPatterns deduplicates the
 * lists, keeps the exceptions that applyingExceptions returns and the application entries that
 * yield a clause, and builds one TableEntries per table. The TableEntries constructor files each
 * entry under one of four literal indexes or under the SQL list. match then compares every text
 * item with the literal indexes and hands the rest to matchBySql: SQL-only entries over all items,
 * literal entries over the items only SQL can compare. Last, it strips every entry whose clause
 * failed.
 */
#include "shared/usage_queries_matching.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "shared/usage_statements.h"

namespace stillmoor::shared {
namespace {

// Items per matching statement, well below SQLite's limit on bound values.
constexpr std::size_t kItemsPerStatement = 500;
// Entries run as one series over one batch of items, so the bindings held at once stay small
// however long the lists are.
constexpr std::size_t kEntriesPerSeries = 64;
// Items compared between two looks at the stop flag.
constexpr std::size_t kItemsPerStopCheck = 1024;

// A null flag means no stop can ever be asked.
bool stopAsked(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// Keeps the first copy of each entry in list order, so {"a", "b", "a"} gives {"a", "b"}; the views
// in `seen` point into `list`, which outlives the loop.
std::vector<std::string> distinct(const std::vector<std::string>& list) {
    std::vector<std::string> result;
    std::set<std::string_view> seen;
    for (const auto& entry : list) {
        if (seen.insert(entry).second) result.push_back(entry);
    }
    return result;
}

// The positions 0 to count - 1, for passes that send every item of the period through SQL.
std::vector<std::uint32_t> positions(std::size_t count) {
    std::vector<std::uint32_t> all(count);
    for (std::size_t i = 0; i < count; ++i) all[i] = static_cast<std::uint32_t>(i);
    return all;
}

}  // namespace

// Holds `values` by reference, so the vector must outlive this object; `lowered` gets one slot per
// value, in the same order.
PeriodItems::PeriodItems(const std::vector<SqlValue>& values) : values(values) {
    lowered.reserve(values.size());
    for (const SqlValue& value : values) {
        const auto* text = std::get_if<std::string>(&value);
        lowered.push_back(text && likeComparable(*text) ? std::optional(asciiLowered(*text)) : std::nullopt);
    }
}

// Each entry goes either to `bySql_` or, when its text is a literal condition, to `literal_` and
// to the index of its kind under its position; the indexes are sealed only after every entry is
// added.
TableEntries::TableEntries(Column column, std::vector<ListEntry> entries)
    : column_(column), entries_(std::move(entries)) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const auto position = static_cast<std::uint32_t>(i);
        const std::string& entry = entries_[i].entry;
        auto literal = column_ == Column::domain ? webEntryLiteral(entry) : appEntryLiteral(entry);
        if (!literal) {
            bySql_.push_back(position);
            continue;
        }
        literal_.push_back(position);
        switch (literal->kind) {
            case LiteralCondition::Kind::domain:
                domains_.add(std::move(literal->text), i);
                break;
            case LiteralCondition::Kind::equals:
                equals_.add(std::move(literal->text), i);
                break;
            case LiteralCondition::Kind::prefix:
                prefixes_.add(std::move(literal->text), i);
                break;
            case LiteralCondition::Kind::suffix:
                suffixes_.add(std::move(literal->text), i);
                break;
        }
    }
    for (auto* index : {&domains_, &equals_, &prefixes_, &suffixes_}) index->seal();
}

// Used only on the SQL path; the entry is LIKE-escaped before its clause is built.
SqlClause TableEntries::clauseOf(const ListEntry& entry) const {
    if (column_ == Column::domain) return webEntryClause(likeEscape(entry.entry));
    // Only entries with a clause are kept.
    return appEntryClause(likeEscape(entry.entry)).value_or(SqlClause{});
}

std::optional<ItemMatches> TableEntries::match(Database& database, const PeriodItems& items,
                                               const std::atomic<bool>* stop) const {
    const std::size_t count = items.values.size();
    ItemMatches matches(count);
    std::vector<std::uint32_t> sqlItems;
    // The item an entry was last admitted for, so an entry matching several parts counts once.
    std::vector<std::uint32_t> lastItem(entries_.size(), std::numeric_limits<std::uint32_t>::max());
    for (std::size_t i = 0; i < count; ++i) {
        // Checked at items 0, 1024, 2048 and so on, so a stop is seen before the first comparison
        // and then once per 1024 items.
        if (i % kItemsPerStopCheck == 0 && stopAsked(stop)) return std::nullopt;
        const auto item = static_cast<std::uint32_t>(i);
        // Items without lowered text are kept for the literal entries' SQL pass below.
        if (!items.lowered[i]) {
            sqlItems.push_back(item);
            continue;
        }
        const std::string_view text = *items.lowered[i];
        const auto admit = [&](const std::vector<std::size_t>* found) {
            if (!found) return;
            for (std::size_t entry : *found) {
                if (lastItem[entry] == item) continue;
                lastItem[entry] = item;
                matches[i].push_back(static_cast<std::uint32_t>(entry));
            }
        };
        if (!domains_.empty()) {
            // Each entry-shaped part of the text, split at '/' and '?' with the domain index's
            // lengths, is looked up; returning true keeps the walk going.
            forEachEntryShapedPart(text, "/?", domains_.lengths(), [&](std::size_t begin, std::size_t end) {
                admit(domains_.find(text.substr(begin, end - begin)));
                return true;
            });
        }
        // Equal entries are looked up with the item's text as stored, not with the lowered copy.
        if (!equals_.empty()) admit(equals_.find(std::get<std::string>(items.values[i])));
        if (!prefixes_.empty() || !suffixes_.empty()) {
            // Each '/' gives a prefix key up to and including it and a suffix key from it:
            // "/usr/bin/tool" tries "/", "/usr/", "/usr/bin/" and "/usr/bin/tool", "/bin/tool",
            // "/tool".
            for (auto slash = text.find('/'); slash != std::string_view::npos; slash = text.find('/', slash + 1)) {
                admit(prefixes_.find(text.substr(0, slash + 1)));
                admit(suffixes_.find(text.substr(slash)));
            }
        }
    }

    std::vector<char> failed(entries_.size(), 0);
    // SQL-only entries run over every item and literal entries only over the items the literal
    // pass skipped, so no (item, entry) pair is produced twice.
    if (!bySql_.empty() && !matchBySql(database, items.values, positions(count), bySql_, matches, failed, stop))
        return std::nullopt;
    if (!sqlItems.empty() && !matchBySql(database, items.values, sqlItems, literal_, matches, failed, stop))
        return std::nullopt;
    // An entry whose clause failed in any batch loses all its items, those admitted literally
    // included, so it admits nothing.
    if (std::find(failed.begin(), failed.end(), 1) != failed.end()) {
        for (auto& admitted : matches) std::erase_if(admitted, [&](std::uint32_t entry) { return failed[entry] != 0; });
    }
    return matches;
}

bool TableEntries::matchBySql(Database& database, const std::vector<SqlValue>& values,
                              std::span<const std::uint32_t> items, std::span<const std::uint32_t> entries,
                              ItemMatches& matches, std::vector<char>& failed, const std::atomic<bool>* stop) const {
    // Nothing to run leaves `matches` as it is and is not a stop.
    if (items.empty() || entries.empty()) return true;
    // Entries with the same clause text share one prepared statement.
    std::map<std::string, std::vector<std::pair<std::uint32_t, SqlClause>>> entriesByText;
    for (std::uint32_t entry : entries) {
        SqlClause clause = clauseOf(entries_[entry]);
        auto& members = entriesByText[clause.text];
        members.emplace_back(entry, std::move(clause));
    }
    const std::string_view column = column_ == Column::domain ? "domain" : "file";
    // Items go in batches of up to 500; 1200 items run as 500, 500 and 200.
    for (std::size_t first = 0; first < items.size(); first += kItemsPerStatement) {
        const std::size_t count = std::min(kItemsPerStatement, items.size() - first);
        std::vector<SqlValue> batch;
        batch.reserve(count);
        for (std::size_t k = 0; k < count; ++k) batch.push_back(values[items[first + k]]);
        for (const auto& [text, members] : entriesByText) {
            const std::string sql = itemMatchSql(column, count, text);
            // Entries sharing a text run in series of up to 64 binding sets: 130 entries give 64,
            // 64 and 2.
            for (std::size_t from = 0; from < members.size(); from += kEntriesPerSeries) {
                if (stopAsked(stop)) return false;
                const auto series =
                    std::span(members).subspan(from, std::min(kEntriesPerSeries, members.size() - from));
                std::vector<std::vector<SqlValue>> bindingSets;
                bindingSets.reserve(series.size());
                for (const auto& [entry, clause] : series) {
                    // Each set binds the batch's items first, then the entry's own bindings, the
                    // order in which itemMatchSql and the clause place their placeholders.
                    auto& bindings = bindingSets.emplace_back(batch);
                    bindings.insert(bindings.end(), clause.bindings.begin(), clause.bindings.end());
                }
                // (item, entry) pairs, kept only from runs that succeed.
                std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
                const auto collectFrom = [&](std::size_t offset) {
                    return [&, offset](std::size_t set, const SqlColumns& row) {
                        // Column 0 is the item's position within the batch, which `first` maps
                        // back into `items`; `set` picks the entry within the series.
                        const auto at = static_cast<std::size_t>(row.integer(0));
                        found.emplace_back(items[first + at], series[offset + set].first);
                    };
                };
                // When the shared run fails, everything it found is dropped; only sets that also
                // fail alone lose their rows and are marked failed.
                if (!database.forEachRow(sql, bindingSets, collectFrom(0))) {
                    // Entry by entry, to single out those that fail.
                    found.clear();
                    for (std::size_t k = 0; k < series.size(); ++k) {
                        const std::size_t before = found.size();
                        if (!database.forEachRow(sql, {&bindingSets[k], 1}, collectFrom(k))) {
                            found.resize(before);
                            failed[series[k].first] = 1;
                        }
                    }
                }
                // Pairs reach `matches` only once the series is settled, so a failed set leaves no
                // partial rows behind.
                for (const auto& [item, entry] : found) matches[item].push_back(entry);
            }
        }
    }
    return true;
}

std::optional<BlockPatterns> compileBlockPatterns(const Block& block, const std::atomic<bool>* stop) {
    // Both lists are deduplicated before applyingExceptions sees them.
    const std::vector<std::string> web = distinct(block.web);
    const auto applying = applyingExceptions(web, distinct(block.exceptions), stop);
    if (!applying) return std::nullopt;
    const std::vector<std::string>& exceptions = *applying;

    std::vector<ListEntry> websites;
    websites.reserve(web.size() + exceptions.size());
    // Website entries come first, then the exceptions flagged true; these positions are what
    // `match` reports.
    for (const auto& entry : web) websites.push_back({entry, false});
    for (const auto& entry : exceptions) websites.push_back({entry, true});
    std::vector<ListEntry> applications;
    // Application entries that yield no clause are dropped here, which is why clauseOf can fall
    // back to an empty clause.
    for (const auto& entry : distinct(block.apps)) {
        if (appEntryClause(likeEscape(entry))) applications.push_back({entry, false});
    }
    return BlockPatterns{TableEntries(TableEntries::Column::domain, std::move(websites)),
                         TableEntries(TableEntries::Column::file, std::move(applications))};
}

}  // namespace stillmoor::shared
