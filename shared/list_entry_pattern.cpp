#include "shared/list_entry_pattern.h"

#include <array>
#include <utility>

#include "shared/block_text.h"
#include "shared/lower_case.h"
#include "shared/text_helpers.h"

namespace stillmoor {
namespace {

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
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

}  // namespace

std::string escapeForPattern(std::string_view entry) {
    std::string pattern(entry);
    for (const auto& [from, to] : kPatternEscapes) pattern = replaceAll(std::move(pattern), from, to);
    return pattern;
}

std::string entryRegexPattern(std::string_view entry) {
    return "^(.*\\.)?" + escapeForPattern(entry) + "(\\/.*)?$";
}

bool exceptionApplies(std::string_view webEntry, std::string_view exception) {
    if (exception.find('*') != std::string_view::npos) return true;
    return exceptionApplies(webEntry, Regex(entryRegexPattern(webEntry)), exception,
                            Regex(entryRegexPattern(exception)));
}

bool exceptionApplies(std::string_view webEntry, const Regex& webRegex, std::string_view exception,
                      const Regex& exceptionRegex) {
    if (exception.find('*') != std::string_view::npos) return true;
    return webRegex.test(exception) || exceptionRegex.test(webEntry);
}

std::string likeEscape(std::string_view entry) {
    return replaceAll(replaceAll(std::string(entry), "%", "\\%"), "*", "%");
}

SqlClause webEntryClause(std::string_view escapedEntry) {
    const std::string e(escapedEntry);
    return SqlClause{
        " AND (domain LIKE ? ESCAPE '\\' OR domain LIKE ? ESCAPE '\\' OR domain LIKE ? ESCAPE '\\'"
        " OR domain LIKE ? ESCAPE '\\' OR domain LIKE ? ESCAPE '\\' OR domain LIKE ? ESCAPE '\\') GROUP BY date",
        {e, "%." + e, e + "/%", "%." + e + "/%", e + "?%", "%." + e + "?%"}};
}

std::optional<SqlClause> appEntryClause(std::string_view escapedEntry) {
    if (startsWith(escapedEntry, Prefix{kAppPrefix})) {
        auto pieces = splitBlockText(escapedEntry, ':');
        if (pieces.size() < 3) return std::nullopt;
        return SqlClause{" AND file = ? GROUP BY date", {lowerCased(pieces[2])}};
    }
    // The LIKE conditions on file keys carry no escape character: they match as the entries read.
    if (startsWith(escapedEntry, Prefix{kFolderPrefix})) {
        return SqlClause{" AND file LIKE ? GROUP BY date",
                         {lowerCased(escapedEntry.substr(kFolderPrefix.size())) + "/%"}};
    }
    if (startsWith(escapedEntry, Prefix{kFilePrefix})) {
        return SqlClause{" AND file LIKE ? GROUP BY date",
                         {"%/" + lowerCased(escapedEntry.substr(kFilePrefix.size()))}};
    }
    return std::nullopt;
}

SqlClause currentUserClause(std::string_view users, std::string_view loginName) {
    if (users == "all") return {};
    return SqlClause{" AND user = ?", {std::string(loginName)}};
}

}  // namespace stillmoor
