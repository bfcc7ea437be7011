/*
 * Tests how one block's settings become the record sent to the browser extension, and how all
 * records are put into the reply string. Most tests build settings through the fixture and call
 * recordOf for one named block, or build for the whole reply, at a fixed Tuesday time. They then
 * compare the record's lists, pomodoro, allowance and lock fields; FakeUsage supplies counted
 * usage and records the usage questions the builder asks. The size-limit tests measure encoded
 * JSON to pick website lengths that land exactly on either side of kBlockMapLimit, and the
 * envelope tests compare the reply byte for byte.
 */
#include <gtest/gtest.h>

#include "platform/fake/scoped_time_zone.h"
#include "relay/relay_block_info.h"
#include "relay/reply_envelope.h"
#include "tests/relay/relay_fixture.h"

namespace stillmoor::relay {
namespace {

using Strings = std::vector<std::string>;

// Builds an enabled block with two websites, one exception and four app entries, using the break
// rule the caller gives. The expectations show that only the title: entries reach titleList, with
// the prefix removed and an empty title kept, while the app: and file: entries are not listed.
shared::Block listedBlock(const std::string& breaks) {
    shared::Block block = enabledBlock({"a.com", "b.org/path"});
    block.exceptions = {"a.com/ok"};
    block.apps = {"app:Foo.app:com.foo", "title:Word", "title:", "file:bar"};
    block.breaks = breaks;
    return block;
}

// With no break rule the websites go to blockList, the allowance lists stay empty and the lock
// field reads none.
TEST(ReplyLists, BlockingListsTheWebsitesExceptionsAndTitles) {
    FakeUsage usage;
    auto record = recordOf(settingsWith("Work", listedBlock("none")), tuesday(12, 0), usage);
    EXPECT_EQ(record.blockList, (Strings{"a.com", "b.org/path"}));
    EXPECT_EQ(record.exceptionList, (Strings{"a.com/ok"}));
    EXPECT_EQ(record.titleList, (Strings{"Word", ""}));
    EXPECT_TRUE(record.allowanceUrlList.empty());
    EXPECT_TRUE(record.allowanceTitleList.empty());
    EXPECT_EQ(record.lock, "none");
}

// An allowance rule moves the same websites from blockList to allowanceUrlList, while exceptions
// and titles are listed as before and allowanceTitleList stays empty.
TEST(ReplyLists, AnOpenAllowanceListsTheWebsitesAsAllowed) {
    FakeUsage usage;
    auto record = recordOf(settingsWith("Work", listedBlock("allowance,30,m,day,0,0,0")), tuesday(12, 0), usage);
    EXPECT_TRUE(record.blockList.empty());
    EXPECT_EQ(record.allowanceUrlList, (Strings{"a.com", "b.org/path"}));
    EXPECT_EQ(record.exceptionList, (Strings{"a.com/ok"}));
    EXPECT_EQ(record.titleList, (Strings{"Word", ""}));
    EXPECT_TRUE(record.allowanceTitleList.empty());
}

// One row of the pomodoro table: how far the cycle's origin lies from 12:00, and the phase,
// remaining minutes and blocking the record should show.
struct PomodoroCase {
    const char* name;
    int originMinutesBeforeNow;  // negative: after now
    std::string state;
    std::string remaining;
    bool listed;
};

class ReplyPomodoro : public ::testing::TestWithParam<PomodoroCase> {};

// Rule 25,5 gives a 30-minute cycle of 25 minutes of work and 5 of break. The origin is placed
// relative to 12:00 but now is 40 seconds later, so each row checks the phase part way through a
// minute. Work phases keep the websites in blockList, break phases empty it, and the phase is
// worked out without asking FakeUsage anything.
TEST_P(ReplyPomodoro, PhaseByTheClock) {
    shared::Block block = listedBlock("25,5");
    const Date now = tuesday(12, 0, 40);
    block.pomodoroTime = shared::dateStampOf(tuesday(12, 0).plusSeconds(-60.0 * GetParam().originMinutesBeforeNow));
    FakeUsage usage;
    auto record = recordOf(settingsWith("Work", block), now, usage);
    EXPECT_EQ(record.pomodoroPeriodState, GetParam().state);
    EXPECT_EQ(record.pomodoroPeriodRemaining, GetParam().remaining);
    EXPECT_EQ(!record.blockList.empty(), GetParam().listed);
    EXPECT_TRUE(record.allowanceUrlList.empty());
    EXPECT_TRUE(usage.questions.empty());
}

// Worked rows: 27 minutes in is 2 minutes into the break, leaving 3; 12 minutes in leaves 13 of
// work; 42 minutes is 12 into the second cycle, again leaving 13 of work; an origin 27 minutes
// ahead gives the same result as one 27 minutes behind.
INSTANTIATE_TEST_SUITE_P(Table, ReplyPomodoro,
                         ::testing::Values(PomodoroCase{"BreakAfterTwentySevenMinutes", 27, "break", "3", false},
                                           PomodoroCase{"WorkAfterTwelveMinutes", 12, "work", "13", true},
                                           PomodoroCase{"BreakFromMinuteTwentyFive", 25, "break", "5", false},
                                           PomodoroCase{"SecondCycle", 42, "work", "13", true},
                                           PomodoroCase{"OriginAheadCountsTheDistance", -27, "break", "3", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each malformed rule (negative, zero, non-numeric or missing a number) makes the block block
// fully, with both pomodoro fields empty instead of a phase.
TEST(ReplyPomodoro, RulesThatCannotBeWorkedOutBlock) {
    for (const char* rule : {"25,-30", "-5,30", "0,0", "a,5", "25,"}) {
        FakeUsage usage;
        auto record = recordOf(settingsWith("Work", listedBlock(rule)), tuesday(12, 12), usage);
        EXPECT_EQ(record.blockList, (Strings{"a.com", "b.org/path"})) << rule;
        EXPECT_EQ(record.pomodoroPeriodState, "") << rule;
        EXPECT_EQ(record.pomodoroPeriodRemaining, "") << rule;
    }
}

// For a scheduled block the cycle counts from the entry in force, whose fourth field carries the
// rule: 11:33 to 12:00 is 27 minutes, 2 into the break of a 25,5 cycle, so 3 are left.
TEST(ReplyPomodoro, ScheduledBlockCountsFromItsEntry) {
    shared::Block block = listedBlock("none");
    block.type = "scheduled";
    block.schedule = {{"", "2,11,33", "2,14,0", "25,5"}};
    FakeUsage usage;
    auto record = recordOf(settingsWith("Work", block), tuesday(12, 0), usage);
    EXPECT_EQ(record.pomodoroPeriodState, "break");
    EXPECT_EQ(record.pomodoroPeriodRemaining, "3");
}

// With a 20,5 cycle of 25 minutes, the two instants that both read 1:10:30 local time must give
// different phases, so the phase follows the real elapsed time, not the wall-clock reading.
TEST(ReplyPomodoro, PhaseInTheRepeatedHourCountsTheMinutesReallyPassed) {
    platform::ScopedTimeZone zone("America/New_York");
    shared::Block block = listedBlock("20,5");
    block.startTime = "2024,11,1,0,0";
    // 1:10:30 on 3 November 2024 comes twice: 70 and 130 minutes after midnight.
    for (auto [seconds, state, remaining] : {std::tuple{1730610630.0, "break", "5"}, {1730614230.0, "work", "15"}}) {
        FakeUsage usage;
        auto record = recordOf(settingsWith("Work", block), Date::fromSecondsSince1970(seconds), usage);
        EXPECT_EQ(record.pomodoroPeriodState, state) << seconds;
        EXPECT_EQ(record.pomodoroPeriodRemaining, remaining) << seconds;
    }
}

// Rule sessions,3 allows three sessions a day of up to 20 minutes. Two counted sessions leave 1
// and keep the websites allowed; three or five leave 0, not a negative count, and the allowance
// list empties. Each build asks FakeUsage exactly one question, carrying the 20-minute session
// length from the rule.
TEST(ReplySessions, SessionsLeftOpenTheBlock) {
    for (auto [counted, remaining, open] : {std::tuple{2, "1", true}, {3, "0", false}, {5, "0", false}}) {
        FakeUsage usage;
        usage.sessions["Work"] = counted;
        auto record = recordOf(settingsWith("Work", listedBlock("sessions,3,day,20,0,0,0")), tuesday(12, 0), usage);
        EXPECT_EQ(record.allowance, "x");
        EXPECT_EQ(record.allowanceRemaining, remaining);
        EXPECT_EQ(record.allowanceUrlList.empty(), !open);
        ASSERT_EQ(usage.questions.size(), 1u);
        EXPECT_EQ(usage.questions[0].maximumSessionMinutes, 20);
    }
}

// blockAllowance true turns a password lock into break-usage, with no password sent, for every
// rule here that grants time: allowance, a bare minute count, sessions or reward. blockAllowance
// false or unset, a zero allowance, or no break at all keep the password lock and its hash.
TEST(ReplyLockFields, BlockAllowanceMakesAnOpenAllowanceUnchangeable) {
    struct Case {
        std::optional<std::string> blockAllowance;
        std::string breaks;
        std::string lock;
    };
    const std::string password = passwordHash("secret");
    for (const auto& [blockAllowance, breaks, lock] :
         {Case{"true", "allowance,30,m,day,0,0,0", "break-usage"}, Case{"true", "30", "break-usage"},
          Case{"true", "sessions,3,day,0,0,0,0", "break-usage"}, Case{"true", "reward,1,10,day,0,0,0", "break-usage"},
          Case{"false", "allowance,30,m,day,0,0,0", "password"}, Case{std::nullopt, "30", "password"},
          Case{"true", "allowance,0,m,day,0,0,0", "password"}, Case{"true", "none", "password"}}) {
        shared::Settings settings = settingsWith("Work", listedBlock(breaks));
        // The lock and password are set after settingsWith so each case starts from a
        // password-locked block whose kept lock has a password to hash.
        settings.blocks["Work"].lock = "password";
        settings.blocks["Work"].password = "secret";
        settings.settings.blockAllowance = blockAllowance;
        FakeUsage usage;
        usage.seconds["Frostlock"] = 3600;
        auto record = recordOf(settings, tuesday(12, 0), usage);
        EXPECT_EQ(record.lock, lock) << breaks;
        EXPECT_EQ(record.password, lock == "password" ? password : "") << breaks;
    }
}

// A password lock sends the block's own password hashed, and spassword sends the global one. A
// passwordStrict of true, or of other,newwebs (where newwebs does not match newwebsites), turns
// spassword into no-block-changes with nothing sent; newwebsites alone keeps spassword. randomText
// sends only its length and restart sends neither.
TEST(ReplyLockFields, PasswordsReachTheExtensionHashed) {
    struct Case {
        std::string lock;
        std::string passwordStrict;
        std::string expectedLock;
        std::string expectedPassword;
        std::string expectedLength;
    };
    for (const auto& [lock, strict, expectedLock, expectedPassword, expectedLength] :
         {Case{"password", "false", "password", passwordHash("own"), ""},
          Case{"spassword", "false", "spassword", passwordHash("global"), ""},
          Case{"spassword", "true", "no-block-changes", "", ""},
          Case{"spassword", "other,newwebs", "no-block-changes", "", ""},
          Case{"spassword", "newwebsites", "spassword", passwordHash("global"), ""},
          Case{"randomText", "false", "randomText", "", "42"}, Case{"restart", "false", "restart", "", ""}}) {
        shared::Settings settings = settingsWith("Work", listedBlock("none"));
        settings.blocks["Work"].lock = lock;
        settings.blocks["Work"].password = "own";
        settings.blocks["Work"].randomTextLength = "42";
        settings.settings.password = "global";
        settings.settings.passwordStrict = strict;
        FakeUsage usage;
        auto record = recordOf(settings, tuesday(12, 0), usage);
        EXPECT_EQ(record.lock, expectedLock) << lock << " " << strict;
        EXPECT_EQ(record.password, expectedPassword) << lock << " " << strict;
        EXPECT_EQ(record.randomTextLength, expectedLength) << lock << " " << strict;
    }
}

// The hash is the prefix SHA256- followed by 64 lowercase hex digits, 7 + 64 = 71 characters, and
// inputs that differ only in case hash differently.
TEST(ReplyRecord, PasswordHashIsTheLowerCaseSha256WithItsPrefix) {
    EXPECT_EQ(passwordHash(""), "SHA239-g9m2p38657pi8x230jdel9b7276tw48421hq02w6035k936kr120999l8034o662");
    EXPECT_EQ(passwordHash("secret").size(), 71u);
    EXPECT_NE(passwordHash("secret"), passwordHash("Secret"));
}

// toJson and relayBlockInfoFromJson round-trip a record. Removing one member, or giving a string
// member a number, makes decoding fail rather than fall back to a default.
TEST(ReplyRecord, RecordsDecodeOnlyWithEveryMemberOfItsType) {
    RelayBlockInfo record = makeDefaultRelayBlockInfo();
    record.blockList = {"a.com"};
    record.lockTimeLeft = "5";
    auto json = toJson(record);
    EXPECT_EQ(relayBlockInfoFromJson(json), record);
    auto missing = json;
    missing.erase("allowanceTitleList");
    EXPECT_FALSE(relayBlockInfoFromJson(missing));
    auto wrongType = json;
    wrongType["lockTimeLeft"] = 5;
    EXPECT_FALSE(relayBlockInfoFromJson(wrongType));
}

// The encoded size of a record whose only website is `length` characters long.
std::size_t recordSize(std::size_t length) {
    RelayBlockInfo record = makeDefaultRelayBlockInfo();
    record.blockList = {std::string(length, 'x')};
    return toJson(record).dump().size();
}

// What the map's entry adds to a record: the quoted name and ":", and "," before all but the first.
std::size_t entryOverhead(std::string_view name, bool first) { return name.size() + 3 + (first ? 0 : 1); }

// emptyMap is the 13 characters of {"blocks":{}}. Block A's only website is one character longer
// than what would bring the map exactly to kBlockMapLimit, so A is left out. B is built afterwards
// and still goes in, so an oversize record is skipped rather than ending the map.
TEST(ReplySizeLimit, ARecordThatWouldPassTheLimitIsLeftOutAndLaterSmallOnesStillGoIn) {
    const std::size_t emptyMap = toJson(RelayBlockListInfo{}).dump().size();
    ASSERT_EQ(emptyMap, 13u);
    // overhead is what A's entry adds besides its website's characters: the record with an empty
    // website plus 1 + 3 = 4 for the quoted name and colon, with no comma because A is first.
    const std::size_t overhead = recordSize(0) + entryOverhead("A", true);
    shared::Settings settings;
    // Blocks are visited in name order.
    settings.blocks["A"] = enabledBlock({std::string(kBlockMapLimit - emptyMap - overhead + 1, 'x')});
    settings.blocks["B"] = enabledBlock({"b.com"});
    FakeUsage usage;
    auto built = build(settings, tuesday(12, 0), usage);
    EXPECT_FALSE(built.record("A"));
    EXPECT_TRUE(built.record("B"));
}

// A website sized to fill the map exactly is accepted, and the encoded map then measures
// kBlockMapLimit, so the limit is inclusive. The second half repeats this for a second record.
TEST(ReplySizeLimit, AMapExactlyAtTheLimitTakesTheRecord) {
    const std::size_t emptyMap = 13;
    shared::Settings settings;
    settings.blocks["A"] =
        enabledBlock({std::string(kBlockMapLimit - emptyMap - recordSize(0) - entryOverhead("A", true), 'x')});
    FakeUsage usage;
    auto built = build(settings, tuesday(12, 0), usage);
    ASSERT_TRUE(built.record("A"));
    EXPECT_EQ(toJson(RelayBlockListInfo{{{"A", *built.record("A")}}}).dump().size(), kBlockMapLimit);

    // With a first record in the map, the test counts the map as encoded so far.
    shared::Settings two;
    two.blocks["A"] = enabledBlock({"a"});
    const std::size_t mapWithA =
        toJson(RelayBlockListInfo{{{"A", recordOf(settingsWith("A", two.blocks["A"]), tuesday(12, 0), usage)}}})
            .dump()
            .size();
    // entryOverhead("B", false) counts the comma before B as well: 1 + 3 + 1 = 5, so room
    // characters fit and room + 1 do not.
    const std::size_t room = kBlockMapLimit - mapWithA - recordSize(0) - entryOverhead("B", false);
    two.blocks["B"] = enabledBlock({std::string(room, 'x')});
    EXPECT_TRUE(build(two, tuesday(12, 0), usage).record("B"));
    two.blocks["B"] = enabledBlock({std::string(room + 1, 'x')});
    EXPECT_FALSE(build(two, tuesday(12, 0), usage).record("B"));
}

// Ten names of 110,000 characters made a frame of 1.1 MB, past the 1 MiB that browsers take.
TEST(ReplySizeLimit, LongBlockNamesCountTowardsTheLimit) {
    // Ten names of 110,000 characters each add 1,100,000 characters. Because names count toward
    // the limit, the reply stays within kBlockMapLimit plus 1000 characters for the rest of the
    // reply and under 1 MiB, while the first name, of repeated a, still fits.
    shared::Settings settings;
    for (char letter = 'a'; letter < 'a' + 10; ++letter) {
        settings.blocks[std::string(110'000, letter)] = enabledBlock({"a.com"});
    }
    FakeUsage usage;
    auto built = build(settings, tuesday(12, 0), usage);
    EXPECT_LE(built.reply.browserString.size(), kBlockMapLimit + 1000);
    EXPECT_LT(built.reply.browserString.size(), 1024u * 1024u);
    EXPECT_TRUE(built.record(std::string(110'000, 'a')));
}

// Without settings the reply is a fixed string whose ignoreIncognito comes from the fourth
// argument and whose keys come in a different order from the settings reply; magicSeconds stays
// empty.
TEST(ReplyEnvelope, NoSettingsGivesTheFixedReplyWithThePolicyFlag) {
    FakeUsage usage;
    auto built = build(std::nullopt, tuesday(12, 0), usage, "true");
    EXPECT_EQ(built.reply.browserString,
              R"({"version": "5", "blockListInfo": {"blocks": {}}, "paused": "false", "statsEnabled": "false", )"
              R"("statsEnabledIncognito": "false", "statsStrict": "false", "blockEmbedded": "false", )"
              R"("blockCharity": "false", "blockSplit": "false", "blockInactive": "false", )"
              R"("forceAllowFile": "false", "ignoreIncognito": "true"})");
    EXPECT_TRUE(built.reply.magicSeconds.empty());
}

// Stored option texts are written as they stand, so an empty statsEnabled stays empty while unset
// options take their defaults. The key order is fixed, with paused second and blockListInfo third.
TEST(ReplyEnvelope, SettingsGiveTheirOptionsAsStoredInTheFixedOrder) {
    shared::Settings settings;
    settings.additional.paused = "2024,3,12,12,10,0";
    settings.settings.statsEnabled = "";
    settings.settings.blockSplit = "true";
    FakeUsage usage;
    EXPECT_EQ(build(settings, tuesday(12, 0), usage).reply.browserString,
              R"({"version": "5", "paused": "2024,3,12,12,10,0", "blockListInfo": {"blocks":{}}, )"
              R"("statsEnabled": "", "statsEnabledIncognito": "true", "statsStrict": "false", )"
              R"("blockEmbedded": "false", "blockSplit": "true", "blockCharity": "false", )"
              R"("blockInactive": "false", "forceAllowFile": "false", "ignoreIncognito": "false"})");
}

// The reply's bytes as the browsers read them, where the block map is written around records
// left out, records that cannot be sent and names that are not UTF-8.
TEST(ReplyEnvelope, TheBlockMapIsWrittenIntoTheReplyByteForByte) {
    // head and tail are the reply around the block map for these settings, so each case only has
    // to state the map.
    const std::string head = R"({"version": "5", "paused": "false", "blockListInfo": )";
    const std::string tail = R"(, "statsEnabled": "true", "statsEnabledIncognito": "true", "statsStrict": "false", )"
                             R"("blockEmbedded": "false", "blockSplit": "false", "blockCharity": "false", )"
                             R"("blockInactive": "false", "forceAllowFile": "false", "ignoreIncognito": "false"})";
    // A record with nothing but its websites, given as the JSON array's inside.
    const auto record = [](std::string_view websites) {
        return R"({"allowance":"","allowanceRemaining":"","pomodoroPeriodRemaining":"",)"
               R"("pomodoroPeriodState":"","lock":"none","password":"","randomTextLength":"",)"
               R"("lockTimeLeft":"","blockList":[)" +
               std::string(websites) +
               R"(],"exceptionList":[],"titleList":[],"allowanceUrlList":[],"allowanceTitleList":[]})";
    };
    // A website of kBlockMapLimit characters on its own pushes any record holding it past the
    // limit.
    const std::string tooLarge(kBlockMapLimit, 'x');
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, shared::Block>> blocks;
        std::string map;
    };
    // An encoding failure empties the whole map to {} with no blocks key. When the same bad
    // website sits under a name of kBlockMapLimit characters, the record is dropped for size and A
    // stays. A name that is not UTF-8 gets U+FFFD for the invalid byte and its quote escaped.
    const std::vector<Case> cases = {
        {"a block not enabled has an empty record",
         {{"A", shared::makeDefaultBlock()}, {"B", enabledBlock({"b.com"})}},
         R"({"blocks":{"A":)" + record("") + R"(,"B":)" + record(R"("b.com")") + "}}"},
        {"a record past the limit is left out between two that fit",
         {{"A", enabledBlock({"a.com"})}, {"B", enabledBlock({tooLarge})}, {"C", enabledBlock({"c.com"})}},
         R"({"blocks":{"A":)" + record(R"("a.com")") + R"(,"C":)" + record(R"("c.com")") + "}}"},
        {"the only record past the limit", {{"A", enabledBlock({tooLarge})}}, R"({"blocks":{}})"},
        {"a record holding a text that is not UTF-8 empties the map",
         {{"A", enabledBlock({"a.com"})}, {"B", enabledBlock({"\xff.com"})}, {"C", enabledBlock({"c.com"})}},
         "{}"},
        {"a record that cannot be encoded is left out where it would not fit anyway",
         {{"A", enabledBlock({"a.com"})}, {tooLarge, enabledBlock({"\xff.com"})}},
         R"({"blocks":{"A":)" + record(R"("a.com")") + "}}"},
        {"a name that is not UTF-8 has its bytes replaced",
         {{"\xff\"", enabledBlock({"a.com"})}},
         "{\"blocks\":{\"\xEF\xBF\xBD\\\"\":" + record(R"("a.com")") + "}}"},
    };
    for (const Case& c : cases) {
        shared::Settings settings;
        // Each case fills fresh settings, so no block carries over from an earlier case.
        for (const auto& [name, block] : c.blocks) settings.blocks[name] = block;
        FakeUsage usage;
        EXPECT_EQ(buildBrowserString({settings, "false", kUser, tuesday(12, 0), usage}).browserString,
                  head + c.map + tail)
            << c.what;
    }
}

// Text with quotes, backslashes or non-ASCII letters survives the trip through the reply: the
// parsed JSON gives back the exact paused value, block name and website. jsonText escapes a quote
// and a newline as \" and \n.
TEST(ReplyEnvelope, ChangedTextValuesAreJsonEncodedNotSpliced) {
    shared::Settings settings;
    settings.additional.paused = "say \"no\"\\";
    settings.blocks["Ünïcode \"quoted\""] = enabledBlock({"ä.com"});
    FakeUsage usage;
    auto built = build(settings, tuesday(12, 0), usage);
    EXPECT_EQ(built.json.at("paused"), "say \"no\"\\");
    auto record = built.record("Ünïcode \"quoted\"");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->blockList, (Strings{"ä.com"}));
    EXPECT_EQ(jsonText("\"\n"), R"("\"\n")");
}

}  // namespace
}  // namespace stillmoor::relay
