/*
 * Tests the Safari extension's URL matching. The first group turns block-list entries into
 * patterns with rulePattern and ruleToPattern; the second group gets verdicts from matchUrl,
 * matchAdultContent and matchYouTube for rule sets built by rulesOf. A Verdict is blocked,
 * notBlocked or exception, and text() renders it as JSON naming the block, or as "false" or
 * "exception". A check also returns the normalized address that a blocked visit is recorded under.
 * Further tests share compiled rules across threads, take hosts without user info and port and in
 * both Unicode and "xn--" form, and check long addresses against a plain reference wildcard
 * matcher. The last test checks that PublishedRules::candidates never drops the rule a full scan
 * in list order would pick.
 */
#include "safari-extension/url_matcher.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "safari-extension/youtube_matcher.h"
#include "tests/safari-extension/appex_fixture.h"
#include "tests/support/wildcard_reference.h"

namespace stillmoor::appex {
namespace {

using Kind = Verdict::Kind;
using testing::repeated;

TEST(RulePattern, EscapesTheEntryAndFramesItForSubdomainsAndWhatFollows) {
    // Traced for "example.com": the dot is escaped, and an optional run of non-slash text ending
    // in a dot lets subdomains match. The tail lets the match end either at the end or at a "/",
    // "?" or "#" followed by anything.
    EXPECT_EQ(rulePattern("example.com"), R"(^([^\/]*\.)?example\.com((\/|\?|\#)(.*)?$|$))");
    struct Case {
        std::string entry;
        std::string pattern;
    };
    // Leading and trailing slashes are dropped, "*" becomes ".*" and regex specials are escaped,
    // while a backslash escape passes through as written. The "@" and "/user/" forms of a channel
    // are shortened only after the bare host "youtube.com", so "m.youtube.com/@chan" keeps its
    // "@".
    const Case cases[] = {
        {"/a-b.org/path/", R"(a\-b\.org\/path)"},
        {"news.*.org", R"(news\..*\.org)"},
        {"[x]{y}(z)+?^$|", R"(\[x\]\{y\}\(z\)\+\?\^\$\|)"},
        {R"(a\d)", R"(a\d)"},
        {"youtube.com/@chan/youtube.com/@x", R"(youtube\.com\/chan\/youtube\.com\/x)"},
        {"youtube.com/user/chan", R"(youtube\.com\/chan)"},
        {"m.youtube.com/@chan", R"(m\.youtube\.com\/@chan)"},
    };
    for (const auto& c : cases) EXPECT_EQ(ruleToPattern(c.entry), c.pattern) << c.entry;
}

struct UrlCase {
    std::vector<std::string> blockList;
    std::string url;  // lower-cased, as the page message gives it
    Kind expected;
};

TEST(MatchUrl, SiteRulesCoverSubdomainsAndWhatFollowsButNotOtherHosts) {
    // Read from the cases: the scheme plays no part ("ftp" blocks too), and the entry must be
    // followed by the end or by "/", "?" or "#", so "example.community" and "/newsletter" pass. A
    // "*" spans slashes. Entries are compared case-folded, and an empty entry is skipped without
    // stopping the next one.
    const UrlCase cases[] = {
        {{"example.com"}, "https://example.com", Kind::blocked},
        {{"example.com"}, "https://www.example.com/path?x=1", Kind::blocked},
        {{"example.com"}, "http://deep.sub.example.com#top", Kind::blocked},
        {{"example.com"}, "https://example.com?q=1", Kind::blocked},
        {{"example.com"}, "ftp://example.com/", Kind::blocked},
        {{"example.com"}, "https://notexample.com", Kind::notBlocked},
        {{"example.com"}, "https://example.community", Kind::notBlocked},
        {{"example.com"}, "https://example.com.evil.org/", Kind::notBlocked},
        {{"example.com/news"}, "https://example.com/news/today", Kind::blocked},
        {{"example.com/news"}, "https://example.com/newsletter", Kind::notBlocked},
        {{"news.*.org"}, "https://news.site/a.org", Kind::blocked},
        {{"News.Example.COM"}, "https://news.example.com", Kind::blocked},
        {{"", "example.com"}, "https://example.com", Kind::blocked},
        {{"*"}, "safari-extension://abc/page.html", Kind::notBlocked},
        {{"*"}, "file:///users/me/page.html", Kind::blocked},
        {{"page.html"}, "file:///users/me/page.html", Kind::notBlocked},
        {{"file:///users/me/page.html"}, "file:///users/me/page.html", Kind::blocked},
        {{"example.com"}, "https://www.youtube.com/@example.com", Kind::notBlocked},
    };
    for (const auto& c : cases) {
        auto check = matchUrl(rulesOf({{"Focus", blockInfo(c.blockList)}}), c.url);
        // The label shows the last entry, which is the one each case is about.
        EXPECT_EQ(check.verdict.kind, c.expected) << c.url << " against " << c.blockList.back();
    }
}

TEST(MatchUrl, BlockingVerdictNamesTheBlockTheStoredRuleAndTheAddressAsReceived) {
    auto check = matchUrl(rulesOf({{"Focus", blockInfo({"other.org", "Example.COM"})}}), "https://www.example.com/a/");
    // The verdict keeps the entry as stored ("Example.COM") and the address as received, trailing
    // slash included, while the recorded address drops the scheme and the trailing slash.
    EXPECT_EQ(check.verdict, Verdict::blockedBy("Focus", "Example.COM", "https://www.example.com/a/"));
    EXPECT_EQ(check.verdict.text(), R"({"blockId":"Focus","rule":"Example.COM","url":"https://www.example.com/a/"})");
    // The leading "www." stays in the address a blocked visit is recorded under.
    EXPECT_EQ(check.normalizedUrl, "www.example.com/a");
}

TEST(MatchUrl, VerdictTextStaysValidJsonWhateverTheBlockNameHolds) {
    // A quote and a backslash in the block name must come back intact after parsing, which shows
    // they are escaped in the verdict text.
    auto check = matchUrl(rulesOf({{"Say \"no\"\\", blockInfo({"example.com"})}}), "https://example.com");
    auto parsed = nlohmann::json::parse(check.verdict.text(), nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << check.verdict.text();
    EXPECT_EQ(parsed["blockId"], "Say \"no\"\\");
    EXPECT_EQ(Verdict{}.text(), "false");
    EXPECT_EQ(Verdict::exception().text(), "exception");
}

TEST(MatchUrl, ExceptionsProtectOnlyFromTheirOwnBlock) {
    // Both lists of "A" match; "B" blocks on its own.
    auto blocked = matchUrl(
        rulesOf({{"A", blockInfo({"example.com"}, {"example.com/free"})}, {"B", blockInfo({"example.com/free"})}}),
        "https://example.com/free/page");
    // A's exception only stops A; B's own entry still blocks the same address.
    EXPECT_EQ(blocked.verdict.blockId, "B");

    auto onlyException =
        matchUrl(rulesOf({{"A", blockInfo({"example.com"}, {"example.com/free"})}, {"B", blockInfo({"other.org"})}}),
                 "https://example.com/free/page");
    EXPECT_EQ(onlyException.verdict.kind, Kind::exception);

    // An exception that hits yields an exception verdict even when no block-list entry of its
    // block matched.
    auto exceptionWithoutBlock = matchUrl(rulesOf({{"A", blockInfo({"other.org"}, {"example.com"})}}), "example.com");
    EXPECT_EQ(exceptionWithoutBlock.verdict.kind, Kind::exception);
}

// One entry that does not compile once answered "false" for every check that reached it.
TEST(MatchUrl, AnEntryThatDoesNotCompileIsPassedOverAndTheOthersStillDecide) {
    // The trailing backslash keeps "broken\\" from compiling; the tests below show that such an
    // entry matches nothing.
    const shared::BlockListInfo blocks = {{"A", blockInfo({"broken\\"})}, {"B", blockInfo({"example.com"})}};
    EXPECT_EQ(matchUrl(rulesOf(blocks), "https://example.com").verdict.blockId, "B");
    // Within one list, the entry that does not compile is skipped and the next entry still
    // decides.
    EXPECT_EQ(matchUrl(rulesOf({{"A", blockInfo({"broken\\", "example.com"})}}), "https://example.com").verdict.rule,
              "example.com");
    // An exception that does not compile never stops its block.
    EXPECT_TRUE(
        matchUrl(rulesOf({{"A", blockInfo({"example.com"}, {"broken\\"})}}), "https://example.com").verdict.blocks());
    // Escapes the linear matcher does not read as ICU did are passed over the same way.
    EXPECT_EQ(matchUrl(rulesOf({{"A", blockInfo({"a\\hb.com", "*.com"})}}), "https://a b.com").verdict.rule, "*.com");
}

TEST(MatchUrl, PausedOrNothingPublishedBlocksNothing) {
    // With rulesOf's second argument true, even "*" blocks nothing; an empty rule set and a
    // default RuleContext block nothing either.
    EXPECT_FALSE(matchUrl(rulesOf({{"A", blockInfo({"*"})}}, true), "https://example.com").verdict.blocks());
    EXPECT_FALSE(matchUrl(rulesOf({}), "https://example.com").verdict.blocks());
    EXPECT_FALSE(matchUrl(RuleContext{}, "https://example.com").verdict.blocks());
}

TEST(MatchUrl, ConsentHostOfTheSiteIsLetThroughOnlyWhileAllowed) {
    const shared::BlockListInfo blocks = {{"A", blockInfo({"youtube.com", "consent.youtube.com"})}};
    const std::string consent = "https://consent.youtube.com/m?continue=x";
    EXPECT_TRUE(matchUrl(rulesOf(blocks), consent).verdict.blocks());
    // The third argument of rulesOf lets the consent host through even though an entry names it,
    // but the site itself stays blocked.
    EXPECT_FALSE(matchUrl(rulesOf(blocks, false, true), consent).verdict.blocks());
    EXPECT_TRUE(matchUrl(rulesOf(blocks, false, true), "https://www.youtube.com/feed").verdict.blocks());
}

TEST(MatchUrl, ChannelAddressesMeetChannelRulesInTheirShortForm) {
    const shared::BlockListInfo blocks = {{"A", blockInfo({"youtube.com/@chan"})}};
    EXPECT_TRUE(matchUrl(rulesOf(blocks), "https://www.youtube.com/@chan/videos").verdict.blocks());
    // Both "/@chan/videos" and "/user/chan" reach the rule "youtube.com/@chan", and a blocked
    // visit is recorded as "youtube.com/chan".
    EXPECT_TRUE(matchUrl(rulesOf(blocks), "https://www.youtube.com/user/chan").verdict.blocks());
    EXPECT_EQ(matchUrl(rulesOf(blocks), "https://www.youtube.com/@chan").normalizedUrl, "youtube.com/chan");
}

TEST(MatchAdultContent, BlocksEverythingForAnAdultRuleUnlessItsBlockExcepts) {
    const shared::BlockListInfo blocks = {{"A", blockInfo({"example.com", "*.xxx"}, {"safe.org"})}};
    auto check = matchAdultContent(rulesOf(blocks), "https://www.anything.net/x");
    EXPECT_EQ(check.verdict, Verdict::blockedBy("A", "*.xxx", "https://www.anything.net/x"));
    EXPECT_EQ(check.normalizedUrl, "anything.net/x");
    // An exception of the same block still wins over the adult rule.
    EXPECT_EQ(matchAdultContent(rulesOf(blocks), "https://safe.org").verdict.kind, Kind::exception);
    EXPECT_FALSE(
        matchAdultContent(rulesOf({{"A", blockInfo({"example.com"})}}), "https://example.com").verdict.blocks());
    EXPECT_FALSE(matchAdultContent(rulesOf(blocks, true), "https://x.net").verdict.blocks());
    EXPECT_FALSE(matchAdultContent(rulesOf(blocks), "safari-extension://x").verdict.blocks());
    // The block list is compared as text, so an entry that does not compile plays no part there.
    EXPECT_TRUE(
        matchAdultContent(rulesOf({{"A", blockInfo({"broken\\", "*.xxx"})}}), "https://x.net").verdict.blocks());
}

// Safari's threads check at once; the rules they share are compiled by the first that tries them.
TEST(MatchUrl, ChecksOnManyThreadsAtOnceShareTheRulesTheyCompile) {
    // Eight threads each run 20 rounds of four checks. Expected results: "*.example.com" blocks
    // www, the exception answers for "free.", "example.org" matches no entry, and "a*b.net" blocks
    // "axxb.net".
    const auto rules = rulesOf({{"A", blockInfo({"*.example.com", "other.org", "a*b.net"}, {"free.example.com"})}});
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                // Every wrong answer adds 1 to the atomic counter, so a single mismatch on any
                // thread fails the test.
                wrong += !matchUrl(rules, "https://www.example.com/").verdict.blocks();
                wrong += matchUrl(rules, "https://free.example.com/").verdict.kind != Kind::exception;
                wrong += matchUrl(rules, "https://example.org/").verdict.blocks();
                wrong += !matchUrl(rules, "https://axxb.net/").verdict.blocks();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

// The host is taken without user name, password and port, and its "xn--" labels also meet rules
// written in Unicode.
TEST(MatchUrl, HostsAreTakenWithoutUserNameAndPortAndInUnicodeToo) {
    const UrlCase cases[] = {
        {{"example.com"}, "http://a@example.com/", Kind::blocked},
        {{"example.com"}, "http://allowed.org@example.com/", Kind::blocked},
        {{"example.com"}, "http://example.com:8080/", Kind::blocked},
        {{"example.com"}, "https://u:p@www.example.com:443/x?y", Kind::blocked},
        {{"example.com"}, "http://example.com@allowed.org/", Kind::notBlocked},
        {{"example.com"}, "http://allowed.org/?a@example.com", Kind::notBlocked},
        {{"example.com/path"}, "http://a@example.com:8080/path/x", Kind::blocked},
        {{"b\xC3\xBC"
          "cher.de"},
         "https://xn--bcher-kva.de/",
         Kind::blocked},
        {{"b\xC3\xBC"
          "cher.de/buch"},
         "https://www.xn--bcher-kva.de/buch",
         Kind::blocked},
        {{"b\xC3\xBC*.de"}, "https://xn--bcher-kva.de", Kind::blocked},
        {{"xn--bcher-kva.de"}, "https://xn--bcher-kva.de", Kind::blocked},
        {{"b\xC3\xBC"
          "cher.de"},
         "https://xn--bcher-kvb.de",
         Kind::notBlocked},
    };
    for (const auto& c : cases) {
        auto check = matchUrl(rulesOf({{"Focus", blockInfo(c.blockList)}}), c.url);
        EXPECT_EQ(check.verdict.kind, c.expected) << c.url << " against " << c.blockList.back();
    }
    // An exception written in Unicode also excepts the "xn--" form of the address.
    EXPECT_EQ(matchUrl(rulesOf({{"A", blockInfo({"other.org"}, {"b\xC3\xBC"
                                                                "cher.de"})}}),
                       "https://xn--bcher-kva.de")
                  .verdict.kind,
              Kind::exception);
    // A blocked visit is recorded under the address as matched.
    EXPECT_EQ(matchUrl(rulesOf({{"A", blockInfo({"example.com"})}}), "http://u:p@example.com:8080/a/").normalizedUrl,
              "example.com/a");
}

// What a rule blocks by the plain wildcard matcher: the entry at the start of the host or the
// address or after a dot before its first "/", followed by nothing or by "/", "?" or "#".
bool referenceHits(std::string_view entry, std::string_view text) {
    // slash is the first "/" or the text's length. A match may start at position 0, or just after
    // a dot at or before that slash, and must end at the end of the text or before "/", "?" or
    // "#".
    const std::size_t slash = std::min(text.find('/'), text.size());
    return testing::wildcardMatches(
        entry, text, [&](std::size_t i) { return i == 0 || (i <= slash && text[i - 1] == '.'); },
        [&](std::size_t i) { return i == text.size() || text[i] == '/' || text[i] == '?' || text[i] == '#'; });
}

bool referenceBlocks(std::string_view entry, std::string_view address) {
    // Every case here carries "://", and everything up to and including it is dropped.
    std::string_view url = address.substr(address.find("://") + 3);
    // The host runs up to the first "/", "?" or "#", with dots trimmed from both of its ends. A
    // rule blocks if it hits either the host alone or the whole address.
    std::string_view host = trimmed(url.substr(0, std::min(url.find_first_of("/?#"), url.size())), '.');
    return referenceHits(entry, host) || referenceHits(entry, url);
}

// Many wildcards against long texts, long repeated words, addresses of 1 to 16 MB: every check
// gives the plain matcher's verdict, however long a backtracking matcher would have searched.
TEST(MatchUrl, LongAddressesAndManyWildcardsGetThePlainWildcardMatchersVerdict) {
    constexpr std::size_t kMegabyte = 1 << 20;
    const std::string casinos = "https://x.org/casino-bonus?ref=";
    const std::string sixteenWildcards = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
    struct Case {
        std::string entry;
        std::string address;
        bool blocked;
    };
    const Case cases[] = {
        {"*casino*bonus*", casinos + repeated("casino", 600), true},
        {"*casino*bonus*", casinos + repeated("casino", 3'000), true},
        {"*casino*bonus*", casinos + repeated("casino", 12'000), true},
        {"*casino*bonus*", casinos + repeated("casino", 120'000), true},
        {"*casino*bonus*", "https://x.org/casino?ref=" + repeated("casino", 120'000), false},
        {"*casino*bonus*", "https://x.org/?ref=" + repeated("casino", kMegabyte) + "bonus", true},
        {"*casino*bonus*", "https://x.org/?ref=" + repeated("casino", 16 * kMegabyte) + "bonus", true},
        {"*casino*bonus*", "https://x.org/?ref=" + repeated("casino", 16 * kMegabyte), false},
        {"*casino*bonus*", "https://" + repeated("casino.", kMegabyte) + "bonus.org", true},
        {sixteenWildcards, "https://x.org/" + repeated("a", kMegabyte), false},
        {sixteenWildcards, "https://x.org/" + repeated("a", kMegabyte) + "b", true},
        {"x.org/*a*a*a*a*a*a*a*a*a*a*b", "https://x.org/" + repeated("a", kMegabyte) + "b?q", true},
        {"x.org/*a*a*a*a*a*a*a*a*a*a*b", "https://x.org/" + repeated("a", kMegabyte) + "bc", false},
        {"*ab*ab*ab*ab*ab*ab*ab*ab*ab*ab*c", "https://x.org/" + repeated("ab", kMegabyte), false},
        {"*ab*ab*ab*ab*ab*ab*ab*ab*ab*ab*c", "https://x.org/" + repeated("ab", kMegabyte) + "c", true},
        {"*.x.org", "https://" + repeated("a.", kMegabyte) + "x.org/p", true},
        {"x.org", "https://" + repeated("a.", kMegabyte) + "x.org/p", true},
        {"a.a.b.org", "https://" + repeated("a.", kMegabyte) + "b.org", true},
        {"y.org", "https://" + repeated("a.", kMegabyte) + "x.org/p", false},
        {"a.org/*", "https://" + repeated("a", kMegabyte) + ".org/x", false},
    };
    for (const auto& c : cases) {
        const std::string label = c.entry + " against " + std::to_string(c.address.size()) + " bytes";
        // Checking the table against the reference first pins a wrong expectation on the table
        // rather than on the matcher.
        ASSERT_EQ(referenceBlocks(c.entry, c.address), c.blocked) << label;
        // "other.org" comes first, so the entry under test is not alone in its list.
        const auto rules = rulesOf({{"A", blockInfo({"other.org", c.entry})}});
        EXPECT_EQ(matchUrl(rules, c.address).verdict.blocks(), c.blocked) << label;
        // matchYouTube with an empty second value must give the same verdict as matchUrl.
        EXPECT_EQ(matchYouTube(rules, c.address, "").verdict.blocks(), c.blocked) << label;
    }
}

// Only the rules whose text can begin where an address allows are tried: the first rule that hits
// is the one trying every rule in turn finds.
TEST(PublishedRules, TheRulesTriedHoldEveryRuleThatMatches) {
    // The pool mixes plain hosts, wildcards, escapes, an entry that does not compile, Unicode and
    // "xn--" forms, prefixes and suffixes of other entries, and a long chain of labels, so
    // candidate filtering meets every shape of entry.
    const std::vector<std::string> entryPool = {"example.com",
                                                "*.example.com",
                                                "ex*.com",
                                                "example.com/a*",
                                                "a.example.com",
                                                "com",
                                                "*",
                                                "x.org/*/p",
                                                "news.*.org",
                                                "a\\d.org",
                                                "a\\(b\\|c\\).org",
                                                "broken\\",
                                                "example.co",
                                                "le.com",
                                                "/example.com/",
                                                "m.ex-ample.org?q",
                                                "\xC3\xBC*.de",
                                                "xn--bcher-kva.de",
                                                "b\xC3\xBC"
                                                "cher.de",
                                                "a.b.c.d.e.f.g.h.i.org"};
    const std::vector<std::string> addressPool = {"https://example.com",
                                                  "https://www.example.com/a/b",
                                                  "http://a.example.com?x",
                                                  "https://example.co/",
                                                  "https://x.org/y/p",
                                                  "https://news.site.org",
                                                  "https://a1.org",
                                                  "https://a\\c.org",
                                                  "https://m.ex-ample.org?q=1",
                                                  "https://xn--bcher-kva.de/x",
                                                  "https://u:p@example.com:8080/",
                                                  "file:///tmp/example.com",
                                                  "https://a.b.c.d.e.f.g.h.i.org",
                                                  "https://b.c.d.e.f.g.h.i.org",
                                                  "https://le.com#f"};
    // The fixed seed makes the 40 random rounds the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> entries;
        for (const auto& entry : entryPool) {
            // Each entry is kept with probability 0.4, so a round's lists differ in size and in
            // content.
            if (std::bernoulli_distribution(0.4)(random)) entries.push_back(entry);
        }
        // Block B takes the same entries as both its block and exception lists, so exception lists
        // go through the same comparison.
        const PublishedRules rules = compileRules({{"A", blockInfo(entries)}, {"B", blockInfo(entries, entries)}});
        for (const auto& address : addressPool) {
            // The address is normalized the way the matcher does before the candidates are
            // computed.
            const NormalizedAddress normalized = normalizedAddress(withoutSchemes(address), {});
            const AddressTexts texts(normalized);
            const auto candidates = rules.candidates({&texts});
            for (const RuleList* list : {&rules.blocks[0].blockList, &rules.blocks[1].exceptionList}) {
                const WebsiteRule* everyRule = nullptr;
                // The full scan keeps the first rule in list order that hits, and stays null if
                // none hits.
                for (std::size_t at = 0; at < list->size() && !everyRule; ++at) {
                    if (ruleHits((*list)[at], texts)) everyRule = &(*list)[at];
                }
                // firstHit must return that same rule, not just some rule that hits, so the filter
                // may drop only rules that cannot match.
                EXPECT_EQ(list->firstHit(candidates, texts), everyRule) << address << " in round " << round;
            }
        }
    }
}

}  // namespace
}  // namespace stillmoor::appex
