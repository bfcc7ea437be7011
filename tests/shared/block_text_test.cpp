/*
 * Tests the basic block-text helpers. Integers are read in strict, zero-defaulting and saturating
 * forms, and texts are split and joined on separators. The tests also cover minute lists and
 * weekday digits, date, seconds and pause stamps with their writers, and schedule times. Block
 * names, user filters and list-entry prefixes are covered too. Stamps are read and written in the
 * current local zone. The epoch numbers assume Berlin, and a ScopedTimeZone switches to Tokyo
 * inside one test. Table tests stream the input into each failure message.
 */
#include "shared/block_text.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/scoped_time_zone.h"
#include "shared/block_text_autostart.h"
#include "shared/block_text_break.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"
#include "tests/shared/local_time.h"

namespace stillmoor::shared {
namespace {

using testing::localTime;

// The strict reader rejects anything that is not a bare signed decimal, and it gives no value on
// overflow. The zero-defaulting reader turns every failure into 0. The saturating reader clamps an
// overflowing but well-formed number to the int64 end of its sign, yet still rejects text such as
// "99999999999999999999x".
TEST(BlockText, IntegersTakeASignAndLeadingZerosButNothingElse) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // `saturated`: what the saturating reading gives where it differs.
    struct Case {
        const char* field;
        std::optional<std::int64_t> value;
        // Left empty where the saturating reading is the same as the strict one, which the check
        // below relies on.
        std::optional<std::int64_t> saturated = std::nullopt;
    } cases[] = {
        {"9", 9},
        {"09", 9},
        {"+5", 5},
        {"-3", -3},
        {"-0", 0},
        {"+007", 7},
        {"9223372036854775807", kMax},
        {"-9223372036854775808", kMin},
        {"9223372036854775808", std::nullopt, kMax},
        {"99999999999999999999", std::nullopt, kMax},
        {"+00099999999999999999999", std::nullopt, kMax},
        {"-9223372036854775809", std::nullopt, kMin},
        {"-99999999999999999999", std::nullopt, kMin},
        {"99999999999999999999x", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"2.5", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseBlockInteger(c.field), c.value) << c.field;
        EXPECT_EQ(blockIntegerOrZero(c.field), c.value.value_or(0)) << c.field;
        EXPECT_EQ(parseSaturatingInteger(c.field), c.saturated ? c.saturated : c.value) << c.field;
    }
}

// Empty fields are kept, and empty text gives one empty field. The third argument caps the field
// count, so the last field keeps the rest with its separators, as in "c,d". Joining puts commas
// back.
TEST(BlockText, SplittingKeepsEmptyFieldsAndCanStopEarly) {
    using Fields = std::vector<std::string_view>;
    EXPECT_EQ(splitBlockText("a,,b,"), (Fields{"a", "", "b", ""}));
    EXPECT_EQ(splitBlockText(""), (Fields{""}));
    EXPECT_EQ(splitBlockText("lock@9,0@17,0", '@'), (Fields{"lock", "9,0", "17,0"}));
    EXPECT_EQ(splitBlockText("a,b,c,d", ',', 3), (Fields{"a", "b", "c,d"}));
    EXPECT_EQ(joinBlockText({"a", "", "b"}), "a,,b");
}

// Each field that reads as a signed integer is kept, duplicates included, while "x" and empty
// fields are dropped. The positive list also drops 0 and -1. Weekday digits take every digit
// across commas, so "19" gives 1 and 9.
TEST(BlockText, MinuteListsSkipWhatIsNotAWholeNumber) {
    using Minutes = std::vector<std::int64_t>;
    EXPECT_EQ(readMinuteList("5,x,,0,-1,+2,2"), (Minutes{5, 0, -1, 2, 2}));
    EXPECT_EQ(readPositiveMinuteList("5,x,,0,-1,+2,2"), (Minutes{5, 2, 2}));
    EXPECT_EQ(readPositiveMinuteList(""), Minutes{});
    EXPECT_EQ(weekdayDigits("5a1,19"), (std::vector<int>{5, 1, 1, 9}));
}

// A stamp needs five integers, and later fields are ignored, but an empty fifth field fails.
// Writing drops signs and leading zeros. An out-of-range day is carried by the calendar: 32
// January reads as 1 February and is written that way.
TEST(BlockTextStamps, DateStampsReadLenientlyAndWriteBackPlain) {
    struct Case {
        const char* text;
        std::optional<Date> date;
        const char* written;
    } cases[] = {
        {"2026,3,7,9,5", localTime(2026, 3, 7, 9, 5), "2026,3,7,9,5"},
        {"2026,03,07,09,05", localTime(2026, 3, 7, 9, 5), "2026,3,7,9,5"},
        {"+2026,3,+7,9,+5", localTime(2026, 3, 7, 9, 5), "2026,3,7,9,5"},
        {"2026,3,7,9,5,59,whatever", localTime(2026, 3, 7, 9, 5), "2026,3,7,9,5"},
        {"2026,1,32,0,0", localTime(2026, 2, 1, 0, 0), "2026,2,1,0,0"},  // the calendar carries
        {"2026,3,7,9", std::nullopt, ""},
        {"2026,3,x,9,5", std::nullopt, ""},
        {"2026,3,7,9,", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"none", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto date = readDateStamp(c.text);
        EXPECT_EQ(date, c.date) << c.text;
        if (date) {
            EXPECT_EQ(dateStampOf(*date), c.written) << c.text;
        }
    }
    // Nine past five on 7 March 2026 in Berlin is 08:05 GMT.
    EXPECT_EQ(readDateStamp("2026,3,7,9,5")->secondsSince1970(), 1772870700);
}

// The date stamp drops the seconds, and the seconds stamp drops the .75 fraction, giving 9. A
// seconds stamp needs six fields. Under Tokyo, eight hours ahead of Berlin in March, the same
// instant is written as hour 17, and that stamp reads back to the same instant.
TEST(BlockTextStamps, WritersUsePlainDecimalOfTheLocalComponents) {
    Date at = Date::fromSecondsSince1970(1772870709.75);  // 09:05:09.75 in Berlin
    EXPECT_EQ(dateStampOf(at), "2026,3,7,9,5");
    EXPECT_EQ(secondsStampOf(at), "2026,3,7,9,5,9");
    EXPECT_EQ(readSecondsStamp("2026,03,07,09,05,09"), Date::fromSecondsSince1970(1772870709));
    EXPECT_EQ(secondsStampOf(*readSecondsStamp("2026,03,07,09,05,09")), "2026,3,7,9,5,9");
    EXPECT_FALSE(readSecondsStamp("2026,3,7,9,5"));

    platform::ScopedTimeZone tokyo("Asia/Tokyo");
    EXPECT_EQ(dateStampOf(at), "2026,3,7,17,5");
    EXPECT_EQ(readDateStamp("2026,3,7,17,5")->secondsSince1970(), 1772870700);
}

// Each of the six fields is set in turn to the int64 minimum and maximum. No stamp reader turns
// that into a date: the delay lock still reads but has no end, and the break readers report not
// running.
TEST(BlockTextStamps, StampsWithNumbersAtTheEndsOfTheRangeAreNoDate) {
    // Each field of each kind of stamp at both ends of the 64-bit range, as a damaged document holds.
    const std::string ends[] = {"-9223372036854775808", "9223372036854775807"};
    for (const auto& end : ends) {
        for (int field = 0; field < 6; ++field) {
            // These values make a valid stamp, so only the replaced field can spoil it.
            std::vector<std::string> values = {"2026", "3", "7", "9", "5", "0"};
            values[field] = end;
            std::string stamp = values[0];
            for (int i = 1; i < 6; ++i) stamp += "," + values[i];
            EXPECT_FALSE(readSecondsStamp(stamp)) << stamp;
            EXPECT_EQ(readPauseStamp(stamp).kind, PauseStamp::Kind::malformed) << stamp;
            auto lock = readDelayLock("delay,5,m,false,delay," + stamp);
            ASSERT_TRUE(lock) << stamp;
            EXPECT_FALSE(lock->countdownEnd) << stamp;
            EXPECT_FALSE(readDelayBreak("delay,5,m,15,delay," + stamp)->running) << stamp;
            EXPECT_FALSE(readRandomTextBreak("randomText,a,5,b,break," + stamp + ",c,d,e")->running) << stamp;
            if (field == 5) continue;  // the minute stamps end before the second
            EXPECT_FALSE(readDateStamp(stamp)) << stamp;
            EXPECT_FALSE(readDatedAutostart("time," + stamp + ",true")) << stamp;
        }
    }
}

TEST(BlockTextStamps, AStampInTheRepeatedHourMeansItsFirstPass) {
    // 02:00 to 03:00 comes twice on 25 October 2026 in Berlin, first at 00:00 GMT. The writer's
    // stamp of either pass reads back as the first, so an end written then is never an hour late.
    const Date firstPass = Date::fromSecondsSince1970(1792889700);  // 02:55 summer time
    EXPECT_EQ(readSecondsStamp("2026,10,25,2,55,0"), firstPass);
    EXPECT_EQ(readDateStamp("2026,10,25,2,55"), firstPass);
    EXPECT_EQ(secondsStampOf(firstPass), "2026,10,25,2,55,0");
    // An hour later is the second pass through 02:55, which is written the same way and so reads
    // back as firstPass.
    EXPECT_EQ(secondsStampOf(firstPass.plusSeconds(3600)), "2026,10,25,2,55,0");
}

// "false" means not paused. Text that is neither "false" nor a stamp, such as "true" or "", is
// other text. A text with a comma but without six integers is malformed. Six integers mean
// running, with the sixth as endSecond, and later fields are ignored.
TEST(BlockTextStamps, PauseStampsTellRunningFromLeftAlone) {
    using Kind = PauseStamp::Kind;
    struct Case {
        const char* text;
        Kind kind;
        std::int64_t second;
    } cases[] = {
        {"false", Kind::notPaused, 0},
        {"true", Kind::otherText, 0},
        {"", Kind::otherText, 0},
        {"2026,3,7,9,15,30", Kind::running, 30},
        {"2026,03,07,09,15,+30,ignored", Kind::running, 30},
        {"2026,3,7,9,15", Kind::malformed, 0},
        {"2026,3,7,9,15,x", Kind::malformed, 0},
        {",", Kind::malformed, 0},
    };
    for (const auto& c : cases) {
        auto pause = readPauseStamp(c.text);
        EXPECT_EQ(pause.kind, c.kind) << c.text;
        if (c.kind != Kind::running) continue;
        EXPECT_EQ(pause.end, localTime(2026, 3, 7, 9, 15, 30)) << c.text;
        EXPECT_EQ(pause.endSecond, c.second) << c.text;
        EXPECT_EQ(secondsStampOf(pause.end), "2026,3,7,9,15,30");
    }
}

// Day, hour and minute are read as integers without range checks, so 7,24 is accepted and later
// fields are ignored. 0,0,0 is the only row here that is the end of the week.
TEST(BlockTextStamps, ScheduleTimesAreThreeIntegersWithoutRangeCheck) {
    struct Case {
        const char* text;
        bool readable;
        std::int64_t day, hour, minute;
        bool endOfWeek;
    } cases[] = {
        {"1,9,0", true, 1, 9, 0, false}, {"1,09,+30,extra", true, 1, 9, 30, false},
        {"0,0,0", true, 0, 0, 0, true},  {"7,24,0", true, 7, 24, 0, false},
        {"1,9", false, 0, 0, 0, false},  {"1,x,0", false, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        auto time = readScheduleTime(c.text);
        ASSERT_EQ(time.has_value(), c.readable) << c.text;
        if (!time) continue;
        EXPECT_EQ(time->day, c.day) << c.text;
        EXPECT_EQ(time->hour, c.hour) << c.text;
        EXPECT_EQ(time->minute, c.minute) << c.text;
        EXPECT_EQ(time->isEndOfWeek(), c.endOfWeek) << c.text;
    }
}

// A name is a device block if it is exactly "Frostlock" or starts with "Frostlock,". Display
// strips that prefix once, and only the first "Frostlock," is removed. The match is
// case-sensitive, and "Frostlock2" does not count.
TEST(BlockTextNames, DeviceBlocksAreShownWithoutTheirPrefix) {
    struct Case {
        const char* name;
        bool device;
        const char* shown;
    } cases[] = {
        {"Frostlock", true, "Frostlock"},
        {"Frostlock,Night", true, "Night"},
        {"Frostlock,Frostlock,x", true, "Frostlock,x"},
        {"Frostlock,", true, ""},
        {"Frostlock2", false, "Frostlock2"},
        {"frostlock,Night", false, "frostlock,Night"},
        {"Work", false, "Work"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isDeviceBlockName(c.name), c.device) << c.name;
        EXPECT_EQ(displayBlockName(c.name), c.shown) << c.name;
    }
}

// "all" applies to every login. "custom" applies only to listed names, matched exactly and
// case-sensitively. "allcustom" applies to every name not listed. Other values, including "All"
// and "", apply to no one. The continuous type is matched case-sensitively.
TEST(BlockTextNames, UsersFilterMatchesExactLoginNames) {
    std::vector<std::string> listed = {"anna", "ben"};
    struct Case {
        const char* users;
        const char* login;
        bool applies;
    } cases[] = {
        {"all", "carl", true},       {"custom", "anna", true},    {"custom", "carl", false}, {"custom", "Anna", false},
        {"allcustom", "ben", false}, {"allcustom", "carl", true}, {"All", "anna", false},    {"", "anna", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(blockAppliesToUser(c.users, listed, c.login), c.applies) << c.users << " " << c.login;
    }
    EXPECT_TRUE(isContinuousType("continuous"));
    EXPECT_FALSE(isContinuousType("scheduled"));
    EXPECT_FALSE(isContinuousType("Continuous"));
}

// The lowercase prefix before the first colon sets the kind, and the rest keeps any later colons.
// An unknown or capitalised prefix gives other, with the whole entry as the rest.
TEST(BlockTextNames, ListEntriesAreToldByTheirPrefix) {
    using Kind = BlockListEntry::Kind;
    struct Case {
        const char* entry;
        Kind kind;
        const char* rest;
    } cases[] = {
        {"app:Safari.app:com.apple.safari", Kind::app, "Safari.app:com.apple.safari"},
        {"folder:/Applications/Games", Kind::folder, "/Applications/Games"},
        {"file:steam", Kind::file, "steam"},
        {"title:YouTube", Kind::title, "YouTube"},
        {"frostlock:shutdown", Kind::frostlock, "shutdown"},
        {"App:Safari.app:com.apple.safari", Kind::other, "App:Safari.app:com.apple.safari"},
        {"example.com/*", Kind::other, "example.com/*"},
    };
    for (const auto& c : cases) {
        auto entry = readBlockListEntry(c.entry);
        EXPECT_EQ(entry.kind, c.kind) << c.entry;
        EXPECT_EQ(entry.rest, c.rest) << c.entry;
    }
}

}  // namespace
}  // namespace stillmoor::shared
