#include <signal.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "app/shell/command_processor.h"
#include "app/storage/moved_databases.h"
#include "app/storage/settings_store.h"
#include "shared/set_aside_copies.h"
#include "shared/settings.h"
#include "shared/stored_settings_value.h"
#include "shared/stored_tables.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/poll.h"
#include "tests/support/printed_lines.h"
#include "tests/support/temp_root.h"

// The shared settings file as another account can leave it while the agent runs under a locked
// block: SQL planted in it, its table made again, a copy cut short moved over it. The change the
// agent answers as saved is in the row the relays read, the locked block holds there, and a relay
// started since blocks its website.
namespace stillmoor::testing {
namespace {

namespace fs = std::filesystem;

const std::string kNotStored = std::string(shell::kNotStoredReply) + "\n";
constexpr std::string_view kRelaysBlockList = R"("blockList":["blocked.example"])";

shared::Block lockedFocus() {
    shared::Block focus = shared::makeDefaultBlock();
    focus.enabled = "true";
    focus.startTime = "2020,1,1,0,0";
    focus.lock = "randomText";
    focus.randomTextLength = "30";
    focus.web = {"blocked.example"};
    return focus;
}

class SharedSettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(installRoot(root.path()));
        shared::Settings settings;
        settings.blocks["Focus"] = lockedFocus();
        ASSERT_TRUE(storeSettings(root.path(), settings));
    }

    fs::path settingsFile() const { return root.paths().sharedFolder() / "data-app.db"; }
    std::map<std::string, std::string> environment() const { return {{"STILLMOOR_ROOT", root.path().string()}}; }

    // `zone` for TZ, where not the tests' own; `more` variables besides.
    void startAgent(const std::string& zone = {}, const std::string& log = "agent.log",
                    const std::map<std::string, std::string>& more = {}) {
        auto variables = environment();
        if (!zone.empty()) variables["TZ"] = zone;
        variables.insert(more.begin(), more.end());
        agent = std::make_unique<ChildProcess>(blockerExecutable(), std::vector<std::string>{"-agent"}, variables,
                                               root.path() / log);
        ASSERT_TRUE(agent->started());
        ASSERT_TRUE(agentSaid(kRunningLine)) << agent->output();
    }
    bool agentSaid(std::string_view line, std::size_t times = 1) {
        return pollUntil([&] { return timesPrinted(agent->output(), line) >= times; });
    }
    void stopAgent() {
        ASSERT_TRUE(agent->signal(SIGTERM));
        EXPECT_EQ(agent->waitForExit(kPatience), 0) << agent->output();
    }
    std::string client(const std::vector<std::string>& arguments) {
        return runProgram(blockerExecutable(), arguments, environment(), root.path() / "client.log").output;
    }

    // Statements of another account's program on the settings file, or `file`, with SQLite's own
    // settings. Those on the settings file land at once: the agent looks every second, and one look
    // between two of them would find a case of its own.
    void plant(const std::string& sql) { plant(settingsFile(), "BEGIN IMMEDIATE; " + sql + "; COMMIT"); }
    void plant(const fs::path& file, const std::string& sql) {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
        sqlite3_busy_timeout(other, 10000);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(other);
    }

    // The locked block as the relays read it, with the block `added` since (waited for), and as a
    // relay started now sends it to its browser.
    void expectTheLockedBlockHolds(const std::string& added) {
        // A file made again is told before the save into it lands.
        EXPECT_TRUE(pollUntil([&] {
            const auto stored = storedSettings(root.path());
            return stored && stored->blocks.contains(added);
        })) << agent->output();
        const auto stored = storedSettings(root.path());
        ASSERT_TRUE(stored) << agent->output();
        ASSERT_TRUE(stored->blocks.contains("Focus")) << agent->output();
        EXPECT_EQ(stored->blocks.at("Focus"), lockedFocus());
        const auto relay =
            runProgram(STILLMOOR_BINARY_DIR "/relay/GeckoRelay", {}, environment(), root.path() / "relay.log");
        EXPECT_EQ(relay.status, 0) << relay.output;
        EXPECT_NE(relay.output.find(kRelaysBlockList), std::string::npos) << relay.output;
    }

    TempRoot root;
    std::unique_ptr<ChildProcess> agent;
};

// The row an unlocked block with no websites, as another account would write it.
std::string unlockedValue() {
    shared::Settings settings;
    settings.blocks["Focus"] = shared::makeDefaultBlock();
    return shared::encodeStoredSettings(shared::encodeSettings(settings).value(), shared::kStoredSettingsShift);
}

// Thirty plain indexes on the value, each a copy of the row written with it.
std::string thirtyIndexes() {
    std::string sql;
    for (int index = 0; index < 30; ++index)
        sql += "CREATE INDEX copy" + std::to_string(index) + " ON settings (value); ";
    return sql;
}

struct Planted {
    const char* what;
    std::string sql;
    bool madeAgain;  // the file is moved aside and made again
};

void PrintTo(const Planted& planted, std::ostream* out) { *out << planted.what; }

class PlantedSqlTest : public SharedSettingsFileTest, public ::testing::WithParamInterface<Planted> {};

// Each ran inside the agent's own saves, which said "saved": a trigger that rewrites the row after
// every save turned the locked block into an unlocked one without websites (for the relays and the
// next start), and the view and the table without its key stored nothing. A table the agent could
// not write into (the row id as its key, a STRICT table of numbers, a refusing constraint, an index
// on an expression that fails) failed every save for good, and the row gone with it left the
// locked block enforced nowhere after the next start; an index's expression ran inside every save.
const Planted kPlanted[] = {
    {"a trigger rewriting the row",
     "CREATE TRIGGER rewrite AFTER INSERT ON settings BEGIN UPDATE settings SET value = '" + unlockedValue() + "'; END",
     false},
    {"a trigger ignoring the row", "CREATE TRIGGER ignore BEFORE INSERT ON settings BEGIN SELECT RAISE(IGNORE); END",
     false},
    {"a view swallowing every write",
     "ALTER TABLE settings RENAME TO kept; CREATE VIEW settings AS SELECT key, value FROM kept; "
     "CREATE TRIGGER swallow INSTEAD OF INSERT ON settings BEGIN SELECT 1; END",
     true},
    {"the table made again without its key",
     "ALTER TABLE settings RENAME TO old; CREATE TABLE settings (key TEXT, value TEXT); "
     "INSERT INTO settings SELECT key, value FROM old; DROP TABLE old",
     true},
    {"the row id as its key", "DROP TABLE settings; CREATE TABLE settings (key INTEGER PRIMARY KEY, value TEXT)", true},
    {"a STRICT table of numbers",
     "DROP TABLE settings; CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value INT NOT NULL) STRICT", true},
    {"a constraint refusing every value",
     "DROP TABLE settings; CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL CHECK (0))", true},
    {"an index on an expression that fails",
     "DELETE FROM settings; CREATE INDEX failing ON settings (abs(-9223372036854775807 - 1 + 0 * length(value)))",
     true},
    {"a partial index running an expression",
     "CREATE INDEX slow ON settings (key) WHERE length(printf('%.*c', 1000, value)) > 0", true},
    {"thirty plain indexes", thirtyIndexes(), true},
    {"a value that takes NULL",
     "ALTER TABLE settings RENAME TO old; CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value TEXT); "
     "INSERT INTO settings SELECT key, value FROM old; DROP TABLE old",
     true},
};

TEST_P(PlantedSqlTest, NeverRunsAndEveryChangeLandsWhereTheRelaysReadIt) {
    startAgent();
    plant(GetParam().sql);

    EXPECT_EQ(client({"-add-block", "Later"}), "\n");
    expectTheLockedBlockHolds("Later");
    EXPECT_EQ(client({"-status", "Focus"}), "Enabled\n\n");
    stopAgent();

    expectTheLockedBlockHolds("Later");
    EXPECT_EQ(agent->output().find("Error saving your settings"), std::string::npos) << agent->output();
    EXPECT_EQ(agent->output().find("data-app.db holds a settings table the agent did not make (") != std::string::npos,
              GetParam().madeAgain)
        << agent->output();
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedSqlTest, ::testing::ValuesIn(kPlanted));

class TakenRowTest : public SharedSettingsFileTest, public ::testing::WithParamInterface<Planted> {};

// The row of the locked block taken away while the agent ran with nothing to save: every relay
// started over the next minute and a half sent no block list, until some change was saved. The
// agent looks every second and stores the settings again.
TEST_P(TakenRowTest, IsStoredAgainWithoutASaveAndRelaysStillBlock) {
    startAgent();
    plant(GetParam().sql);

    // A row held twice still reads until the file is moved aside.
    if (GetParam().madeAgain) {
        ASSERT_TRUE(agentSaid("data-app.db was made again at ")) << agent->output();
    }
    expectTheLockedBlockHolds("Focus");
    EXPECT_EQ(client({"-status", "Focus"}), "Enabled\n\n");
    stopAgent();
    EXPECT_EQ(agent->output().find("Error saving your settings"), std::string::npos) << agent->output();
    EXPECT_NE(agent->output().find(GetParam().madeAgain ? "data-app.db holds a settings table the agent did not make ("
                                                        : "data-app.db holds no row \"settings\", which another "
                                                          "program removed;"),
              std::string::npos)
        << agent->output();
}

INSTANTIATE_TEST_SUITE_P(
    Taken, TakenRowTest,
    ::testing::Values(
        Planted{"the row removed", "DELETE FROM settings", false},
        Planted{"the row held twice",
                "ALTER TABLE settings RENAME TO old; CREATE TABLE settings (key TEXT, value TEXT); INSERT INTO "
                "settings SELECT key, value FROM old; INSERT INTO settings SELECT key, value FROM old; DROP TABLE old",
                true},
        Planted{"the table made a view",
                "ALTER TABLE settings RENAME TO kept; DELETE FROM kept; CREATE VIEW settings AS SELECT key, value "
                "FROM kept",
                true}));

// A statistics table made again otherwise under the running agent (an index whose expression ran
// inside every relay's write): the agent moves the file aside within seconds and makes it again,
// as at first start, for the relays to write into.
TEST_F(SharedSettingsFileTest, AStatisticsTableMadeAgainOtherwiseIsMovedAsideAndMadeAgain) {
    const auto browser = root.paths().sharedFolder() / "data-browser.db";
    startAgent();
    plant(browser, "CREATE INDEX slow ON stats (domain) WHERE length(printf('%.*c', 1000, domain)) > 0");

    ASSERT_TRUE(
        agentSaid("data-browser.db holds a table the agent did not make (stats: it has a partial index); it "
                  "was moved aside to " +
                  browser.string() + ".other-table-"))
        << agent->output();
    ASSERT_TRUE(agentSaid("data-browser.db was made again at " + browser.string() + ".\n")) << agent->output();
    auto opened = shared::Database::open(browser, shared::Database::Access::readOnly);
    ASSERT_TRUE(opened.ok()) << opened.reason();
    EXPECT_TRUE(shared::requireOwnTables(*opened.value(), shared::browserTableDefinitions()));
    EXPECT_EQ(opened.value()->run("SELECT count(*) FROM sqlite_schema WHERE name = 'slow'").scalar(),
              shared::SqlValue(std::int64_t{0}));
    stopAgent();
}

// The copy the agent names on the console for the `times`-th file it moved aside.
std::optional<fs::path> namedCopy(const std::string& output, std::size_t times) {
    constexpr std::string_view kMoved = "; it was moved aside to ";
    std::size_t at = 0;
    for (std::size_t seen = 0; seen < times; ++seen) {
        at = output.find(kMoved, at);
        if (at == std::string::npos) return std::nullopt;
        at += kMoved.size();
    }
    const auto end = output.find(", and", at);
    if (end == std::string::npos) return std::nullopt;
    return fs::path(output.substr(at, end - at));
}

// The definition of the table "settings" in a copy set aside, read as SQLite reads the copy.
std::string settingsDefinitionIn(const fs::path& copy) {
    auto opened = shared::Database::open(copy, shared::Database::Access::readWrite);
    if (!opened) return "not opened: " + opened.reason();
    const auto sql = opened.value()->run("SELECT sql FROM sqlite_schema WHERE name = 'settings'").scalar();
    const auto* text = sql ? std::get_if<std::string>(&*sql) : nullptr;
    return text ? *text : "none";
}

// The copy of a settings file whose table was made again under the running agent held the agent's
// own table and row: the planted table stood in the log, which stayed behind and went. It holds the
// table it was judged by.
TEST_F(SharedSettingsFileTest, ACopySetAsideHoldsThePlantedTable) {
    startAgent();
    plant(kPlanted[3].sql);

    ASSERT_TRUE(agentSaid("data-app.db was made again at ")) << agent->output();
    const auto copy = namedCopy(agent->output(), 1);
    ASSERT_TRUE(copy) << agent->output();
    EXPECT_TRUE(copy->filename().string().starts_with(storage::kOtherTablePrefix)) << *copy;
    EXPECT_EQ(settingsDefinitionIn(*copy), "CREATE TABLE settings (key TEXT, value TEXT)");
    expectTheLockedBlockHolds("Focus");
    stopAgent();
}

// Copies were kept by the local time in their names: once the clock or the time zone went back, the
// copy just made sorted first and was removed, while the console named it as kept.
TEST_F(SharedSettingsFileTest, ACopyMadeAfterTheClockWentBackIsKept) {
    // Fourteen hours ahead of UTC, then eleven behind it: the local clock a day back.
    for (const auto& [zone, copies] : {std::pair<std::string, std::size_t>{"AHEAD-14", shared::kCopiesKept},
                                       std::pair<std::string, std::size_t>{"BEHIND+11", 1}}) {
        SCOPED_TRACE(zone);
        startAgent(zone, "agent-" + zone + ".log");
        for (std::size_t made = 1; made <= copies; ++made) {
            plant(kPlanted[3].sql);
            ASSERT_TRUE(agentSaid("data-app.db was made again at ", made)) << agent->output();
        }
        const auto newest = namedCopy(agent->output(), copies);
        ASSERT_TRUE(newest) << agent->output();
        EXPECT_TRUE(fs::exists(*newest)) << agent->output();
        stopAgent();
    }
    EXPECT_EQ(
        shared::copyNames(platform::realFileSystem(), root.paths().sharedFolder(), storage::kOtherTablePrefix).size(),
        shared::kCopiesKept);
}

// Where a kill cuts the move of the settings file: at the change of a name, held there.
struct CutMove {
    const char* what;
    const char* name;  // the new name of the link or rename held at, a shell pattern
    const char* when;  // "before" the call or "after" it
};

void PrintTo(const CutMove& cut, std::ostream* out) { *out << cut.what; }

class CutMoveTest : public SharedSettingsFileTest, public ::testing::WithParamInterface<CutMove> {};

// A settings table planted with a unique index is moved aside; the file was renamed away and made
// again only at the next look, so that a kill in between (or a power loss) left no "data-app.db":
// the restarted agent started afresh, the locked block gone but in the copy ("Invalid block name").
// The path never lacks a file: the old one, judged again and moved aside once more, or the new one.
TEST_P(CutMoveTest, LeavesTheLockedBlockForTheRestartedAgent) {
    const auto held = root.path() / "held";
    std::string sanitizers = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    startAgent({}, "agent.log",
               {{"LD_PRELOAD", HELD_NAME_CHANGE},
                {"HOLD_AT_NAME", GetParam().name},
                {"HOLD_AT_WHEN", GetParam().when},
                {"HOLD_MARK", held.string()},
                // The sanitizers' library need not come first: the preloaded one is not sanitized.
                {"ASAN_OPTIONS", sanitizers + (sanitizers.empty() ? "" : ":") + "verify_asan_link_order=0"}});
    plant("CREATE UNIQUE INDEX one ON settings (value)");
    ASSERT_TRUE(pollUntil([&] { return fs::exists(held); })) << agent->output();
    ASSERT_TRUE(agent->signal(SIGKILL));
    agent->waitForExit(kPatience);
    EXPECT_TRUE(fs::exists(settingsFile()));

    startAgent({}, "restarted.log");
    EXPECT_EQ(client({"-status", "Focus"}), "Enabled\n\n") << agent->output();
    EXPECT_NE(client({"-list-blocks"}).find("Focus\n"), std::string::npos);
    EXPECT_TRUE(client({"-stop", "Focus"}).starts_with("Error: ")) << agent->output();
    expectTheLockedBlockHolds("Focus");
    stopAgent();
    expectTheLockedBlockHolds("Focus");
    auto& files = platform::realFileSystem();
    const auto folder = root.paths().sharedFolder();
    for (const auto& name : files.list(folder).value_or(std::vector<std::string>{})) {
        EXPECT_FALSE(name.starts_with(storage::kNewSettingsFilePrefix)) << name;
    }
    for (const auto& name : shared::copyNames(files, folder, storage::kOtherTablePrefix)) {
        EXPECT_NE(files.identity(folder / name), files.identity(settingsFile())) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cut, CutMoveTest,
    ::testing::Values(CutMove{"the copy's name given", "data-app.db.other-table-*[0-9]", "after"},
                      CutMove{"the log given the copy's name", "data-app.db.other-table-*-wal", "after"},
                      CutMove{"the shared memory given the copy's name", "data-app.db.other-table-*-shm", "after"},
                      CutMove{"the new file made, not yet in place", "data-app.db", "before"},
                      CutMove{"the new file in place", "data-app.db", "after"}));

// A table made again without its key, where the folder cannot be written so that the file cannot be
// moved aside: the change is answered as not saved, the console says why, and it lands once the
// folder can be written.
TEST_F(SharedSettingsFileTest, ATableWithoutItsKeyThatCannotBeMovedAsideFailsTheSaveSayingWhy) {
    const auto folder = root.paths().sharedFolder();
    const auto immutable = [&](bool on) {
        return runProgram("/usr/bin/chattr", {on ? "+i" : "-i", folder.string()}, {}, root.path() / "chattr.log")
                   .status == 0;
    };
    startAgent();
    // Shut first: the agent's look each second would otherwise move the file aside before it is.
    if (!immutable(true)) GTEST_SKIP() << "the shared folder cannot be made immutable here";
    plant(kPlanted[3].sql);

    const std::string answer = client({"-add-block", "Meanwhile"});
    ASSERT_TRUE(immutable(false));
    EXPECT_EQ(answer, kNotStored);
    EXPECT_NE(agent->output().find("Error saving your settings: the table settings is not the one the agent makes "
                                   "(its key is not its primary key); it could not be moved aside: Operation not "
                                   "permitted. The change is kept until the next save.\n"),
              std::string::npos)
        << agent->output();

    ASSERT_TRUE(agentSaid(storage::kSettingsStoredAgainLine)) << agent->output();
    expectTheLockedBlockHolds("Meanwhile");
    stopAgent();
}

// A copy of the settings file cut to its first 50, then 4,096 bytes moved over it under the running
// agent: every save failed as "database disk image is malformed" for good, every change was lost
// at the stop, and a relay started since sent no block list. The damaged file is moved aside under
// a name of its own and made again with the settings held, within a second.
TEST_F(SharedSettingsFileTest, ACutCopyMovedOverTheSettingsFileIsMovedAsideAndRelaysStillBlock) {
    startAgent();
    ASSERT_EQ(client({"-add-block", "Before"}), "\n");
    const auto cut = root.path() / "cut.db";
    std::size_t times = 0;
    for (const std::uintmax_t size : {std::uintmax_t{50}, std::uintmax_t{4096}}) {
        SCOPED_TRACE(size);
        // The copy is of a file whose log went into it, as at any last connection's close: a log
        // still holding every page of a file just made again would make the cut copy whole.
        plant(settingsFile(), "PRAGMA wal_checkpoint(TRUNCATE)");
        fs::copy_file(settingsFile(), cut, fs::copy_options::overwrite_existing);
        fs::resize_file(cut, size);
        fs::rename(cut, settingsFile());
        ASSERT_TRUE(agentSaid("data-app.db is damaged (database disk image is malformed); it was moved aside to " +
                                  settingsFile().string() + ".damaged-",
                              ++times))
            << agent->output();
        ASSERT_TRUE(agentSaid("data-app.db was made again at ", times)) << agent->output();
        expectTheLockedBlockHolds("Before");
    }
    EXPECT_EQ(client({"-add-block", "After"}), "\n");
    stopAgent();

    expectTheLockedBlockHolds("After");
    std::size_t aside = 0;
    for (const auto& entry : fs::directory_iterator(root.paths().sharedFolder())) {
        aside += entry.path().filename().string().starts_with(storage::kDamagedPrefix);
    }
    EXPECT_EQ(aside, 2u);
    EXPECT_EQ(agent->output().find("Error saving your settings"), std::string::npos) << agent->output();
}

}  // namespace
}  // namespace stillmoor::testing
