#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/database.h"
#include "shared/regex.h"

// How the entries of a block's lists become tests: the regular expression of a website entry, which
// exceptions concern which website entries, and the SQL conditions on the usage tables. The agent and
// the relays both use these, so both count the same rows. Every value from the lists reaches SQL as a
// bound parameter; the SQL texts are fixed.
namespace stillmoor {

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

// The same with the expressions of both entries (entryRegexPattern) already built, for callers that
// test many pairs.
bool exceptionApplies(std::string_view webEntry, const Regex& webRegex, std::string_view exception,
                      const Regex& exceptionRegex);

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

}  // namespace stillmoor
