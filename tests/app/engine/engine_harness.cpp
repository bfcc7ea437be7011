#include "tests/app/engine/engine_harness.h"

#include <array>
#include <cstdio>

#include "app/engine/block_engine.h"
#include "app/storage/database_files.h"
#include "app/storage/schema.h"
#include "platform/local_calendar.h"
#include "shared/stored_settings_value.h"

namespace stillmoor::engine::testing {
namespace {

std::string timeOf(Date date) {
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

void EventLog::watchSaves(std::shared_ptr<Database> database) {
    database_ = std::move(database);
    database_->run("CREATE TABLE saveLog (id INTEGER PRIMARY KEY AUTOINCREMENT, value TEXT)");
    database_->run(
        "CREATE TRIGGER logSaves AFTER INSERT ON settings BEGIN INSERT INTO saveLog (value) VALUES (NEW.value); END");
}

void EventLog::flushSaves() {
    if (!database_) return;
    auto count = database_->run("SELECT count(*) FROM saveLog").scalar();
    auto saves = count ? std::get<std::int64_t>(*count) : 0;
    for (; savesSeen_ < saves; ++savesSeen_) events_.push_back(timeOf(clock_.now()) + " save");
}

void EventLog::add(const std::string& what) {
    flushSaves();
    events_.push_back(timeOf(clock_.now()) + " " + what);
}

std::vector<std::string> EventLog::take() {
    flushSaves();
    return std::exchange(events_, {});
}

void LoggingNotifier::post(const std::string& title, const std::string& body) {
    titles.push_back(title);
    log_.add(body);
}

EngineHarness::EngineHarness(Date now) : agent(now) {
    agent.state = std::make_unique<shell::AgentState>(shell::PlatformServices{
        agent.clock, agent.paths, agent.fileSystem, agent.session, agent.workspace, agent.processes, notifier,
        agent.alerts, dispatch, agent.standardDefaults, agent.sharedDefaults, agent.console});
    agent.root.makeSharedFolder();
    auto storage = state().storage();
    storage::createAndOpenDatabases(storage);
    storage::createTables(storage);
    log.watchSaves(state().databases.app.load());
}

void EngineHarness::run(bool minuteChanged, bool secondListed) {
    runBlockEngine(state(), minuteChanged, secondListed);
}

std::optional<Settings> EngineHarness::lastSaved() {
    auto value = state().databases.app.load()->run("SELECT value FROM saveLog ORDER BY id DESC LIMIT 1").scalar();
    if (!value) return std::nullopt;
    auto json = readStoredSettingsValue(std::get<std::string>(*value));
    return json ? decodeSettings(*json) : std::nullopt;
}

Block runningBlock(const std::string& type) {
    Block block = makeDefaultBlock();
    block.enabled = "true";
    block.type = type;
    block.startTime = "2026,2,1,8,0";
    return block;
}

Schedule entry(const std::string& start, const std::string& end, const std::string& breaks) {
    return Schedule{.id = "", .startTime = start, .endTime = end, .breaks = breaks};
}

}  // namespace stillmoor::engine::testing
