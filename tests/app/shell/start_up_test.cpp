#include "app/shell/start_up.h"

#include <sys/stat.h>

#include <cctype>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/shell/application.h"
#include "app/storage/database_files.h"
#include "app/storage/legacy_import.h"
#include "app/storage/migrations.h"
#include "app/storage/settings_store.h"
#include "tests/support/fake_shell.h"
#include "tests/support/printed_lines.h"
#include "tests/support/unwritable_files.h"

// An agent that could not read its settings at start-up reads them once it can, without a restart.
namespace stillmoor::shell {
namespace {

const std::string kLegacyText =
    "Work@@@a.example@b.example@@@x@@@null"
    "@@@@@unread@@@@@null"
    "@@@@@a@@@@b@@@@c@@@@d@@@@e@@@@f@@@@0"
    "@@@@@false@@@@p1@@@@p2@@@@false@@@@true@@@@true";

class StartUpTest : public ::testing::Test {
protected:
    StartUpTest() {
        agent.root.makeSharedFolder();
        std::filesystem::create_directories(agent.paths.home());
        std::filesystem::create_directories(agent.paths.resolve("/Users/Shared"));
        agent.state->agent.window.refreshSettings = [this] { ++pageRefreshes; };
    }

    std::filesystem::path appFile() const { return agent.paths.sharedFolder() / shared::kAppDatabaseFile; }

    // The files as an earlier agent left them, with `settings` stored unless absent; "data-app.db"
    // at version 0 without it, as a version-3 program's files are.
    void leaveFiles(const std::optional<shared::Settings>& settings) {
        storage::Databases databases;
        storage::CurrentSettings current;
        std::ostringstream console;
        platform::FakeUserDefaults defaults;
        storage::StorageContext context{
            agent.paths, platform::realFileSystem(), databases, current, agent.alerts, console, agent.clock};
        (void)storage::createAndOpenDatabases(context);
        (void)storage::createTables(context);
        if (settings) {
            (void)storage::migrateDatabases(context, defaults, agent.clock);
            current.replace(*settings);
            ASSERT_TRUE(storage::saveSettings(context));
        }
        storage::releaseDatabases(databases, platform::realFileSystem());
    }

    // A write-ahead log that cannot be made, as on a full disk: no read of the file succeeds.
    void blockTheLog() const { ASSERT_TRUE(std::filesystem::create_directory(appFile().string() + "-wal")); }
    void unblockTheLog() const { ASSERT_TRUE(std::filesystem::remove(appFile().string() + "-wal")); }

    void tick() {
        for (const auto& timer : agent.dispatch.timers()) {
            if (timer->interval() == 1.0) {
                ASSERT_TRUE(timer->fire());
            }
        }
        agent.dispatch.main().drain();
    }

    std::optional<shared::Settings> document() const { return agent.state->agent.currentSettings.copy(); }

    testing::FakeShell agent;
    int pageRefreshes = 0;
    Application application{*agent.state, realAgentSteps()};
};

TEST_F(StartUpTest, SettingsUnreadableAtStartAreReadAutostartedAndShownOnceTheyCanBe) {
    shared::Settings stored;
    shared::Block work = shared::makeDefaultBlock();
    work.autostart = "login";
    work.web = {"a.example"};
    stored.blocks["Work"] = work;
    leaveFiles(stored);
    blockTheLog();

    application.startUp();
    EXPECT_FALSE(document());
    const std::string failed = agent.console.str();
    EXPECT_EQ(testing::timesPrinted(failed, std::string(kSettingsNotLoadedLine) + "\n"), 1u) << failed;
    tick();
    tick();
    EXPECT_FALSE(document());
    EXPECT_EQ(agent.console.str(), failed);
    pageRefreshes = 0;

    unblockTheLog();
    tick();
    ASSERT_TRUE(document());
    EXPECT_EQ(document()->blocks.at("Work").enabled, "true");
    EXPECT_EQ(document()->blocks.at("Work").web, std::vector<std::string>{"a.example"});
    EXPECT_EQ(document()->additional.users, std::vector<std::string>{"tester"});
    EXPECT_TRUE(agent.state->agent.outputs.current()->blockingNow);
    EXPECT_GE(pageRefreshes, 1);
    EXPECT_EQ(agent.console.str().substr(failed.size()), std::string(kSettingsLoadedAtLastLine) + "\n");
    EXPECT_EQ(agent.console.str().find("reset"), std::string::npos) << agent.console.str();

    // Once in use, a tick tries nothing again and says nothing more.
    const std::string loaded = agent.console.str();
    tick();
    EXPECT_EQ(agent.console.str(), loaded);
}

// An import of an earlier version's settings that cannot be stored at start-up is not reset over:
// the settings are loaded only once it is stored.
TEST_F(StartUpTest, APendingLegacyImportIsNeverResetOverAndIsLoadedOnceStored) {
    leaveFiles(std::nullopt);
    ASSERT_TRUE(agent.standardDefaults.set(storage::kLegacySettingsKey, kLegacyText));
    // Only the version-3 document is refused, as on a full disk: the defaults of a reset would pass.
    testing::FailingWrites disk;
    disk.arm(appFile(), testing::FailingWrites::Fault::full, R"({"lists")");

    application.startUp();
    tick();
    EXPECT_FALSE(document());
    EXPECT_TRUE(agent.standardDefaults.value(storage::kLegacySettingsKey));
    EXPECT_EQ(agent.console.str().find(storage::kSettingsResetMessage), std::string::npos);

    EXPECT_GT(disk.failed(), 0);
    disk.disarm();
    tick();
    ASSERT_TRUE(document());
    EXPECT_EQ(document()->blocks.at("Work").web, (std::vector<std::string>{"a.example", "b.example"}));
    EXPECT_FALSE(document()->blocks.contains("Distractions"));
    EXPECT_FALSE(agent.standardDefaults.value(storage::kLegacySettingsKey));
    EXPECT_EQ(testing::timesPrinted(agent.console.str(), "kept in the user defaults for another try"), 1u)
        << agent.console.str();
}

// A link, a folder or a named pipe in place of a statistics file held the settings back: the block
// of the stored settings was not enforced and every command refused, and every second the other two
// files were said to be open "again".
struct InTheWay {
    std::string_view name;  // of the file whose place it takes
    std::string_view what;
    std::string_view why;
};

void PrintTo(const InTheWay& inTheWay, std::ostream* out) { *out << inTheWay.what << " at " << inTheWay.name; }

class StatisticsFileInTheWayTest : public StartUpTest, public ::testing::WithParamInterface<InTheWay> {
protected:
    void plant(const std::filesystem::path& path) const {
        const std::string_view what = GetParam().what;
        if (what == "link") {
            std::filesystem::create_symlink(agent.root.path() / "planted.db", path);
        } else if (what == "folder") {
            std::filesystem::create_directory(path);
        } else {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
    }
};

TEST_P(StatisticsFileInTheWayTest, HoldsNeitherTheSettingsNorTheEngineBackAndIsToldOnce) {
    shared::Settings stored;
    shared::Block work = shared::makeDefaultBlock();
    work.enabled = "true";
    work.startTime = "2020,1,1,0,0";
    work.lock = "randomText";
    work.randomTextLength = "30";
    work.web = {"a.example"};
    stored.blocks["Work"] = work;
    leaveFiles(stored);
    const auto path = agent.paths.sharedFolder() / GetParam().name;
    for (auto suffix : {"", "-wal", "-shm"}) std::filesystem::remove(std::filesystem::path(path) += suffix);
    plant(path);

    application.startUp();
    tick();
    tick();

    ASSERT_TRUE(document());
    EXPECT_EQ(document()->blocks.at("Work").web, std::vector<std::string>{"a.example"});
    EXPECT_TRUE(agent.state->agent.outputs.current()->blockingNow);
    const std::string told = agent.console.str();
    const std::string line = "Error creating database: " + std::string(GetParam().name) + ": " +
                             std::string(GetParam().why) + "." + std::string(storage::kStatisticsNotWritten) + "\n";
    EXPECT_EQ(testing::timesPrinted(told, line), 1u) << told;
    EXPECT_EQ(testing::timesPrinted(told, GetParam().name), 1u) << told;
    EXPECT_EQ(testing::timesPrinted(told, "could be opened"), 0u) << told;
    EXPECT_EQ(testing::timesPrinted(told, kSettingsNotLoadedLine), 0u) << told;
    EXPECT_FALSE(agent.state->agent.databases.settingsStepsUndone);

    // Out of the way: the file is opened at the next tick, and its statistics go into it.
    std::filesystem::remove(path);
    tick();
    const auto& databases = agent.state->agent.databases;
    EXPECT_TRUE((GetParam().name == shared::kHelperDatabaseFile ? databases.helper : databases.browser).load());
    EXPECT_EQ(agent.console.str().substr(told.size()),
              std::string(GetParam().name) + " can be opened now; it is open at " + path.string() + ".\n");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StatisticsFileInTheWayTest,
    ::testing::Values(
        InTheWay{shared::kBrowserDatabaseFile, "link",
                 "a symbolic link is in its place, and links are not followed (unable to open database file)"},
        InTheWay{shared::kBrowserDatabaseFile, "folder", "a folder is in its place (unable to open database file)"},
        InTheWay{shared::kBrowserDatabaseFile, "pipe",
                 "a named pipe (FIFO) is in its place (unable to open database file)"},
        InTheWay{shared::kHelperDatabaseFile, "link",
                 "a symbolic link is in its place, and links are not followed (unable to open database file)"},
        InTheWay{shared::kHelperDatabaseFile, "folder", "a folder is in its place (unable to open database file)"},
        InTheWay{shared::kHelperDatabaseFile, "pipe",
                 "a named pipe (FIFO) is in its place (unable to open database file)"}),
    [](const ::testing::TestParamInfo<InTheWay>& info) {
        std::string name = std::string(info.param.what) + "At" + std::string(info.param.name);
        std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return name;
    });

}  // namespace
}  // namespace stillmoor::shell
