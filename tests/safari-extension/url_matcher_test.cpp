#include "safari-extension/url_matcher.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/safari-extension/appex_fixture.h"

namespace stillmoor::appex {
namespace {

using Kind = Verdict::Kind;

TEST(RulePattern, EscapesTheEntryAndFramesItForSubdomainsAndWhatFollows) {
    EXPECT_EQ(rulePattern("example.com"), R"(^([^\/]*\.)?example\.com((\/|\?|\#)(.*)?$|$))");
    struct Case {
        std::string entry;
        std::string pattern;
    };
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
        EXPECT_EQ(check.verdict.kind, c.expected) << c.url << " against " << c.blockList.back();
    }
}

TEST(MatchUrl, BlockingVerdictNamesTheBlockTheStoredRuleAndTheAddressAsReceived) {
    auto check = matchUrl(rulesOf({{"Focus", blockInfo({"other.org", "Example.COM"})}}), "https://www.example.com/a/");
    EXPECT_EQ(check.verdict, Verdict::blockedBy("Focus", "Example.COM", "https://www.example.com/a/"));
    EXPECT_EQ(check.verdict.text(),
              R"({"blockId":"Focus","rule":"Example.COM","url":"https://www.example.com/a/"})");
    // The leading "www." stays in the address a blocked visit is recorded under.
    EXPECT_EQ(check.normalizedUrl, "www.example.com/a");
}

TEST(MatchUrl, VerdictTextStaysValidJsonWhateverTheBlockNameHolds) {
    auto check = matchUrl(rulesOf({{"Say \"no\"\\", blockInfo({"example.com"})}}), "https://example.com");
    auto parsed = nlohmann::json::parse(check.verdict.text(), nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << check.verdict.text();
    EXPECT_EQ(parsed["blockId"], "Say \"no\"\\");
    EXPECT_EQ(Verdict{}.text(), "false");
    EXPECT_EQ(Verdict::exception().text(), "exception");
}

TEST(MatchUrl, ExceptionsProtectOnlyFromTheirOwnBlock) {
    // Both lists of "A" match; "B" blocks on its own.
    auto blocked = matchUrl(rulesOf({{"A", blockInfo({"example.com"}, {"example.com/free"})},
                                     {"B", blockInfo({"example.com/free"})}}),
                            "https://example.com/free/page");
    EXPECT_EQ(blocked.verdict.blockId, "B");

    auto onlyException = matchUrl(rulesOf({{"A", blockInfo({"example.com"}, {"example.com/free"})},
                                           {"B", blockInfo({"other.org"})}}),
                                  "https://example.com/free/page");
    EXPECT_EQ(onlyException.verdict.kind, Kind::exception);

    auto exceptionWithoutBlock = matchUrl(rulesOf({{"A", blockInfo({"other.org"}, {"example.com"})}}), "example.com");
    EXPECT_EQ(exceptionWithoutBlock.verdict.kind, Kind::exception);
}

// One entry that does not compile once answered "false" for every check that reached it.
TEST(MatchUrl, AnEntryThatDoesNotCompileIsPassedOverAndTheOthersStillDecide) {
    const BlockListInfo blocks = {{"A", blockInfo({"broken\\"})}, {"B", blockInfo({"example.com"})}};
    EXPECT_EQ(matchUrl(rulesOf(blocks), "https://example.com").verdict.blockId, "B");
    EXPECT_EQ(matchUrl(rulesOf({{"A", blockInfo({"broken\\", "example.com"})}}), "https://example.com").verdict.rule,
              "example.com");
    EXPECT_TRUE(
        matchUrl(rulesOf({{"A", blockInfo({"example.com"}, {"broken\\"})}}), "https://example.com").verdict.blocks());
    // Escapes the linear matcher does not read as ICU did are passed over the same way.
    EXPECT_EQ(matchUrl(rulesOf({{"A", blockInfo({"a\\hb.com", "*.com"})}}), "https://a b.com").verdict.rule, "*.com");
}

TEST(MatchUrl, PausedOrNothingPublishedBlocksNothing) {
    EXPECT_FALSE(matchUrl(rulesOf({{"A", blockInfo({"*"})}}, true), "https://example.com").verdict.blocks());
    EXPECT_FALSE(matchUrl(rulesOf({}), "https://example.com").verdict.blocks());
    EXPECT_FALSE(matchUrl(RuleContext{}, "https://example.com").verdict.blocks());
}

TEST(MatchUrl, ConsentHostOfTheSiteIsLetThroughOnlyWhileAllowed) {
    const BlockListInfo blocks = {{"A", blockInfo({"youtube.com", "consent.youtube.com"})}};
    const std::string consent = "https://consent.youtube.com/m?continue=x";
    EXPECT_TRUE(matchUrl(rulesOf(blocks), consent).verdict.blocks());
    EXPECT_FALSE(matchUrl(rulesOf(blocks, false, true), consent).verdict.blocks());
    EXPECT_TRUE(matchUrl(rulesOf(blocks, false, true), "https://www.youtube.com/feed").verdict.blocks());
}

TEST(MatchUrl, ChannelAddressesMeetChannelRulesInTheirShortForm) {
    const BlockListInfo blocks = {{"A", blockInfo({"youtube.com/@chan"})}};
    EXPECT_TRUE(matchUrl(rulesOf(blocks), "https://www.youtube.com/@chan/videos").verdict.blocks());
    EXPECT_TRUE(matchUrl(rulesOf(blocks), "https://www.youtube.com/user/chan").verdict.blocks());
    EXPECT_EQ(matchUrl(rulesOf(blocks), "https://www.youtube.com/@chan").normalizedUrl, "youtube.com/chan");
}

TEST(MatchAdultContent, BlocksEverythingForAnAdultRuleUnlessItsBlockExcepts) {
    const BlockListInfo blocks = {{"A", blockInfo({"example.com", "*.xxx"}, {"safe.org"})}};
    auto check = matchAdultContent(rulesOf(blocks), "https://www.anything.net/x");
    EXPECT_EQ(check.verdict, Verdict::blockedBy("A", "*.xxx", "https://www.anything.net/x"));
    EXPECT_EQ(check.normalizedUrl, "anything.net/x");
    EXPECT_EQ(matchAdultContent(rulesOf(blocks), "https://safe.org").verdict.kind, Kind::exception);
    EXPECT_FALSE(matchAdultContent(rulesOf({{"A", blockInfo({"example.com"})}}), "https://example.com").verdict.blocks());
    EXPECT_FALSE(matchAdultContent(rulesOf(blocks, true), "https://x.net").verdict.blocks());
    EXPECT_FALSE(matchAdultContent(rulesOf(blocks), "safari-extension://x").verdict.blocks());
    // The block list is compared as text, so an entry that does not compile plays no part there.
    EXPECT_TRUE(matchAdultContent(rulesOf({{"A", blockInfo({"broken\\", "*.xxx"})}}), "https://x.net").verdict.blocks());
}

}  // namespace
}  // namespace stillmoor::appex
