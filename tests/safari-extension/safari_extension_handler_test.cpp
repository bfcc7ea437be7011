/*
 * Tests SafariExtensionHandler by handing it message names for FakePage objects and then draining
 * the fake Safari's queue with answerAll, so every page, tab and window query the handler posts is
 * answered on the test thread before anything is checked. Afterwards a test reads what the page
 * recorded (message names, user info, closed tabs) and what the shared state holds: pending
 * blocked visits, time counts, and the counts handed over under kSafariStatsKey. The fixture turns
 * stats on and publishes block "Focus" (blocked.example, except blocked.example/free) before any
 * handler exists. Tests that change settings first only create the handler afterwards, through
 * handler() or directly.
 */
#include "safari-extension/safari_extension_handler.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shared/browsing_reports.h"
#include "tests/safari-extension/appex_fixture.h"
#include "tests/safari-extension/fake_safari.h"

namespace stillmoor::appex {
namespace {

using Json = nlohmann::json;
namespace keys = shared::shared_defaults;

using testing::FakePage;
using testing::FakeSafari;
using testing::PageSetup;

// The extension speaks to the page script with one message name only.
void expectOnlyResponses(const FakePage& page) {
    // An empty list passes, so pages that were never answered also satisfy this check.
    for (const auto& name : page.messageNames) EXPECT_EQ(name, "response");
}

class SafariExtensionHandlerTest : public ::testing::Test, public ExtensionFixture {
protected:
    SafariExtensionHandlerTest() {
        // With stats on, each response carries "statsEnabled" as "true", and the time reports in
        // the stats tests are counted rather than dropped.
        EXPECT_TRUE(suite.set(keys::kStatsEnabledKey, "true"));
        publish({{"Focus", blockInfo({"blocked.example"}, {"blocked.example/free"})}});
    }

    SafariExtensionHandler& handler() {
        // Made on first use, so rules or settings a test changes before its first call are already
        // in place when the handler is built.
        if (!handler_) handler_ = std::make_unique<SafariExtensionHandler>(state);
        return *handler_;
    }

    // Every page shares this fixture's FakeSafari, so its queries wait in one queue until send or
    // answerAll drains it.
    std::shared_ptr<FakePage> page(PageSetup setup = {}) { return std::make_shared<FakePage>(safari, setup); }

    // Sends the message and answers every query it causes.
    void send(std::string_view name, const std::shared_ptr<FakePage>& target) {
        handler().messageReceived(name, target);
        // messageReceived only queues the page's queries; without this drain no completion runs
        // and the page is sent nothing.
        safari.answerAll();
        // A null target is allowed and skips the check, as for "tabClose@" with no page.
        if (target) expectOnlyResponses(*target);
    }

    // The blocked map is keyed by the address a blocked visit is recorded under, and each key
    // holds that address's visit times.
    Json blockedVisits() { return state.pendingCounts().blocked; }

    FakeSafari safari;
    std::unique_ptr<SafariExtensionHandler> handler_;
};

TEST_F(SafariExtensionHandlerTest, BlockedActivePageGetsTheVerdictWithTheSettingsAndItsOwnAddress) {
    auto target = page();
    send("url@1@1@https://WWW.Blocked.example/Page", target);
    ASSERT_EQ(target->responses.size(), 1u);
    EXPECT_EQ(
        target->responses[0],
        (Json{{"response", R"({"blockId":"Focus","rule":"blocked.example","url":"https://www.blocked.example/page"})"},
              {"restrictYouTubeControls", "false"},
              {"statsEnabled", "true"},
              {"statsEnabledIncognito", "false"},
              {"statsStrict", "false"},
              {"blockEmbedded", "false"},
              {"blockCharity", "false"},
              {"blockInactive", "false"},
              {"frame", "https://www.blocked.example/page"}}));
    EXPECT_EQ(blockedVisits(), (Json{{"www.blocked.example/page", {std::round(clock.now().secondsSince1970())}}}));
}

TEST_F(SafariExtensionHandlerTest, PageCheckFlowFollowsInactivityWindowsAndFlags) {
    struct Case {
        const char* what;
        std::optional<std::string> blockInactive;  // absent: not published
        std::string name;
        PageSetup setup;
        std::string response;  // empty: no response
        bool tabClosed;
        bool recorded;
    };
    const std::string blocked = R"({"blockId":"Focus","rule":"blocked.example","url":"blocked.example"})";
    // Read from the cases, "url@A@B@address" takes A as "record this visit" and B as the page's
    // own claim to be active. An inactive page gets "false" unless blockInactive is "true". A page
    // without a window gets no response at all; its tab is closed only when the address is
    // blocked, and the exception answers "exception" without recording.
    const Case cases[] = {
        {"active page", "false", "url@1@1@blocked.example", {}, blocked, false, true},
        {"record flag clear", "false", "url@0@1@blocked.example", {}, blocked, false, false},
        {"inactive page", "false", "url@1@1@blocked.example", {.active = false}, "false", false, false},
        {"inactive, not published", std::nullopt, "url@1@1@blocked.example", {.active = false}, "false", false, false},
        {"active flag clear", "false", "url@1@0@blocked.example", {}, "false", false, false},
        {"no page properties", "false", "url@1@1@blocked.example", {.properties = false}, "false", false, false},
        {"inactive pages blocked", "true", "url@1@0@blocked.example", {.active = false}, blocked, false, true},
        {"no window, blocked", "true", "url@1@1@blocked.example", {.window = false}, "", true, true},
        {"no window, exception", "true", "url@1@1@blocked.example/free", {.window = false}, "", false, false},
        {"no window, nothing", "true", "url@1@1@other.example", {.window = false}, "", false, false},
        {"exception", "true", "url@1@1@blocked.example/free/x", {}, "exception", false, false},
    };
    for (const auto& c : cases) {
        // A fresh fixture per case keeps each case's blockInactive setting and recorded counts
        // away from the others.
        ExtensionFixture fixture;
        fixture.publish({{"Focus", blockInfo({"blocked.example"}, {"blocked.example/free"})}});
        if (c.blockInactive) {
            EXPECT_TRUE(fixture.suite.set(keys::kBlockInactiveKey, *c.blockInactive));
        }
        // Built after the setting is stored, so this handler sees it.
        SafariExtensionHandler caseHandler(fixture.state);
        auto target = page(c.setup);
        caseHandler.messageReceived(c.name, target);
        safari.answerAll();
        expectOnlyResponses(*target);

        std::vector<std::string> verdicts;
        for (const auto& response : target->responses) verdicts.push_back(response["response"]);
        // An empty expected response means the page must have been sent nothing.
        EXPECT_EQ(verdicts, c.response.empty() ? std::vector<std::string>{} : std::vector{c.response}) << c.what;
        EXPECT_EQ(target->tabsClosed, c.tabClosed ? 1 : 0) << c.what;
        EXPECT_EQ(!fixture.state.pendingCounts().blocked.empty(), c.recorded) << c.what;
    }
}

TEST_F(SafariExtensionHandlerTest, AdultAndYouTubeChecksAnswerWithTheirOwnMatchers) {
    publish({{"Focus", blockInfo({"*.xxx", "youtube.com/@chan"})}});
    EXPECT_TRUE(suite.set(keys::kBlockInactiveKey, "true"));
    // Created only after the rules and blockInactive change, so it starts with them.
    handler();
    auto target = page();
    // The record flag is 0 here, so this adult verdict leaves no blocked visit; the single visit
    // checked below comes from the channel check.
    send("adt@0@0@https://anything.net", target);
    // The part after the first backslash is the channel address that the rule "youtube.com/@chan"
    // meets, and the part after the second is not used. "frame" and the verdict's url stay the
    // watch address, and the visit is recorded under the channel's short form "youtube.com/chan".
    send(R"(ytu@1@0@https://www.youtube.com/watch?v=1\https://www.youtube.com/@Chan\ignored)", target);
    send("ytu@1@0@https://www.youtube.com/watch?v=2", target);  // no second value: ignored
    ASSERT_EQ(target->responses.size(), 2u);
    EXPECT_EQ(target->responses[0]["response"], R"({"blockId":"Focus","rule":"*.xxx","url":"https://anything.net"})");
    EXPECT_EQ(target->responses[1]["frame"], "https://www.youtube.com/watch?v=1");
    EXPECT_EQ(target->responses[1]["restrictYouTubeControls"], "true");
    EXPECT_EQ(target->responses[1]["response"],
              R"({"blockId":"Focus","rule":"youtube.com/@chan","url":"https://www.youtube.com/watch?v=1"})");
    EXPECT_EQ(blockedVisits(), (Json{{"youtube.com/chan", {std::round(clock.now().secondsSince1970())}}}));
}

TEST_F(SafariExtensionHandlerTest, NamesWithNoTagOrAPageKeyLongerThanAnyHostAreIgnoredWithoutAQuestion) {
    auto target = page();
    const std::string longKey(shared::kLongestReportedDomain + 1, 'a');
    for (const std::string& name :
         std::vector<std::string>{"URL@1@1@blocked.example", " url@1@1@blocked.example", "url@1@1", "Stats@a.example",
                                  "hello", "", "stats@" + longKey, "strictStats@" + longKey}) {
        handler().messageReceived(name, target);
        // answerAll returning 0 shows the name was turned down before any query was posted: tags
        // are case-sensitive, and a leading space, a missing address or a key longer than
        // kLongestReportedDomain all end handling.
        EXPECT_EQ(safari.answerAll(), 0) << name;
    }
    // A toolbar click sends the page nothing and adds no counts.
    handler().toolbarItemClicked(std::make_shared<SafariWindow>());
    EXPECT_TRUE(target->responses.empty());
    EXPECT_TRUE(state.pendingCounts().empty());
}

TEST_F(SafariExtensionHandlerTest, TimeReportsCountTwoSecondsEachButPrivatePagesOnlyWhenAllowed) {
    auto ordinary = page();
    auto privatePage = page({.privateBrowsing = true});
    auto withoutProperties = page({.properties = false});
    // Each report adds 2 seconds, so three give 6.0, kept under the key as sent, case included;
    // strict reports go to a separate map.
    for (int i = 0; i < 3; ++i) send("stats@News.example", ordinary);
    send("strictStats@news.example", ordinary);
    // Neither of these is counted: private pages are skipped while incognito stats are off, and a
    // page whose properties cannot be read is skipped too.
    send("stats@private.example", privatePage);
    send("stats@unknown.example", withoutProperties);
    EXPECT_EQ(state.pendingCounts().stats, (Json{{"News.example", 6.0}}));
    EXPECT_EQ(state.pendingCounts().statsStrict, (Json{{"news.example", 2.0}}));

    EXPECT_TRUE(suite.set(keys::kStatsEnabledIncognitoKey, "true"));
    // Building a handler rereads the settings, now allowing private pages, and moves the pending
    // counts into kSafariStatsKey. That leaves only the private page's 2 seconds pending
    // afterwards.
    SafariExtensionHandler another(state);  // refreshes, and hands the counts over
    another.messageReceived("stats@private.example", privatePage);
    safari.answerAll();
    expectOnlyResponses(*privatePage);
    EXPECT_EQ(state.pendingCounts().stats, (Json{{"private.example", 2.0}}));
    EXPECT_EQ(suite.value(keys::kSafariStatsKey), (Json{{"News.example", 6.0}}));
}

TEST_F(SafariExtensionHandlerTest, TabCloseHandsCountsOverAtOnceEvenTwiceInAMinute) {
    auto target = page();
    send("stats@a.example", target);
    // A tab close needs no page; the counts are handed over as soon as it is handled.
    send("tabClose@", nullptr);
    EXPECT_EQ(suite.value(keys::kSafariStatsKey), (Json{{"a.example", 2.0}}));
    // Emptying the stored counts plays the agent taking them in, so the next hand-over can be seen
    // on its own.
    EXPECT_TRUE(suite.set(keys::kSafariStatsKey, Json::object()));  // the agent's import
    send("stats@a.example", target);
    // The clock has not moved, yet the second close in the same minute still hands the new counts
    // over, and any text after "tabClose@" is ignored.
    send("tabClose@whatever", target);
    EXPECT_EQ(suite.value(keys::kSafariStatsKey), (Json{{"a.example", 2.0}}));
}

TEST_F(SafariExtensionHandlerTest, FirstInstanceStartsTheRefreshTimerWhichOutlivesIt) {
    handler();
    SafariExtensionHandler second(state);
    // Two handlers share one timer: only the first one made starts it.
    ASSERT_EQ(dispatch.timers().size(), 1u);
    handler_.reset();

    publish({{"Later", blockInfo({"later.example"})}});
    state.countStats("a.example", ExtensionState::StatsKind::usage);
    // The timer still fires after its handler is gone and picks up the newly published "Later"
    // rules.
    ASSERT_TRUE(dispatch.timers()[0]->fire());
    EXPECT_EQ(state.publishedRules()->blocks.front().name, "Later");
    // Same minute as the first instance's own refresh: nothing handed over.
    EXPECT_FALSE(suite.value(keys::kSafariStatsKey));
    // A minute later the same timer does hand the pending 2 seconds over.
    clock.advance(60);
    ASSERT_TRUE(dispatch.timers()[0]->fire());
    EXPECT_EQ(suite.value(keys::kSafariStatsKey), (Json{{"a.example", 2.0}}));
}

}  // namespace
}  // namespace stillmoor::appex
