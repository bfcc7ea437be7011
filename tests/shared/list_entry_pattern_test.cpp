/*
 * Checks how list entries become regular expressions and SQL LIKE patterns. escapeForPattern puts
 * a backslash before each regex sign and turns each star into ".*". entryRegexPattern wraps that
 * result in an anchored expression, and Regex compiles and matches it. likeEscape prepares an
 * entry for LIKE. The statement builders then pass the escaped entry, the date bounds and the user
 * as bound values instead of writing them into the SQL text.
 */
#include "shared/list_entry_pattern.h"

#include <gtest/gtest.h>

#include "shared/regex.h"
#include "shared/usage_statements.h"

namespace stillmoor::shared {
namespace {

TEST(ListEntryPattern, EscapesEveryCharacterWithAMeaningAndTurnsStarsIntoWildcards) {
    struct Case {
        std::string_view entry;
        std::string_view pattern;
    };
    const Case cases[] = {
        {"*.example.com", R"(.*\.example\.com)"},
        {"a(b)?c", R"(a\(b\)\?c)"},
        {R"(a\b)", R"(a\\b)"},
        {R"(\*)", R"(\\.*)"},
        {"[^$|+{}#", R"(\[\^\$\|\+\{\}\#)"},
        {"]-/_%&", "]-/_%&"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeForPattern(c.entry), c.pattern) << c.entry;
    // Anchored at both ends: an optional prefix ending in a dot admits subdomains, and an optional
    // group starting with a slash admits paths.
    EXPECT_EQ(entryRegexPattern("a.b"), R"(^(.*\.)?a\.b(\/.*)?$)");
}

TEST(ListEntryPattern, EntryExpressionMatchesTheHostItsSubdomainsAndPathsInAnyCase) {
    const Regex host(entryRegexPattern("example.com"));
    ASSERT_TRUE(host.compiled());
    struct Case {
        std::string_view input;
        bool matches;
    };
    const Case cases[] = {
        {"example.com", true},           {"www.example.com", true},    {"a.b.example.com", true},
        {"example.com/path/page", true}, {"mail.example.com/", true},  {"WWW.Example.COM/Inbox", true},
        {"badexample.com", false},       {"example.community", false}, {"example.com.evil.org", false},
        {"exampleXcom", false},          {"example.com?q=1", false},   {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(host.test(c.input), c.matches) << c.input;

    // The wildcard sits between two literal dots, so "news.org", which has only one dot, cannot
    // match.
    const Regex wildcard(entryRegexPattern("news.*.org"));
    EXPECT_TRUE(wildcard.test("news.anything.org/today"));
    EXPECT_FALSE(wildcard.test("news.org"));
    // Once escaped, the brackets, brace, parentheses and hash compile, and the subdomain form "x."
    // still matches with the case ignored.
    const Regex odd(entryRegexPattern("a]b}c(d)#e"));
    EXPECT_TRUE(odd.compiled());
    EXPECT_TRUE(odd.test("x.A]B}C(D)#E"));
}

// The pattern text is kept as given, yet it tests false even against that same text.
TEST(ListEntryPattern, PatternThatDoesNotCompileMatchesNothing) {
    const Regex broken("(unclosed");
    EXPECT_FALSE(broken.compiled());
    EXPECT_FALSE(broken.test("(unclosed"));
    EXPECT_EQ(broken.pattern(), "(unclosed");
}

TEST(ListEntryPattern, ExceptionAppliesWhenOneEntryLiesWithinTheOther) {
    struct Case {
        std::string_view web;
        std::string_view exception;
        bool applies;
    };
    // The rule holds in both directions: a subdomain or path of one entry applies to the other,
    // with case ignored. A lone star applies to everything, and "*.example.com" is expected to
    // apply even to unrelated.net.
    const Case cases[] = {
        {"example.com", "mail.example.com", true}, {"mail.example.com", "example.com", true},
        {"example.com", "example.com/docs", true}, {"example.com/docs", "example.com", true},
        {"Example.com", "MAIL.example.COM", true}, {"example.com", "example.org", false},
        {"example.com", "badexample.com", false},  {"example.com", "*", true},
        {"unrelated.net", "*.example.com", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exceptionApplies(c.web, c.exception), c.applies) << c.web << " / " << c.exception;
}

TEST(ListEntryPattern, LikeEscapeKeepsPercentLiteralTurnsStarsIntoWildcardsAndLeavesQuotesForBinding) {
    // The percent becomes "\%" and the star becomes "%". The quote and the underscore are left as
    // they are, because the value is bound and never spliced into SQL.
    EXPECT_EQ(likeEscape("it's 50%*off_"), R"(it's 50\%%off_)");
}

TEST(ListEntryPattern, WebsiteStatementBindsSixPatternsOfTheEntry) {
    const UsageBounds bounds{1000, 2000};
    const auto statement =
        websiteUsageStatement(UsageTables::ordinary, bounds, currentUserClause("all", "tester"), "o'brien%*.com");
    EXPECT_EQ(statement.sql,
              "SELECT date, SUM(seconds) FROM stats WHERE (date >= ? AND date < ?)"
              " AND (domain LIKE ? ESCAPE '\\' OR domain LIKE ? ESCAPE '\\' OR domain LIKE ? ESCAPE '\\'"
              " OR domain LIKE ? ESCAPE '\\' OR domain LIKE ? ESCAPE '\\' OR domain LIKE ? ESCAPE '\\') GROUP BY date");
    // The bindings are the two bounds, as doubles, then six forms of the escaped entry: bare, any
    // subdomain, with a path, subdomain with a path, with a query, and subdomain with a query.
    const std::string e = R"(o'brien\%%.com)";
    const std::vector<SqlValue> expected{1000.0,   2000.0,          e,        "%." + e,
                                         e + "/%", "%." + e + "/%", e + "?%", "%." + e + "?%"};
    EXPECT_EQ(statement.bindings, expected);

    // The strict table is named statsStrict. A custom user filter puts "user = ?" after the date
    // range, so the name lands at index 2, the six entry forms follow from index 3, and that makes
    // nine bindings in all.
    const auto strict =
        websiteUsageStatement(UsageTables::strict, bounds, currentUserClause("custom", "o'neil"), "a.com");
    EXPECT_TRUE(strict.sql.starts_with(
        "SELECT date, SUM(seconds) FROM statsStrict WHERE (date >= ? AND date < ?) AND user = ? AND (domain LIKE ?"));
    ASSERT_EQ(strict.bindings.size(), 9u);
    EXPECT_EQ(strict.bindings[2], SqlValue(std::string("o'neil")));
    EXPECT_EQ(strict.bindings[3], SqlValue(std::string("a.com")));
}

TEST(ListEntryPattern, ApplicationEntriesGiveTheirFileCondition) {
    struct Case {
        std::string_view entry;
        std::optional<SqlClause> clause;
    };
    const auto equals = [](std::string value) {
        return std::optional(SqlClause{" AND file = ? GROUP BY date", {std::move(value)}});
    };
    const auto like = [](std::string value) {
        return std::optional(SqlClause{" AND file LIKE ? GROUP BY date", {std::move(value)}});
    };
    // Entries arrive here already LIKE-escaped. An app entry with an identifier compares that
    // identifier, lowercased, with "=", even when a star has become "%". A folder entry matches
    // files below the lowercased folder, and "folder:" alone gives "/%". A file entry matches any
    // path ending in "/" and the name, so "/opt/Tool" gives "%//opt/tool". An app entry without an
    // identifier, the prefix "App:" and any other kind give no clause.
    const Case cases[] = {
        {"app:Editor.app:Com.Maker.Editor", equals("com.maker.editor")},
        {"app:O'Reilly.app:com.o'reilly.*", equals("com.o'reilly.%")},
        {"folder:/Users/Me/Games", like("/users/me/games/%")},
        {"folder:", like("/%")},
        {"folder:/Data 100%", like(R"(/data 100\%/%)")},
        {"file:Tool", like("%/tool")},
        {"file:/opt/Tool", like("%//opt/tool")},
        {"app:Only.app", std::nullopt},
        {"App:Editor.app:com.maker.editor", std::nullopt},
        {"title:Inbox", std::nullopt},
        {"frostlock:lock", std::nullopt},
        {"example.com", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(appEntryClause(likeEscape(c.entry)), c.clause) << c.entry;
}

TEST(ListEntryPattern, UserFilterBindsTheRunningAccountUnlessAllAccountsCount) {
    // Only the exact word "all" gives an empty clause. Any other value, "All" included, binds the
    // second argument.
    EXPECT_EQ(currentUserClause("all", "tester"), SqlClause{});
    EXPECT_EQ(currentUserClause("custom", "d'arcy"), (SqlClause{" AND user = ?", {std::string("d'arcy")}}));
    EXPECT_EQ(currentUserClause("All", "tester"), (SqlClause{" AND user = ?", {std::string("tester")}}));
}

}  // namespace
}  // namespace stillmoor::shared
