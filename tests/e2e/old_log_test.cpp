#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "relay/framing.h"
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

    // The agent, with `faults` of the disk where given (faultyDisk).
    void startAgent(const std::map<std::string, std::string>& faults = {}) {
        auto variables = environment();
        variables.insert(faults.begin(), faults.end());
        agent = std::make_unique<ChildProcess>(blockerExecutable(), std::vector<std::string>{"-agent"}, variables,
                                               root.path() / ("agent-" + std::to_string(++starts) + ".log"));
        ASSERT_TRUE(agent->started());
        ASSERT_TRUE(agentSaid(kRunningLine)) << agent->output();
    }
    // The variables that have a program see the disk misbehave for the files `name` (a shell
    // pattern): tests/e2e/helpers/file_faults.cpp.
    static std::map<std::string, std::string> faultyDisk(const std::string& name,
                                                         std::map<std::string, std::string> faults) {
        const char* sanitizers = std::getenv("ASAN_OPTIONS");
        const std::string options = sanitizers ? sanitizers : "";
        faults["LD_PRELOAD"] = FILE_FAULTS;
        faults["FAULT_NAME"] = name;
        // The sanitizers' library need not come first: the preloaded one is not sanitized.
        faults["ASAN_OPTIONS"] = options + (options.empty() ? "" : ":") + "verify_asan_link_order=0";
        return faults;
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
    fs::path helperFile() const { return folder() / "data-helper.db"; }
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

    // A browser relay started in the root, the test writing to its input through `input`, which it
    // closes to end the relay.
    std::unique_ptr<ChildProcess> startRelay(int& input) {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        auto relay = std::make_unique<ChildProcess>(
            STILLMOOR_BINARY_DIR "/relay/GeckoRelay", std::vector<std::string>{}, environment(),
            root.path() / "relay.log", std::filesystem::path{}, ChildExtras{.descriptors = {{ends[0], STDIN_FILENO}}});
        ::close(ends[0]);
        input = ends[1];
        EXPECT_TRUE(relay->started());
        return relay;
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
    int starts = 0;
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
    int input = -1;
    const auto relay = startRelay(input);
    EXPECT_TRUE(pollUntil([&] { return holdsOpen(relay->pid(), "data-browser.db-wal"); }));

    ASSERT_TRUE(agent->signal(SIGCONT));
    EXPECT_TRUE(pollUntil([&] { return !namesStartingWith("data-browser.db-wal.replaced-file-").empty(); }))
        << agent->output();
    // The relay lets go of the old log once it sees it set aside.
    EXPECT_TRUE(pollUntil([&] { return !holdsOpen(relay->pid(), ".replaced-file-"); })) << relay->output();
    ASSERT_TRUE(reader->run("COMMIT").ok());
    reader.reset();
    EXPECT_TRUE(agentSaid("data-browser.db was removed or replaced while in use; it was opened again at "))
        << agent->output();
    ::close(input);
    EXPECT_EQ(relay->waitForExit(kPatience), 0) << relay->output();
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

// (i) A statistics file beside its own log, no connection noted, on a slow disk: the agent read it
// whole (SQLite's quick check) before it opened the settings file, so its first answer waited for
// the whole file (16 to 21 s for 2 GB), and its end waited for the check of the file's tables in
// the background (9 to 11 s). The file stays unopened while it is read with its log, in the
// background, and the end interrupts that read; the next start reads it again.
TEST_F(OldLogTest, ALargeStatisticsFileBesideAnUnnotedLogHoldsNeitherTheFirstAnswerNorTheEnd) {
    {
        auto database = shared::Database::open(helperFile(), shared::Database::Access::readWriteCreate).value();
        ASSERT_TRUE(database->run("PRAGMA page_size = 1024").ok());
        ASSERT_TRUE(database->enableWriteAheadLog());
        ASSERT_TRUE(database->run("CREATE TABLE filler (a)").ok());
        ASSERT_TRUE(database
                        ->run("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 4000) "
                              "INSERT INTO filler SELECT zeroblob(900) FROM n")
                        .ok());
    }
    ASSERT_TRUE(leaveInTheLog(helperFile(), "INSERT INTO filler VALUES (1)"));
    // Each read of the file waits 30 ms: two minutes for the whole file.
    startAgent(faultyDisk("data-helper.db", {{"FAULT_READ_DELAY_US", "30000"}}));
    EXPECT_NE(listBlocks().find("\nWork\n"), std::string::npos);
    EXPECT_TRUE(agentSaid("data-helper.db is opened once it has been read with the write-ahead log beside it"))
        << agent->output();
    ASSERT_TRUE(pollUntil([&] { return holdsOpen(agent->pid(), "data-helper.db"); })) << agent->output();
    ASSERT_TRUE(agent->signal(SIGTERM));
    EXPECT_EQ(agent->waitForExit(kPatience), 0) << agent->output();

    startAgent();
    EXPECT_TRUE(agentSaid("data-helper.db can be opened now; it is open at " + helperFile().string() + "."))
        << agent->output();
    stopAgent();
    EXPECT_EQ(agent->output().find("Error"), std::string::npos) << agent->output();
}

// (j) A relay started beside a website statistics file whose log no connection noted read the
// whole file with it first, as long as the file's size takes, before its first reply. It leaves the
// file unopened, its counts waiting in memory, until the agent has read it with its log and holds
// it: then it opens it and writes them.
TEST_F(OldLogTest, ARelayLeavesAFileBesideAnUnnotedLogToTheAgentAndKeepsItsCounts) {
    startAgent();
    stopAgent();
    ASSERT_TRUE(leaveInTheLog(browserFile(), "INSERT INTO statsBlocked VALUES (1, 'logged.example', 'tester')"));
    int input = -1;
    const auto relay = startRelay(input);
    ASSERT_TRUE(pollUntil([&] { return relay->output().find("blocked.example") != std::string::npos; }))
        << relay->output();
    EXPECT_FALSE(holdsOpen(relay->pid(), "data-browser.db")) << relay->output();
    const auto counted = relay::encodeFrame(R"("stats@counted.example")");
    ASSERT_EQ(::write(input, counted.data(), counted.size()), static_cast<ssize_t>(counted.size()));

    startAgent();
    EXPECT_TRUE(agentSaid("data-browser.db can be opened now; it is open at ")) << agent->output();
    EXPECT_TRUE(pollUntil([&] { return holdsOpen(relay->pid(), "data-browser.db"); })) << relay->output();
    ::close(input);
    EXPECT_EQ(relay->waitForExit(kPatience), 0) << relay->output();
    stopAgent();
    auto database = shared::Database::open(browserFile(), shared::Database::Access::readOnly).value();
    EXPECT_EQ(database->run("SELECT domain FROM stats").value(), shared::SqlRows{{std::string("counted.example")}});
    EXPECT_EQ(database->run("SELECT domain FROM statsBlocked").value(),
              shared::SqlRows{{std::string("logged.example")}});
}

// (k) A website statistics file with a row missing from its covering index beside a log no
// connection noted, on a full disk (48 MB, filled to 1.5 MB free): the rebuild of the index failed
// for want of room, and the file, whole by SQLite's own check, was moved aside as damaged and the
// statistics replaced by an empty file. A full disk is no damage: the file is kept as it is, and
// checked again later, here at the next start on a disk with room.
TEST_F(OldLogTest, AFullDiskIsNoDamageAndTheStatisticsAreCheckedAgainLater) {
    startAgent();
    stopAgent();
    {
        auto database = shared::Database::open(browserFile(), shared::Database::Access::readWrite).value();
        for (int minute = 1; minute <= 20; ++minute) {
            ASSERT_TRUE(database
                            ->run("INSERT INTO stats (date, domain, seconds, user) VALUES (?, 'site.example', 60, "
                                  "'tester')",
                                  {std::int64_t{60 * minute}})
                            .ok());
        }
    }
    ASSERT_TRUE(insertMissingFromIndex(browserFile(), "statsCovering",
                                       "INSERT INTO stats (date, domain, seconds, user) VALUES (1260, "
                                       "'site.example', 60, 'tester')"));
    ASSERT_TRUE(leaveInTheLog(browserFile(), "INSERT INTO statsBlocked VALUES (1, 'logged.example', 'tester')"));

    startAgent(faultyDisk("data-browser.db-wal", {{"FAULT_WRITE_ERRNO", std::to_string(ENOSPC)}}));
    EXPECT_TRUE(
        agentSaid("data-browser.db could not be checked (database or disk is full); it is kept as it is, "
                  "and checked again in a minute."))
        << agent->output();
    stopAgent();
    EXPECT_TRUE(namesStartingWith("data-browser.db.damaged-").empty());

    startAgent();
    EXPECT_TRUE(
        agentSaid("data-browser.db had an index out of step with the rows of its table stats (row 21 missing from "
                  "index statsCovering); the table's indexes were rebuilt."))
        << agent->output();
    stopAgent();
    auto database = shared::Database::open(browserFile(), shared::Database::Access::readOnly).value();
    EXPECT_EQ(database->run("PRAGMA integrity_check").scalar(), shared::SqlValue(std::string("ok")));
    EXPECT_EQ(database->run("SELECT count(*) FROM stats").scalar(), shared::SqlValue(std::int64_t{21}));
    EXPECT_EQ(database->run("SELECT count(*) FROM statsBlocked").scalar(), shared::SqlValue(std::int64_t{1}));
    EXPECT_TRUE(namesStartingWith("data-browser.db.damaged-").empty());
}

// (l) A read that failed (an I/O error) while the agent read the settings file with a log no
// connection noted was taken for a log that is not the file's: the log, holding the newest settings
// saved, was moved aside and the settings went back to what the file alone held. A failed read
// tells nothing of the log: it is kept, and the settings are read with it.
TEST_F(OldLogTest, AFailedReadOfTheSettingsFileWithItsLogKeepsTheLogAndItsSettings) {
    auto logged = blocking("blocked.example");
    logged.blocks["Logged"] = shared::makeDefaultBlock();
    ASSERT_NO_FATAL_FAILURE(changeTheSettingsFile("SELECT 1"));
    ASSERT_TRUE(leaveInTheLog(settingsFile(), "UPDATE settings SET value = '" + *shared::encodeSettings(logged) +
                                                  "' WHERE key = "
                                                  "'settings'"));

    startAgent(faultyDisk("data-app.db", {{"FAULT_READER_ERRNO", std::to_string(EIO)}}));
    EXPECT_TRUE(
        agentSaid("data-app.db could not be read to tell whether the write-ahead log beside it is its own "
                  "(disk I/O error); it is opened with that log."))
        << agent->output();
    EXPECT_NE(listBlocks().find("\nLogged\n"), std::string::npos) << agent->output();
    stopAgent();
    EXPECT_TRUE(namesStartingWith("data-app.db-wal.mismatched-").empty());
    const auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks.count("Logged"), 1u);
}

}  // namespace
}  // namespace stillmoor::testing
