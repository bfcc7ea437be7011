#include "shared/list_entry_pattern.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

#include "shared/block_text.h"
#include "shared/lower_case.h"
#include "shared/regex.h"
#include "shared/text_helpers.h"

namespace stillmoor::shared {
namespace {

// Into a new text: replacing in place would move the rest of a long entry at every occurrence.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos; start = at + from.size())
        result.append(text, start, at - start).append(to);
    result.append(text, start);
    return result;
}

// Order matters: backslashes first, so the ones added later stay single; "." before "*", so the dot
// of ".*" stays a wildcard. ICU refuses a lone "}", so it is escaped too and every entry compiles;
// "]" outside a set stands for itself.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kPatternEscapes = {{
    {"\\", "\\\\"},
    {".", "\\."},
    {"*", ".*"},
    {"[", "\\["},
    {"^", "\\^"},
    {"$", "\\$"},
    {"|", "\\|"},
    {"?", "\\?"},
    {"+", "\\+"},
    {"(", "\\("},
    {")", "\\)"},
    {"{", "\\{"},
    {"}", "\\}"},
    {"#", "\\#"},
}};

constexpr std::string_view kAppPrefix = "app:";
constexpr std::string_view kFolderPrefix = "folder:";
constexpr std::string_view kFilePrefix = "file:";

// Longer literal texts are left to SQL, which refuses patterns beyond its own limit.
constexpr std::size_t kLiteralLengthLimit = 1000;

bool hasWildcard(std::string_view entry) { return entry.find('*') != std::string_view::npos; }

bool isPrintableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

bool literalCandidate(std::string_view text) { return text.size() <= kLiteralLengthLimit && likeComparable(text); }

// What an application-list entry (likeEscape applied) asks of the file key: the text to equal, or
// the LIKE pattern's text before or after its one leading or trailing "%".
std::optional<std::pair<LiteralCondition::Kind, std::string>> appCondition(std::string_view escapedEntry) {
    if (startsWith(escapedEntry, Prefix{kAppPrefix})) {
        auto pieces = splitBlockText(escapedEntry, ':');
        if (pieces.size() < 3) return std::nullopt;
        return std::pair{LiteralCondition::Kind::equals, lowerCased(pieces[2])};
    }
    if (startsWith(escapedEntry, Prefix{kFolderPrefix}))
        return std::pair{LiteralCondition::Kind::prefix, lowerCased(escapedEntry.substr(kFolderPrefix.size())) + "/"};
    if (startsWith(escapedEntry, Prefix{kFilePrefix}))
        return std::pair{LiteralCondition::Kind::suffix, "/" + lowerCased(escapedEntry.substr(kFilePrefix.size()))};
    return std::nullopt;
}

}  // namespace

std::string escapeForPattern(std::string_view entry) {
    std::string pattern(entry);
    for (const auto& [from, to] : kPatternEscapes) pattern = replaceAll(pattern, from, to);
    return pattern;
}

std::string entryRegexPattern(std::string_view entry) { return "^(.*\\.)?" + escapeForPattern(entry) + "(\\/.*)?$"; }

bool exceptionApplies(std::string_view webEntry, std::string_view exception) {
    if (hasWildcard(exception)) return true;
    return Regex(entryRegexPattern(webEntry)).test(exception) || Regex(entryRegexPattern(exception)).test(webEntry);
}

std::optional<std::vector<std::string>> applyingExceptions(std::span<const std::string> webEntries,
                                                           std::span<const std::string> exceptions,
                                                           const std::atomic<bool>* stop) {
    std::vector<std::string> result;
    if (webEntries.empty()) return result;
    const std::size_t count = exceptions.size();
    std::vector<char> applies(count);
    std::vector<char> plainException(count);
    for (std::size_t x = 0; x < count; ++x) {
        applies[x] = hasWildcard(exceptions[x]);
        plainException[x] = isPrintableAscii(exceptions[x]);
    }
    std::vector<char> plainWeb(webEntries.size());
    for (std::size_t w = 0; w < webEntries.size(); ++w) plainWeb[w] = isPrintableAscii(webEntries[w]);
    const auto pending = [&](std::size_t x) { return !applies[x]; };

    // An exception within a website entry without a wildcard: the entry is one of its parts.
    LiteralIndex literalWeb;
    for (std::size_t w = 0; w < webEntries.size(); ++w) {
        if (plainWeb[w] && !hasWildcard(webEntries[w])) literalWeb.add(asciiLowered(webEntries[w]), w);
    }
    literalWeb.seal();
    for (std::size_t x = 0; x < count; ++x) {
        if (!pending(x) || !plainException[x]) continue;
        const std::string lowered = asciiLowered(exceptions[x]);
        forEachEntryShapedPart(lowered, "/", literalWeb.lengths(), [&](std::size_t begin, std::size_t end) {
            applies[x] = literalWeb.find(std::string_view(lowered).substr(begin, end - begin)) != nullptr;
            return !applies[x];
        });
    }
    // A website entry within an exception: the exception is one of the entry's parts.
    LiteralIndex literalExceptions;
    for (std::size_t x = 0; x < count; ++x) {
        if (pending(x) && plainException[x]) literalExceptions.add(asciiLowered(exceptions[x]), x);
    }
    literalExceptions.seal();
    for (std::size_t w = 0; w < webEntries.size() && !literalExceptions.empty(); ++w) {
        if (!plainWeb[w]) continue;
        const std::string lowered = asciiLowered(webEntries[w]);
        forEachEntryShapedPart(lowered, "/", literalExceptions.lengths(), [&](std::size_t begin, std::size_t end) {
            if (const auto* found = literalExceptions.find(std::string_view(lowered).substr(begin, end - begin))) {
                for (std::size_t x : *found) applies[x] = 1;
            }
            return true;
        });
    }

    // The pairs left to the expressions: a wildcard or a text that is not printable ASCII on the
    // side whose expression is tested. Each expression is compiled once, for all its pairs, and
    // each text read once for all the expressions tried on it.
    const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    const auto inputs = [](std::span<const std::string> texts) {
        return std::vector<std::unique_ptr<RegexInput>>(texts.size());
    };
    const auto read = [](std::vector<std::unique_ptr<RegexInput>>& read, std::span<const std::string> texts,
                         std::size_t at) -> const RegexInput& {
        if (!read[at]) read[at] = std::make_unique<RegexInput>(texts[at], RegexCase::insensitive);
        return *read[at];
    };
    auto exceptionInputs = inputs(exceptions);
    for (std::size_t w = 0; w < webEntries.size(); ++w) {
        const bool everyPair = !plainWeb[w] || hasWildcard(webEntries[w]);
        std::optional<Regex> regex;
        for (std::size_t x = 0; x < count; ++x) {
            if (!pending(x) || (!everyPair && plainException[x])) continue;
            if (stopped()) return std::nullopt;
            if (!regex) regex.emplace(entryRegexPattern(webEntries[w]));
            applies[x] = regex->test(read(exceptionInputs, exceptions, x));
        }
    }
    auto webInputs = inputs(webEntries);
    for (std::size_t x = 0; x < count; ++x) {
        if (!pending(x)) continue;
        std::optional<Regex> regex;
        for (std::size_t w = 0; w < webEntries.size() && pending(x); ++w) {
            if (plainException[x] && plainWeb[w]) continue;
            if (stopped()) return std::nullopt;
            if (!regex) regex.emplace(entryRegexPattern(exceptions[x]));
            applies[x] = regex->test(read(webInputs, webEntries, w));
        }
    }

    for (std::size_t x = 0; x < count; ++x) {
        if (applies[x]) result.push_back(exceptions[x]);
    }
    return result;
}

std::string likeEscape(std::string_view entry) { return replaceAll(replaceAll(entry, "%", "\\%"), "*", "%"); }

SqlClause webEntryClause(std::string_view escapedEntry) {
    const std::string e(escapedEntry);
    return SqlClause{
        " AND (domain LIKE ? ESCAPE '\\' OR domain LIKE ? ESCAPE '\\' OR domain LIKE ? ESCAPE '\\'"
        " OR domain LIKE ? ESCAPE '\\' OR domain LIKE ? ESCAPE '\\' OR domain LIKE ? ESCAPE '\\') GROUP BY date",
        {e, "%." + e, e + "/%", "%." + e + "/%", e + "?%", "%." + e + "?%"}};
}

std::optional<SqlClause> appEntryClause(std::string_view escapedEntry) {
    auto condition = appCondition(escapedEntry);
    if (!condition) return std::nullopt;
    auto& [kind, text] = *condition;
    switch (kind) {
        case LiteralCondition::Kind::equals:
            return SqlClause{" AND file = ? GROUP BY date", {std::move(text)}};
        // The LIKE conditions on file keys carry no escape character: they match as the entries read.
        case LiteralCondition::Kind::prefix:
            return SqlClause{" AND file LIKE ? GROUP BY date", {text + "%"}};
        case LiteralCondition::Kind::suffix:
            return SqlClause{" AND file LIKE ? GROUP BY date", {"%" + text}};
        case LiteralCondition::Kind::domain:
            break;
    }
    return std::nullopt;
}

std::optional<LiteralCondition> webEntryLiteral(std::string_view entry) {
    // "_" and "*" are wildcards of the patterns, "\\" their escape character.
    if (entry.find_first_of("*_\\") != std::string_view::npos || !literalCandidate(entry)) return std::nullopt;
    return LiteralCondition{LiteralCondition::Kind::domain, asciiLowered(entry)};
}

std::optional<LiteralCondition> appEntryLiteral(std::string_view entry) {
    auto condition = appCondition(likeEscape(entry));
    if (!condition) return std::nullopt;
    auto& [kind, text] = *condition;
    if (kind == LiteralCondition::Kind::equals) return LiteralCondition{kind, std::move(text)};
    // These patterns have no escape character: every "%" and "_" left is a wildcard.
    if (text.find_first_of("%_") != std::string::npos || !literalCandidate(text)) return std::nullopt;
    return LiteralCondition{kind, asciiLowered(text)};
}

bool likeComparable(std::string_view text) {
    return isValidUtf8(text) && text.find('\0') == std::string_view::npos &&
           text.find("\xEF\xBF\xBE") == std::string_view::npos && text.find("\xEF\xBF\xBF") == std::string_view::npos;
}

std::string asciiLowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

void LiteralIndex::add(std::string text, std::size_t position) { positions_[std::move(text)].push_back(position); }

void LiteralIndex::seal() {
    lengths_.clear();
    for (const auto& [text, positions] : positions_) lengths_.push_back(text.size());
    std::sort(lengths_.begin(), lengths_.end());
    lengths_.erase(std::unique(lengths_.begin(), lengths_.end()), lengths_.end());
}

const std::vector<std::size_t>* LiteralIndex::find(std::string_view text) const {
    auto found = positions_.find(text);
    return found == positions_.end() ? nullptr : &found->second;
}

SqlClause currentUserClause(std::string_view users, std::string_view loginName) {
    if (users == "all") return {};
    return SqlClause{" AND user = ?", {std::string(loginName)}};
}

}  // namespace stillmoor::shared
