#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "shared/database.h"
#include "shared/settings.h"
#include "shared/usage_minute_stamp.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/planted_files.h"
#include "tests/support/poll.h"
#include "tests/support/process_figures.h"
#include "tests/support/temp_root.h"
#include "tests/support/unwritable_files.h"

// Another file moved over a database whose old write-ahead log stays beside the path: SQLite takes
// that log's pages for those of whatever file it opens there. The agent, a relay and a restarted
// agent each opened the new file beside the old log, read the old file's pages as its own, and
// copied them into it at their next checkpoint: the file damaged, its rows lost.
namespace stillmoor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Settings with the block "Work" running since 2020, blocking `site`.
shared::Settings blocking(const std::string& site) {
    shared::Settings settings;
    shared::Block& work = settings.blocks["Work"] = shared::makeDefaultBlock();
    work.enabled = "true";
    work.startTime = "2020,1,1,0,0";
    work.web = {site};
    return settings;
}

class OldLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(installRoot(root.path()));
        ASSERT_TRUE(storeSettings(root.path(), blocking("blocked.example")));
    }

    void startAgent() {
        agent = std::make_unique<ChildProcess>(blockerExecutable(), std::vector<std::string>{"-agent"}, environment(),
                                               root.path() / "agent.log");
        ASSERT_TRUE(agent->started());
        ASSERT_TRUE(agentSaid(kRunningLine)) << agent->output();
    }
    bool agentSaid(std::string_view line) {
        return pollUntil([&] { return agent->output().find(line) != std::string::npos; });
    }
    void stopAgent() {
        ASSERT_TRUE(agent->signal(SIGTERM));
        EXPECT_EQ(agent->waitForExit(kPatience), 0) << agent->output();
    }
    std::map<std::string, std::string> environment() const { return {{"STILLMOOR_ROOT", root.path().string()}}; }

    fs::path folder() const { return root.paths().sharedFolder(); }
    fs::path browserFile() const { return folder() / "data-browser.db"; }
    fs::path settingsFile() const { return folder() / "data-app.db"; }

    std::string listBlocks() {
        return runProgram(blockerExecutable(), {"-list-blocks"}, environment(), root.path() / "client.log").output;
    }

    // The settings file in write-ahead-log mode, `sql` run on it first.
    void changeTheSettingsFile(const std::string& sql) {
        auto database = shared::Database::open(settingsFile(), shared::Database::Access::readWrite).value();
        ASSERT_TRUE(database->enableWriteAheadLog());
        ASSERT_TRUE(database->run(sql).ok()) << sql.substr(0, 200);
    }

    // Rows of `domain`, one a minute, written through the log beside the file, as a relay writes:
    // after the log is copied into the file, as the agent copies it every second, so that the log
    // starts anew and holds only the pages they change.
    static void writeRows(const fs::path& file, const std::string& domain, int count) {
        auto database = shared::Database::open(file, shared::Database::Access::readWrite).value();
        ASSERT_TRUE(database->run("PRAGMA wal_checkpoint(PASSIVE)").ok());
        ASSERT_TRUE(database->transaction([&](shared::Database::Transaction& step) {
            for (int minute = 0; minute < count; ++minute) {
                auto inserted = step.run("INSERT INTO stats (date, domain, seconds, user) VALUES (?, ?, 30, 'tester')",
                                         {std::int64_t{1772366400 + 60 * minute}, domain});
                if (!inserted) return inserted.status();
            }
            return shared::SqlStatus{};
        }));
    }

    // A statistics file of another's, its table made as the programs make it, holding 300 rows of
    // "new.example" and no log, moved over the one at the path.
    void moveAnotherFileOverTheBrowserFile() {
        const auto made = root.path() / "made.db";
        {
            auto database = shared::Database::open(made, shared::Database::Access::readWriteCreate).value();
            ASSERT_TRUE(database->enableWriteAheadLog());
            ASSERT_TRUE(database
                            ->run("CREATE TABLE stats (date REAL NOT NULL, domain TEXT NOT NULL, seconds REAL NOT "
                                  "NULL, PRIMARY KEY (date, domain))")
                            .ok());
            ASSERT_TRUE(database->run("ALTER TABLE stats ADD COLUMN user TEXT NOT NULL DEFAULT ('Unknown')").ok());
        }
        writeRows(made, "new.example", 300);
        ASSERT_FALSE(fs::exists(made.string() + "-wal"));
        fs::rename(made, browserFile());
    }

    // The file at the path reads whole and holds the 300 rows of the file moved over the old one.
    void expectTheNewFileWhole() {
        auto database = shared::Database::open(browserFile(), shared::Database::Access::readOnly).value();
        EXPECT_EQ(database->run("PRAGMA integrity_check").scalar(), shared::SqlValue(std::string("ok")));
        EXPECT_EQ(database->run("SELECT count(*) FROM stats WHERE domain = 'new.example'").scalar(),
                  shared::SqlValue(std::int64_t{300}));
    }

    // Whether process `pid` has open a file whose path holds `part`.
    static bool holdsOpen(int pid, const std::string& part) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            if (fs::read_symlink(entry.path(), error).string().find(part) != std::string::npos) return true;
        }
        return false;
    }

    // The names in the shared folder that begin with `prefix`.
    std::vector<std::string> namesStartingWith(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder())) {
            if (entry.path().filename().string().starts_with(prefix)) names.push_back(entry.path().filename());
        }
        return names;
    }

    TempRoot root;
    std::unique_ptr<ChildProcess> agent;
};

// (a) The folder made immutable right after the move: the old log could not be removed, and the
// agent opened the new file beside it all the same. It waits until the log can go.
TEST_F(OldLogTest, AnOldLogThatCannotBeRemovedKeepsTheNewFileShutUntilItCan) {
    startAgent();
    writeRows(browserFile(), "old.example", 300);
    moveAnotherFileOverTheBrowserFile();
    UnwritableFolder unwritable(folder(), UnwritableFolder::Way::immutableFlag);
    if (!unwritable.holds()) GTEST_SKIP() << "no folder can be made immutable here";
    // The agent looks every second: long enough for it to have opened the file, had it done so.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(agent->output().find("data-browser.db was removed or replaced"), std::string::npos) << agent->output();

    unwritable.end();
    EXPECT_TRUE(agentSaid("data-browser.db was removed or replaced while in use; it was opened again at " +
                          browserFile().string() + "."))
        << agent->output();
    stopAgent();
    expectTheNewFileWhole();
}

// (b) A reader (a chart, a relay) holding the old log while another settings file is moved over
// the old one: the agent waited for it before it opened the new file, and a relay started meanwhile
// opened the new file beside the old log and sent a site that only that log held. The agent sets
// the old log files aside at once and, as nothing of them goes into any file, waits for no reader:
// the new file is opened with log files of its own and the settings held stored there, which a
// relay started while the reader still reads sends.
TEST_F(OldLogTest, AReaderOfTheOldLogHoldsNothingBackAndARelayStartedMeanwhileReadsTheNewFile) {
    startAgent();
    const auto settingsFile = folder() / "data-app.db";
    auto reader = shared::Database::open(settingsFile, shared::Database::Access::readOnly).value();
    ASSERT_TRUE(reader->run("BEGIN").ok());
    ASSERT_TRUE(reader->run("SELECT count(*) FROM settings").ok());
    EXPECT_EQ(runProgram(blockerExecutable(), {"-add", "Work", "-web", "old-log.example"}, environment(),
                         root.path() / "client.log")
                  .output,
              "\n");
    // Another settings file, made as an earlier agent leaves it: no log beside it.
    const auto elsewhere = root.path() / "elsewhere";
    fs::create_directories(platform::Paths(elsewhere, "tester").sharedFolder());
    ASSERT_TRUE(storeSettings(elsewhere, blocking("new-file.example")));
    fs::rename(platform::Paths(elsewhere, "tester").sharedFolder() / "data-app.db", settingsFile);

    EXPECT_TRUE(pollUntil([&] { return !namesStartingWith("data-app.db-wal.replaced-file-").empty(); }))
        << agent->output();
    EXPECT_TRUE(agentSaid("data-app.db was removed or replaced while in use; it was opened again at "))
        << agent->output();
    EXPECT_TRUE(pollUntil([&] {
        const auto stored = storedSettings(root.path());
        return stored &&
               stored->blocks.at("Work").web == std::vector<std::string>{"blocked.example", "old-log.example"};
    })) << agent->output();
    const auto relay =
        runProgram(STILLMOOR_BINARY_DIR "/relay/GeckoRelay", {}, environment(), root.path() / "relay.log");
    EXPECT_EQ(relay.status, 0) << relay.output;
    EXPECT_NE(relay.output.find(R"("blockList":["blocked.example","old-log.example"])"), std::string::npos)
        << relay.output;
    // The reader's read is still one state of the old file.
    EXPECT_EQ(reader->run("SELECT count(*) FROM settings").scalar(), shared::SqlValue(std::int64_t{1}));
    ASSERT_TRUE(reader->run("COMMIT").ok());
    reader.reset();
    stopAgent();
    EXPECT_EQ(namesStartingWith("data-app.db-shm.replaced-file-").size(), 1u);
}

// (c) The agent killed while the old log stood beside another file: the agent started next opened
// the new file beside that log and copied it in at its stop. It looks first whether the file reads
// whole with a log that no connection of its own noted, and sets that log aside when it does not.
TEST_F(OldLogTest, AnAgentStartedBesideALogThatIsNotTheFilesSetsItAsideAndOpensTheFileAlone) {
    startAgent();
    writeRows(browserFile(), "old.example", 300);
    ASSERT_TRUE(agent->signal(SIGKILL));
    agent->waitForExit(kPatience);
    moveAnotherFileOverTheBrowserFile();
    ASSERT_TRUE(fs::exists(browserFile().string() + "-wal"));

    startAgent();
    EXPECT_TRUE(agentSaid("data-browser.db does not read whole with the write-ahead log beside it ("))
        << agent->output();
    stopAgent();
    expectTheNewFileWhole();
    EXPECT_EQ(namesStartingWith("data-browser.db-wal.mismatched-").size(), 1u);
    EXPECT_EQ(agent->output().find("Error"), std::string::npos) << agent->output();
}

// (d) A copy of the statistics file, a few rows apart, moved over it while the agent could not
// look (paused), and a relay started then: the new file reads whole with the old log, so the relay
// took that log for the new file's own. Once the agent had set it aside, the relay, opening the
// file again, copied the log it held into the new file: the new file's own rows gone.
TEST_F(OldLogTest, ARelayThatOpenedTheNewFileBesideTheOldLogCopiesNothingOfItIntoTheFile) {
    startAgent();
    writeRows(browserFile(), "old.example", 300);
    ASSERT_TRUE(pollUntil([&] { return holdsOpen(agent->pid(), "data-browser.db-wal"); }));
    ASSERT_TRUE(agent->signal(SIGSTOP));
    // The copy: the file with every page of its log in it, then a row of its own.
    const auto made = root.path() / "made.db";
    {
        auto database = shared::Database::open(browserFile(), shared::Database::Access::readWrite).value();
        ASSERT_TRUE(database->run("PRAGMA wal_checkpoint(PASSIVE)").ok());
        fs::copy_file(browserFile(), made);
    }
    writeRows(made, "new.example", 1);
    ASSERT_FALSE(fs::exists(made.string() + "-wal"));
    auto reader = shared::Database::open(browserFile(), shared::Database::Access::readOnly).value();
    ASSERT_TRUE(reader->run("BEGIN").ok());
    ASSERT_TRUE(reader->run("SELECT count(*) FROM stats").ok());
    // The old file's log then holds a row the copy lacks, on the pages of the copy's own row.
    writeRows(browserFile(), "later.example", 1);
    fs::rename(made, browserFile());
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ChildProcess relay(STILLMOOR_BINARY_DIR "/relay/GeckoRelay", {}, environment(), root.path() / "relay.log", {},
                       ChildExtras{.descriptors = {{input[0], STDIN_FILENO}}});
    ::close(input[0]);
    ASSERT_TRUE(relay.started());
    EXPECT_TRUE(pollUntil([&] { return holdsOpen(relay.pid(), "data-browser.db-wal"); }));

    ASSERT_TRUE(agent->signal(SIGCONT));
    EXPECT_TRUE(pollUntil([&] { return !namesStartingWith("data-browser.db-wal.replaced-file-").empty(); }))
        << agent->output();
    // The relay lets go of the old log once it sees it set aside.
    EXPECT_TRUE(pollUntil([&] { return !holdsOpen(relay.pid(), ".replaced-file-"); })) << relay.output();
    ASSERT_TRUE(reader->run("COMMIT").ok());
    reader.reset();
    EXPECT_TRUE(agentSaid("data-browser.db was removed or replaced while in use; it was opened again at "))
        << agent->output();
    ::close(input[1]);
    EXPECT_EQ(relay.waitForExit(kPatience), 0) << relay.output();
    stopAgent();
    auto database = shared::Database::open(browserFile(), shared::Database::Access::readOnly).value();
    EXPECT_EQ(database->run("PRAGMA integrity_check").scalar(), shared::SqlValue(std::string("ok")));
    EXPECT_EQ(database->run("SELECT domain FROM stats WHERE domain != 'old.example'").value(),
              shared::SqlRows{{std::string("new.example")}});
}

// (e) Beside the settings file at start, the log of another copy of it, a few saves apart: the file
// read whole page by page with it, so the agent took it, and the settings row was then out of step
// with its index: the settings never loaded and no block was enforced. The file is read whole with
// the log, each index against its table, and the log set aside.
TEST_F(OldLogTest, AnotherCopysLogBesideTheSettingsFileAtStartIsSetAsideAndTheSettingsLoad) {
    const auto settingsFile = folder() / "data-app.db";
    {
        auto database = shared::Database::open(settingsFile, shared::Database::Access::readWrite).value();
        ASSERT_TRUE(database->enableWriteAheadLog());
    }
    const auto copy = root.path() / "copy.db";
    fs::copy_file(settingsFile, copy);
    // The file saved since, its row made anew, its block locked; the copy's row changed in place,
    // in its log.
    auto locked = blocking("saved.example");
    locked.blocks.at("Work").lock = "randomText";
    ASSERT_TRUE(storeSettings(root.path(), locked));
    ASSERT_FALSE(fs::exists(settingsFile.string() + "-wal"));
    {
        auto database = shared::Database::open(copy, shared::Database::Access::readWrite).value();
        ASSERT_TRUE(database
                        ->run("UPDATE settings SET value = ? WHERE key = 'settings'",
                              {*shared::encodeSettings(blocking("copy.example"))})
                        .ok());
        fs::copy_file(copy.string() + "-wal", settingsFile.string() + "-wal");
    }

    startAgent();
    EXPECT_TRUE(agentSaid("data-app.db does not read whole with the write-ahead log beside it (")) << agent->output();
    EXPECT_EQ(runProgram(blockerExecutable(), {"-add", "Work", "-web", "added.example"}, environment(),
                         root.path() / "client.log")
                  .output,
              "\n");
    const auto relay =
        runProgram(STILLMOOR_BINARY_DIR "/relay/GeckoRelay", {}, environment(), root.path() / "relay.log");
    EXPECT_NE(relay.output.find(R"("blockList":["saved.example","added.example"])"), std::string::npos) << relay.output;
    stopAgent();
    const auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks.at("Work").web, (std::vector<std::string>{"saved.example", "added.example"}));
    EXPECT_EQ(stored->blocks.at("Work").lock, "randomText");
    EXPECT_EQ(namesStartingWith("data-app.db-wal.mismatched-").size(), 1u);
    auto database = shared::Database::open(settingsFile, shared::Database::Access::readOnly).value();
    EXPECT_EQ(database->run("PRAGMA integrity_check").scalar(), shared::SqlValue(std::string("ok")));
}

// (f) Beside the settings file at start, a log no connection noted, and in the file an index of
// its table "settings" whose name takes megabytes, 150 rows out of step with it: the look at the
// file kept every line of its answer, each naming the index, and took the agent to gigabytes. It
// reads as far as its first finding.
TEST_F(OldLogTest, ALongNamedIndexOutOfStepBesideAnUnnotedLogTakesNoMemoryForEachRow) {
    const std::string index(4 * 1024 * 1024, 'i');
    ASSERT_NO_FATAL_FAILURE(changeTheSettingsFile(R"(CREATE INDEX ")" + index + R"(" ON "settings" ("value"))"));
    std::string rows = "INSERT INTO settings (key, value) VALUES ('k0', 'v')";
    for (int i = 1; i < 150; ++i) rows += ", ('k" + std::to_string(i) + "', 'v')";
    ASSERT_TRUE(insertMissingFromIndex(settingsFile(), index, rows));
    ASSERT_TRUE(leaveInTheLog(settingsFile(), "INSERT INTO settings (key, value) VALUES ('logged', 'x')"));

    startAgent();
    EXPECT_TRUE(
        agentSaid("data-app.db does not read whole with the write-ahead log beside it (row 2 missing from "
                  "index iiii"))
        << agent->output().substr(0, 2000);
    EXPECT_NE(listBlocks().find("\nWork\n"), std::string::npos);
    const auto peak = residentPeak(agent->pid());
    EXPECT_GT(peak, 0u);
    // The index's name taken a number of times over (the file's schema, the check's statement, one
    // line of its answer, the agent's looks at the table), not once for each row: 850 MB then.
    EXPECT_LT(peak, 512u * 1024 * 1024);
    stopAgent();
}

// (g) The same beside a large table another program put in the settings file: the look read all of
// it, and the agent's start and its first answer waited as long (half a minute for 12 million rows).
// It reads the table "settings" alone.
TEST_F(OldLogTest, ALargeTableBesideAnUnnotedLogIsNotReadAtStart) {
    constexpr std::uint64_t kPlanted = 64 * 1024 * 1024;
    ASSERT_NO_FATAL_FAILURE(changeTheSettingsFile(
        "CREATE TABLE planted AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 8192) "
        "SELECT zeroblob(8192) AS a FROM n"));
    ASSERT_GE(fs::file_size(settingsFile()), kPlanted);
    ASSERT_TRUE(leaveInTheLog(settingsFile(), "INSERT INTO settings (key, value) VALUES ('logged', 'x')"));

    startAgent();
    const auto read = bytesRead(agent->pid());
    EXPECT_GT(read, 0u);
    EXPECT_LT(read, kPlanted / 4);
    EXPECT_NE(listBlocks().find("\nWork\n"), std::string::npos);
    stopAgent();
    EXPECT_EQ(agent->output().find("does not read whole"), std::string::npos) << agent->output();
}

// (h) After kills during moves of copies of the website statistics, the file took another copy's
// log, with which it reads whole page by page, and a row missing from its covering index: a
// budget's use read through the index came short, and nothing mended it. Once it opened the file
// beside a log it did not note, the agent reads each table whole in the background and rebuilds
// the index, and a relay started then counts the budget's use in full.
TEST_F(OldLogTest, AnIndexOutOfStepInTheStatisticsIsRebuiltAndABudgetCountsItsUseInFull) {
    shared::Settings settings;
    shared::Block& budget = settings.blocks["Budget"] = shared::makeDefaultBlock();
    budget.enabled = "true";
    budget.startTime = "2020,1,1,0,0";
    budget.users = "all";
    budget.web = {"site.example"};
    budget.breaks = "allowance,60,m,120,0,0,0";  // an hour in any two
    ASSERT_TRUE(storeSettings(root.path(), settings));
    // The files made as the agent makes them.
    startAgent();
    stopAgent();
    ASSERT_FALSE(fs::exists(browserFile().string() + "-wal"));

    // 21 minutes of use in the last half hour, the last missing from the index.
    const double minute = shared::minuteStamp(platform::systemClock().now());
    const auto row = [&](int ago) {
        return "(" + std::to_string(minute - 60.0 * ago) + ", 'site.example', 60, 'tester')";
    };
    std::string rows = "INSERT INTO stats (date, domain, seconds, user) VALUES " + row(21);
    for (int ago = 20; ago > 1; --ago) rows += ", " + row(ago);
    ASSERT_TRUE(shared::Database::open(browserFile(), shared::Database::Access::readWrite).value()->run(rows).ok());
    ASSERT_TRUE(insertMissingFromIndex(browserFile(), "statsCovering",
                                       "INSERT INTO stats (date, domain, seconds, user) VALUES " + row(1)));
    ASSERT_TRUE(leaveInTheLog(browserFile(), "INSERT INTO statsBlocked VALUES (1, 'logged.example', 'tester')"));

    startAgent();
    EXPECT_TRUE(
        agentSaid("data-browser.db had an index out of step with the rows of its table stats (row 21 "
                  "missing from index statsCovering); the table's indexes were rebuilt."))
        << agent->output();
    const auto relay =
        runProgram(STILLMOOR_BINARY_DIR "/relay/GeckoRelay", {}, environment(), root.path() / "relay.log");
    EXPECT_NE(relay.output.find(R"("allowanceRemaining":"2340")"), std::string::npos) << relay.output;
    stopAgent();
    auto database = shared::Database::open(browserFile(), shared::Database::Access::readOnly).value();
    EXPECT_EQ(database->run("PRAGMA integrity_check").scalar(), shared::SqlValue(std::string("ok")));
    EXPECT_EQ(agent->output().find("Error"), std::string::npos) << agent->output();
}

}  // namespace
}  // namespace stillmoor::testing
