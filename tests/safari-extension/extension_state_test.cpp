/*
 * Tests ExtensionState against the fixture's fakes. It covers what refreshFromSharedDefaults reads
 * from the suite (blocks, setting texts, YouTube flags), how counts from countStats and blocking
 * matches wait as pending, and how flushPendingStatistics hands them to the suite. Refresh takes a
 * HandlerRecord whose lastMinuteChecked decides whether it also flushes. The agent's import is
 * imitated by exchanging a stats key for an empty object. One case uses a file-backed suite and
 * one runs page threads against an importing thread.
 */
#include "safari-extension/extension_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/user_defaults.h"
#include "shared/browsing_reports.h"
#include "tests/safari-extension/appex_fixture.h"
#include "tests/support/printed_lines.h"
#include "tests/support/temp_root.h"

namespace stillmoor::appex {
namespace {

using Value = platform::UserDefaults::Value;
namespace keys = shared::shared_defaults;

// One HandlerRecord is shared by every refresh in a test, so the minute it last checked carries
// from call to call.
class ExtensionStateTest : public ::testing::Test, public ExtensionFixture {
protected:
    void refresh() { state.refreshFromSharedDefaults(handler); }
    std::size_t publishedBlocks() const { return state.publishedRules()->blocks.size(); }

    HandlerRecord handler;
};

// With nothing published there are no blocks and default settings, and the restrict flag is the
// text "false".
TEST_F(ExtensionStateTest, EmptySuiteBlocksNothingAndEverySettingIsFalse) {
    refresh();
    EXPECT_EQ(publishedBlocks(), 0u);
    EXPECT_EQ(state.cachedSettings(), CachedSettings{});
    EXPECT_EQ(state.restrictYouTubeControls(), "false");
    EXPECT_FALSE(state.allowYouTubeConsent());
}

TEST_F(ExtensionStateTest, PublishedSettingsAreMirroredAsTheTextsTheAgentWrote) {
    EXPECT_TRUE(suite.set(keys::kStatsEnabledKey, "true"));
    EXPECT_TRUE(suite.set(keys::kStatsEnabledStrictKey, "yes"));
    // A boolean under a text key is not mirrored, so blockInactive stays at its default in
    // expected.
    EXPECT_TRUE(suite.set(keys::kBlockInactiveKey, true));  // not a text
    EXPECT_TRUE(suite.set(keys::kPausedKey, "true"));
    refresh();
    CachedSettings expected;
    expected.statsEnabled = "true";
    expected.statsEnabledStrict = "yes";
    expected.paused = "true";
    EXPECT_EQ(state.cachedSettings(), expected);
    // The cached pause stops every check.
    publish({{"A", blockInfo({"example.com"})}});
    refresh();
    // With paused cached as "true", a URL that the block list names is not blocked, and no visit
    // is recorded.
    EXPECT_FALSE(state.matchUrl("https://example.com", true).blocks());
    EXPECT_TRUE(state.pendingCounts().blocked.empty());
}

TEST_F(ExtensionStateTest, YouTubeFlagsFollowWhatThePublishedBlocksName) {
    struct Case {
        shared::BlockInfo block;
        std::string restrict;
        bool consent;
    };
    // In these rows, consent needs a block entry under youtube.com together with the watch
    // exception. An allowance alone raises only restrict, while a mixed-case entry or an m.
    // subdomain raises neither flag.
    const Case cases[] = {
        {blockInfo({"example.com", "youtube.com/@chan"}, {"youtube.com/watch"}), "true", true},
        {blockInfo({"example.com"}, {"youtube.com/watch"}), "false", false},
        {blockInfo({}, {}, {"youtube.com"}), "true", false},
        {blockInfo({"YouTube.com"}, {"youtube.com/watch"}), "false", false},
        {blockInfo({"m.youtube.com"}), "false", false},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh fixture, since consent once allowed stays allowed, as the next
        // test shows.
        ExtensionFixture fresh;
        HandlerRecord record;
        fresh.publish({{"A", c.block}});
        fresh.state.refreshFromSharedDefaults(record);
        // The block list's size labels the failing case.
        EXPECT_EQ(fresh.state.restrictYouTubeControls(), c.restrict) << c.block.blockList.size();
        EXPECT_EQ(fresh.state.allowYouTubeConsent(), c.consent) << c.block.blockList.size();
    }
}

TEST_F(ExtensionStateTest, ConsentOnceAllowedOutlivesTheBlockThatAllowedIt) {
    publish({{"A", blockInfo({"youtube.com"}, {"youtube.com/watch"})}});
    refresh();
    publish({{"B", blockInfo({"example.com"})}});
    refresh();
    // Restrict follows the new blocks, but consent stays true after the block that raised it is
    // gone.
    EXPECT_EQ(state.restrictYouTubeControls(), "false");
    EXPECT_TRUE(state.allowYouTubeConsent());
}

TEST_F(ExtensionStateTest, MissingBlockListKeepsTheLastOneAndAnUnreadableOneClearsIt) {
    publish({{"A", blockInfo({"youtube.com"})}, {"B", blockInfo({"example.com"})}});
    refresh();
    EXPECT_EQ(publishedBlocks(), 2u);
    EXPECT_TRUE(suite.remove(keys::kBlockListInfoKey));
    refresh();
    // A removed key keeps the blocks compiled last.
    EXPECT_EQ(publishedBlocks(), 2u);

    // One record without "titleList" drops every block; the flags stay as they were.
    auto document = nlohmann::json::parse(publishedText({{"A", blockInfo({"a.org"})}, {"B", blockInfo({"b.org"})}}));
    // A record without "titleList" makes the whole text unreadable.
    document["blocks"]["B"].erase("titleList");
    EXPECT_TRUE(suite.set(keys::kBlockListInfoKey, document.dump()));
    refresh();
    EXPECT_EQ(publishedBlocks(), 0u);
    // The flag keeps the "true" that the first publish raised through youtube.com.
    EXPECT_EQ(state.restrictYouTubeControls(), "true");
}

TEST_F(ExtensionStateTest, RefreshHandsCountsOverOncePerMinuteOfTheHour) {
    state.countStats("a.example", ExtensionState::StatsKind::usage);
    // A record that has never flushed hands counts over on its first refresh; one usage count is
    // 2.0 seconds, as the expected value shows.
    refresh();  // a new record has never flushed
    EXPECT_EQ(suite.value(keys::kSafariStatsKey), (Value{{"a.example", 2.0}}));

    EXPECT_TRUE(suite.set(keys::kSafariStatsKey, Value::object()));  // the agent's import
    state.countStats("a.example", ExtensionState::StatsKind::usage);
    // The fixed clock starts 20 seconds into a minute, so 30 seconds later is still the same
    // minute and this refresh writes nothing.
    clock.advance(30);
    refresh();
    EXPECT_EQ(suite.value(keys::kSafariStatsKey), Value::object());
    // Another 30 seconds reaches the next minute, so this refresh hands the pending count over.
    clock.advance(30);
    refresh();
    EXPECT_EQ(suite.value(keys::kSafariStatsKey), (Value{{"a.example", 2.0}}));
}

TEST_F(ExtensionStateTest, HandOverWithNothingPendingWritesNothing) {
    state.flushPendingStatistics();
    refresh();
    // Neither a flush nor a refresh with nothing pending writes any key, as writes() records.
    EXPECT_TRUE(suite.writes().empty());
}

TEST_F(ExtensionStateTest, HandOverAddsToCountsTheAgentHasNotImportedYet) {
    testing::TempRoot root;
    // A file-backed suite under a temporary root checks merging with counts already stored there.
    auto fileSuite = platform::openUserDefaults(root.paths(), platform::kAppGroupSuite);
    ASSERT_TRUE(fileSuite);
    ExtensionState onFile({clock, fileSuite.get(), dispatch, log});
    ASSERT_TRUE(fileSuite->set(keys::kBlockListInfoKey, publishedText({{"A", blockInfo({"blocked.example"})}})));
    ASSERT_TRUE(fileSuite->set(keys::kSafariStatsKey, Value{{"a.example", 4.0}}));
    ASSERT_TRUE(fileSuite->set(keys::kSafariBlockedKey, Value{{"blocked.example", {100.0}}}));
    HandlerRecord record;
    // Setting lastMinuteChecked to the current minute keeps this refresh from flushing, so it only
    // reads the block list.
    record.lastMinuteChecked = platform::local_calendar::components(clock.now()).minute;
    onFile.refreshFromSharedDefaults(record);

    onFile.countStats("a.example", ExtensionState::StatsKind::usage);
    onFile.countStats("b.example", ExtensionState::StatsKind::usage);
    onFile.countStats("a.example", ExtensionState::StatsKind::strict);
    clock.set(Date::fromSecondsSince1970(2000.5));  // visits are stamped in whole seconds, halves rounded up
    EXPECT_TRUE(onFile.matchUrl("https://blocked.example", true).blocks());
    onFile.flushPendingStatistics();

    // The stored 4 plus 2 makes 6 for a.example, and b.example starts at 2.
    EXPECT_EQ(fileSuite->value(keys::kSafariStatsKey), (Value{{"a.example", 6.0}, {"b.example", 2.0}}));
    // The strict count goes to its own key.
    EXPECT_EQ(fileSuite->value(keys::kSafariStatsStrictKey), (Value{{"a.example", 2.0}}));
    // The new stamp is appended after the stored 100, with 2000.5 rounded up to 2001.
    EXPECT_EQ(fileSuite->value(keys::kSafariBlockedKey), (Value{{"blocked.example", {100.0, 2001.0}}}));
    EXPECT_TRUE(onFile.pendingCounts().empty());
}

// Seconds per key of a "safariStats" value.
std::map<std::string, double> secondsOf(const std::optional<Value>& value) {
    std::map<std::string, double> seconds;
    if (!value) return seconds;
    for (const auto& [key, number] : value->items()) seconds[key] += number.get<double>();
    return seconds;
}

TEST_F(ExtensionStateTest, ImportBetweenAnyTwoWritesOfAHandOverLosesAndRepeatsNothing) {
    // The agent takes the key after the n-th write of the key (0: not at all).
    for (int importAfter = 0; importAfter <= 3; ++importAfter) {
        ExtensionFixture fresh;
        EXPECT_TRUE(fresh.suite.set(keys::kSafariStatsKey, Value{{"a.example", 4.0}}));
        std::map<std::string, double> imported;
        int writes = 0;
        bool importing = false;
        auto observation = fresh.suite.observe(keys::kSafariStatsKey, [&](const std::optional<Value>&) {
            // The importing flag keeps the observer from acting again on the write its own
            // exchange makes.
            if (importing || ++writes != importAfter) return;
            importing = true;
            for (const auto& [key, seconds] :
                 secondsOf(fresh.suite.exchange(keys::kSafariStatsKey, Value::object()).previous))
                imported[key] += seconds;
            importing = false;
        });
        fresh.state.countStats("a.example", ExtensionState::StatsKind::usage);
        fresh.state.countStats("b.example", ExtensionState::StatsKind::usage);
        fresh.state.flushPendingStatistics();

        auto total = secondsOf(fresh.suite.value(keys::kSafariStatsKey));
        for (const auto& [key, seconds] : imported) total[key] += seconds;
        // What stayed in the suite plus what was imported must be 4 + 2 for a.example and 2 for
        // b.example, with nothing lost or counted twice.
        EXPECT_EQ(total, (std::map<std::string, double>{{"a.example", 6.0}, {"b.example", 2.0}}))
            << "import after write " << importAfter;
    }
}

TEST_F(ExtensionStateTest, CountsFromManyThreadsReachTheAgentWhileItKeepsImporting) {
    constexpr int kThreads = 4;
    constexpr int kReportsPerThread = 200;
    publish({{"A", blockInfo({"blocked.example"})}});
    std::atomic<bool> reporting = true;
    std::map<std::string, double> imported;
    auto importOnce = [&] {
        for (const auto& [key, seconds] : secondsOf(suite.exchange(keys::kSafariStatsKey, Value::object()).previous))
            imported[key] += seconds;
    };
    // The agent thread keeps exchanging the key until the pages are done.
    std::thread agent([&] {
        while (reporting) importOnce();
    });
    std::vector<std::thread> pages;
    for (int t = 0; t < kThreads; ++t) {
        // Threads 0 and 2 count page0 and threads 1 and 3 count page1. Each thread also matches a
        // blocked page, flushes every 10th report and refreshes every 50th with its own record.
        pages.emplace_back([&, t] {
            HandlerRecord record;
            for (int i = 0; i < kReportsPerThread; ++i) {
                state.countStats("page" + std::to_string(t % 2) + ".example", ExtensionState::StatsKind::usage);
                state.matchUrl("https://blocked.example", false);
                if (i % 10 == 0) state.flushPendingStatistics();
                if (i % 50 == 0) state.refreshFromSharedDefaults(record);
            }
        });
    }
    for (auto& page : pages) page.join();
    // After the joins, a last flush hands over what each thread counted since its last flush.
    state.flushPendingStatistics();
    reporting = false;
    agent.join();
    // One more import after the agent stops collects what that last flush wrote.
    importOnce();
    // 2.0 seconds × 200 reports × 4 threads, split over 2 keys, is 800 per page key.
    constexpr double kPerPage = 2.0 * kReportsPerThread * kThreads / 2;
    EXPECT_EQ(imported, (std::map<std::string, double>{{"page0.example", kPerPage}, {"page1.example", kPerPage}}));
}

TEST_F(ExtensionStateTest, CountsTheSuiteRefusedGoAgainWithTheNextHandOver) {
    state.countStats("a.example", ExtensionState::StatsKind::usage);
    suite.setWritesFail(true);
    state.flushPendingStatistics();
    state.countStats("a.example", ExtensionState::StatsKind::usage);
    suite.setWritesFail(false);
    state.flushPendingStatistics();
    // A refused write leaves its count pending, so the next flush writes 2 + 2 = 4.
    EXPECT_EQ(suite.value(keys::kSafariStatsKey), (Value{{"a.example", 4.0}}));
}

// A page key as long as any may be, numbered.
std::string longPageKey(std::size_t number) {
    std::string key = std::to_string(number);
    // Padding with 'k' to kLongestReportedDomain gives every key the same byte cost, and the
    // leading number keeps them distinct.
    key.resize(shared::kLongestReportedDomain, 'k');
    return key;
}

// Past what may wait to be handed over nothing new is counted, a key counted already still counts,
// and what a hand-over is taking waits until it ends; after it new counts are taken again.
TEST_F(ExtensionStateTest, NothingNewIsCountedPastWhatMayWaitToBeHandedOver) {
    publish({{"A", blockInfo({"blocked.example"})}});
    refresh();
    const std::size_t keyBytes = shared::domainCountBytes(longPageKey(0));
    // Ten reports more than the budget holds.
    const std::size_t reports = shared::kMostUnwrittenBrowsing / keyBytes + 10;
    for (std::size_t i = 0; i < reports; ++i) state.countStats(longPageKey(i), ExtensionState::StatsKind::usage);
    // New keys stop at the budget divided by one key's bytes, in whole keys.
    EXPECT_EQ(state.pendingCounts().stats.size(), shared::kMostUnwrittenBrowsing / keyBytes);

    state.countStats(longPageKey(0), ExtensionState::StatsKind::usage);
    state.countStats(longPageKey(0), ExtensionState::StatsKind::strict);
    EXPECT_TRUE(state.matchUrl("https://blocked.example/" + std::string(keyBytes, 'x'), true).blocks());
    const auto after = state.pendingCounts();
    // A key counted already still grows, 2 + 2 = 4.
    EXPECT_EQ(after.stats.at(longPageKey(0)), 4.0);
    // A strict count under a key not yet held there is refused, and so is the blocked visit.
    EXPECT_TRUE(after.statsStrict.empty());
    EXPECT_TRUE(after.blocked.empty());

    // This observer counts while the flush is writing the stats key.
    auto reportWhileHandingOver = suite.observe(keys::kSafariStatsKey, [&](const std::optional<Value>&) {
        state.countStats("new.example", ExtensionState::StatsKind::usage);
    });
    state.flushPendingStatistics();
    reportWhileHandingOver.reset();
    // After the flush nothing is pending, the count made during it included.
    EXPECT_TRUE(state.pendingCounts().empty());
    state.countStats("new.example", ExtensionState::StatsKind::usage);
    // Once the hand-over ends, a new key is taken again.
    EXPECT_EQ(state.pendingCounts().stats, (Value{{"new.example", 2.0}}));
}

// Counts an earlier hand-over left in the suite: `count` page keys as long as any may be.
Value longKeysOf(std::size_t count) {
    Value seconds = Value::object();
    // Each key holds 2.0, the worth of one count.
    for (std::size_t i = 0; i < count; ++i) seconds[longPageKey(i)] = 2.0;
    return seconds;
}

// How many long page keys the room for counts not yet stored takes.
std::size_t longKeysThatFit() { return shared::kMostUnwrittenBrowsing / shared::domainCountBytes(longPageKey(0)); }

// Hand-overs while the agent took nothing grew the suite until its own reader refused it.
TEST_F(ExtensionStateTest, HandOversAddOnlyAsFarAsAllTheSuitesCountsMayTake) {
    publish({{"A", blockInfo({"blocked.example"})}});
    refresh();
    // The room of one long key left, and a little.
    EXPECT_TRUE(suite.set(keys::kSafariStatsKey, longKeysOf(longKeysThatFit() - 1)));
    // The room left is the budget minus the stored keys' bytes minus the bytes of the blocked
    // page's own key; each visit then takes kBlockedVisitBytes.
    const std::size_t room = shared::kMostUnwrittenBrowsing -
                             (longKeysThatFit() - 1) * shared::domainCountBytes(longPageKey(0)) -
                             shared::domainCountBytes("blocked.example");
    const std::size_t visitsThatFit = room / shared::kBlockedVisitBytes;
    // Five visits more than fit.
    for (std::size_t i = 0; i < visitsThatFit + 5; ++i) state.matchUrl("https://blocked.example", true);
    // longPageKey(0) is already stored, so adding to it needs no room for a new key.
    state.countStats(longPageKey(0), ExtensionState::StatsKind::usage);
    state.countStats("new.example", ExtensionState::StatsKind::strict);
    state.flushPendingStatistics();

    const auto blocked = suite.value(keys::kSafariBlockedKey);
    ASSERT_TRUE(blocked);
    // Only the visits that fit are stored.
    EXPECT_EQ(blocked->at("blocked.example").size(), visitsThatFit);
    auto stats = suite.value(keys::kSafariStatsKey);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->size(), longKeysThatFit() - 1);
    // The stored key grows from 2 to 4 without adding a key, and the new strict key finds no room,
    // so its key is never written.
    EXPECT_EQ(stats->at(longPageKey(0)), 4.0);
    EXPECT_EQ(suite.value(keys::kSafariStatsStrictKey), std::nullopt);
    // What was dropped is not handed over later either.
    EXPECT_TRUE(state.pendingCounts().empty());
}

TEST_F(ExtensionStateTest, TheLogSaysOnceThatHandOversDropUntilOneDropsNothing) {
    auto handOver = [&](const std::string& key) {
        state.countStats(key, ExtensionState::StatsKind::usage);
        state.flushPendingStatistics();
    };
    auto linesSaid = [&] { return testing::timesPrinted(log.str(), kHandOverFullLine); };
    // The suite starts full, so each hand-over drops its new key.
    EXPECT_TRUE(suite.set(keys::kSafariStatsKey, longKeysOf(longKeysThatFit())));
    handOver("a.example");
    handOver("b.example");
    EXPECT_EQ(linesSaid(), 1u);
    // Two dropping hand-overs log the line once, and the log holds nothing else.
    EXPECT_EQ(log.str(), std::string(kHandOverFullLine) + "\n");

    EXPECT_TRUE(suite.exchange(keys::kSafariStatsKey, Value::object()).written);  // the agent's import
    // Once the import has emptied the suite, c.example fits; a hand-over that drops nothing
    // re-arms the line.
    handOver("c.example");
    EXPECT_EQ(suite.value(keys::kSafariStatsKey), (Value{{"c.example", 2.0}}));
    EXPECT_TRUE(suite.set(keys::kSafariStatsKey, longKeysOf(longKeysThatFit())));
    handOver("d.example");
    // With the suite filled again, the next drop logs the line a second time.
    EXPECT_EQ(linesSaid(), 2u);
}

// A key takes the room of its text as the hand-over stores it, escapes included; counts the suite
// refused keep theirs.
TEST_F(ExtensionStateTest, KeysTakeTheRoomOfTheirStoredTextAndRefusedCountsKeepIt) {
    // A key with a quote and a control character, counted under both kinds.
    state.countStats("a\"\x01", ExtensionState::StatsKind::usage);
    state.countStats("a\"\x01", ExtensionState::StatsKind::strict);
    const std::size_t expected = 2 * shared::domainCountBytes(R"(a\"\u0001)");
    EXPECT_EQ(state.pendingCounts().bytes, expected);
    suite.setWritesFail(true);
    state.flushPendingStatistics();
    // A refused write leaves the pending bytes as they were.
    EXPECT_EQ(state.pendingCounts().bytes, expected);
}

// Without a suite, refresh reads nothing and counts are dropped rather than held.
TEST(ExtensionStateWithoutSuite, BlocksNothingAndDropsItsCounts) {
    ExtensionFixture fixture(false);
    HandlerRecord record;
    fixture.publish({{"A", blockInfo({"example.com"})}});
    fixture.state.refreshFromSharedDefaults(record);
    EXPECT_EQ(fixture.state.publishedRules()->blocks.size(), 0u);
    EXPECT_EQ(fixture.state.cachedSettings(), CachedSettings{});
    fixture.state.countStats("a.example", ExtensionState::StatsKind::usage);
    fixture.state.flushPendingStatistics();
    EXPECT_TRUE(fixture.state.pendingCounts().empty());
}

TEST_F(ExtensionStateTest, OnlyTheFirstStartMakesTheFiveSecondRefreshTimer) {
    int refreshes = 0;
    state.startRefreshTimer([&] { ++refreshes; });
    // A second start neither adds a timer nor replaces the callback, so firing runs only the first
    // callback.
    state.startRefreshTimer([&] { refreshes += 100; });
    auto timers = dispatch.timers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0]->interval(), 5.0);
    EXPECT_TRUE(timers[0]->fire());
    EXPECT_EQ(refreshes, 1);
}

TEST_F(ExtensionStateTest, WatchPageTimeCountsUnderTheAddressThatDecidedItsCheck) {
    publish({{"A", blockInfo({"youtube.com/@chan"})}});
    refresh();
    // The watch page is checked under the channel address passed in, which the block list names,
    // so it blocks.
    EXPECT_TRUE(state.matchYouTube("https://www.youtube.com/watch?v=1", "youtube.com/user/chan", true).blocks());
    state.countStats("youtube.com/watch?v=1", ExtensionState::StatsKind::usage);
    state.countStats("youtube.com/watch?v=2", ExtensionState::StatsKind::usage);
    state.countStats("Example.com", ExtensionState::StatsKind::strict);
    auto pending = state.pendingCounts();
    // Time on that watch page counts under the channel address, and a watch page never checked
    // keeps its own key.
    EXPECT_EQ(pending.stats, (Value{{"youtube.com/chan", 2.0}, {"youtube.com/watch?v=2", 2.0}}));
    // Keys are stored as given, capitals included.
    EXPECT_EQ(pending.statsStrict, (Value{{"Example.com", 2.0}}));
    // The blocked visit is stamped with the clock's seconds, rounded.
    EXPECT_EQ(pending.blocked, (Value{{"youtube.com/chan", {std::round(clock.now().secondsSince1970())}}}));
}

TEST(WatchMap, DropsThePageWrittenLongestAgoPastItsCapacity) {
    WatchMap map(2);
    map.store("a", "1");
    map.store("b", "2");
    map.store("a", "3");  // written again: now the newest
    // Storing "c" goes past the capacity of two and drops "b", the page written longest ago; "a"
    // survives because it was stored again.
    map.store("c", "4");
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.find("a"), "3");
    EXPECT_FALSE(map.find("b"));
    EXPECT_EQ(map.find("c"), "4");
}

}  // namespace
}  // namespace stillmoor::appex
