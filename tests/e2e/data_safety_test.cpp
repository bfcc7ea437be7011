#include <fcntl.h>
#include <signal.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <set>

#include "app/shell/command_processor.h"
#include "app/shell/command_relay.h"
#include "app/shell/start_up.h"
#include "app/storage/schema.h"
#include "app/storage/settings_store.h"
#include "shared/database.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/decoded_settings.h"
#include "tests/support/poll.h"
#include "tests/support/temp_root.h"
#include "tests/support/unwritable_files.h"

// The user's settings under faults, with the real agent and clients: a lock held elsewhere, a
// damaged file, a malformed field, many clients at once, a planted restart marker.
namespace stillmoor::testing {
namespace {

using namespace std::chrono_literals;

const std::string kNotLoaded(shell::kSettingsNotLoadedReply);

// Fourteen blocks, as a user builds them over months.
shared::Settings fourteenBlocks() {
    shared::Settings settings;
    for (int i = 1; i <= 14; ++i) {
        shared::Block block = shared::makeDefaultBlock();
        block.web = {"site" + std::to_string(i) + ".example"};
        block.enabled = i % 2 ? "true" : "false";
        settings.blocks["Block " + std::to_string(i)] = block;
    }
    return settings;
}

std::string fileContents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DataSafetyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(installRoot(root.path())); }

    // Starts the agent; waits for it to say it runs unless told otherwise.
    void startAgent(bool waitUntilRunning = true) {
        agent = std::make_unique<ChildProcess>(blockerExecutable(), std::vector<std::string>{"-agent"}, environment(),
                                               root.path() / "agent.log");
        ASSERT_TRUE(agent->started());
        if (waitUntilRunning) {
            ASSERT_TRUE(agentSaid(kRunningLine)) << agent->output();
        }
    }
    bool agentSaid(std::string_view line) {
        return pollUntil([&] { return agent->output().find(line) != std::string::npos; }, 60s);
    }
    void stopAgent() {
        ASSERT_TRUE(agent->signal(SIGTERM));
        EXPECT_EQ(agent->waitForExit(60s), 0) << agent->output();
    }

    std::map<std::string, std::string> environment() const { return {{"STILLMOOR_ROOT", root.path().string()}}; }

    std::string client(std::vector<std::string> arguments) {
        return runProgram(blockerExecutable(), arguments, environment(), root.path() / "client.log", 60s).output;
    }

    std::filesystem::path appDatabase() const { return root.paths().sharedFolder() / "data-app.db"; }

    // The document an earlier agent left: stored at the current schema version.
    void storeAsAnEarlierAgentLeftIt(const shared::Settings& settings) {
        ASSERT_TRUE(storeSettings(root.path(), settings));
        auto opened = shared::Database::open(appDatabase(), shared::Database::Access::readWriteCreate);
        ASSERT_TRUE(opened.ok());
        EXPECT_TRUE(opened.value()->setUserVersion(storage::kSchemaVersion));
    }

    // Another program's connection holding the file so that nobody else can even read it.
    std::shared_ptr<shared::Database> lockAppDatabase() {
        auto opened = shared::Database::open(appDatabase(), shared::Database::Access::readWriteCreate);
        EXPECT_TRUE(opened.ok());
        EXPECT_TRUE(opened.value()->run("PRAGMA locking_mode = EXCLUSIVE").ok());
        EXPECT_TRUE(opened.value()->run("BEGIN EXCLUSIVE").ok());
        return std::move(opened).value();
    }

    std::vector<std::filesystem::path> keptCopies() const {
        std::vector<std::filesystem::path> copies;
        for (const auto& entry : std::filesystem::directory_iterator(root.paths().sharedFolder())) {
            if (entry.path().filename().string().starts_with(storage::kUnreadableCopyPrefix)) {
                copies.push_back(entry.path());
            }
        }
        return copies;
    }

    TempRoot root;
    std::unique_ptr<ChildProcess> agent;
};

TEST_F(DataSafetyTest, ALockHeldByAnotherConnectionWhileTheAgentStartsIsWaitedOut) {
    storeAsAnEarlierAgentLeftIt(fourteenBlocks());
    auto holder = lockAppDatabase();

    startAgent(false);
    ASSERT_TRUE(agentSaid("data-app.db cannot be read yet; trying again.")) << agent->output();
    holder.reset();
    ASSERT_TRUE(agentSaid(kRunningLine)) << agent->output();

    const std::string list = client({"-list-blocks"});
    for (int i = 1; i <= 14; ++i)
        EXPECT_NE(list.find("\nBlock " + std::to_string(i) + "\n"), std::string::npos) << list;
    EXPECT_EQ(client({"-status", "Block 1"}), "Enabled\n\n");
    EXPECT_EQ(agent->output().find(storage::kSettingsResetMessage), std::string::npos) << agent->output();
    EXPECT_EQ(storedSettings(root.path()), fourteenBlocks());
}

TEST_F(DataSafetyTest, ALockThatStaysLeavesTheSettingsUntouchedAndEveryCommandSaysSo) {
    storeAsAnEarlierAgentLeftIt(fourteenBlocks());
    auto holder = lockAppDatabase();

    startAgent();
    EXPECT_NE(agent->output().find("data-app.db could not be read; it was left as it is."), std::string::npos)
        << agent->output();
    EXPECT_NE(agent->output().find("Error reading your settings: database is locked."), std::string::npos)
        << agent->output();
    EXPECT_NE(agent->output().find(shell::kSettingsNotLoadedLine), std::string::npos) << agent->output();
    EXPECT_EQ(client({"-start", "Block 2", "-lock", "60"}), kNotLoaded + "\n");
    EXPECT_EQ(client({"-add-block", "New"}), kNotLoaded + "\n");
    EXPECT_EQ(client({"-stop", "Block 1"}), kNotLoaded + "\n");
    stopAgent();

    holder.reset();
    EXPECT_EQ(storedSettings(root.path()), fourteenBlocks());
    EXPECT_TRUE(keptCopies().empty());
    EXPECT_EQ(agent->output().find("reset"), std::string::npos) << agent->output();
}

TEST_F(DataSafetyTest, ADamagedDatabaseIsLeftAsItIsAndCommandsAreRefused) {
    storeAsAnEarlierAgentLeftIt(fourteenBlocks());
    std::filesystem::resize_file(appDatabase(), std::filesystem::file_size(appDatabase()) / 2);
    const std::string damaged = fileContents(appDatabase());

    startAgent();
    EXPECT_NE(agent->output().find("Error reading your settings: database disk image is malformed."), std::string::npos)
        << agent->output();
    EXPECT_EQ(client({"-add-block", "New"}), kNotLoaded + "\n");
    EXPECT_EQ(client({"-list-blocks"}), kNotLoaded + "\n");
    stopAgent();

    // No line contradicts another: nothing was reset, so nothing says so.
    EXPECT_EQ(agent->output().find("reset"), std::string::npos) << agent->output();
    EXPECT_EQ(fileContents(appDatabase()), damaged);
}

TEST_F(DataSafetyTest, WithoutTheSharedFolderEveryCommandSaysTheSettingsCouldNotBeLoaded) {
    std::filesystem::remove_all(root.paths().sharedFolder());
    startAgent();
    EXPECT_NE(agent->output().find("Error creating database: "), std::string::npos) << agent->output();
    EXPECT_EQ(client({"-add-block", "New"}), kNotLoaded + "\n");
    EXPECT_EQ(client({"-status", "Distractions"}), kNotLoaded + "\n");
}

TEST_F(DataSafetyTest, AMalformedFieldIsKeptBesideTheDatabaseBeforeTheReset) {
    storeAsAnEarlierAgentLeftIt(fourteenBlocks());
    std::string malformed = *shared::encodeSettings(fourteenBlocks());
    const auto field = malformed.find("\"enabled\":\"true\"");
    ASSERT_NE(field, std::string::npos);
    malformed.replace(field, 16, "\"enabled\":5");
    {
        auto opened = shared::Database::open(appDatabase(), shared::Database::Access::readWriteCreate);
        ASSERT_TRUE(opened.value()->run("UPDATE settings SET value = ? WHERE key = 'settings'", {malformed}).ok());
    }

    startAgent();
    ASSERT_EQ(keptCopies().size(), 1u);
    const auto copy = keptCopies()[0];
    EXPECT_EQ(fileContents(copy), malformed);
    EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_NE(agent->output().find("Your settings could not be read; they were kept in " + copy.string() + ".\n" +
                                   std::string(storage::kSettingsResetMessage)),
              std::string::npos)
        << agent->output();
    EXPECT_EQ(client({"-list-blocks"}),
              "\033[1;32mWebsite & App Blocks\033[0m\nDistractions\n\n\033[1;32mDevice Blocks\033[0m\n\n");
}

// With one pair of keys for every client, two clients at once took each other's replies and one
// command of fifty was lost while its client said it was done.
TEST_F(DataSafetyTest, FiftyClientsAtOnceEachGetTheirOwnReplyAndEveryCommandIsApplied) {
    shared::Settings settings;
    settings.blocks["On"] = shared::makeDefaultBlock();
    settings.blocks["On"].enabled = "true";
    settings.blocks["Off"] = shared::makeDefaultBlock();
    storeAsAnEarlierAgentLeftIt(settings);
    startAgent();

    constexpr int kClients = 50;
    struct Exchange {
        std::vector<std::string> arguments;
        std::string reply;
    };
    std::vector<Exchange> exchanges;
    for (int i = 0; i < kClients; ++i) {
        const std::string name = "New " + std::to_string(i);
        switch (i % 4) {
            case 0:
                exchanges.push_back({{"-add-block", name}, "\n"});
                break;
            case 1:
                exchanges.push_back({{"-status", "On"}, "Enabled\n\n"});
                break;
            case 2:
                exchanges.push_back({{"-status", "Off"}, "Disabled\n\n"});
                break;
            default:
                exchanges.push_back(
                    {{"-status", "Missing " + name}, std::string(shell::kInvalidBlockNameReply) + "\n"});
                break;
        }
    }
    std::vector<std::unique_ptr<ChildProcess>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<ChildProcess>(blockerExecutable(), exchanges[i].arguments, environment(),
                                                         root.path() / ("client-" + std::to_string(i) + ".log")));
    }
    // A client gives up after five seconds without any reply of the agent, which a loaded machine
    // may take: it then says so, and its command is carried out all the same. No client ever
    // prints another's reply, and some client of each kind gets its own: giving up is no answer.
    const std::set<std::string> gaveUp{std::string(shell::kNotRespondingLine) + "\n",
                                       std::string(shell::kTakenWithoutReplyLine) + "\n"};
    std::array<int, 4> answered{};
    for (int i = 0; i < kClients; ++i) {
        ASSERT_EQ(clients[i]->waitForExit(300s), 0) << i;
        const auto output = clients[i]->output();
        if (gaveUp.contains(output)) continue;
        EXPECT_EQ(output, exchanges[i].reply) << exchanges[i].arguments[0] << " " << exchanges[i].arguments[1];
        if (output == exchanges[i].reply) ++answered[i % 4];
    }
    for (std::size_t kind = 0; kind < answered.size(); ++kind) {
        EXPECT_GT(answered[kind], 0) << "no client of " << exchanges[kind].arguments[0] << " "
                                     << exchanges[kind].arguments[1] << " got its reply";
    }

    const auto everyBlockAdded = [&] {
        auto stored = storedSettings(root.path());
        return stored && stored->blocks.size() == 2u + (kClients + 3) / 4;
    };
    EXPECT_TRUE(pollUntil(everyBlockAdded)) << agent->output();
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    for (int i = 0; i < kClients; i += 4) EXPECT_TRUE(stored->blocks.contains("New " + std::to_string(i))) << i;
    EXPECT_EQ(stored->blocks.size(), 2u + (kClients + 3) / 4);
}

// The marker lies in a folder anyone can write: touching it must not end a lock until a restart.
TEST_F(DataSafetyTest, ATouchedRestartMarkerWithoutARestartReleasesNothing) {
    shared::Settings settings;
    shared::Block focus = shared::makeDefaultBlock();
    focus.enabled = "true";
    focus.lock = "restart";
    settings.blocks["Focus"] = focus;
    storeAsAnEarlierAgentLeftIt(settings);
    const auto marker = root.paths().sharedFolder() / "smjustrestarted";
    std::ofstream{marker};

    startAgent();
    EXPECT_FALSE(std::filesystem::exists(marker));
    const std::string locked = "Error: This block is locked and can't be stopped via command line.\n\n";
    EXPECT_EQ(client({"-stop", "Focus"}), locked);

    // Touched while the agent runs: the next engine run, here after a change, removes it.
    std::ofstream{marker};
    EXPECT_EQ(client({"-add-block", "Other"}), "\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(client({"-stop", "Focus"}), locked);
    EXPECT_EQ(client({"-status", "Focus"}), "Enabled\n\n");
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks["Focus"].lock, "restart");
}

TEST_F(DataSafetyTest, ARootReachedThroughASymbolicLinkWorks) {
    const auto link = root.path().parent_path() / (root.path().filename().string() + "-link");
    std::filesystem::create_directory_symlink(root.path(), link);
    std::map<std::string, std::string> throughLink{{"STILLMOOR_ROOT", link.string()}};
    ChildProcess linked(blockerExecutable(), {"-agent"}, throughLink, root.path() / "linked.log");
    ASSERT_TRUE(pollUntil([&] { return linked.output().find(kRunningLine) != std::string::npos; }, 60s))
        << linked.output();
    EXPECT_EQ(linked.output().find("Error"), std::string::npos) << linked.output();
    EXPECT_EQ(runProgram(blockerExecutable(), {"-add-block", "Work"}, throughLink, root.path() / "c.log", 60s).output,
              "\n");
    linked.signal(SIGTERM);
    EXPECT_EQ(linked.waitForExit(60s), 0);
    std::filesystem::remove(link);
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->blocks.contains("Work"));
}

// The shared folder removed under a running block: every change still lands, in the folder the
// agent makes again, and survives a restart. While something takes the folder's place, a change
// answers that it could not be saved; once the place is free again, all of it lands.
TEST_F(DataSafetyTest, ASharedFolderRemovedUnderTheAgentIsMadeAgainAndNoChangeIsLost) {
    const auto folder = root.paths().sharedFolder();
    const std::string notStored = std::string(shell::kNotStoredReply) + "\n";
    startAgent();
    ASSERT_EQ(client({"-add-block", "Work"}), "\n");
    ASSERT_EQ(client({"-start", "Work"}), "\n");

    std::filesystem::remove_all(folder);
    EXPECT_EQ(client({"-add", "Work", "-web", "gone1.example.com"}), "\n");
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::all);
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks["Work"].enabled, "true");
    EXPECT_EQ(stored->blocks["Work"].web.back(), "gone1.example.com");
    EXPECT_NE(agent->output().find("data-app.db was removed or replaced while in use"), std::string::npos)
        << agent->output();

    // A file swapped in for the folder in one step, so that the agent cannot make it again meanwhile.
    const auto inTheWay = root.path() / "in-the-way";
    std::ofstream(inTheWay) << "not a folder";
    ASSERT_EQ(renameat2(AT_FDCWD, inTheWay.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE), 0);
    std::filesystem::remove_all(inTheWay);
    EXPECT_EQ(client({"-add", "Work", "-web", "gone2.example.com"}), notStored);
    EXPECT_EQ(client({"-stop", "Work"}), notStored);
    EXPECT_EQ(client({"-status", "Work"}), "Disabled\n\n");

    std::filesystem::remove(folder);
    EXPECT_EQ(client({"-add", "Work", "-web", "gone3.example.com"}), "\n");
    stopAgent();
    stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks["Work"].enabled, "false");
    ASSERT_GE(stored->blocks["Work"].web.size(), 3u);
    const std::vector<std::string> added(stored->blocks["Work"].web.end() - 3, stored->blocks["Work"].web.end());
    EXPECT_EQ(added, (std::vector<std::string>{"gone1.example.com", "gone2.example.com", "gone3.example.com"}));

    startAgent();
    EXPECT_EQ(client({"-status", "Work"}), "Disabled\n\n");
    EXPECT_EQ(agent->output().find("reset"), std::string::npos) << agent->output();
}

// After a clean stop each file holds all that was written into it, with no log left beside it.
TEST_F(DataSafetyTest, AfterACleanStopTheFilesAloneHoldEverySave) {
    startAgent();
    ASSERT_EQ(client({"-add-block", "Work"}), "\n");
    ASSERT_EQ(client({"-add", "Work", "-web", "kept.example.com"}), "\n");
    stopAgent();

    for (auto name : {"data-app.db", "data-helper.db", "data-browser.db"}) {
        EXPECT_FALSE(std::filesystem::exists(root.paths().sharedFolder() / (std::string(name) + "-wal"))) << name;
    }
    for (auto suffix : {"-wal", "-shm"}) std::filesystem::remove(appDatabase().string() + suffix);
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks["Work"].web.back(), "kept.example.com");
}

// A row left in plain JSON (an earlier release's import, another program) shows the passwords to
// every account: the first save after the start stores it scrambled, though no block changed.
TEST_F(DataSafetyTest, APlainRowIsStoredScrambledSoonAfterTheStart) {
    shared::Settings settings = fourteenBlocks();
    settings.settings.password = "open sesame";
    settings.blocks["Block 3"].password = "hunter2";
    storeAsAnEarlierAgentLeftIt(settings);
    ASSERT_TRUE(storedSettingsValue(root.path()).value_or("").starts_with("{\"blocks\""));

    startAgent();
    std::string value;
    EXPECT_TRUE(pollUntil([&] {
        value = storedSettingsValue(root.path()).value_or("");
        return value.starts_with("SMB");
    })) << value.substr(0, 40);
    EXPECT_EQ(value.find("hunter2"), std::string::npos);
    EXPECT_EQ(value.find("open sesame"), std::string::npos);
    EXPECT_EQ(storedSettings(root.path()), settings);
    EXPECT_EQ(client({"-status", "Block 1"}), "Enabled\n\n");
    EXPECT_EQ(agent->output().find("reset"), std::string::npos) << agent->output();
}

// The log removed under the agent: nothing saved is lost, and a relay started since reads every
// later change, as it shares the agent's new log.
TEST_F(DataSafetyTest, ALogRemovedUnderTheAgentLosesNothingAndRelaysStartedSinceSeeEveryChange) {
    startAgent();
    ASSERT_EQ(client({"-add-block", "Work"}), "\n");
    for (auto suffix : {"-wal", "-shm"}) ASSERT_TRUE(std::filesystem::remove(appDatabase().string() + suffix));

    auto relay = shared::Database::open(appDatabase(), shared::Database::Access::readOnly);
    ASSERT_TRUE(relay.ok()) << relay.reason();
    auto relaysDocument = [&]() -> std::optional<shared::Settings> {
        const auto value = relay.value()->run("SELECT value FROM settings WHERE key = 'settings'").scalar();
        const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
        const auto json = text ? shared::readStoredSettingsValue(*text) : std::nullopt;
        return json ? decodedSettings(*json) : std::nullopt;
    };
    ASSERT_TRUE(relaysDocument());
    EXPECT_TRUE(relaysDocument()->blocks.contains("Work"));

    EXPECT_EQ(client({"-add", "Work", "-web", "walgone1.example.com"}), "\n");
    ASSERT_TRUE(relaysDocument());
    EXPECT_EQ(relaysDocument()->blocks["Work"].web.back(), "walgone1.example.com");
    relay.value().reset();
    stopAgent();

    startAgent();
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks["Work"].web.back(), "walgone1.example.com");
    EXPECT_EQ(agent->output().find("reset"), std::string::npos) << agent->output();
}

// A save the file refuses (its log made immutable here; a full disk alike) is stored once the file
// takes it again, though nothing else is saved before the agent stops.
TEST_F(DataSafetyTest, ASaveRefusedIsStoredOnceItCanWithoutAnotherSave) {
    startAgent();
    ASSERT_EQ(client({"-add-block", "Work"}), "\n");
    UnwritableFile log(appDatabase().string() + "-wal");
    if (!log.holds()) GTEST_SKIP() << "the log cannot be made unwritable here";

    EXPECT_EQ(client({"-add-block", "Lost1"}), std::string(shell::kNotStoredReply) + "\n");
    log.end();
    stopAgent();

    startAgent();
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->blocks.contains("Lost1"));
    EXPECT_NE(client({"-list-blocks"}).find("\nLost1\n"), std::string::npos);
}

// Something else in the file's place, removed again: the next save makes the file and lands, with
// the change refused meanwhile.
TEST_F(DataSafetyTest, AFolderInTheDatabasesPlaceRemovedAgainLetsTheNextSaveLand) {
    const std::string notStored = std::string(shell::kNotStoredReply) + "\n";
    startAgent();
    ASSERT_EQ(client({"-add-block", "Work"}), "\n");
    for (auto suffix : {"", "-wal", "-shm"}) std::filesystem::remove(appDatabase().string() + suffix);
    ASSERT_TRUE(std::filesystem::create_directory(appDatabase()));
    EXPECT_EQ(client({"-add-block", "Meanwhile"}), notStored);

    ASSERT_TRUE(std::filesystem::remove(appDatabase()));
    EXPECT_EQ(client({"-add-block", "After"}), "\n");
    stopAgent();

    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    for (auto name : {"Work", "Meanwhile", "After"}) EXPECT_TRUE(stored->blocks.contains(name)) << name;
}

// A log that cannot be made when the agent starts (as on a full disk): every command says the
// settings are tried again, and once the log can be made they are read, migrated and autostarted
// without a restart.
TEST_F(DataSafetyTest, SettingsThatCannotBeReadAtTheStartAreReadOnceTheyCanWithoutARestart) {
    shared::Settings settings;
    shared::Block work = shared::makeDefaultBlock();
    work.autostart = "login";
    work.web = {"work.example"};
    settings.blocks["Work"] = work;
    storeAsAnEarlierAgentLeftIt(settings);
    {
        auto opened = shared::Database::open(appDatabase(), shared::Database::Access::readWrite);
        ASSERT_TRUE(opened.ok());
        ASSERT_EQ(opened.value()->run("PRAGMA journal_mode = WAL").scalar(), shared::SqlValue(std::string("wal")));
    }
    const auto log = appDatabase().string() + "-wal";
    ASSERT_TRUE(std::filesystem::create_directory(log));

    startAgent();
    EXPECT_NE(agent->output().find(shell::kSettingsNotLoadedLine), std::string::npos) << agent->output();
    EXPECT_EQ(client({"-status", "Work"}), kNotLoaded + "\n");

    ASSERT_TRUE(std::filesystem::remove(log));
    ASSERT_TRUE(pollUntil([&] { return client({"-status", "Work"}) == "Enabled\n\n"; }, 60s)) << agent->output();
    stopAgent();

    const std::string output = agent->output();
    EXPECT_EQ(output.find(shell::kSettingsLoadedAtLastLine), output.rfind(shell::kSettingsLoadedAtLastLine));
    EXPECT_NE(output.find(shell::kSettingsLoadedAtLastLine), std::string::npos) << output;
    EXPECT_EQ(output.find("reset"), std::string::npos) << output;
    const auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks.at("Work").enabled, "true");
    EXPECT_EQ(stored->blocks.at("Work").web, std::vector<std::string>{"work.example"});
}

// The settings file cannot be written as the agent starts (its mode, a read-only mount): SQLite
// opens it for reading only, without a word, and the agent once kept it so for good, every change
// lost at the stop. The settings load and are in force, a change is answered as not saved yet, and
// once the file can be written it is opened for writing and the change saved, without another
// change, with one line each way.
TEST_F(DataSafetyTest, ASettingsFileThatCannotBeWrittenAtTheStartIsWrittenOnceItCanBe) {
    shared::Settings settings;
    settings.blocks["Work"] = shared::makeDefaultBlock();
    settings.blocks["Work"].enabled = "true";
    storeAsAnEarlierAgentLeftIt(settings);
    {
        auto opened = shared::Database::open(appDatabase(), shared::Database::Access::readWrite);
        ASSERT_TRUE(opened.ok());
        ASSERT_TRUE(opened.value()->enableWriteAheadLog());
    }
    UnwritableFile unwritable(appDatabase());
    if (!unwritable.holds()) GTEST_SKIP() << "no file can be made unwritable for this account here";

    startAgent();
    EXPECT_EQ(client({"-status", "Work"}), "Enabled\n\n");
    EXPECT_EQ(client({"-add-block", "Meanwhile"}), std::string(shell::kNotStoredReply) + "\n");

    unwritable.end();
    ASSERT_TRUE(agentSaid(storage::kSettingsStoredAgainLine)) << agent->output();
    stopAgent();
    const std::string output = agent->output();
    for (const std::string& line : std::vector<std::string>{
             "data-app.db was opened for reading only: the file cannot be written. Nothing is stored in it until it "
             "can be, which is looked at every second.\n",
             "data-app.db can be written now; it was opened again at " + appDatabase().string() + ".\n"}) {
        EXPECT_NE(output.find(line), std::string::npos) << line << output;
        EXPECT_EQ(output.find(line), output.rfind(line)) << line << output;
    }
    const auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->blocks.contains("Meanwhile"));
    EXPECT_EQ(stored->blocks.at("Work").enabled, "true");
}

// The log removed while a relay reads from it: the agent waits for the relay before it opens the
// file again, and a change made meanwhile is answered as not saved yet, since a kill would lose
// what went into the old log; it lands as soon as the relay lets go, and survives a kill.
TEST_F(DataSafetyTest, AChangeWhileAReaderHoldsARemovedLogIsSavedOnlyOnceItLands) {
    startAgent();
    ASSERT_EQ(client({"-add-block", "Before"}), "\n");
    auto relay = shared::Database::open(appDatabase(), shared::Database::Access::readOnly);
    ASSERT_TRUE(relay.ok());
    ASSERT_TRUE(relay.value()->run("BEGIN").ok());
    ASSERT_TRUE(relay.value()->run("SELECT count(*) FROM settings").ok());
    ASSERT_EQ(client({"-add-block", "Read"}), "\n");
    for (auto suffix : {"-wal", "-shm"}) ASSERT_TRUE(std::filesystem::remove(appDatabase().string() + suffix));

    EXPECT_EQ(client({"-add-block", "Meanwhile"}), std::string(shell::kNotStoredReply) + "\n");

    ASSERT_TRUE(relay.value()->run("COMMIT").ok());
    relay.value().reset();
    ASSERT_TRUE(agentSaid(storage::kSettingsStoredAgainLine)) << agent->output();
    ASSERT_TRUE(agent->signal(SIGKILL));
    agent->waitForExit(60s);

    startAgent();
    const std::string list = client({"-list-blocks"});
    for (auto name : {"Before", "Read", "Meanwhile"})
        EXPECT_NE(list.find("\n" + std::string(name) + "\n"), std::string::npos) << name << list;
}

}  // namespace
}  // namespace stillmoor::testing
