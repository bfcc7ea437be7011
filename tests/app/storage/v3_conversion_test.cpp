/*
 * Checks that convertV3Settings turns a version-three settings row into blocks, options and
 * additional values. Each test builds a document from the list, timer and schedule-entry helpers
 * plus an options member, stores it as the app database's settings row, converts it with a fake
 * clock and decodes the stored result. Rows that are not version-three documents must stay as they
 * are, and an empty table gets the default document. The break letters on timers and entries
 * resolve through the options (sprintA to sprintC, limitD, limitE), which is why kOptions gives
 * each letter a distinguishable value.
 */
#include "app/storage/v3_conversion.h"

#include "platform/fake/fake_clock.h"
#include "platform/fake/scoped_time_zone.h"
#include "platform/local_calendar.h"
#include "tests/app/storage/storage_fixture.h"
#include "tests/support/decoded_settings.h"

namespace stillmoor::storage {
namespace {

// The start time expected for blocks the conversion starts: midnight of the clock's local day, so
// 15:30 on 10 March 2024 gives "2024,3,10,0,0".
constexpr std::string_view kToday = "2024,3,10,0,0";

// Options that every break letter can be told apart by: "B" and "E" are unset.
constexpr std::string_view kOptions =
    R"("settings":{"timerLocked":"true","scheduleLimited":"true","scheduleLocked":"","show24hour":"true",)"
    R"("notifyDone":"false","notifyWarning":"false","notifyBreak":"true","statsEnabled":"true",)"
    R"("statsEnabledIncognito":"false","sprintA":"allowance,30,0,0,0,0","sprintB":",",)"
    R"("sprintC":"sessions,25,5,0,0,0","limitD":"45","limitE":"","frostlock":"1","password":"pw"},)"
    R"("additional":{"win10":["ignored"]})";

class V3ConversionTest : public StorageTest {
protected:
    // Every test begins with the tables created, so the settings row can be written and read.
    void SetUp() override { openAndCreateTables(); }

    // An ASSERT inside a helper leaves only the helper, so a failed write surfaces as a failure
    // while the test runs on.
    void store(std::string_view value) { ASSERT_TRUE(writeSettingsRow(*databases_.app.load(), std::string(value))); }
    // Yields an empty string when no row exists, and expects the stored value to be text.
    std::string storedText() {
        auto value = selectSettingsRow(*databases_.app.load()).scalar();
        return value ? std::get<std::string>(*value) : "";
    }
    // A document that fails to decode is reported with its text, and an empty Settings is returned
    // so the test's own comparison fails too instead of crashing.
    shared::Settings convertedFrom(const std::string& lists, const std::string& timers, const std::string& scheduler,
                                   std::string_view options = kOptions) {
        store("{\"lists\":[" + lists + "],\"timers\":[" + timers + "],\"scheduler\":[" + scheduler + "]," +
              std::string(options) + "}");
        convertV3Settings(context_, clock_);
        auto settings = testing::decodedSettings(storedText());
        EXPECT_TRUE(settings) << storedText();
        return settings.value_or(shared::Settings{});
    }

    // Every list carries the same win10 entry and an empty exceptions array. The apps array is
    // empty unless it is given.
    static std::string list(const std::string& name, const std::string& web, const std::string& apps = "") {
        return R"({"listName":")" + name + R"(","web":[)" + web + R"(],"apps":[)" + apps +
               R"(],"win10":["w"],"exceptions":[]})";
    }
    // All timers share a start of "2020,1,2,3,4" and an end of "2030,5,6,7,8". The expected blocks
    // show these back as the start of stopped blocks and as the lock of locked ones.
    static std::string timer(const std::string& name, const std::string& enabled, const std::string& locked,
                             const std::string& letter) {
        return R"({"listName":")" + name + R"(","startTime":"2020,1,2,3,4","endTime":"2030,5,6,7,8","enabled":")" +
               enabled + R"(","locked":")" + locked + R"(","break":")" + letter + "\"}";
    }
    // Every entry has the id "99" and the end "6,23,0". The expected schedules show the ids
    // renumbered from "0" in each block.
    static std::string entry(const std::string& name, const std::string& start, const std::string& letter) {
        return R"({"id":"99","startTime":")" + start + R"(","endTime":"6,23,0","listName":")" + name +
               R"(","break":")" + letter + "\"}";
    }

    // The clock is set through the local calendar, so kToday follows whatever time zone is in
    // force.
    platform::FakeClock clock_{*platform::local_calendar::date(2024, 3, 10, 15, 30)};
};

TEST_F(V3ConversionTest, ListsTimersAndScheduleEntriesBecomeBlocks) {
    // In JSON, "o\\'reilly" and "Kid\\'s" escape their quote with a backslash. The expected blocks
    // carry the plain names, and "Mail.app,NULL" becomes "file:Mail". Dup appears twice, and
    // Locked and Idle have no sites.
    const std::string lists =
        list("Work", R"("news.example","o\\'reilly.example")", R"("Mail.app,NULL","Bob\\'s Tool.app,NULL","Notes")") +
        "," + list("Frostlock", R"("frost.example")") + "," + list("Dup", R"("first.example")") + "," +
        list("Dup", R"("second.example")") + "," + list("Kid\\\\'s", R"("games.example")") + "," + list("Locked", "") +
        "," + list("Idle", "");
    // Ghost has a timer and an entry but no list, so it gives no block. Dup's letter "a" is
    // lowercase.
    const std::string timers = timer("Work", "false", "true", "A") + "," + timer("Frostlock", "true", "true", "B") +
                               "," + timer("Kid\\\\'s", "false", "false", "C") + "," +
                               timer("Locked", "true", "true", "D") + "," + timer("Idle", "false", "true", "E") + "," +
                               timer("Dup", "true", "false", "a") + "," + timer("Ghost", "true", "true", "A");
    // Entry breaks resolve through the options: A gives the sprintA text, D gives "45", and E
    // (unset) and Z (no such option) give "none".
    const std::string scheduler = entry("Work", "1,9,0", "A") + "," + entry("Work", "2,9,0", "D") + "," +
                                  entry("Frostlock", "3,8,0", "E") + "," + entry("Kid's", "4,7,0", "C") + "," +
                                  entry("Ghost", "5,9,0", "A") + "," + entry("Work", "3,9,0", "Z");

    const shared::Settings settings = convertedFrom(lists, timers, scheduler);

    std::map<std::string, shared::Block> expected;

    // The timer is locked, but as a scheduled block its lock is "schedule" rather than the timer's
    // end.
    shared::Block work = shared::makeDefaultBlock();  // scheduled: disabled timer, entries under its name
    work.web = {"news.example", "o'reilly.example"};
    work.apps = {"file:Mail", "file:Bob's Tool", "file:Notes"};
    work.type = "scheduled";
    work.enabled = "true";
    work.startTime = kToday;
    work.lock = "schedule";
    work.breaks = "allowance,30,0,0,0,0";
    // Entries keep their order and are renumbered 0, 1 and 2, with the Work entries at "1,9,0",
    // "2,9,0" and "3,9,0".
    work.schedule = {{"0", "1,9,0", "6,23,0", "allowance,30,0,0,0,0"},
                     {"1", "2,9,0", "6,23,0", "45"},
                     {"2", "3,9,0", "6,23,0", "none"}};
    expected["Work"] = work;

    shared::Block frostlock = shared::makeDefaultBlock();  // the list replaced the device block
    frostlock.web = {"frost.example"};
    frostlock.enabled = "true";
    frostlock.startTime = kToday;
    // The locked timer's end becomes the lock.
    frostlock.lock = "2030,5,6,7,8";
    frostlock.schedule = {{"0", "3,8,0", "6,23,0", "none"}};
    expected["Frostlock"] = frostlock;

    shared::Block dup = shared::makeDefaultBlock();  // the later list of the name
    dup.web = {"second.example"};
    dup.enabled = "true";
    dup.startTime = kToday;
    expected["Dup"] = dup;

    shared::Block kids = shared::makeDefaultBlock();  // its entries name it without the escape: continuous
    kids.web = {"games.example"};
    kids.startTime = "2020,1,2,3,4";
    kids.breaks = "sessions,25,5,0,0,0";
    kids.schedule = {{"0", "4,7,0", "6,23,0", "sessions,25,5,0,0,0"}};
    expected["Kid's"] = kids;

    // An enabled, locked timer whose list is empty still gives a block. Its letter D takes limitD,
    // "45".
    shared::Block locked = shared::makeDefaultBlock();
    locked.enabled = "true";
    locked.startTime = kToday;
    locked.lock = "2030,5,6,7,8";
    locked.breaks = "45";
    expected["Locked"] = locked;

    shared::Block idle = shared::makeDefaultBlock();  // stopped, yet its locked end is kept
    idle.startTime = "2020,1,2,3,4";
    idle.lock = "2030,5,6,7,8";
    expected["Idle"] = idle;

    EXPECT_EQ(settings.blocks, expected);
}

// With no lists, timers or entries, only the options and the device block are left to convert.
TEST_F(V3ConversionTest, OptionsAndStateTakeVersionThreeValuesFixedValuesAndDefaults) {
    const shared::Settings settings = convertedFrom("", "", "");

    // The show, notify, stats and password values come from kOptions. The theme, startup, warning
    // and block-mode values are fixed by the conversion.
    shared::SubSettings options = shared::makeDefaultSubSettings();
    options.show24hour = "true";
    // kOptions has no weekStartMonday member, so the week starts on Sunday.
    options.weekStart = "sunday";
    options.notifyDone = "false";
    options.notifyBreak = "true";
    options.notifyWarning = "false";
    options.password = "pw";
    options.statsEnabled = "true";
    options.statsEnabledIncognito = "false";
    options.theme = "system";
    options.openStartup = "true";
    options.showExtensionWarning = "true";
    options.blockMode = "exit";
    options.blockUnsupported = "true";
    options.blockLoginChange = "false";
    options.blockUserChange = "false";
    EXPECT_EQ(settings.settings, options);

    shared::Additional additional = shared::makeDefaultAdditional();
    // Only browserList differs from the default additional values. The win10 list in kOptions
    // leaves no trace.
    additional.browserList = "@@@";
    EXPECT_EQ(settings.additional, additional);
    // The device block, without schedule entries for it, is a new block.
    EXPECT_EQ(settings.blocks, (std::map<std::string, shared::Block>{{"Frostlock", shared::makeDefaultBlock()}}));
}

TEST_F(V3ConversionTest, ScheduleEntriesForTheDeviceBlockStartItWithTheScheduleLock) {
    struct Case {
        const char* scheduleLocked;
        const char* scheduleLimited;
        const char* weekStart;  // the member as written, or empty for none
        std::string lock;
        std::string weekStartOption;
    };
    // Each case pairs scheduleLocked and scheduleLimited with the lock they give: a date is kept
    // as the lock, "forever" gives "none", and an empty value with scheduleLimited "false" gives
    // "none". weekStartMonday "true" gives monday, while "false" or no member gives sunday.
    for (const Case& c : {
             Case{"2030,1,1,0,0", "true", R"("weekStartMonday":"true",)", "2030,1,1,0,0", "monday"},
             Case{"forever", "true", R"("weekStartMonday":"false",)", "none", "sunday"},
             Case{"", "false", "", "none", "sunday"},
         }) {
        // Every break option is empty here, so the entry's letter A resolves to "none".
        const std::string options =
            R"("settings":{"timerLocked":"","scheduleLimited":")" + std::string(c.scheduleLimited) +
            R"(","scheduleLocked":")" + c.scheduleLocked + R"(","show24hour":"false",)" + c.weekStart +
            R"("notifyDone":"","notifyWarning":"","notifyBreak":"","statsEnabled":"",)"
            R"("statsEnabledIncognito":"","sprintA":",","sprintB":",","sprintC":",",)"
            R"("limitD":"","limitE":"","frostlock":"","password":""},"additional":{"win10":[]})";

        const shared::Settings settings = convertedFrom("", "", entry("Frostlock", "0,22,0", "A"), options);

        shared::Block expected = shared::makeDefaultBlock();
        expected.enabled = "true";
        expected.type = "scheduled";
        expected.startTime = kToday;
        expected.lock = c.lock;
        expected.schedule = {{"0", "0,22,0", "6,23,0", "none"}};
        EXPECT_EQ(settings.blocks, (std::map<std::string, shared::Block>{{"Frostlock", expected}})) << c.scheduleLocked;
        EXPECT_EQ(settings.settings.weekStart, c.weekStartOption) << c.scheduleLocked;
    }
}

TEST_F(V3ConversionTest, TodayIsMidnightOfTheLocalDay) {
    // The clock is set in the current zone before switching to Tokyo. The same instant is then 1
    // January there, and the start must follow the zone in force when converting.
    clock_.set(*platform::local_calendar::date(2024, 12, 31, 23, 59));
    platform::ScopedTimeZone tokyo("Asia/Tokyo");  // where it is the next morning

    const shared::Settings settings = convertedFrom(list("Work", ""), timer("Work", "true", "false", "none"), "");

    EXPECT_EQ(settings.blocks.at("Work").startTime, "2025,1,1,0,0");
}

// The reset document, an encoded form of it, a document with only lists, and arbitrary text are
// none of them version-three documents. Each returns done and keeps its exact text.
TEST_F(V3ConversionTest, ARowThatIsNoVersionThreeDocumentStaysByteForByte) {
    const std::string plain(resetSettingsDocument());
    for (const std::string& value :
         {plain, shared::encodeStoredSettings(plain, 23), std::string("{\"lists\":[]}"), std::string("SMB47ZZ")}) {
        store(value);
        EXPECT_EQ(convertV3Settings(context_, clock_), V3Conversion::done);
        EXPECT_EQ(storedText(), value);
    }
    // A value of another type is the load's to keep aside.
    const shared::SqlValue bytes = shared::SqlBlob{"SMB47"};
    // A blob value is left for the load to handle: conversion reports done, keeps the bytes
    // unchanged and logs nothing.
    ASSERT_TRUE(databases_.app.load()->run("UPDATE settings SET value = ?", {bytes}).ok());
    EXPECT_EQ(convertV3Settings(context_, clock_), V3Conversion::done);
    EXPECT_EQ(selectSettingsRow(*databases_.app.load()).scalar(), bytes);
    EXPECT_EQ(console_.str(), "");
}

// Conversion on an empty settings table writes the default document and also makes it the current
// settings.
TEST_F(V3ConversionTest, WithoutARowTheDefaultDocumentIsStoredAndLoaded) {
    convertV3Settings(context_, clock_);

    EXPECT_EQ(storedText(), resetSettingsDocument());
    EXPECT_EQ(currentSettings_.copy(), testing::decodedSettings(resetSettingsDocument()));
    EXPECT_EQ(console_.str(), "");
}

}  // namespace
}  // namespace stillmoor::storage
