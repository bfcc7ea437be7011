/*
 * Checks that deciding which exceptions apply to a block's website entries, and which items each
 * entry admits, gives the answers of slower plain references, including on texts where a
 * backtracking matcher would search without end. Single pairs from exceptionApplies are held
 * against a plain wildcard matcher. Whole lists from applyingExceptions must return, in exception
 * order, just those exceptions that some entry makes apply by exceptionApplies. The literal
 * conditions taken from entries are checked for their lowered text and for the entries that get
 * none. The ItemMatching fixture runs each entry's own SQL clause over every item in a temporary
 * SQLite file and compares the result with TableEntries::match. A set stop flag must leave every
 * call without a result.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "shared/list_entry_pattern.h"
#include "shared/regex.h"
#include "shared/usage_queries_matching.h"
#include "shared/usage_statements.h"
#include "tests/support/temp_root.h"
#include "tests/support/wildcard_reference.h"

namespace stillmoor::shared {
namespace {

using testing::repeated;

// Seven wildcard-and-"a" steps before a final "b". Against a run of "a" with no "b", a
// backtracking matcher tries every way of sharing the run out among the wildcards before it can
// refuse.
const std::string kBacktracking = "*a*a*a*a*a*a*a*b";
// Sixty "a" and no "b", so the entry above can never match it.
const std::string kSixtyAs(60, 'a');

TEST(LinearMatching, AnEntryThatWouldBacktrackWithoutEndIsDecidedExactly) {
    // The entry's own expression must refuse the sixty "a" and return, however many splits a
    // backtracking search would try.
    EXPECT_FALSE(Regex(entryRegexPattern(kBacktracking)).test(kSixtyAs));
    // With no "b" the exception cannot apply. Once a "b" ends the text, the entry covers it from
    // its start to its end, so the exception applies.
    EXPECT_FALSE(exceptionApplies(kBacktracking, kSixtyAs));
    EXPECT_TRUE(exceptionApplies(kBacktracking, kSixtyAs + "b"));
    // However long the exception: the answer never depends on how long the matching takes.
    const std::string longException(200'000, 'a');
    // Of two 200,000-byte exceptions, only the one ending in "b" is returned.
    EXPECT_EQ(applyingExceptions(std::vector{kBacktracking}, std::vector{longException, longException + "b"}),
              (std::vector<std::string>{longException + "b"}));
}

// The same call must list every exception while the flag is clear, and give no result at all once
// it is set, rather than a partial list.
TEST(LinearMatching, ASetStopFlagLeavesTheExceptionsUndecided) {
    std::atomic<bool> stop{false};
    const std::vector<std::string> web = {"*.org"};
    // The list mixes a plain subdomain, a text outside ASCII and a wildcard. With the flag clear,
    // all three come back as applying.
    const std::vector<std::string> exceptions = {"a.org", "b.\xC3\xA9.org", "*.net"};
    EXPECT_EQ(applyingExceptions(web, exceptions, &stop), exceptions);
    stop = true;
    // With the flag set, the call gives an empty result and not the list it returned a line
    // earlier.
    EXPECT_FALSE(applyingExceptions(web, exceptions, &stop));
    // Pairs decided by their texts need no expression, and so no look at the flag.
    EXPECT_EQ(applyingExceptions(std::vector<std::string>{"a.org"}, std::vector<std::string>{"m.a.org"}, &stop),
              (std::vector<std::string>{"m.a.org"}));
}

// Whether `text` lies within the entry by the plain wildcard matcher: the entry at its start or
// after any dot, followed by nothing or by "/" and anything.
bool referenceWithin(std::string_view entry, std::string_view text) {
    // An entry without "*" that is longer than the text cannot lie within it, so that pair is
    // refused before the matcher runs.
    if (entry.find('*') == std::string_view::npos && entry.size() > text.size()) return false;
    // The first lambda lets a match start only at index 0 or just after a dot. The second lets it
    // end only at the end of the text or just before a "/". For example, "x.org" lies within
    // "a.x.org/p": it starts after the dot at index 1 and ends before the slash.
    return testing::wildcardMatches(
        entry, text, [&](std::size_t i) { return i == 0 || text[i - 1] == '.'; },
        [&](std::size_t i) { return i == text.size() || text[i] == '/'; });
}

// Many wildcards against long exceptions, long repeated words, exceptions of 1 to 16 MB: which
// exceptions apply is what the plain matcher finds, however long a backtracking matcher would
// have searched.
TEST(LinearMatching, LongExceptionsAndManyWildcardsGetThePlainWildcardMatchersVerdict) {
    // 1 << 20 = 1,048,576 bytes; the largest case repeats "casino" 16 times that often.
    constexpr std::size_t kMegabyte = 1 << 20;
    const std::string casinos = "x.org/casino-bonus?ref=";
    struct Case {
        std::string web;
        std::string exception;
        bool applies;
    };
    // The verdicts follow the start-and-end rule. The run of "a" followed by "b.com" is refused
    // because ".com" follows the "b" where only the end or "/" may. "x.org" after "y.org/" is
    // refused because a slash, not a dot, comes before it.
    const Case cases[] = {
        {kBacktracking, repeated("a", kMegabyte), false},
        {kBacktracking, repeated("a", kMegabyte) + "b", true},
        {kBacktracking, repeated("a", kMegabyte) + "b/x", true},
        {kBacktracking, repeated("a", kMegabyte) + "b.com", false},
        {"*casino*bonus*", casinos + repeated("casino", 20'000), true},
        {"*casino*bonus*", "x.org/?ref=" + repeated("casino", 16 * kMegabyte) + "bonus", true},
        {"*casino*bonus*", "x.org/?ref=" + repeated("casino", 4 * kMegabyte), false},
        {"*ab*ab*ab*ab*ab*ab*ab*ab*ab*ab*c", repeated("ab", kMegabyte), false},
        {"*ab*ab*ab*ab*ab*ab*ab*ab*ab*ab*c", repeated("ab", kMegabyte) + "c", true},
        {"*.x.org", repeated("a.", kMegabyte) + "x.org", true},
        {"x.org", repeated("a.", kMegabyte) + "x.org/p", true},
        {"x.org", repeated("a.", kMegabyte) + "y.org/x.org", false},
        {"m\xC3\xBC*.de", repeated("a.", kMegabyte) + "m\xC3\xBC" + repeated("x", kMegabyte) + ".de", true},
        {"m\xC3\xBC*.de", repeated("a.", kMegabyte) + "m\xC3\xBC" + repeated("x", kMegabyte) + ".de.x", false},
    };
    // Each case is labelled by its entry and the exception's length, since printing a
    // multi-megabyte exception would bury the failure.
    for (const auto& c : cases) {
        const std::string label = c.web + " and " + std::to_string(c.exception.size()) + " bytes";
        // First the table's own verdict is checked against the plain matcher, in either direction
        // (entry within exception or exception within entry), so a wrong expectation fails here
        // and not in the code under test.
        ASSERT_EQ(referenceWithin(c.web, c.exception) || referenceWithin(c.exception, c.web), c.applies) << label;
        // The single-pair call and the list call must both give that verdict.
        EXPECT_EQ(exceptionApplies(c.web, c.exception), c.applies) << label;
        // A list of one exception comes back whole when it applies, and empty when it does not.
        EXPECT_EQ(applyingExceptions(std::vector{c.web}, std::vector{c.exception}),
                  c.applies ? std::vector{c.exception} : std::vector<std::string>{})
            << label;
    }
}

// Lists drawn from pools of near misses, odd characters and texts the expressions read differently
// from plain comparison (line breaks, letters whose case pairs leave ASCII, ill-formed bytes): the
// exceptions found applying are those the expressions find, pair by pair.
TEST(ApplyingExceptions, RandomListsGiveWhatTheExpressionsGivePairByPair) {
    // Every list is drawn from this pool with replacement, so duplicates, the empty text and case
    // variants can meet in one list.
    const std::vector<std::string> pool = {"h.com",
                                           "H.Com",
                                           "m.h.com",
                                           "h.com/mail",
                                           "m.h.com/mail/x",
                                           "h.co",
                                           "badh.com",
                                           "h.com.evil",
                                           "*.h.com",
                                           "*",
                                           "h.*",
                                           "*mail*",
                                           "a.b.h.com",
                                           "h.com?x",
                                           "x.h.com?y",
                                           "o'brien.io",
                                           "50%.com",
                                           "x_y.net",
                                           "a\\b.com",
                                           "..h.com",
                                           ".h.com",
                                           "h.com/",
                                           "",
                                           "m\xC3\xBCller.de",
                                           "M\xC3\x9CLLER.de",
                                           "stra\xC3\x9f"
                                           "e.de",
                                           "strasse.de",
                                           "\xE2\x84\xAA"
                                           "elvin.com",
                                           "kelvin.com",
                                           "h.com\n",
                                           "a\nb.h.com",
                                           "bad\xFF.com",
                                           "(x).com",
                                           "[x].com",
                                           "w w.com",
                                           "h.com/a.b",
                                           "a/h.com",
                                           "m.H.COM/Mail"};
    // Twelve fixed seeds, so each drawn pair of lists repeats from run to run and a failure names
    // its seed.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        // Draws between 0 and `most` pool texts, so lists may be empty.
        const auto pick = [&](int most) {
            std::vector<std::string> picked;
            const int count = std::uniform_int_distribution<int>(0, most)(random);
            for (int i = 0; i < count; ++i)
                picked.push_back(pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)]);
            return picked;
        };
        const std::vector<std::string> web = pick(8);
        const std::vector<std::string> exceptions = pick(10);
        // The expected list is built pair by pair. Each exception goes in at its own place as soon
        // as one entry makes it apply. An exception drawn twice appears twice.
        std::vector<std::string> expected;
        for (const auto& exception : exceptions) {
            for (const auto& entry : web) {
                if (exceptionApplies(entry, exception)) {
                    expected.push_back(exception);
                    break;
                }
            }
        }
        // The list call must give the same exceptions, in the same order and with the same
        // repeats.
        EXPECT_EQ(applyingExceptions(web, exceptions), expected) << "seed " << seed;
    }
}

TEST(ApplyingExceptions, EveryPrintableCharacterIsComparedAsItsExpressionReadsIt) {
    // Runs over every printable ASCII character from space to "~", taking in LIKE's "%" and "_",
    // backslash, quotes and expression metacharacters.
    for (char c = 0x20; c <= 0x7E; ++c) {
        // The character sits inside a label, for example "x.y.com" for "." and "x%y.com" for "%".
        const std::string host = std::string("x") + c + "y.com";
        const std::vector<std::string> web = {host, "a." + host + "/p"};
        // The exceptions are a subdomain, a path, an upper-cased copy, a text starting with the
        // character and a dot, and an unrelated domain. The expectation is whatever
        // exceptionApplies says about them.
        const std::vector<std::string> exceptions = {"m." + host, host + "/p", "X" + std::string(1, c) + "Y.COM",
                                                     std::string(1, c) + ".x" + c + "y.com", "other.org"};
        std::vector<std::string> expected;
        for (const auto& exception : exceptions) {
            if (exceptionApplies(web[0], exception) || exceptionApplies(web[1], exception))
                expected.push_back(exception);
        }
        EXPECT_EQ(applyingExceptions(web, exceptions), expected) << "character " << c;
    }
}

TEST(ApplyingExceptions, PartsOfLongEntriesAreFoundAmongTensOfThousandsOfDotsAndSlashes) {
    std::string longEntry;
    // 20,000 copies of "a./" make a 60,000-byte entry full of dots and slashes before its "h.com".
    for (int i = 0; i < 20000; ++i) longEntry += "a./";
    const std::vector<std::string> web = {longEntry + "h.com", "h.com"};
    // The 30-byte prefix is ten copies of "a./". In the long entry it is followed by "a", neither
    // the end nor a "/", so it does not apply. "h.com/x" applies through the short entry, which is
    // followed by "/".
    const std::vector<std::string> exceptions = {"h.com/x", longEntry.substr(0, 30), "nothing.org"};
    EXPECT_EQ(applyingExceptions(web, exceptions), (std::vector<std::string>{"h.com/x"}));
}

TEST(LiteralConditions, EntriesWithoutWildcardsAreComparedAsTheirLoweredTexts) {
    using Kind = LiteralCondition::Kind;
    // A web entry without wildcards becomes a domain condition on its whole text, path included,
    // with ASCII letters lowered.
    EXPECT_EQ(webEntryLiteral("Mail.Example.COM/In"), (LiteralCondition{Kind::domain, "mail.example.com/in"}));
    // "%" stays in the literal text, because the comparison is by text and not by LIKE.
    EXPECT_EQ(webEntryLiteral("50%.com"), (LiteralCondition{Kind::domain, "50%.com"}));
    // Only ASCII letters are lowered here: the two non-ASCII bytes stay as given while "LLER"
    // becomes "ller".
    EXPECT_EQ(webEntryLiteral("M\xC3\x9C"
                              "LLER.de"),
              (LiteralCondition{Kind::domain,
                                "m\xC3\x9C"
                                "ller.de"}));
    // A wildcard, "_", a backslash, an ill-formed byte or this three-byte non-ASCII sequence each
    // leave the entry without a literal, so it is decided by its expression instead.
    for (std::string_view entry : {"*.com", "x_y.net", "a\\b.com", "bad\xFF.com", "\xEF\xBF\xBE.com"})
        EXPECT_FALSE(webEntryLiteral(entry)) << entry;
    // A 2000-byte entry gets no literal either.
    EXPECT_FALSE(webEntryLiteral(std::string(2000, 'a')));

    // The text after the second "app:" becomes an equals condition, lowered.
    EXPECT_EQ(appEntryLiteral("app:Ed.app:Com.Ed"), (LiteralCondition{Kind::equals, "com.ed"}));
    // A folder becomes a prefix ending in "/", so "/apps/toolsx/y" is not taken for a path inside
    // "/apps/tools".
    EXPECT_EQ(appEntryLiteral("folder:/Apps/Tools"), (LiteralCondition{Kind::prefix, "/apps/tools/"}));
    // A file becomes a suffix starting with "/", so "/apps/tools/rerun" does not end in "/run".
    EXPECT_EQ(appEntryLiteral("file:Run"), (LiteralCondition{Kind::suffix, "/run"}));
    // Unlike web entries, a backslash in a folder entry still gives a literal.
    EXPECT_EQ(appEntryLiteral("folder:/a\\b"), (LiteralCondition{Kind::prefix, "/a\\b/"}));
    // A "%", "*" or "_" in the name, an app entry with no second part, and a title entry each give
    // no literal.
    for (std::string_view entry : {"folder:/x%y", "file:*", "file:a_b", "app:Short", "title:Inbox"})
        EXPECT_FALSE(appEntryLiteral(entry)) << entry;
}

// The item matching against SQLite itself: every entry's own clause run over each item alone.
class ItemMatching : public ::testing::Test {
protected:
    // Each test gets its own database file under a fresh temporary root. The statements here need
    // only the bound items, not any tables.
    ItemMatching() { database_ = Database::open(root_.path() / "items.db", Database::Access::readWriteCreate).value(); }

    // Gives, for every item, the indices of the entries whose own clause admits it. Each entry is
    // LIKE-escaped and turned into its clause, then run once per item with the item bound first
    // and the clause's bindings after.
    ItemMatches reference(TableEntries::Column column, const std::vector<ListEntry>& entries,
                          const std::vector<SqlValue>& items) {
        ItemMatches matches(items.size());
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const auto escaped = likeEscape(entries[e].entry);
            const auto clause =
                column == TableEntries::Column::domain ? webEntryClause(escaped) : appEntryClause(escaped).value();
            bool failed = false;
            for (std::size_t i = 0; i < items.size(); ++i) {
                const std::string sql =
                    itemMatchSql(column == TableEntries::Column::domain ? "domain" : "file", 1, clause.text);
                std::vector<SqlValue> bindings{items[i]};
                bindings.insert(bindings.end(), clause.bindings.begin(), clause.bindings.end());
                const auto result = database_->run(sql, bindings);
                // One failed run is enough to mark the entry failed; the other items are still
                // tried.
                failed = failed || !result.ok();
                // Entries are visited in index order, so each item's list comes out ascending.
                if (result.ok() && !result->empty()) matches[i].push_back(static_cast<std::uint32_t>(e));
            }
            // An entry whose statement failed on any item is struck from every item, so it admits
            // nothing rather than some items.
            if (failed) {
                for (auto& admittedItems : matches) std::erase(admittedItems, static_cast<std::uint32_t>(e));
            }
        }
        return matches;
    }

    // TableEntries::match may list an item's entries in any order; sorting lets only the sets be
    // compared.
    static ItemMatches sorted(ItemMatches matches) {
        for (auto& entries : matches) std::sort(entries.begin(), entries.end());
        return matches;
    }

    // Declared before database_, so during destruction it is torn down after the database handle.
    testing::TempRoot root_;
    std::shared_ptr<Database> database_;
};

TEST_F(ItemMatching, LiteralAndWildcardEntriesAdmitWhatTheirStatementsWould) {
    // The items include mixed case, paths and queries, near misses, "%" and "_" lookalikes,
    // non-ASCII and ill-formed bytes, an embedded NUL (the string is built with its length of 8 so
    // the NUL stays), the empty text and a 3001-byte text.
    const std::vector<std::string> domains = {"h.com",
                                              "m.h.com",
                                              "H.COM/Mail",
                                              "h.com?x=1",
                                              "a.b.h.com/p?q",
                                              "badh.com",
                                              "h.com.evil",
                                              "h.comx",
                                              "x.h.com/h.com/y",
                                              "50%.com",
                                              "50x.com",
                                              "x_y.net",
                                              "xzy.net",
                                              "o'brien.com",
                                              "m\xC3\xBCller.de",
                                              "M\xC3\x9CLLER.de",
                                              "m\xC3\xBCLLER.de",
                                              "\xEF\xBF\xBE.com",
                                              "\xEF\xBF\xBD.com",
                                              "\xEF\xBF\xBF.com",
                                              "bad\xFF.com",
                                              std::string("nul\0.com", 8),
                                              "a.a/a.a",
                                              "",
                                              std::string(3000, 'a') + "b"};
    // The web pool includes the empty entry, a 17-step backtracking entry and an escaped dot.
    const std::vector<std::string> webPool = {"h.com",
                                              "H.Com",
                                              "m.h.com",
                                              "h.com/mail",
                                              "50%.com",
                                              "o'brien.com",
                                              "x_y.net",
                                              "*.h.com",
                                              "m\xC3\xBC"
                                              "ller.de",
                                              "\xEF\xBF\xBD.com",
                                              "\xEF\xBF\xBE.com",
                                              "a",
                                              "a.a",
                                              "",
                                              "h.com?x=1",
                                              "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b",
                                              "a\\.com"};
    // The keys test equality, folder prefixes, file suffixes, letter case, "%" inside a path and a
    // key with no slash.
    const std::vector<std::string> keys = {
        "com.ed",        "Com.Ed",     "com.edx", "/apps/tools/run", "/Apps/Tools/x",      "/apps/toolsx/y",
        "/apps/x%y/run", "/other/run", "/RUN",    "/a\\b/c",         "/m\xC3\xBCller/run", "run"};
    // The app pool includes entries with empty names, "%" or "_" in the name, and the same file in
    // two cases.
    const std::vector<std::string> appPool = {
        "app:Ed.app:Com.Ed", "folder:/Apps/Tools", "file:Run", "file:%", "folder:/Apps/x%y",
        "folder:/a\\b",      "file:r_n",           "folder:",  "file:",  "folder:/m\xC3\xBCller",
        "file:RUN"};
    std::vector<SqlValue> domainItems(domains.begin(), domains.end());
    // A blob holding the same bytes as "h.com" is added to each item list, so matching meets a
    // non-text value exactly as the statements do.
    domainItems.push_back(SqlBlob{"h.com"});
    std::vector<SqlValue> keyItems(keys.begin(), keys.end());
    keyItems.push_back(SqlBlob{"com.ed"});

    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 random(seed);
        // Each pool entry is kept with probability 0.6. For web lists only, its second ListEntry
        // field is set with probability 0.3.
        const auto pick = [&](const std::vector<std::string>& pool, bool exceptions) {
            std::vector<ListEntry> entries;
            for (const auto& entry : pool) {
                if (std::bernoulli_distribution(0.6)(random))
                    entries.push_back({entry, exceptions && std::bernoulli_distribution(0.3)(random)});
            }
            return entries;
        };
        const auto web = pick(webPool, true);
        const PeriodItems webItems(domainItems);
        // A null stop pointer means the matching cannot be asked to stop.
        const auto webMatches = TableEntries(TableEntries::Column::domain, web).match(*database_, webItems, nullptr);
        ASSERT_TRUE(webMatches);
        // Sorting on one side only is enough, since the reference already lists entries in
        // ascending order.
        EXPECT_EQ(sorted(*webMatches), reference(TableEntries::Column::domain, web, domainItems)) << "seed " << seed;

        const auto apps = pick(appPool, false);
        const PeriodItems appItems(keyItems);
        const auto appMatches = TableEntries(TableEntries::Column::file, apps).match(*database_, appItems, nullptr);
        ASSERT_TRUE(appMatches);
        EXPECT_EQ(sorted(*appMatches), reference(TableEntries::Column::file, apps, keyItems)) << "seed " << seed;
    }
}

TEST_F(ItemMatching, ASetStopFlagEndsTheMatching) {
    // The flag is set before the call, so the match must return no result even for a single plain
    // entry and item.
    std::atomic<bool> stop{true};
    const std::vector<SqlValue> values{std::string("h.com")};
    const PeriodItems items(values);
    EXPECT_FALSE(TableEntries(TableEntries::Column::domain, {{"h.com", false}}).match(*database_, items, &stop));
}

}  // namespace
}  // namespace stillmoor::shared
