/*
 * Tests readExtensionCommand, which turns a frame's JSON text into one ExtensionCommand
 * alternative: a browsing count, an application launch with its arguments, the end of the host, or
 * an ignored message. One parameterized test runs a table of messages; sameCommand compares what
 * it read with what is expected, and describe prints both on failure. Further tests pass read or
 * built reports to countBrowsing, which adds them to BrowserCounters. They check the sums per
 * lower-cased domain, the rounding of blocked visit times, and the byte limit on counts waiting to
 * be written.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "relay/extension_commands.h"
#include "shared/browsing_reports.h"

namespace stillmoor::relay {
namespace {

using Kind = CountBrowsing::Kind;

// One table row: the name that ends the test's name, the message, and the command expected from
// it.
struct CommandCase {
    const char* name;
    std::string message;  // the frame's JSON text
    ExtensionCommand expected;
};

// Alternatives must match first. Because the indices are equal, the second get_if cannot be null.
// CountBrowsing compares kind and domain, and LaunchApplication uses its own ==.
bool sameCommand(const ExtensionCommand& a, const ExtensionCommand& b) {
    if (a.index() != b.index()) return false;
    if (auto* count = std::get_if<CountBrowsing>(&a)) {
        auto* other = std::get_if<CountBrowsing>(&b);
        return count->kind == other->kind && count->domain == other->domain;
    }
    if (auto* launch = std::get_if<LaunchApplication>(&a)) return *launch == std::get<LaunchApplication>(b);
    // The two remaining alternatives, EndHost and IgnoredMessage, are compared by alternative
    // alone.
    return true;
}

// Text for failure messages. A count's kind is shown as its integer value, and each argument or
// domain in brackets.
std::string describe(const ExtensionCommand& command) {
    if (auto* count = std::get_if<CountBrowsing>(&command)) {
        return "count " + std::to_string(static_cast<int>(count->kind)) + " [" + count->domain + "]";
    }
    if (auto* launch = std::get_if<LaunchApplication>(&command)) {
        std::string text = "launch";
        for (const auto& argument : launch->arguments) text += " [" + argument + "]";
        return text;
    }
    // Only EndHost and IgnoredMessage reach this line.
    return std::holds_alternative<EndHost>(command) ? "end" : "ignored";
}

class ExtensionCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ExtensionCommands, Read) {
    auto command = readExtensionCommand(GetParam().message);
    EXPECT_TRUE(sameCommand(command, GetParam().expected))
        << describe(command) << " instead of " << describe(GetParam().expected);
}

// Lets table rows list only the launch arguments.
LaunchApplication launch(std::vector<std::string> arguments) { return LaunchApplication{std::move(arguments)}; }

// Each case's name becomes its test name through the lambda at the end. The cases show the
// following. The word before the first '@' picks the command, matched from the start only. Domains
// are lower-cased but block names keep their case. Fields after the one used are ignored. A
// message that is not a quoted string is ignored, while an empty message ends the host. A domain
// of exactly kLongestReportedDomain characters is still counted; one character more, or a huge
// blocked domain, is ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtensionCommands,
    ::testing::Values(
        CommandCase{"StatsLowerCasesTheDomain", R"("stats@Example.COM")", CountBrowsing{Kind::stats, "example.com"}},
        CommandCase{"StatsOfANonAsciiDomain", R"("stats@BÜCHER.de")", CountBrowsing{Kind::stats, "bücher.de"}},
        CommandCase{"StrictStats", R"("strictStats@a.com")", CountBrowsing{Kind::strictStats, "a.com"}},
        CommandCase{"Blocked", R"("blocked@A.com")", CountBrowsing{Kind::blocked, "a.com"}},
        CommandCase{"StatsWithoutDomainCountsUnderEmpty", R"("stats@")", CountBrowsing{Kind::stats, ""}},
        CommandCase{"SurroundingQuotesAreDropped", R"(""stats@a.com"")", CountBrowsing{Kind::stats, "a.com"}},
        CommandCase{"OpenBlocker", R"("open-blocker")", launch({"-open-blocker"})},
        CommandCase{"Pause", R"("pause")", launch({"-pause", "SMMsgHost"})},
        CommandCase{"AnythingBeginningWithPauseIsPause", R"("pause-now")", launch({"-pause", "SMMsgHost"})},
        CommandCase{"AddBlockRestoresTheAtSignAndLowerCasesTheUrl", R"("add-block@My\\@Block@HTTPS://Ex.com/A")",
                    launch({"-add", "My@Block", "-web", "https://ex.com/a"})},
        CommandCase{"AddBlockWithoutUrlIsIgnored", R"("add-block@My Block")", IgnoredMessage{}},
        CommandCase{"StartBlockWithQuotes", R"("start-block@Say \"Hi\" now")", launch({"-start", "Say \"Hi\" now"})},
        CommandCase{"EscapedBackslashPairBecomesAnAtSign", R"("start-block@a\\b")", launch({"-start", "a@b"})},
        CommandCase{"BlockNamesKeepTheirCase", R"("start-delay-break@Deep Work")",
                    launch({"-start-delay-break", "Deep Work"})},
        CommandCase{"StopDelayBreak", R"("stop-delay-break@W")", launch({"-stop-delay-break", "W"})},
        CommandCase{"StartRandomTextUnblock", R"("start-random-text-unblock@W")",
                    launch({"-start-random-text-unblock", "W"})},
        CommandCase{"FurtherFieldsAreNotUsed", R"("start-block@W@extra")", launch({"-start", "W"})},
        CommandCase{"NotAJsonString", "stats@a.com", IgnoredMessage{}},
        CommandCase{"OneQuoteOnly", R"("stats@a.com)", IgnoredMessage{}},
        CommandCase{"UnknownWord", R"("reload")", IgnoredMessage{}},
        CommandCase{"WordMatchedFromTheStartOnly", R"("x-stats@a.com")", IgnoredMessage{}},
        CommandCase{"EmptyString", R"("")", IgnoredMessage{}}, CommandCase{"EmptyMessageEndsTheHost", "", EndHost{}},
        CommandCase{"ADomainAsLongAsAnyMayBeIsCounted",
                    "\"stats@" + std::string(shared::kLongestReportedDomain, 'a') + "\"",
                    CountBrowsing{Kind::stats, std::string(shared::kLongestReportedDomain, 'a')}},
        CommandCase{"ALongerDomainIsIgnored", "\"stats@" + std::string(shared::kLongestReportedDomain + 1, 'a') + "\"",
                    IgnoredMessage{}},
        CommandCase{"ALongerBlockedDomainIsIgnored", "\"blocked@" + std::string(10'000'000, 'a') + "\"",
                    IgnoredMessage{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BrowserCounting, ReportsAddUpPerLowerCasedDomain) {
    BrowserCounters counters;
    countBrowsing(counters, std::get<CountBrowsing>(readExtensionCommand(R"("stats@Site.COM")")), 0);
    countBrowsing(counters, std::get<CountBrowsing>(readExtensionCommand(R"("stats@site.com")")), 0);
    countBrowsing(counters, std::get<CountBrowsing>(readExtensionCommand(R"("strictStats@site.com")")), 0);
    EXPECT_EQ(counters.stats, (std::map<std::string, double>{{"site.com", 4.0}}));
    EXPECT_EQ(counters.statsStrict, (std::map<std::string, double>{{"site.com", 2.0}}));
}

// Visit times round to the nearest whole second: 1000.5 becomes 1001 and 1000.49 becomes 1000.
// They keep the order they came in, unsorted.
TEST(BrowserCounting, BlockedVisitsKeepTheirWholeSecondsInOrder) {
    BrowserCounters counters;
    countBrowsing(counters, {Kind::blocked, "a.com"}, 1000.5);
    countBrowsing(counters, {Kind::blocked, "a.com"}, 1000.49);
    countBrowsing(counters, {Kind::blocked, "a.com"}, 1003.0);
    EXPECT_EQ(counters.blocked, (std::map<std::string, std::vector<double>>{{"a.com", {1001, 1000, 1003}}}));
}

// Past what may wait to be written nothing new is counted; a domain counted already still counts.
TEST(BrowserCounting, NothingNewIsCountedPastWhatMayWaitToBeWritten) {
    // The first report of a domain or visit costs bytes; further reports of a known domain do not.
    BrowserCounters counters;
    ASSERT_TRUE(countBrowsing(counters, {Kind::stats, "a.com"}, 0));
    ASSERT_TRUE(countBrowsing(counters, {Kind::blocked, "a.com"}, 0));
    // One stats entry and one blocked list for a.com each cost domainCountBytes, and the visit
    // adds kBlockedVisitBytes.
    EXPECT_EQ(counters.bytes, 2 * shared::domainCountBytes("a.com") + shared::kBlockedVisitBytes);

    // The minutes kept from failed writes take the rest.
    const std::size_t kept = shared::kMostUnwrittenBrowsing - counters.bytes;
    // Adding to a.com's stats needs no new bytes, so it is still counted.
    EXPECT_TRUE(countBrowsing(counters, {Kind::stats, "a.com"}, 0, kept));
    // A new domain, a first strict entry and another visit each need bytes, so all three are
    // refused and return false.
    EXPECT_FALSE(countBrowsing(counters, {Kind::stats, "b.com"}, 0, kept));
    EXPECT_FALSE(countBrowsing(counters, {Kind::strictStats, "a.com"}, 0, kept));
    EXPECT_FALSE(countBrowsing(counters, {Kind::blocked, "a.com"}, 0, kept));
    // Leaving kBlockedVisitBytes of room lets exactly one more visit in.
    EXPECT_TRUE(countBrowsing(counters, {Kind::blocked, "a.com"}, 0, kept - shared::kBlockedVisitBytes));
    EXPECT_EQ(counters.stats, (std::map<std::string, double>{{"a.com", 4.0}}));
    EXPECT_TRUE(counters.statsStrict.empty());
    EXPECT_EQ(counters.blocked, (std::map<std::string, std::vector<double>>{{"a.com", {0, 0}}}));
    // The only bytes added since the limit was reached are that one visit's.
    EXPECT_EQ(counters.bytes, shared::kMostUnwrittenBrowsing - kept + shared::kBlockedVisitBytes);
}

}  // namespace
}  // namespace stillmoor::relay
