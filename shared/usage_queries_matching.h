#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/database.h"
#include "shared/list_entry_pattern.h"
#include "shared/settings.h"

// Which of a period's distinct items each entry of a block's lists admits. Internal to the usage
// queries (shared/usage_queries.cpp).
namespace stillmoor::shared {

// One entry of a block's lists on one table, as stored, and whether its use is taken off (an
// exception) rather than added.
struct ListEntry {
    std::string entry;
    bool exception = false;
};

// For each item, the positions of the entries that admit it, each once.
using ItemMatches = std::vector<std::vector<std::uint32_t>>;

// A period's distinct items as the literal conditions compare them.
struct PeriodItems {
    explicit PeriodItems(const std::vector<SqlValue>& values);

    const std::vector<SqlValue>& values;
    // With A-Z lowered; absent for an item that only SQL can compare (bytes, or text LIKE would
    // read otherwise than as it is).
    std::vector<std::optional<std::string>> lowered;
};

// The entries of a block on one table: website entries (and exceptions) on `domain`, application
// entries with a condition on `file`.
class TableEntries {
public:
    enum class Column { domain, file };

    TableEntries(Column column, std::vector<ListEntry> entries);

    std::span<const ListEntry> entries() const { return entries_; }

    // Literal entries (webEntryLiteral, appEntryLiteral) are compared with the items here; the
    // others, and the items only SQL can compare, go through SQL: each entry's clause runs with
    // its own patterns over the items bound as a list, so it admits exactly the items its
    // statement would count. An entry whose clause fails (a pattern too long for LIKE, say) admits
    // nothing, as its statement would have counted nothing. Absent when `stop` is set before the end.
    std::optional<ItemMatches> match(Database& database, const PeriodItems& items, const std::atomic<bool>* stop) const;

private:
    SqlClause clauseOf(const ListEntry& entry) const;
    // Adds the admitted (item, entry) pairs to `matches` and the entries whose clause failed to
    // `failed`; false when `stop` is set.
    bool matchBySql(Database& database, const std::vector<SqlValue>& values, std::span<const std::uint32_t> items,
                    std::span<const std::uint32_t> entries, ItemMatches& matches, std::vector<char>& failed,
                    const std::atomic<bool>* stop) const;

    Column column_;
    std::vector<ListEntry> entries_;
    LiteralIndex domains_;
    LiteralIndex equals_;
    LiteralIndex prefixes_;
    LiteralIndex suffixes_;
    std::vector<std::uint32_t> literal_;
    std::vector<std::uint32_t> bySql_;
};

// A block's lists as the queries use them: the website entries and the exceptions that apply to
// them on the website tables, in that order; the application entries that have a condition.
struct BlockPatterns {
    TableEntries websites;
    TableEntries applications;
};

// Absent when `stop` cut the exception tests short.
std::optional<BlockPatterns> compileBlockPatterns(const Block& block, const std::atomic<bool>* stop);

}  // namespace stillmoor::shared
