/*
 * Checks the matcher that judges a watch page against the published rules using two values: the
 * page address and an optional second address, such as the channel the page belongs to. The page
 * value is tried first. The second value takes part only when it is given, and only against rules
 * for the site. A check against active rules also yields a watch entry. That entry pairs the
 * normalized page with the normalized address that decided, or with the page itself when nothing
 * matched. normalizedYouTubeAddress does the normalizing that every comparison and entry here
 * relies on.
 */
#include "safari-extension/youtube_matcher.h"

#include <gtest/gtest.h>

#include "tests/safari-extension/appex_fixture.h"

namespace stillmoor::appex {
namespace {

using Kind = Verdict::Kind;
using WatchEntry = YouTubeCheck::WatchEntry;

// Verdicts quote this address unchanged, while watch entries hold it as youtube.com/watch?v=abc,
// with the scheme and www dropped.
constexpr std::string_view kWatchPage = "https://www.youtube.com/watch?v=abc";

TEST(NormalizedYouTubeAddress, DropsSchemeAndWwwAndShortensChannelPaths) {
    struct Case {
        std::string address;
        std::string url;
        std::string host;
    };
    // Lower-casing, dropping www and a trailing slash, and shortening /@name and /user/name to
    // /name all apply to youtube.com itself. The m. host keeps its @ form, and an empty address
    // gives an empty url and host.
    const Case cases[] = {
        {"https://www.YouTube.com/@Chan/", "youtube.com/chan", "youtube.com"},
        {"youtube.com/user/chan/videos", "youtube.com/chan/videos", "youtube.com"},
        {"http://m.youtube.com/@chan", "m.youtube.com/@chan", "m.youtube.com"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        auto address = normalizedYouTubeAddress(c.address);
        EXPECT_EQ(address.url, c.url) << c.address;
        EXPECT_EQ(address.host, c.host) << c.address;
    }
}

TEST(MatchYouTube, ChannelRuleMatchesTheSecondValueInAnyOfItsForms) {
    const auto rules = rulesOf({{"Focus", blockInfo({"youtube.com/@chan"})}});
    // Each spelling below normalizes to youtube.com/chan, as does the rule's @ form, so one rule
    // covers every way of writing the channel.
    for (std::string_view second : {"https://www.youtube.com/@chan", "youtube.com/user/chan", "youtube.com/chan",
                                    "http://www.youtube.com/user/chan/"}) {
        auto check = matchYouTube(rules, kWatchPage, second);
        // The verdict names the block and the rule as written, and quotes the page value rather
        // than the second value that actually decided.
        EXPECT_EQ(check.verdict, Verdict::blockedBy("Focus", "youtube.com/@chan", std::string(kWatchPage))) << second;
        EXPECT_EQ(check.decidingUrl, "youtube.com/chan") << second;
        EXPECT_EQ(check.watchEntry, (WatchEntry{"youtube.com/watch?v=abc", "youtube.com/chan"})) << second;
    }
}

TEST(MatchYouTube, SecondValueTakesPartOnlyForRulesOfTheSiteAndWhenGiven) {
    // With no second value the channel rule has nothing to match, since the page path itself is
    // /watch.
    EXPECT_EQ(matchYouTube(rulesOf({{"A", blockInfo({"youtube.com/@chan"})}}), kWatchPage, "").verdict.kind,
              Kind::notBlocked);
    // A rule for another site ignores the second value even when that value is exactly the rule's
    // address.
    EXPECT_EQ(
        matchYouTube(rulesOf({{"A", blockInfo({"example.com"})}}), kWatchPage, "https://example.com").verdict.kind,
        Kind::notBlocked);
    // Upper-case rules count once lower-cased.
    EXPECT_TRUE(matchYouTube(rulesOf({{"A", blockInfo({"YouTube.com/@Chan"})}}), kWatchPage, "youtube.com/@chan")
                    .verdict.blocks());
}

TEST(MatchYouTube, CheckThatMatchesNothingStillRemembersThePageUnderItself) {
    auto check = matchYouTube(rulesOf({{"A", blockInfo({"example.com"})}}), kWatchPage, "youtube.com/@other");
    EXPECT_EQ(check.verdict.kind, Kind::notBlocked);
    // With no match the page stands as its own deciding address, so a lookup for the page still
    // finds an entry.
    EXPECT_EQ(check.watchEntry, (WatchEntry{"youtube.com/watch?v=abc", "youtube.com/watch?v=abc"}));
}

TEST(MatchYouTube, NothingPublishedOrPausedLeavesTheWatchMapAlone) {
    // An empty rule set and one built with the flag set both yield no watch entry at all, not even
    // one mapping the page to itself.
    for (const auto& rules : {rulesOf({}), rulesOf({{"A", blockInfo({"youtube.com"})}}, true)}) {
        auto check = matchYouTube(rules, kWatchPage, "youtube.com/@chan");
        EXPECT_EQ(check.verdict.kind, Kind::notBlocked);
        EXPECT_FALSE(check.watchEntry);
    }
}

TEST(MatchYouTube, ExceptionOnTheSecondValueDecidesAndIsRemembered) {
    // The site-wide block would catch the page, but the exception matches the normalized second
    // value and wins; the entry records the channel as deciding.
    auto check = matchYouTube(rulesOf({{"A", blockInfo({"youtube.com"}, {"youtube.com/@chan"})}}), kWatchPage,
                              "https://www.youtube.com/@chan");
    EXPECT_EQ(check.verdict.kind, Kind::exception);
    EXPECT_EQ(check.watchEntry, (WatchEntry{"youtube.com/watch?v=abc", "youtube.com/chan"}));
}

TEST(MatchYouTube, PageValueIsTriedFirstAndShortsPlaylistsAndChannelsAreItsOwnPaths) {
    struct Case {
        std::string rule;
        std::string first;
        std::string second;
        Kind expected;
        std::string decidingUrl;
    };
    // A matching page value decides even when a second value is given, as with the shorts path.
    // Query text is part of the path, so pl2 misses a pl1 rule and the page becomes the deciding
    // address. A channel page normalizes to youtube.com/chan/shorts, while /c/name is not
    // shortened and matches through the second value.
    const Case cases[] = {
        {"youtube.com/shorts", "https://www.youtube.com/shorts/xyz", "youtube.com/@chan", Kind::blocked,
         "youtube.com/shorts/xyz"},
        {"youtube.com/playlist?list=pl1", "https://www.youtube.com/playlist?list=pl1", "", Kind::blocked,
         "youtube.com/playlist?list=pl1"},
        {"youtube.com/playlist?list=pl1", "https://www.youtube.com/playlist?list=pl2", "", Kind::notBlocked,
         "youtube.com/playlist?list=pl2"},
        {"youtube.com/@chan", "https://www.youtube.com/@chan/shorts", "youtube.com/@chan", Kind::blocked,
         "youtube.com/chan/shorts"},
        {"youtube.com/c/name", "https://www.youtube.com/watch?v=1", "https://www.youtube.com/c/name", Kind::blocked,
         "youtube.com/c/name"},
    };
    for (const auto& c : cases) {
        auto check = matchYouTube(rulesOf({{"A", blockInfo({c.rule})}}), c.first, c.second);
        EXPECT_EQ(check.verdict.kind, c.expected) << c.rule << " " << c.first;
        // Every case carries a watch entry, the unblocked playlist included; ASSERT ends the loop
        // before an empty entry would be dereferenced.
        ASSERT_TRUE(check.watchEntry) << c.rule;
        EXPECT_EQ(check.watchEntry->decidingUrl, c.decidingUrl) << c.rule << " " << c.first;
    }
}

TEST(MatchYouTube, EntryThatDoesNotCompileIsPassedOverAndTheOthersStillDecide) {
    // The entries ending in a lone backslash do not compile. Block A still blocks through its
    // other entry, and block B's broken exception is skipped without clearing the block or failing
    // the check.
    auto check = matchYouTube(
        rulesOf({{"A", blockInfo({"broken\\", "youtube.com/@chan"})}, {"B", blockInfo({"example.com"}, {"broken\\"})}}),
        kWatchPage, "youtube.com/@chan");
    EXPECT_EQ(check.verdict, Verdict::blockedBy("A", "youtube.com/@chan", std::string(kWatchPage)));
    EXPECT_EQ(check.watchEntry, (WatchEntry{"youtube.com/watch?v=abc", "youtube.com/chan"}));
}

}  // namespace
}  // namespace stillmoor::appex
