/*
 * Reads a usage query into a compact form. Each distinct item is stored once in `items` and every
 * row refers to it by its index, so a repeated domain or key is kept only once. Text items are
 * found in a hash map by the row's own view; other values are matched by their type and text form.
 */
#include "shared/period_rows.h"

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

namespace stillmoor::shared {
namespace {

// Transparent hashing lets find take the row's string_view without building a std::string first.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace

std::optional<PeriodRows> readPeriodRows(Database& database, std::string_view sql,
                                         const std::vector<SqlValue>& bindings) {
    PeriodRows period;
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> textItems;
    // Items that are not text (no writer leaves them, but a file may hold them), by type and bytes.
    std::map<std::pair<std::size_t, std::string>, std::uint32_t> otherItems;
    // The row number is unused; columns 0 and 2 are read as numbers and column 1 as the item.
    const auto read = database.forEachRow(sql, {&bindings, 1}, [&](std::size_t, const SqlColumns& row) {
        // A new item takes the current size of `items` as its index: the third distinct item gets
        // 2.
        const auto next = static_cast<std::uint32_t>(period.items.size());
        std::uint32_t item = next;
        if (row.isText(1)) {
            const std::string_view text = row.text(1);
            auto found = textItems.find(text);
            if (found == textItems.end()) {
                textItems.emplace(text, next);
                period.items.emplace_back(std::string(text));
            } else {
                item = found->second;
            }
        } else {
            SqlValue value = row.value(1);
            // The key pairs the value's type index with its text form, so equal bytes of different
            // types stay separate items.
            auto [found, added] = otherItems.try_emplace({value.index(), std::string(row.text(1))}, next);
            if (added) period.items.push_back(std::move(value));
            item = found->second;
        }
        period.rows.push_back({row.real(0), item, row.real(2)});
    });
    // A failed read discards every row gathered so far.
    if (!read) return std::nullopt;
    return period;
}

}  // namespace stillmoor::shared
