#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_processes.h"
#include "relay/browser_stats.h"
#include "relay/reply_envelope.h"
#include "relay/service.h"
#include "shared/browsing_reports.h"
#include "shared/database_file_names.h"
#include "shared/database_log_files.h"
#include "shared/kept_minutes.h"
#include "shared/set_aside_copies.h"
#include "shared/usage_minute_stamp.h"
#include "tests/relay/relay_databases.h"
#include "tests/relay/relay_fixture.h"
#include "tests/support/named_pipes.h"
#include "tests/support/planted_files.h"
#include "tests/support/unwritable_files.h"

namespace stillmoor::relay {
namespace {

namespace fs = std::filesystem;

// The settings log's date as the test sets it; absent: the file cannot be read. And whether a
// connection holds a log's shared memory, as the test tells: the test's own connections, which
// stand for the agent's, are in the relay's process, whose question could not see them once it had
// asked (closing the descriptor it asks through lets go of the process's locks on the file).
class ScriptedLogDate final : public platform::ForwardingFileSystem {
public:
    std::optional<Date> modificationTime(const std::filesystem::path& path) const override {
        if (path.filename() == "data-app.db-wal") return logDate;
        return ForwardingFileSystem::modificationTime(path);
    }
    std::optional<bool> byteLocked(const std::filesystem::path&, std::uint64_t) const override {
        return sharedMemoryHeld;
    }
    std::optional<Date> logDate = Date::fromSecondsSince1970(1);
    bool sharedMemoryHeld = true;
};

class Frames final : public ByteSink {
public:
    void write(std::string_view bytes) override {
        ASSERT_GE(bytes.size(), 4u);
        bodies.emplace_back(bytes.substr(4));
    }
    std::vector<std::string> bodies;
};

class ServiceTest : public ::testing::Test {
protected:
    Service& start() {
        service_.emplace(ServiceEnvironment{clock_, paths_, files_, processes_, frames_, errors_,
                                            [this](int status) { exits_.push_back(status); }});
        service_->openDatabases();
        service_->loadServiceSettings();
        service_->buildBrowserString();
        service_->sendBrowserString();
        return *service_;
    }

    // Ticks at each second from `from` to `to` of today's 12:mm, and tells which ticks sent a reply.
    std::vector<int> tickSeconds(int minute, int from, int to) {
        std::vector<int> sent;
        for (int second = from; second <= to; ++second) {
            clock_.set(tuesday(12, minute, second + 0.25));
            auto before = frames_.bodies.size();
            service_->refreshTick();
            if (frames_.bodies.size() > before) sent.push_back(second);
        }
        return sent;
    }

    double secondsRecorded(const std::string& domain) {
        auto value = files_db_.browser->run("SELECT SUM(seconds) FROM stats WHERE domain = ?1", {domain}).scalar();
        auto* number = value ? std::get_if<double>(&*value) : nullptr;
        return number ? *number : 0;
    }

    // The seconds of `domain` that wait in memory under `stamp`.
    double secondsKept(double stamp, const std::string& domain) const {
        const auto minute = service_->keptCounters().find(stamp);
        if (minute == service_->keptCounters().end()) return 0;
        const auto seconds = minute->second.stats.find(domain);
        return seconds == minute->second.stats.end() ? 0 : seconds->second;
    }

    std::vector<shared::SqlRow> browserRows(std::string_view sql) {
        auto result = files_db_.browser->run(sql);
        EXPECT_TRUE(result.ok()) << sql;
        return result ? result.value() : std::vector<shared::SqlRow>{};
    }

    testing::TempRoot root_;
    AgentFiles files_db_{root_};
    platform::Paths paths_ = root_.paths();
    platform::FakeClock clock_{tuesday(12, 4, 58.5)};
    ScriptedLogDate files_;
    platform::FakeProcesses processes_;
    Frames frames_;
    std::ostringstream errors_;
    std::vector<int> exits_;
    std::optional<Service> service_;
};

shared::Settings oneBlock() { return settingsWith("Work", enabledBlock()); }

// "data-browser.db" is the agent's to make: a relay started before it makes no file, and its
// counts wait until the agent has made it.
TEST_F(ServiceTest, CountsWaitForAMissingBrowserFileWhichTheRelayNeverMakes) {
    files_db_.browser.reset();
    std::filesystem::remove(files_db_.file("data-browser.db"));
    auto& service = start();
    service.handleMessage(R"("stats@a.com")");
    service.flushBrowserStats();
    EXPECT_FALSE(std::filesystem::exists(files_db_.file("data-browser.db")));
    const double stamp = shared::minuteStamp(clock_.now());
    EXPECT_EQ(secondsKept(stamp, "a.com"), 2.0);

    auto made = shared::Database::open(files_db_.file("data-browser.db"), shared::Database::Access::readWriteCreate);
    ASSERT_TRUE(made.ok());
    files_db_.browser = std::move(made).value();
    createBrowserTables(*files_db_.browser);
    clock_.advance(60);
    service.flushBrowserStats();
    EXPECT_TRUE(service.counters().empty());
    EXPECT_TRUE(service.keptCounters().empty());
    EXPECT_EQ(browserRows("SELECT date, seconds FROM stats"), (std::vector<shared::SqlRow>{{stamp, 2.0}}));
}

TEST_F(ServiceTest, WithoutASettingsRowTheFirstReplyIsTheEmptyOneUntilTheAgentSaves) {
    start();
    ASSERT_EQ(frames_.bodies.size(), 1u);
    EXPECT_EQ(frames_.bodies[0], noSettingsReply("false"));

    files_db_.store(oneBlock());
    files_.logDate = Date::fromSecondsSince1970(2);
    EXPECT_EQ(tickSeconds(5, 1, 1), std::vector<int>{1});
    auto built = nlohmann::json::parse(frames_.bodies.back());
    EXPECT_EQ(built["blockListInfo"]["blocks"]["Work"]["blockList"], nlohmann::json::array({"a.com"}));
}

TEST_F(ServiceTest, AnUnreadableStoredValueKeepsTheLastGoodSettings) {
    files_db_.store(oneBlock());
    auto& service = start();
    for (const char* value : {"SMBxy0102", "SMB4", "{\"blocks\":", "SMB47ZZ"}) {
        files_db_.storeValue(value);
        service.loadServiceSettings();
        EXPECT_EQ(service.settings(), oneBlock()) << value;
    }
}

// Another account made the table "settings" again without its key and put a row "settings" of its
// own before the agent's: the relay read the first and sent its browser no block. A row that is
// not the only one of its key is no row to read.
TEST_F(ServiceTest, ARowThatIsNotTheOnlyOneOfItsKeyKeepsTheLastGoodSettings) {
    files_db_.store(oneBlock());
    auto& service = start();
    const std::string planted =
        shared::encodeStoredSettings(shared::encodeSettings(shared::Settings{}).value(), shared::kStoredSettingsShift);
    for (const std::string sql : {"ALTER TABLE settings RENAME TO old", "CREATE TABLE settings (key TEXT, value TEXT)",
                                  "INSERT INTO settings VALUES ('settings', ?1)",
                                  "INSERT INTO settings SELECT key, value FROM old", "DROP TABLE old"}) {
        ASSERT_TRUE(files_db_.app
                        ->run(sql, sql.find("?1") == std::string::npos ? std::vector<shared::SqlValue>{}
                                                                       : std::vector<shared::SqlValue>{planted})
                        .ok())
            << sql;
    }

    service.loadServiceSettings();
    EXPECT_EQ(service.settings(), oneBlock());
}

TEST_F(ServiceTest, ANewMinuteRebuildsFromItsThirdSecondAndWritesStatisticsAtOnce) {
    files_db_.store(oneBlock());
    start();
    // The start-up build records no minute: the first tick past second 2 rebuilds.
    EXPECT_EQ(tickSeconds(4, 58, 59), std::vector<int>{58});
    service_->handleMessage(R"("stats@a.com")");
    EXPECT_EQ(tickSeconds(5, 0, 5), std::vector<int>{3});
    EXPECT_TRUE(service_->counters().empty());
    // Counted during 12:04, stored under the stamp of 12:05.
    auto stamp = files_db_.browser->run("SELECT date FROM stats WHERE domain = 'a.com'").scalar();
    ASSERT_TRUE(stamp);
    EXPECT_EQ(std::get<double>(*stamp), shared::minuteStamp(tuesday(12, 5)));
}

TEST_F(ServiceTest, ASettingsChangeRebuildsAtOnceAndCountsAsTheMinutesRebuild) {
    start();
    tickSeconds(4, 58, 59);
    files_.logDate = Date::fromSecondsSince1970(3);
    EXPECT_EQ(tickSeconds(5, 1, 10), std::vector<int>{1});
}

TEST_F(ServiceTest, ATriggerSecondRebuildsInEveryMinuteBesidesTheMinutesRebuild) {
    shared::Settings settings = oneBlock();
    settings.blocks["Work"].breaks = "randomText,x,15,y,break,2024,3,12,12,30,30,a,b,c";
    files_db_.store(settings);
    start();
    tickSeconds(4, 58, 59);
    EXPECT_EQ(service_->magicSeconds(), (std::vector<std::int64_t>{30, 30}));
    EXPECT_EQ(tickSeconds(5, 0, 40), (std::vector<int>{3, 30}));
    EXPECT_EQ(tickSeconds(6, 0, 40), (std::vector<int>{3, 30}));
}

// A relay once read the whole row again and decoded it at every rebuild, and the first tick took
// the start's time for a new date of the settings log: 2.2 s of processor time a minute for a
// document of 20 MiB. Rebuilds, on the minute or at a trigger second, take the settings held; the
// row is read again once the agent saved, seen at once by the log's date, or at the next rebuild
// by the file's count of commits.
TEST_F(ServiceTest, RebuildsTakeTheHeldSettingsUntilTheStoredOnesChange) {
    shared::Settings settings = oneBlock();
    settings.blocks["Work"].breaks = "randomText,x,15,y,break,2024,3,12,12,30,30,a,b,c";
    files_db_.store(settings);
    auto& service = start();
    EXPECT_EQ(service.settingsReads(), 1u);
    EXPECT_EQ(tickSeconds(4, 58, 59), std::vector<int>{58});
    EXPECT_EQ(tickSeconds(5, 0, 31), (std::vector<int>{3, 30}));
    EXPECT_EQ(tickSeconds(6, 0, 31), (std::vector<int>{3, 30}));
    EXPECT_EQ(service.settingsReads(), 1u);

    const shared::Settings play = settingsWith("Play", enabledBlock({"b.com"}));
    files_db_.store(play);
    files_.logDate = Date::fromSecondsSince1970(2);
    EXPECT_EQ(tickSeconds(7, 0, 0), std::vector<int>{0});
    EXPECT_EQ(service.settings(), play);
    files_db_.store(oneBlock());
    EXPECT_EQ(tickSeconds(8, 0, 3), std::vector<int>{3});
    EXPECT_EQ(service.settings(), oneBlock());
    EXPECT_EQ(service.settingsReads(), 3u);
    EXPECT_EQ(nlohmann::json::parse(frames_.bodies.back())["blockListInfo"]["blocks"]["Work"]["blockList"],
              nlohmann::json::array({"a.com"}));
}

// Another file moved over "data-app.db" at the same log date: the relay opens it at the next
// rebuild, and reads it, though the new connection's count of others' commits starts afresh.
TEST_F(ServiceTest, ASettingsFileReplacedIsReadThroughItsNewConnection) {
    files_db_.store(oneBlock());
    auto& service = start();
    tickSeconds(4, 58, 59);
    const shared::Settings play = settingsWith("Play", enabledBlock({"b.com"}));
    const auto made = root_.path() / "made.db";
    {
        auto other = shared::Database::open(made, shared::Database::Access::readWriteCreate).value();
        ASSERT_TRUE(other->enableWriteAheadLog());
        ASSERT_TRUE(other->run("CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)").ok());
        const std::string value =
            shared::encodeStoredSettings(shared::encodeSettings(play).value(), shared::kStoredSettingsShift);
        ASSERT_TRUE(other->run("INSERT INTO settings VALUES ('settings', ?1)", {value}).ok());
    }
    files_db_.app.reset();
    fs::rename(made, files_db_.file("data-app.db"));
    for (const char* log : {"data-app.db-wal", "data-app.db-shm"}) fs::remove(files_db_.file(log));

    EXPECT_EQ(tickSeconds(5, 0, 3), std::vector<int>{3});
    EXPECT_EQ(service.settings(), play);
}

TEST_F(ServiceTest, AnUnreadableLogDateSendsEverySecond) {
    files_db_.store(oneBlock());
    start();
    files_.logDate = std::nullopt;
    EXPECT_EQ(tickSeconds(4, 59, 59), std::vector<int>{59});
    EXPECT_EQ(tickSeconds(5, 0, 2), (std::vector<int>{0, 1, 2}));
}

TEST_F(ServiceTest, AllowancesCountTheRecordedBrowsingOfTheirWebsites) {
    shared::Settings settings = oneBlock();
    settings.blocks["Work"].breaks = "allowance,30,m,day,0,6,0";
    files_db_.store(settings);
    // Ten minutes on the block's website since 6:00, one before it and one on another website.
    for (int minute = 0; minute < 10; ++minute) {
        files_db_.browserSql("INSERT INTO stats (date, domain, seconds, user) VALUES (?1, 'a.com', 60.0, 'tester')",
                             {shared::minuteStamp(tuesday(11, minute))});
    }
    files_db_.browserSql("INSERT INTO stats (date, domain, seconds, user) VALUES (?1, 'a.com', 60.0, 'tester')",
                         {shared::minuteStamp(tuesday(5, 59))});
    files_db_.browserSql("INSERT INTO stats (date, domain, seconds, user) VALUES (?1, 'b.com', 60.0, 'tester')",
                         {shared::minuteStamp(tuesday(11, 30))});
    start();
    auto reply = nlohmann::json::parse(frames_.bodies.back());
    EXPECT_EQ(reply["blockListInfo"]["blocks"]["Work"]["allowanceRemaining"], "1200");
}

// The blocks of one build share their reads of the statistics; the next build reads them afresh.
TEST_F(ServiceTest, EveryBudgetOfABuildCountsItsOwnWebsitesAndTheNextBuildSeesNewUse) {
    shared::Settings settings = oneBlock();
    settings.blocks["Work"].breaks = "allowance,30,m,day,0,6,0";
    settings.blocks["Play"] = enabledBlock({"b.com"});
    settings.blocks["Play"].breaks = "allowance,30,m,day,0,6,0";
    settings.blocks["Week"] = enabledBlock({"a.com", "b.com"});
    settings.blocks["Week"].breaks = "allowance,60,m,week,1,0,0";
    files_db_.store(settings);
    const auto browse = [&](const char* domain, int hour, int minutes) {
        for (int minute = 0; minute < minutes; ++minute) {
            files_db_.browserSql("INSERT INTO stats (date, domain, seconds, user) VALUES (?1, ?2, 60.0, 'tester')",
                                 {shared::minuteStamp(tuesday(hour, minute)), std::string(domain)});
        }
    };
    const auto remaining = [&](const char* block) {
        auto reply = nlohmann::json::parse(frames_.bodies.back());
        return reply["blockListInfo"]["blocks"][block]["allowanceRemaining"].get<std::string>();
    };
    browse("a.com", 11, 10);
    browse("b.com", 10, 5);
    start();
    EXPECT_EQ(remaining("Work"), "1200");
    EXPECT_EQ(remaining("Play"), "1500");
    EXPECT_EQ(remaining("Week"), "2700");

    browse("a.com", 9, 5);
    service_->buildBrowserString();
    service_->sendBrowserString();
    EXPECT_EQ(remaining("Work"), "900");
    EXPECT_EQ(remaining("Play"), "1500");
    EXPECT_EQ(remaining("Week"), "2400");
}

// Which statistics file holds the use of a budget, and how it is recorded there.
struct StatisticsFile {
    const char* name;
    const char* table;
    const char* column;
    const char* item;
};

void PrintTo(const StatisticsFile& file, std::ostream* out) { *out << file.name; }

// A usage table as the agent creates it.
void createUsageTable(shared::Database& database, const std::string& table, const std::string& column) {
    const std::string sql = "CREATE TABLE IF NOT EXISTS " + table + " (date REAL NOT NULL, " + column +
                            " TEXT NOT NULL, seconds REAL NOT NULL, user TEXT NOT NULL, PRIMARY KEY (date, " + column +
                            "))";
    ASSERT_TRUE(database.run(sql).ok()) << sql;
}

// Stores "Work" with its website and an application, allowed `minutes` a day, beside the table of
// the application's use.
void storeAllowance(AgentFiles& files, int minutes) {
    createUsageTable(*files.helper, "statsApp", "file");
    shared::Settings settings = oneBlock();
    settings.blocks["Work"].apps = {"app:Example.app:com.example.app"};
    settings.blocks["Work"].breaks = "allowance," + std::to_string(minutes) + ",m,day,0,6,0";
    files.store(settings);
}

class ReplacedStatisticsTest : public ServiceTest, public ::testing::WithParamInterface<StatisticsFile> {
protected:
    // Moved over the file, its logs removed.
    void replaceBy(const std::filesystem::path& replacement) {
        const std::string name = GetParam().name;
        std::filesystem::rename(replacement, files_db_.file(name));
        for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(files_db_.file(name + suffix));
    }

    std::shared_ptr<shared::Database>& agentConnection() {
        return std::string(GetParam().name) == "data-browser.db" ? files_db_.browser : files_db_.helper;
    }
};

// A used-up allowance whose statistics file is replaced by one that cannot be read stays used up
// while the relay connects to the new file: a relay once let every site of the budget open then.
// Only a file that can be read gives use back.
TEST_P(ReplacedStatisticsTest, AFileReplacedByAnUnreadableOneGivesNoUseBack) {
    storeAllowance(files_db_, 1);
    for (int minute = 0; minute < 2; ++minute) {
        const auto inserted =
            agentConnection()->run(std::string("INSERT INTO ") + GetParam().table + " VALUES (?1, ?2, 60.0, 'tester')",
                                   {shared::minuteStamp(tuesday(11, minute)), std::string(GetParam().item)});
        ASSERT_TRUE(inserted.ok());
    }
    auto& service = start();
    const auto record = [&] {
        service.loadServiceSettings();
        service.buildBrowserString();
        return nlohmann::json::parse(service.browserString())["blockListInfo"]["blocks"]["Work"];
    };
    EXPECT_EQ(record()["allowanceRemaining"].get<std::string>(), "0");

    agentConnection().reset();
    const auto unreadable = files_db_.file("unreadable");
    {
        std::mt19937 random(68);
        std::ofstream out(unreadable, std::ios::binary);
        for (int i = 0; i < 64 * 1024; ++i) out.put(static_cast<char>(random()));
    }
    replaceBy(unreadable);
    for (int minute = 0; minute < 3; ++minute) {
        clock_.advance(60);
        const auto built = record();
        EXPECT_EQ(built["allowanceRemaining"].get<std::string>(), "0") << minute;
        EXPECT_EQ(built["blockList"], nlohmann::json::array({"a.com"})) << minute;
    }

    const auto readable = files_db_.file("readable");
    createUsageTable(*shared::Database::open(readable, shared::Database::Access::readWriteCreate).value(),
                     GetParam().table, GetParam().column);
    replaceBy(readable);
    clock_.advance(60);
    EXPECT_EQ(record()["allowanceRemaining"].get<std::string>(), "60");
}

INSTANTIATE_TEST_SUITE_P(BothFiles, ReplacedStatisticsTest,
                         ::testing::Values(StatisticsFile{"data-browser.db", "stats", "domain", "a.com"},
                                           StatisticsFile{"data-helper.db", "statsApp", "file", "com.example.app"}),
                         [](const auto& info) { return std::string(info.param.table); });

// What stands where a database file should be.
enum class Place { missing, folder, link, pipe };

struct FileInTheWay {
    std::string_view name;
    Place place;
};

void PrintTo(const FileInTheWay& file, std::ostream* out) {
    constexpr const char* kPlaces[] = {"nothing", "a folder", "a link", "a named pipe"};
    *out << kPlaces[static_cast<int>(file.place)] << " at " << file.name;
}

// A block whose allowance of three minutes is used up by two minutes of an application's use in
// "data-helper.db" and two of its website's in "data-browser.db": with either file unread, a minute
// of it is left.
class FileInTheWayTest : public ServiceTest, public ::testing::WithParamInterface<FileInTheWay> {
protected:
    void SetUp() override {
        storeAllowance(files_db_, 3);
        // In minutes of their own: use of one minute counts for one minute at most.
        for (int minute = 0; minute < 2; ++minute) {
            ASSERT_TRUE(files_db_.helper
                            ->run("INSERT INTO statsApp VALUES (?1, 'com.example.app', 60.0, 'tester')",
                                  {shared::minuteStamp(tuesday(11, minute))})
                            .ok());
            files_db_.browserSql("INSERT INTO stats (date, domain, seconds, user) VALUES (?1, 'a.com', 60.0, 'tester')",
                                 {shared::minuteStamp(tuesday(10, minute))});
        }
    }

    std::filesystem::path path() const { return files_db_.file(std::string(GetParam().name)); }
    bool settingsFile() const { return GetParam().name == shared::kAppDatabaseFile; }

    // Moves the file aside and puts what the test names in its place; a link leads to the file.
    void takeThePlace() {
        std::filesystem::rename(path(), aside_);
        switch (GetParam().place) {
            case Place::missing:
                break;
            case Place::folder:
                std::filesystem::create_directory(path());
                break;
            case Place::link:
                std::filesystem::create_symlink(aside_, path());
                break;
            case Place::pipe:
                testing::makeNamedPipe(path());
                break;
        }
    }
    // Puts `file` in the place again, once what stood there is gone.
    void freeThePlaceFor(const std::filesystem::path& file) {
        if (GetParam().place != Place::missing) std::filesystem::remove(path());
        std::filesystem::rename(file, path());
    }

    // Runs `work`, failing the test should it wait on a named pipe in the file's place.
    void withoutWaiting(const std::function<void()>& work) { testing::runWithoutWaitingOn({path()}, work); }

    // The last reply has the block, its website blocked once the use of both files is read.
    void expectTheBlockSent(bool bothRead) {
        const auto blocks = nlohmann::json::parse(frames_.bodies.back())["blockListInfo"]["blocks"];
        ASSERT_TRUE(blocks.contains("Work")) << blocks;
        EXPECT_EQ(blocks["Work"]["allowanceRemaining"], bothRead ? "0" : "60") << blocks;
        EXPECT_EQ(blocks["Work"]["blockList"], bothRead ? nlohmann::json::array({"a.com"}) : nlohmann::json::array())
            << blocks;
    }

    std::filesystem::path aside_ = root_.path() / "aside.db";
};

// A relay started while a file's place was taken once ended at once with no reply, leaving its
// browser without the running block; with a named pipe there it waited for ever. Only a file is
// opened, and one not open is looked for every second: the block list goes out as soon as the
// settings can be read.
TEST_P(FileInTheWayTest, AtStartTheRelayServesWhatItCanReadAndOpensTheFileOnceItIsThere) {
    takeThePlace();
    withoutWaiting([&] {
        start();
        EXPECT_EQ(tickSeconds(4, 59, 59), std::vector<int>{59});
        EXPECT_EQ(tickSeconds(5, 0, 0), std::vector<int>{});
    });
    EXPECT_TRUE(exits_.empty());
    if (settingsFile()) {
        EXPECT_EQ(frames_.bodies.back(), noSettingsReply("false"));
    } else {
        expectTheBlockSent(false);
    }
    // The files are the agent's to make.
    if (GetParam().place == Place::missing) {
        EXPECT_FALSE(std::filesystem::exists(path()));
    }

    freeThePlaceFor(aside_);
    withoutWaiting([&] { EXPECT_EQ(tickSeconds(5, 1, 2), std::vector<int>{1}); });
    expectTheBlockSent(true);
}

// Taken while the relay runs, the place leaves the relay with what it read last, without waiting on
// anything at the minute's look; another file put there is opened in its turn.
TEST_P(FileInTheWayTest, WhileTheRelayRunsItKeepsWhatItReadAndOpensTheFilePutInThePlace) {
    withoutWaiting([&] {
        start();
        tickSeconds(4, 59, 59);
    });
    expectTheBlockSent(true);
    auto& agentConnection = settingsFile()                                   ? files_db_.app
                            : GetParam().name == shared::kHelperDatabaseFile ? files_db_.helper
                                                                             : files_db_.browser;
    agentConnection.reset();
    takeThePlace();
    withoutWaiting([&] { EXPECT_EQ(tickSeconds(5, 0, 3), std::vector<int>{3}); });
    EXPECT_TRUE(exits_.empty());
    expectTheBlockSent(true);

    // Made apart, without use recorded (or with other settings), and moved in with no log files.
    const auto replacement = root_.path() / "replacement.db";
    {
        auto made = shared::Database::open(replacement, shared::Database::Access::readWriteCreate).value();
        if (settingsFile()) {
            ASSERT_TRUE(
                made->run(R"(CREATE TABLE "settings" ("key" TEXT PRIMARY KEY NOT NULL, "value" TEXT NOT NULL))").ok());
            ASSERT_TRUE(made->run("INSERT INTO settings (key, value) VALUES ('settings', ?1)",
                                  {shared::encodeStoredSettings(
                                      shared::encodeSettings(settingsWith("Play", enabledBlock({"b.com"}))).value(),
                                      shared::kStoredSettingsShift)})
                            .ok());
        } else if (GetParam().name == shared::kHelperDatabaseFile) {
            createUsageTable(*made, "statsApp", "file");
        } else {
            createBrowserTables(*made);
        }
    }
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(std::filesystem::path(path()) += suffix);
    freeThePlaceFor(replacement);
    withoutWaiting([&] { EXPECT_EQ(tickSeconds(6, 0, 3), std::vector<int>{3}); });
    if (settingsFile()) {
        const auto blocks = nlohmann::json::parse(frames_.bodies.back())["blockListInfo"]["blocks"];
        EXPECT_FALSE(blocks.contains("Work")) << blocks;
        EXPECT_EQ(blocks["Play"]["blockList"], nlohmann::json::array({"b.com"})) << blocks;
    } else {
        // Only a file that can be read gives use back.
        expectTheBlockSent(false);
    }
}

std::vector<FileInTheWay> everyFileInTheWay() {
    std::vector<FileInTheWay> cases;
    for (const auto name : {shared::kAppDatabaseFile, shared::kHelperDatabaseFile, shared::kBrowserDatabaseFile}) {
        for (const auto place : {Place::missing, Place::folder, Place::link, Place::pipe})
            cases.push_back({name, place});
    }
    return cases;
}

std::string testNameOf(const ::testing::TestParamInfo<FileInTheWay>& info) {
    constexpr const char* kPlaces[] = {"Missing", "Folder", "Link", "Pipe"};
    std::string name = kPlaces[static_cast<int>(info.param.place)] + std::string(info.param.name);
    std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
    return name;
}

INSTANTIATE_TEST_SUITE_P(AllFiles, FileInTheWayTest, ::testing::ValuesIn(everyFileInTheWay()), testNameOf);

TEST_F(ServiceTest, CommandsStartTheApplicationAtItsFixedPath) {
    start();
    service_->handleMessage(R"("add-block@Work@Example.com")");
    service_->handleMessage(R"("open-blocker")");
    const std::string program = paths_.resolve("/Applications/Stillmoor Blocker.app/Contents/MacOS/Stillmoor Blocker");
    using Start = platform::FakeProcesses::Start;
    EXPECT_EQ(processes_.spawns(), (std::vector<Start>{{program, {"-add", "Work", "-web", "example.com"}, ""},
                                                       {program, {"-open-blocker"}, ""}}));
    EXPECT_TRUE(service_->counters().empty());
}

// Two hundred "open-blocker" frames once left 166 clients running at the same time. Those dropped
// beyond the waiting line were once dropped without a word: the relay's log tells when dropping
// begins, and how many went once a launch is kept again.
TEST_F(ServiceTest, OnlyAFewLaunchedClientsRunAtOnceAndTheRestWaitTheirTurnInOrder) {
    start();
    for (int i = 0; i < 200; ++i) service_->handleMessage(R"("start-block@B)" + std::to_string(i) + "\"");
    ASSERT_EQ(processes_.spawns().size(), kMostRunningLaunches);
    EXPECT_EQ(processes_.runningSpawns(), kMostRunningLaunches);
    service_->refreshTick();
    EXPECT_EQ(processes_.spawns().size(), kMostRunningLaunches);  // none has ended yet
    EXPECT_EQ(errors_.str(),
              "Launches of Stillmoor Blocker are dropped: 4 are running and 32 waiting their turn "
              "already.\n");

    // Each tick starts what waits while there is room, and nothing beyond the waiting line's length.
    for (int tick = 0; tick < 20; ++tick) {
        processes_.endSpawnedPrograms();
        service_->refreshTick();
    }
    const auto spawns = processes_.spawns();
    ASSERT_EQ(spawns.size(), kMostRunningLaunches + kMostWaitingLaunches);
    for (std::size_t i = 0; i < spawns.size(); ++i) {
        EXPECT_EQ(spawns[i].arguments, (std::vector<std::string>{"-start", "B" + std::to_string(i)}));
    }

    errors_.str("");
    service_->handleMessage(R"("open-blocker")");
    EXPECT_EQ(processes_.spawns().size(), kMostRunningLaunches + kMostWaitingLaunches + 1);
    EXPECT_EQ(errors_.str(), "164 launches of Stillmoor Blocker were dropped.\n");
    service_->handleMessage(R"("open-blocker")");
    EXPECT_EQ(errors_.str(), "164 launches of Stillmoor Blocker were dropped.\n");
}

// Launches still waiting when the browser closed the connection were once dropped unannounced.
TEST_F(ServiceTest, LaunchesWaitingTheirTurnAreStartedWhenTheInputEnds) {
    start();
    for (int i = 0; i < 50; ++i) service_->handleMessage(R"("start-block@B)" + std::to_string(i) + "\"");
    ASSERT_EQ(processes_.spawns().size(), kMostRunningLaunches);
    service_->handleMessage("");
    EXPECT_EQ(exits_, std::vector<int>{0});
    const auto spawns = processes_.spawns();
    ASSERT_EQ(spawns.size(), kMostRunningLaunches + kMostWaitingLaunches);
    for (std::size_t i = 0; i < spawns.size(); ++i) {
        EXPECT_EQ(spawns[i].arguments, (std::vector<std::string>{"-start", "B" + std::to_string(i)}));
    }
    const std::string told = errors_.str();
    EXPECT_TRUE(told.ends_with("\n14 launches of Stillmoor Blocker were dropped.\n")) << told;
}

TEST_F(ServiceTest, ALongerDomainThanAnyHostNameIsNotCounted) {
    start();
    service_->handleMessage("\"stats@" + std::string(10'000'000, 'a') + "\"");
    service_->handleMessage(R"("stats@a.com")");
    EXPECT_EQ(service_->counters().stats, (std::map<std::string, double>{{"a.com", 2.0}}));
}

TEST_F(ServiceTest, ChangedTheEndOfInputWritesWhatWasCountedBeforeExiting) {
    start();
    service_->handleMessage(R"("stats@a.com")");
    service_->handleMessage(R"("blocked@b.com")");
    service_->handleMessage("");
    EXPECT_EQ(exits_, std::vector<int>{0});
    EXPECT_EQ(secondsRecorded("a.com"), 2.0);
    auto visits = files_db_.browser->run("SELECT COUNT(*) FROM statsBlocked WHERE domain = 'b.com'").scalar();
    EXPECT_EQ(std::get<std::int64_t>(visits.value()), 1);
}

// Minutes whose write was refused, then one that is written: each minute's seconds land under its
// own stamp, and the blocked visit at its own time.
TEST_F(ServiceTest, CountsARefusedWriteKeptLandUnderTheirOwnMinutes) {
    testing::FailingWrites disk;
    start();
    tickSeconds(4, 58, 59);
    disk.arm(files_db_.file("data-browser.db"));
    service_->handleMessage(R"("stats@a.com")");
    service_->handleMessage(R"("blocked@b.com")");
    tickSeconds(5, 0, 0);
    service_->handleMessage(R"("stats@a.com")");
    service_->handleMessage(R"("stats@a.com")");
    tickSeconds(6, 0, 0);
    EXPECT_EQ(browserRows("SELECT COUNT(*) FROM statsBlocked"), (std::vector<shared::SqlRow>{{std::int64_t{0}}}));

    EXPECT_GT(disk.failed(), 0);
    disk.disarm();
    service_->handleMessage(R"("stats@a.com")");
    tickSeconds(7, 0, 0);
    EXPECT_TRUE(service_->counters().empty());
    EXPECT_TRUE(service_->keptCounters().empty());
    EXPECT_EQ(browserRows("SELECT date, seconds FROM stats ORDER BY date"),
              (std::vector<shared::SqlRow>{{shared::minuteStamp(tuesday(12, 5)), 2.0},
                                           {shared::minuteStamp(tuesday(12, 6)), 4.0},
                                           {shared::minuteStamp(tuesday(12, 7)), 2.0}}));
    EXPECT_EQ(browserRows("SELECT date FROM statsBlocked"),
              (std::vector<shared::SqlRow>{{std::round(tuesday(12, 4, 59.25).secondsSince1970())}}));
}

// More than a day of refused writes: the oldest minutes are merged into the next, nothing is lost.
TEST_F(ServiceTest, MinutesKeptPastTheirCapMergeOldestFirst) {
    testing::FailingWrites disk;
    start();
    disk.arm(files_db_.file("data-browser.db"), testing::FailingWrites::Fault::ioError);
    const Date first = tuesday(12, 5);
    clock_.set(first);
    for (std::size_t minute = 0; minute < shared::kMostKeptMinutes + 2; ++minute) {
        service_->handleMessage(R"("stats@a.com")");
        service_->flushBrowserStats();
        clock_.advance(60);
    }
    disk.disarm();
    service_->flushBrowserStats();

    const auto rows = browserRows("SELECT date, seconds FROM stats ORDER BY date");
    ASSERT_EQ(rows.size(), shared::kMostKeptMinutes);
    EXPECT_EQ(rows.front(), (shared::SqlRow{shared::minuteStamp(first.plusSeconds(120)), 6.0}));
    EXPECT_EQ(rows[1], (shared::SqlRow{shared::minuteStamp(first.plusSeconds(180)), 2.0}));
    EXPECT_EQ(rows.back(),
              (shared::SqlRow{shared::minuteStamp(first.plusSeconds(60.0 * (shared::kMostKeptMinutes + 1))), 2.0}));
    EXPECT_TRUE(service_->keptCounters().empty());
}

// A flood of new domains fills what may wait to be written, the minutes kept from refused writes
// included: past it the relay's log says that reports are dropped, once a write, and once the
// counts are written new ones are taken again.
TEST_F(ServiceTest, ReportsPastWhatMayWaitToBeWrittenAreDroppedUntilAWriteStoresTheCounts) {
    testing::FailingWrites disk;
    start();
    disk.arm(files_db_.file("data-browser.db"), testing::FailingWrites::Fault::ioError);
    const std::string padding(2000, 'd');
    auto report = [&](int i) { service_->handleMessage("\"stats@" + padding + std::to_string(i) + "\""); };
    const int fit = static_cast<int>(shared::kMostUnwrittenBrowsing / shared::domainCountBytes(padding + "0000"));
    auto unwritten = [&] { return service_->counters().bytes + keptBytes(service_->keptCounters()); };
    for (int i = 0; i < fit / 2; ++i) report(i);
    service_->flushBrowserStats();
    ASSERT_EQ(service_->keptCounters().size(), 1u);
    for (int i = fit / 2; i < 2 * fit; ++i) report(i);
    EXPECT_LE(unwritten(), shared::kMostUnwrittenBrowsing);
    EXPECT_GT(unwritten(), shared::kMostUnwrittenBrowsing - shared::domainCountBytes(padding + "0000"));
    report(fit / 2);
    EXPECT_EQ(service_->counters().stats.at(padding + std::to_string(fit / 2)), 4.0);
    const std::string told =
        "Reports of browsing are dropped until the next write: the counts not yet written take 8 MiB.\n";
    EXPECT_EQ(errors_.str(), told);

    clock_.advance(60);
    service_->flushBrowserStats();
    report(2 * fit);
    EXPECT_EQ(errors_.str(), told + told);
    disk.disarm();
    clock_.advance(60);
    service_->flushBrowserStats();
    EXPECT_TRUE(service_->keptCounters().empty());
    report(2 * fit);
    EXPECT_EQ(service_->counters().stats.size(), 1u);
    EXPECT_EQ(errors_.str(), told + told);
}

// The shared folder removed under the relay, and made again by the agent: the relay writes into
// no file that is gone (the counts wait, and it makes no file of its own), and once the agent's
// files are back it reads and writes those.
TEST_F(ServiceTest, FilesRemovedUnderTheRelayAreOpenedAgainOnceTheAgentHasMadeThem) {
    files_db_.store(oneBlock());
    auto& service = start();
    service.handleMessage(R"("stats@a.com")");
    const auto folder = paths_.sharedFolder();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);

    service.flushBrowserStats();
    EXPECT_EQ(secondsKept(shared::minuteStamp(clock_.now()), "a.com"), 2.0);
    EXPECT_FALSE(std::filesystem::exists(folder / "data-browser.db"));
    service.loadServiceSettings();
    EXPECT_EQ(service.settings(), oneBlock());

    AgentFiles again(root_);
    again.store(settingsWith("Play", enabledBlock({"b.com"})));
    service.flushBrowserStats();
    EXPECT_TRUE(service.counters().empty());
    EXPECT_TRUE(service.keptCounters().empty());
    const auto seconds = again.browser->run("SELECT SUM(seconds) FROM stats WHERE domain = 'a.com'").scalar();
    EXPECT_EQ(seconds, shared::SqlValue(2.0));
    service.loadServiceSettings();
    EXPECT_EQ(service.settings(), settingsWith("Play", enabledBlock({"b.com"})));
}

// A relay opened "data-browser.db" beside a log that no connection held (after a kill) only after
// reading the whole file with it, which its first reply waited for. It leaves such a file unopened,
// its counts waiting in memory, until a connection holds the log (the agent's, once its look has
// settled it): then it opens the file and writes them.
TEST_F(ServiceTest, ABrowserFileBesideALogNoConnectionHoldsWaitsForTheAgentWithTheCounts) {
    files_db_.store(oneBlock());
    ASSERT_TRUE(files_db_.browser->enableWriteAheadLog());
    files_db_.browser.reset();
    const auto path = files_db_.file("data-browser.db");
    ASSERT_TRUE(testing::leaveInTheLog(path, "INSERT INTO statsBlocked VALUES (1, 'logged.example', 'x')"));
    files_.sharedMemoryHeld = false;
    auto& service = start();
    EXPECT_EQ(frames_.bodies.size(), 1u);
    service.handleMessage(R"("stats@a.com")");
    service.flushBrowserStats();
    const double stamp = shared::minuteStamp(clock_.now());
    EXPECT_EQ(secondsKept(stamp, "a.com"), 2.0);
    clock_.advance(1);
    service.refreshTick();
    EXPECT_TRUE(shared::logMayHoldPages(platform::realFileSystem(), path));

    files_db_.browser = shared::Database::open(path, shared::Database::Access::readWrite).value();
    ASSERT_TRUE(files_db_.browser->run("SELECT count(*) FROM stats").ok());
    files_.sharedMemoryHeld = true;
    clock_.advance(1);
    service.refreshTick();
    clock_.advance(60);
    service.flushBrowserStats();
    EXPECT_TRUE(service.keptCounters().empty());
    EXPECT_EQ(browserRows("SELECT date, seconds FROM stats"), (std::vector<shared::SqlRow>{{stamp, 2.0}}));
    EXPECT_EQ(browserRows("SELECT domain FROM statsBlocked"),
              (std::vector<shared::SqlRow>{{std::string("logged.example")}}));
}

// "data-browser.db" that SQLite could open for reading only (its mode, a read-only mount): the
// relay reads the use from it, keeps its counts, and once the file can be written opens it for
// writing within a second (its log files given the file's mode first, as a read-only open leaves
// them for an account that is not root) and writes them.
TEST_F(ServiceTest, ABrowserFileOpenedForReadingOnlyIsOpenedForWritingOnceItCanBeWritten) {
    shared::Settings settings = oneBlock();
    settings.blocks["Work"].breaks = "allowance,30,m,day,0,6,0";
    files_db_.store(settings);
    ASSERT_TRUE(files_db_.browser->enableWriteAheadLog());
    for (int minute = 0; minute < 10; ++minute) {
        files_db_.browserSql("INSERT INTO stats (date, domain, seconds, user) VALUES (?1, 'a.com', 60.0, 'tester')",
                             {shared::minuteStamp(tuesday(11, minute))});
    }
    const auto path = files_db_.file("data-browser.db");
    testing::UnwritableForSqlite files;
    files.refuse(path);
    start();
    const auto remaining = [&] {
        return nlohmann::json::parse(frames_.bodies.back())["blockListInfo"]["blocks"]["Work"]["allowanceRemaining"];
    };
    EXPECT_EQ(remaining(), "1200");
    service_->handleMessage(R"("stats@a.com")");
    tickSeconds(4, 59, 59);
    tickSeconds(5, 0, 5);
    EXPECT_EQ(secondsRecorded("a.com"), 600.0);
    EXPECT_EQ(secondsKept(shared::minuteStamp(tuesday(12, 4)), "a.com"), 2.0);
    EXPECT_EQ(remaining(), "1200");

    const std::vector<fs::path> companions{shared::logFilePath(path), shared::sharedMemoryFilePath(path)};
    for (const auto& companion : companions) {
        fs::permissions(companion, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        files.refuseByMode(companion);
    }
    files.allow(path);
    tickSeconds(5, 6, 6);
    for (const auto& companion : companions) {
        EXPECT_EQ(fs::status(companion).permissions(), fs::status(path).permissions()) << companion;
    }
    tickSeconds(6, 0, 0);
    EXPECT_TRUE(service_->keptCounters().empty());
    EXPECT_EQ(secondsRecorded("a.com"), 602.0);
}

// The shared folder unwritable as the relay starts after a clean stop: SQLite could not read the
// files without a shared memory file it could make, and the relay sent no block list. It reads them
// as on read-only media, keeps its counts, and opens them as usual within a second of the folder
// taking files again.
TEST_F(ServiceTest, AFolderThatTakesNoNewFileAtTheStartIsReadAndItsFilesOpenedAsUsualOnceItDoes) {
    const auto ways = testing::unwritableFolderWays(root_.path());
    if (ways.empty()) GTEST_SKIP() << "no folder can be made unwritable here";
    files_db_.store(oneBlock());
    for (auto* database : {&files_db_.app, &files_db_.helper, &files_db_.browser}) database->reset();
    testing::UnwritableFolder unwritable(paths_.sharedFolder(), ways.front());
    ASSERT_TRUE(unwritable.holds());

    start();
    ASSERT_EQ(frames_.bodies.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(frames_.bodies[0])["blockListInfo"]["blocks"]["Work"]["blockList"],
              nlohmann::json::array({"a.com"}));
    service_->handleMessage(R"("stats@a.com")");
    tickSeconds(4, 59, 59);
    tickSeconds(5, 0, 0);
    EXPECT_EQ(secondsKept(shared::minuteStamp(tuesday(12, 4)), "a.com"), 2.0);

    unwritable.end();
    EXPECT_EQ(tickSeconds(5, 1, 1), std::vector<int>{1});
    tickSeconds(6, 0, 0);
    EXPECT_TRUE(service_->keptCounters().empty());
    auto browser = shared::Database::open(files_db_.file("data-browser.db"), shared::Database::Access::readOnly);
    ASSERT_TRUE(browser.ok()) << browser.reason();
    EXPECT_EQ(browser.value()->run("SELECT domain, seconds FROM stats").value(),
              (std::vector<shared::SqlRow>{{std::string("a.com"), 2.0}}));
}

// Another file moved over "data-browser.db" while a reader still needs its log: the relay once
// opened the new file beside that log at once, and wrote its counts through it, over the old file's
// pages. It sets the old log files aside at once, under names of their own, as the agent does, and
// copies nothing of them into any file: it waits for no reader, and its counts land in the new file
// with everything it held.
TEST_F(ServiceTest, AFileMovedOverTheBrowserFileWhileAReaderHoldsItsLogIsWrittenAtOnceWithoutThatLog) {
    const auto path = files_db_.file("data-browser.db");
    ASSERT_TRUE(files_db_.browser->enableWriteAheadLog());
    auto& service = start();
    auto reader = shared::Database::open(path, shared::Database::Access::readOnly).value();
    ASSERT_TRUE(reader->run("BEGIN").ok());
    ASSERT_TRUE(reader->run("SELECT count(*) FROM stats").ok());
    // Pages the reader's snapshot keeps in the log.
    for (int minute = 0; minute < 60; ++minute) {
        files_db_.browserSql("INSERT INTO stats (date, domain, seconds, user) VALUES (?1, 'old.com', 60.0, 'tester')",
                             {shared::minuteStamp(tuesday(11, minute))});
    }
    const auto made = root_.path() / "made.db";
    {
        auto other = shared::Database::open(made, shared::Database::Access::readWriteCreate).value();
        createBrowserTables(*other);
        ASSERT_TRUE(other->run("INSERT INTO stats VALUES (1, 'kept.com', 5.0, 'tester')").ok());
    }
    const auto oldLog = shared::logFilesBeside(platform::realFileSystem(), path);
    fs::rename(made, path);
    service.handleMessage(R"("stats@a.com")");

    service.flushBrowserStats();
    EXPECT_TRUE(service.keptCounters().empty());
    const auto replaced = [&](const char* log) {
        const auto names = shared::copyNames(platform::realFileSystem(), path.parent_path(),
                                             std::string("data-browser.db") + log + ".replaced-file-");
        return names.size() == 1 ? platform::realFileSystem().identity(path.parent_path() / names.front())
                                 : std::nullopt;
    };
    EXPECT_EQ(replaced("-wal"), oldLog.log);
    EXPECT_EQ(replaced("-shm"), oldLog.sharedMemory);
    auto atThePath = shared::Database::open(path, shared::Database::Access::readOnly).value();
    EXPECT_EQ(atThePath->run("PRAGMA integrity_check").scalar(), shared::SqlValue(std::string("ok")));
    EXPECT_EQ(atThePath->run("SELECT domain, seconds FROM stats ORDER BY domain").value(),
              (std::vector<shared::SqlRow>{{std::string("a.com"), 2.0}, {std::string("kept.com"), 5.0}}));
    // The reader's read is still one state of the old file.
    EXPECT_EQ(reader->run("SELECT count(*) FROM stats").scalar(), shared::SqlValue(std::int64_t{0}));
    ASSERT_TRUE(reader->run("COMMIT").ok());
}

// A copy of "data-browser.db", a few rows apart, moved over it beside the old file's log: the two
// read whole together, so the relay opened the copy with that log as its own. Once the agent had
// set the log aside, the relay, opening its file again, copied the log it held into the copy as it
// closed its connection, the last one to that file: the copy's own row gone.
TEST_F(ServiceTest, ALogSetAsideAsNotTheFilesGoesIntoNoFileWhenTheRelayLetsGoOfIt) {
    const auto path = files_db_.file("data-browser.db");
    ASSERT_TRUE(files_db_.browser->enableWriteAheadLog());
    files_db_.browserSql("INSERT INTO stats VALUES (1, 'old.com', 5.0, 'tester')");
    files_db_.browserSql("PRAGMA wal_checkpoint(PASSIVE)");
    const auto made = root_.path() / "made.db";
    fs::copy_file(path, made);
    {
        auto copy = shared::Database::open(made, shared::Database::Access::readWrite).value();
        ASSERT_TRUE(copy->run("INSERT INTO stats VALUES (2, 'new.com', 5.0, 'tester')").ok());
    }
    ASSERT_FALSE(fs::exists(made.string() + "-wal"));
    // The old file's log holds a row the copy lacks, on the pages of the copy's own row.
    files_db_.browserSql("INSERT INTO stats VALUES (3, 'later.com', 5.0, 'tester')");
    const auto oldLog = shared::logFilesBeside(platform::realFileSystem(), path);
    fs::rename(made, path);
    auto& service = start();
    // The agent's look: it sets the old file's log aside, then lets go of the old file.
    ASSERT_TRUE(shared::setOldLogFilesAside(platform::realFileSystem(), path, shared::ReopenReason::moved, oldLog,
                                            clock_.now()));
    files_db_.browser.reset();

    EXPECT_TRUE(service.reopenMovedDatabases());
    auto atThePath = shared::Database::open(path, shared::Database::Access::readOnly).value();
    EXPECT_EQ(atThePath->run("PRAGMA integrity_check").scalar(), shared::SqlValue(std::string("ok")));
    EXPECT_EQ(atThePath->run("SELECT domain FROM stats ORDER BY domain").value(),
              (std::vector<shared::SqlRow>{{std::string("new.com")}, {std::string("old.com")}}));
}

// The log files removed under the relay (the agent opens its files again then): the relay opens
// its files again too, once, so that the two share the new ones.
TEST_F(ServiceTest, LogFilesRemovedUnderTheRelayHaveItOpenItsFilesAgainOnce) {
    files_db_.store(oneBlock());
    auto& service = start();
    // The agent's connections go first, having copied their logs into the files: in one process a
    // connection opened while another lives would share its memory of the old files.
    for (auto* database : {&files_db_.app, &files_db_.helper, &files_db_.browser}) {
        ASSERT_TRUE((*database)->run("PRAGMA wal_checkpoint(PASSIVE)").ok());
        database->reset();
    }
    for (auto name : {"data-app.db", "data-helper.db", "data-browser.db"}) {
        for (auto suffix : {"-wal", "-shm"}) std::filesystem::remove(files_db_.file(std::string(name) + suffix));
    }

    EXPECT_TRUE(service.reopenMovedDatabases());
    EXPECT_FALSE(service.reopenMovedDatabases());
    service.loadServiceSettings();
    EXPECT_EQ(service.settings(), oneBlock());
}

}  // namespace
}  // namespace stillmoor::relay
