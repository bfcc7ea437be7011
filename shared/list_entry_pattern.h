#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/database.h"

// How the entries of a block's lists become tests: the regular expression of a website entry, which
// exceptions concern which website entries, and the SQL conditions on the usage tables. The agent and
// the relays both use these, so both count the same rows. Every value from the lists reaches SQL as a
// bound parameter; the SQL texts are fixed.
namespace stillmoor::shared {

// A piece of SQL and the values of its "?" placeholders, in order.
struct SqlClause {
    std::string text;
    std::vector<SqlValue> bindings;

    bool operator==(const SqlClause&) const = default;
};

// The body of a regular expression matching `entry` literally, with "*" standing for any text.
std::string escapeForPattern(std::string_view entry);

// Anchored expression of a website or exception entry: the entry itself or any subdomain of it,
// optionally followed by "/" and a path.
std::string entryRegexPattern(std::string_view entry);

// Whether the exception `exception` concerns the website entry `webEntry` (both as stored): an
// exception with "*" concerns every entry; otherwise one must lie within the other.
bool exceptionApplies(std::string_view webEntry, std::string_view exception);

// Of `exceptions`, in their order, each that concerns at least one of `webEntries` by the test
// above. Pairs of printable ASCII entries are decided by comparing their texts, so the expressions
// are compiled only for the others (each at most once, none kept). Absent when `stop` is set before
// every pair is decided.
std::optional<std::vector<std::string>> applyingExceptions(std::span<const std::string> webEntries,
                                                           std::span<const std::string> exceptions,
                                                           const std::atomic<bool>* stop = nullptr);

// Calls `visit(begin, end)` for each part [begin, end) of `text` that begins at its start or after
// a ".", ends at its end or before one of `ends`, and is as long as one of `lengths` (ascending):
// the parts that a website entry of such a length stands for when `text` lies within it. `visit`
// returns false to stop.
template <class Visit>
void forEachEntryShapedPart(std::string_view text, std::string_view ends, std::span<const std::size_t> lengths,
                            Visit&& visit);

// An entry as a LIKE pattern: "%" becomes "\%" and "*" becomes "%". "_" stays a one-character
// wildcard. Quotes stay as they are: the pattern is bound, never spliced.
std::string likeEscape(std::string_view entry);

// The end of a usage statement on the `domain` column for one website or exception entry, given as
// likeEscape made it: six LIKE patterns with "\" as escape (the entry, a subdomain of it, and either
// followed by a path or a query), then the grouping by minute.
SqlClause webEntryClause(std::string_view escapedEntry);

// The end of a usage statement on the `file` column for one application-list entry (likeEscape
// applied): the lower-cased bundle identifier of an "app:" entry, every key below a "folder:" path,
// every key whose last path component is a "file:" name. Absent for other entries and for an "app:"
// entry without its third ":"-separated piece.
std::optional<SqlClause> appEntryClause(std::string_view escapedEntry);

// Rows of every account when `users` is exactly "all", otherwise only those of `loginName`.
SqlClause currentUserClause(std::string_view users, std::string_view loginName);

// An entry's condition on the items when its patterns hold no wildcard, so that it can be decided
// without SQL with the same answer: for all but `equals` both texts have their ASCII letters
// lowered, as LIKE compares them. Only for texts whose characters LIKE reads one by one as they
// are (see likeComparable).
struct LiteralCondition {
    enum class Kind {
        domain,  // the item is the text or ends in "." and the text, either followed by "/" or "?" and more
        equals,  // byte for byte
        prefix,
        suffix,
    };
    Kind kind = Kind::domain;
    std::string text;

    bool operator==(const LiteralCondition&) const = default;
};

// The condition of webEntryClause, of appEntryClause; absent when the entry needs SQL (a wildcard,
// "_", an escape, an odd or over-long text) or, for an application entry, has no clause.
std::optional<LiteralCondition> webEntryLiteral(std::string_view entry);
std::optional<LiteralCondition> appEntryLiteral(std::string_view entry);

// Text whose every character SQLite's LIKE reads as the code point it is: well-formed UTF-8 without
// NUL, U+FFFE or U+FFFF (which it reads as U+FFFD).
bool likeComparable(std::string_view text);

// `text` with A-Z lowered, nothing else changed.
std::string asciiLowered(std::string_view text);

// Texts with the positions (in some list) they stand at and the lengths present among them: which
// of many literal texts a part of another text equals.
class LiteralIndex {
public:
    void add(std::string text, std::size_t position);
    // Call after the last add, before lengths() and find().
    void seal();

    bool empty() const { return positions_.empty(); }
    // Ascending, each once.
    std::span<const std::size_t> lengths() const { return lengths_; }
    // The positions of `text`; null when it is not there.
    const std::vector<std::size_t>* find(std::string_view text) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, std::vector<std::size_t>, Hash, std::equal_to<>> positions_;
    std::vector<std::size_t> lengths_;
};

template <class Visit>
void forEachEntryShapedPart(std::string_view text, std::string_view ends, std::span<const std::size_t> lengths,
                            Visit&& visit) {
    const auto isEnd = [&](std::size_t at) {
        return at == text.size() || ends.find(text[at]) != std::string_view::npos;
    };
    std::vector<std::size_t> begins{0};
    std::vector<std::size_t> endsAt;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '.') begins.push_back(at + 1);
        if (isEnd(at)) endsAt.push_back(at);
    }
    endsAt.push_back(text.size());
    // Whichever of the two ways tries fewer parts.
    if (endsAt.size() <= lengths.size()) {
        for (std::size_t begin : begins) {
            for (auto end = std::lower_bound(endsAt.begin(), endsAt.end(), begin); end != endsAt.end(); ++end) {
                if (std::binary_search(lengths.begin(), lengths.end(), *end - begin) && !visit(begin, *end)) return;
            }
        }
        return;
    }
    for (std::size_t begin : begins) {
        for (std::size_t length : lengths) {
            if (length > text.size() - begin) break;
            if (isEnd(begin + length) && !visit(begin, begin + length)) return;
        }
    }
}

}  // namespace stillmoor::shared
