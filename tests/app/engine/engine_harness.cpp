/*
 * Implements the engine test harness: a fake agent with real databases, whose saves, main-queue
 * work and notifications go into one EventLog stamped with the fake clock's local time. Saves are
 * counted through a temporary trigger on the settings table. They are folded into the log whenever
 * an event is added or the log is taken, so they land before the next logged event. Helpers add
 * usage rows, run the engine and read back the last saved settings or a budget's evaluation.
 */
#include "tests/app/engine/engine_harness.h"

#include <array>
#include <cstdio>

#include <gtest/gtest.h>

#include "app/engine/block_engine.h"
#include "app/storage/database_files.h"
#include "app/storage/schema.h"
#include "platform/local_calendar.h"
#include "shared/stored_settings_value.h"
#include "shared/usage_minute_stamp.h"
#include "tests/support/decoded_settings.h"

namespace stillmoor::engine::testing {
namespace {

// Upserts one usage row for the minute holding when; on a conflicting row the new seconds are
// added to its total instead of failing.
void addUse(const std::shared_ptr<shared::Database>& database, const std::string& table, const std::string& column,
            Date when, std::string_view key, double seconds, std::string_view user) {
    const std::string sql = "INSERT INTO " + table + " (date, " + column +
                            ", seconds, user) VALUES (?, ?, ?, ?) ON CONFLICT DO UPDATE SET seconds = seconds + "
                            "excluded.seconds";
    auto result = database->run(sql, {shared::minuteStamp(when), std::string(key), seconds, std::string(user)});
    // ASSERT leaves only this helper on failure, not the calling test.
    ASSERT_TRUE(result.ok()) << result.reason().message;
}

std::string timeOf(Date date) {
    // The calendar's weekday is 1-based with Sunday first, so weekday 1 maps to index 0.
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    auto c = platform::local_calendar::components(date);
    char text[32];
    std::snprintf(text, sizeof text, "%s %02d:%02d:%02d", kDays[static_cast<std::size_t>(c.weekday - 1)], c.hour,
                  c.minute, c.second);
    return text;
}

}  // namespace

Date at(int year, int month, int day, int hour, int minute, int second) {
    return *platform::local_calendar::date(year, month, day, hour, minute, second);
}

void EventLog::watchSaves(std::shared_ptr<shared::Database> database) {
    database_ = std::move(database);
    // The connection's own: a trigger stored in the file never fires.
    EXPECT_TRUE(database_->run("CREATE TEMP TABLE saveLog (id INTEGER PRIMARY KEY AUTOINCREMENT, value TEXT)").ok());
    EXPECT_TRUE(database_
                    ->run("CREATE TEMP TRIGGER logSaves AFTER INSERT ON main.settings BEGIN "
                          "INSERT INTO saveLog (value) VALUES (NEW.value); END")
                    .ok());
}

void EventLog::flushSaves() {
    if (!database_) return;
    // Total rows logged so far; an empty result counts as none.
    auto count = database_->run("SELECT count(*) FROM saveLog").scalar();
    auto saves = count ? std::get<std::int64_t>(*count) : 0;
    // Each row beyond savesSeen_ becomes one save event stamped now. A save is therefore logged
    // once, at the clock time of the next flush rather than when it happened.
    for (; savesSeen_ < saves; ++savesSeen_) events_.push_back(timeOf(clock_.now()) + " save");
}

void EventLog::add(const std::string& what) {
    // Saves are flushed first so they appear before the event that follows them.
    flushSaves();
    events_.push_back(timeOf(clock_.now()) + " " + what);
}

std::vector<std::string> EventLog::take() {
    flushSaves();
    // Leaves the log empty for the next take.
    return std::exchange(events_, {});
}

void LoggingNotifier::post(const std::string& title, const std::string& body) {
    titles.push_back(title);
    // Only the body goes into the log; titles are kept apart for checks.
    log_.add(body);
}

EngineHarness::EngineHarness(Date now) : agent(now) {
    // The agent gets the logging notifier and dispatch, so its notifications and main-queue work
    // reach the log.
    agent.state =
        std::make_unique<agent::AgentState>(agent.platformServices({.notifier = &notifier, .dispatch = &dispatch}));
    agent.root.makeSharedFolder();
    auto storage = state().storage();
    storage::createAndOpenDatabases(storage);
    storage::createTables(storage);
    // The website table, as the browser relays' files carry it.
    EXPECT_TRUE(state()
                    .databases.browser.load()
                    ->run(R"(CREATE TABLE IF NOT EXISTS "stats" ("date" REAL NOT NULL, "domain" TEXT NOT NULL, )"
                          R"("seconds" REAL NOT NULL, "user" TEXT NOT NULL DEFAULT 'Unknown', )"
                          R"(PRIMARY KEY ("date", "domain")))")
                    .ok());
    // Comes after createTables, since the trigger needs main.settings in the app database.
    log.watchSaves(state().databases.app.load());
}

void EngineHarness::run(bool minuteChanged, bool secondListed) {
    // tickReason turns the two flags into the engine's run reason.
    runBlockEngine(state(), tickReason(minuteChanged, secondListed));
}

std::optional<shared::Settings> EngineHarness::lastSaved() {
    // The newest logged save, by the autoincrement id.
    auto value = state().databases.app.load()->run("SELECT value FROM saveLog ORDER BY id DESC LIMIT 1").scalar();
    if (!value) return std::nullopt;
    auto json = shared::readStoredSettingsValue(std::get<std::string>(*value));
    // No save yet, or a value that does not read as settings, gives nullopt.
    return json ? stillmoor::testing::decodedSettings(*json) : std::nullopt;
}

std::vector<std::string> EngineHarness::untimedEvents() {
    std::vector<std::string> events;
    // "Tue 10:00:03 text"
    for (const auto& event : log.take()) events.push_back(event.substr(event.find(' ', 4) + 1));
    return events;
}

void EngineHarness::appUse(Date when, std::string_view bundleIdentifier, double seconds, std::string_view user) {
    // Application use goes to the helper database's statsApp table, keyed by file.
    addUse(state().databases.helper.load(), "statsApp", "file", when, bundleIdentifier, seconds, user);
}

void EngineHarness::websiteUse(Date when, std::string_view domain, double seconds, std::string_view user) {
    addUse(state().databases.browser.load(), "stats", "domain", when, domain, seconds, user);
}

void EngineHarness::appMinutes(Date first, int count, std::string_view bundleIdentifier, double seconds) {
    // Minute i is stamped 60 times i seconds after first.
    for (int i = 0; i < count; ++i) appUse(first.plusSeconds(60.0 * i), bundleIdentifier, seconds);
}

BudgetEvaluation evaluateBudget(EngineHarness& harness, const std::string& name, bool minuteChanged) {
    harness.run(minuteChanged);
    BudgetEvaluation evaluation;
    const auto& memory = harness.engineMemory().allowanceMemory();
    // secondsLeft stays empty when the engine remembered nothing for this block.
    if (auto left = memory.find(name); left != memory.end()) evaluation.secondsLeft = left->second;
    // released is the outputs' blockedTimeWithBreaks flag.
    evaluation.released = harness.outputs()->blockedTimeWithBreaks;
    return evaluation;
}

shared::Settings withBlock(const std::string& name, shared::Block block) {
    shared::Settings settings;
    settings.blocks[name] = std::move(block);
    return settings;
}

shared::Block runningBlock(const std::string& type) {
    shared::Block block = shared::makeDefaultBlock();
    block.enabled = "true";
    block.type = type;
    block.startTime = "2026,2,1,8,0";
    return block;
}

shared::Schedule entry(const std::string& start, const std::string& end, const std::string& breaks) {
    // Entries made here carry an empty id.
    return shared::Schedule{.id = "", .startTime = start, .endTime = end, .breaks = breaks};
}

}  // namespace stillmoor::engine::testing
