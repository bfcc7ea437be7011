#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/shell/command_processor.h"
#include "app/storage/schema.h"
#include "app/storage/settings_store.h"
#include "platform/clock.h"
#include "platform/session.h"
#include "platform/user_defaults.h"
#include "shared/database.h"
#include "shared/usage_minute_stamp.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/app_bundle.h"
#include "tests/support/local_http_server.h"
#include "tests/support/poll.h"
#include "tests/support/temp_root.h"
#include "tests/support/unwritable_files.h"
#include "tests/support/watched_folders.h"

namespace stillmoor::testing {
namespace {

// An installed root with the agent running in it.
class AgentTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(installRoot(root.path())); }

    void startAgent() {
        agent = std::make_unique<ChildProcess>(blockerExecutable(), std::vector<std::string>{"-agent"}, environment(),
                                               root.path() / "agent.log");
        ASSERT_TRUE(agent->started());
        ASSERT_TRUE(pollUntil([&] { return agent->output().find(kRunningLine) != std::string::npos; }))
            << agent->output();
    }

    std::map<std::string, std::string> environment() const {
        return {{"STILLMOOR_ROOT", root.path().string()}, {"STILLMOOR_UPDATE_URL", updateSite}};
    }

    ProgramRun client(std::vector<std::string> arguments) {
        return runProgram(blockerExecutable(), arguments, environment(), root.path() / "client.log");
    }

    void stopAgent() {
        ASSERT_TRUE(agent->signal(SIGTERM));
        EXPECT_EQ(agent->waitForExit(kPatience), 0) << agent->output();
    }
    // The update flag of the stored document, as the next change saves it.
    std::string storedUpdateFlagAfterAChange(const std::string& newBlock) {
        EXPECT_EQ(client({"-add-block", newBlock}).output, "\n");
        auto stored = storedSettings(root.path());
        return stored ? stored->additional.updateAvailable : "(no settings)";
    }

    TempRoot root;
    // Where the agent asks whether a newer release exists: by default nowhere that answers.
    RefusingPort noUpdateSite;
    std::string updateSite = noUpdateSite.address();
    std::unique_ptr<ChildProcess> agent;
};

TEST_F(AgentTest, ClientsChangeTheStoredSettingsThroughTheRunningAgentUntilItIsTerminated) {
    startAgent();
    EXPECT_EQ(client({"-add-block", "Work"}).output, "\n");
    EXPECT_EQ(client({"-add", "Work", "-web", "https://www.example.com/news"}).output, "\n");
    EXPECT_EQ(client({"-status", "Work"}).output, "Disabled\n\n");
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->blocks.contains("Work"));
    EXPECT_EQ(stored->blocks["Work"].web, std::vector<std::string>{"example.com/news"});
    EXPECT_EQ(stored->blocks["Work"].enabled, "false");

    auto started = client({"-start", "Work"});
    EXPECT_EQ(started.output, "\n");
    EXPECT_EQ(client({"-status", "Work"}).output, "Enabled\n\n");
    EXPECT_EQ(client({"-list-blocks"}).output,
              "\033[1;32mWebsite & App Blocks\033[0m\nDistractions\nWork\n\n\033[1;32mDevice Blocks\033[0m\n\n");
    EXPECT_EQ(client({"-stop", "Nope"}).output,
              "Error: Invalid block name. Note that block names are case-sensitive.\n\n");
    // Commands may carry a password: their store is the user's alone.
    auto preferences = root.paths(platform::currentLoginName()).home() / "Library" / "Preferences";
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(preferences).permissions() & perms::all, perms::owner_all);
    EXPECT_EQ(std::filesystem::status(preferences / "com.stillmoorhq.blocker.json").permissions() & perms::all,
              perms::owner_read | perms::owner_write);

    ASSERT_TRUE(agent->signal(SIGTERM));
    EXPECT_EQ(agent->waitForExit(kPatience), 0) << agent->output();
    stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks["Work"].enabled, "true");
    EXPECT_EQ(stored->blocks["Work"].web, std::vector<std::string>{"example.com/news"});
}

// The home's Library made anew, as a restore or a sync tool does: everything moved into a new
// folder, the preferences copied. The agent watches the new preferences folder from its next look
// on, so commands are heard as they are given rather than at its looks alone.
TEST_F(AgentTest, OnceTheLibraryIsMadeAnewTheAgentWatchesTheNewPreferencesFolder) {
    startAgent();
    EXPECT_EQ(client({"-add-block", "Work"}).output, "\n");
    const auto home = root.paths(platform::currentLoginName()).home();
    const auto preferences = home / "Library/Preferences";
    const auto before = inodeOf(preferences);
    // The old folders are kept, so that no new one takes their inodes.
    std::filesystem::rename(home / "Library", home / "Library.old");
    std::filesystem::create_directory(home / "Library");
    for (const auto& entry : std::filesystem::directory_iterator(home / "Library.old")) {
        if (entry.path().filename() != "Preferences")
            std::filesystem::rename(entry.path(), home / "Library" / entry.path().filename());
    }
    std::filesystem::copy(home / "Library.old/Preferences", preferences, std::filesystem::copy_options::recursive);
    const auto after = inodeOf(preferences);
    ASSERT_NE(after, before);

    EXPECT_TRUE(pollUntil([&] { return watchesOnly(agent->pid(), after, before); })) << agent->output();
    EXPECT_EQ(client({"-add", "Work", "-web", "example.com"}).output, "\n");
    EXPECT_EQ(client({"-status", "Work"}).output, "Disabled\n\n");
    stopAgent();
    const auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks.at("Work").web, std::vector<std::string>{"example.com"});
}

// A name that shows nothing would make a block nobody can open, rename or delete, and a website
// block under a device block's name would be taken for one: each is refused with its reason.
TEST_F(AgentTest, TheCommandLineRefusesBlankNamesAndSaysWhichNamesDeviceBlocksKeep) {
    startAgent();
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"-add-block", ""}, {"-add-block", "   "}, {"-add-block", "\u00a0\u00a0"}, {"-add-device-block", ""}}) {
        EXPECT_EQ(client(arguments).output, "Error: Invalid block name. Block names can't be blank.\n\n")
            << arguments[0] << " \"" << arguments[1] << "\"";
    }
    EXPECT_EQ(client({"-add-block", "Frostlock,Y"}).output,
              "Error: Invalid block name. The name \u201cFrostlock\u201d and names beginning \u201cFrostlock,\u201d "
              "are kept for device blocks.\n\n");
    EXPECT_EQ(client({"-add-block", "Frostlock Y"}).output, "\n");
    EXPECT_EQ(client({"-list-blocks"}).output,
              "\033[1;32mWebsite & App Blocks\033[0m\nDistractions\nFrostlock Y\n\n\033[1;32mDevice Blocks\033[0m\n\n");
}

TEST_F(AgentTest, AnAccountFolderNamedInBytesThatAreNotUtf8NoLongerStopsTheSaves) {
    std::filesystem::create_directories(root.paths().resolve("/Users") /
                                        "b\xff"
                                        "d");
    startAgent();
    EXPECT_EQ(client({"-add-block", "Work"}).output, "\n");
    ASSERT_TRUE(agent->signal(SIGTERM));
    EXPECT_EQ(agent->waitForExit(kPatience), 0) << agent->output();
    EXPECT_EQ(agent->output().find("Error saving your settings"), std::string::npos) << agent->output();

    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->blocks.contains("Work"));
    const auto& users = stored->additional.users;
    EXPECT_NE(std::find(users.begin(), users.end(),
                        "b\uFFFD"
                        "d"),
              users.end());
}

TEST_F(AgentTest, ASecondAgentOfTheSameAccountAndRootEndsAtOnceWhileTheFirstGoesOn) {
    startAgent();
    // What a relay starts for the extension message "start-block@-agent".
    auto second = client({"-start", "-agent"});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.output, "Stillmoor Blocker agent is already running\n");
    EXPECT_EQ(client({"-add-block", "Work"}).output, "\n");

    ASSERT_TRUE(agent->signal(SIGTERM));
    EXPECT_EQ(agent->waitForExit(kPatience), 0) << agent->output();
    // The claim ends with the agent that held it.
    startAgent();
    EXPECT_EQ(client({"-status", "Work"}).output, "Disabled\n\n");
}

// Started with its standard descriptors closed, the agent once took its own console line, written
// on the number its termination watch had been given, for a request to end, and ended at once.
TEST_F(AgentTest, AnAgentStartedWithItsStandardDescriptorsClosedServesAndEndsWhenAsked) {
    agent = std::make_unique<ChildProcess>(blockerExecutable(), std::vector<std::string>{"-agent"}, environment(),
                                           root.path() / "agent.log", std::filesystem::path{},
                                           ChildExtras{.closed = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}});
    ASSERT_TRUE(agent->started());
    // A client waits for its answer a few seconds at a time; the agent may still be starting.
    ASSERT_TRUE(pollUntil([&] { return client({"-status", "Distractions"}).output == "Disabled\n\n"; }));
    EXPECT_EQ(client({"-add-block", "Work"}).output, "\n");
    stopAgent();
    const auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->blocks.contains("Work"));
}

TEST_F(AgentTest, ACommandLeftWhileNoAgentRanIsCarriedOutWhenItStarts) {
    auto run = client({"-add-block", "Later"});
    EXPECT_EQ(run.output, "Stillmoor Blocker isn't responding...\n");
    EXPECT_GE(run.seconds, 5.0);
    // The client opened no database.
    for (auto file : {"data-app.db", "data-helper.db", "data-browser.db"}) {
        EXPECT_FALSE(std::filesystem::exists(root.paths().sharedFolder() / file)) << file;
    }

    startAgent();
    EXPECT_EQ(client({"-status", "Later"}).output, "Disabled\n\n");
}

TEST_F(AgentTest, DatabaseOfTheOlderLayoutIsMigratedAtStartUp) {
    {
        auto opened =
            shared::Database::open(root.paths().sharedFolder() / "dbApp.db", shared::Database::Access::readWriteCreate);
        ASSERT_TRUE(opened.ok()) << opened.reason();
        auto& database = *opened.value();
        ASSERT_TRUE(database.run(storage::createTableSql(storage::settingsTable())).ok());
        const std::string v3 =
            R"({"lists":[{"listName":"Legacy","web":["old.example"],"apps":[],"win10":[],"exceptions":[]}],)"
            R"("timers":[],"scheduler":[],"settings":{"timerLocked":"false","scheduleLimited":"false",)"
            R"("scheduleLocked":"false","show24hour":"false","notifyDone":"true","notifyWarning":"true",)"
            R"("notifyBreak":"true","statsEnabled":"true","statsEnabledIncognito":"true","sprintA":"",)"
            R"("sprintB":"","sprintC":"","limitD":"","limitE":"","frostlock":"","password":""},)"
            R"("additional":{"win10":[]}})";
        ASSERT_TRUE(
            database.run("INSERT INTO settings (key, value) VALUES (?, ?)", {std::string("settings"), v3}).ok());
        EXPECT_TRUE(database.setUserVersion(3));
    }
    startAgent();
    EXPECT_FALSE(std::filesystem::exists(root.paths().sharedFolder() / "dbApp.db"));
    auto list = client({"-list-blocks"}).output;
    EXPECT_NE(list.find("\nLegacy\n"), std::string::npos) << list;
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks["Legacy"].web, std::vector<std::string>{"old.example"});
}

// The earlier version's settings, whose import the file refuses at the start (made immutable here;
// a full disk alike): nothing is reset over them, every command says the settings are tried again,
// and the import is made, and the settings are in use, once the file takes it, without a restart.
TEST_F(AgentTest, ALegacyImportRefusedAtTheStartIsMadeOnceTheFileTakesItWithoutARestart) {
    const auto paths = root.paths(platform::currentLoginName());
    {
        auto defaults = platform::openUserDefaults(paths, platform::kStandardSuite);
        ASSERT_TRUE(defaults);
        ASSERT_TRUE(
            defaults->set("settings",
                          "Legacy@@@old.example@@@x@@@null@@@@@unread@@@@@null@@@@@a@@@@b@@@@c@@@@d@@@@e@@@@f@@@@1"
                          "@@@@@true@@@@p1@@@@p2@@@@true@@@@false@@@@true"));
    }
    const auto file = paths.sharedFolder() / "data-app.db";
    {
        auto opened = shared::Database::open(file, shared::Database::Access::readWriteCreate);
        ASSERT_TRUE(opened.ok()) << opened.reason();
        ASSERT_TRUE(opened.value()->run(storage::createTableSql(storage::settingsTable())).ok());
    }
    UnwritableFile unwritable(file);
    if (!unwritable.holds()) GTEST_SKIP() << "the settings file cannot be made unwritable here";

    startAgent();
    EXPECT_EQ(client({"-list-blocks"}).output, std::string(shell::kSettingsNotLoadedReply) + "\n");
    unwritable.end();
    auto opened = shared::Database::open(file, shared::Database::Access::readOnly);
    ASSERT_TRUE(opened.ok()) << opened.reason();
    auto& database = *opened.value();
    EXPECT_FALSE(database.run("SELECT value FROM settings WHERE key = 'settings'").scalar());

    ASSERT_TRUE(pollUntil([&] { return client({"-list-blocks"}).output.find("\nLegacy\n") != std::string::npos; }))
        << agent->output();
    EXPECT_EQ(agent->output().find(storage::kSettingsResetMessage), std::string::npos) << agent->output();
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks["Legacy"].web, std::vector<std::string>{"old.example"});
    EXPECT_FALSE(stored->blocks.contains("Distractions"));
    auto defaults = platform::openUserDefaults(paths, platform::kStandardSuite);
    ASSERT_TRUE(defaults);
    EXPECT_FALSE(defaults->value("settings"));
}

TEST_F(AgentTest, BlockStartedByTheEngineIsAnnouncedAndEndsTheBlockedProgram) {
    auto program = root.paths().home() / "Downloads" / "blocked-tool";
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file("/bin/sleep", program);
    ChildProcess blocked(program, {"60"}, {}, root.path() / "blocked.log");
    ASSERT_TRUE(blocked.started());

    shared::Settings settings;
    settings.settings.blockMode = "exit";
    shared::Block focus = shared::makeDefaultBlock();
    focus.autostart = "time,2020,1,1,0,0,false";  // due long ago: the first engine run starts it
    focus.apps = {"file:blocked-tool"};
    settings.blocks["Focus"] = focus;
    ASSERT_TRUE(storeSettings(root.path(), settings));

    startAgent();
    EXPECT_NE(agent->output().find("Notification: A block autostarted!: \"Focus\" is now blocked"), std::string::npos)
        << agent->output();
    EXPECT_TRUE(blocked.waitForExit(kPatience)) << agent->output();
    EXPECT_EQ(client({"-status", "Focus"}).output, "Enabled\n\n");
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks["Focus"].autostart, "none");
}

// A website & app block whose timer an older build left behind, long passed, and a device block
// whose period of an earlier run passed long ago, each set up behind its password: their autostarts
// switch them on behind that password and empty the timer, so they run on locked instead of ending
// as soon as they started.
TEST_F(AgentTest, ABlockAutostartedWithAPassedTimerRunsOnBehindItsLock) {
    shared::Settings settings;
    shared::Block focus = shared::makeDefaultBlock();
    focus.autostart = "time,2020,1,1,0,0,false";  // due long ago: the first engine run starts it
    focus.lock = "password";
    focus.password = "own-secret";
    focus.timer = "2020,1,1,0,0";
    focus.web = {"distraction.example"};
    settings.blocks["Focus"] = focus;
    shared::Block night = focus;
    night.type = "scheduled";
    night.web.clear();
    night.apps = {"frostlock:lock"};
    settings.blocks["Frostlock,Night"] = night;
    ASSERT_TRUE(storeSettings(root.path(), settings));

    startAgent();
    for (const std::string name : {"Focus", "Night"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(pollUntil([&] {
            return agent->output().find("Notification: A block autostarted!: \"" + name + "\"") != std::string::npos;
        })) << agent->output();
        EXPECT_EQ(client({"-status", name}).output, "Enabled\n\n");
        EXPECT_EQ(client({"-stop", name}).output, "Error: Invalid number of parameters to unlock password lock.\n\n");
    }
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    for (const std::string key : {"Focus", "Frostlock,Night"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(stored->blocks[key].enabled, "true");
        EXPECT_EQ(stored->blocks[key].lock, "password");
        EXPECT_EQ(stored->blocks[key].timer, "");
    }
    EXPECT_EQ(agent->output().find("your timed lock is over"), std::string::npos) << agent->output();
}

// Without a display nothing can be hidden, so minimize mode ends what it finds.
TEST_F(AgentTest, InMinimizeModeWithoutADisplayTheBlockedApplicationIsEnded) {
    auto program = makeAppBundle(root.paths().resolve("/Applications"), "Sleeper", "com.example.sleeper", "/bin/sleep");
    ChildProcess blocked(program, {"60"}, {}, root.path() / "blocked.log");
    ASSERT_TRUE(blocked.started());

    shared::Settings settings;
    settings.settings.blockMode = "minimize";
    shared::Block focus = shared::makeDefaultBlock();
    focus.autostart = "time,2020,1,1,0,0,false";
    focus.apps = {"app:Sleeper.app:com.example.sleeper"};
    settings.blocks["Focus"] = focus;
    ASSERT_TRUE(storeSettings(root.path(), settings));

    startAgent();
    EXPECT_NE(agent->output().find("; front-most application none;"), std::string::npos) << agent->output();
    EXPECT_TRUE(blocked.waitForExit(kPatience)) << agent->output();
}

TEST_F(AgentTest, AnApplicationWhoseProgramIsAScriptIsEndedByItsBlock) {
    // The bundle's program is run by an interpreter from outside the root.
    auto script =
        makeAppBundle(root.paths().resolve("/Applications"), "Waiter", "com.example.waiter", "/bin/true", "Waiter");
    std::ofstream(script, std::ios::trunc) << "#!/usr/bin/perl\nsleep 300;\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ChildProcess blocked(script, {}, {}, root.path() / "waiter.log");
    ASSERT_TRUE(blocked.started());

    shared::Settings settings;
    settings.settings.blockMode = "exit";
    shared::Block focus = shared::makeDefaultBlock();
    focus.autostart = "time,2020,1,1,0,0,false";
    focus.apps = {"app:Waiter.app:com.example.waiter"};
    settings.blocks["Focus"] = focus;
    ASSERT_TRUE(storeSettings(root.path(), settings));

    startAgent();
    EXPECT_TRUE(blocked.waitForExit(kPatience)) << agent->output();
}

TEST_F(AgentTest, SafariCountsHandedOverThroughTheSharedDefaultsBecomeWebsiteStatistics) {
    startAgent();
    auto shared = platform::openUserDefaults(root.paths(platform::currentLoginName()), platform::kAppGroupSuite);
    ASSERT_TRUE(shared);
    ASSERT_TRUE(shared->set("safariStats", {{"news.example", 12}}));

    auto browser =
        shared::Database::open(root.paths().sharedFolder() / "data-browser.db", shared::Database::Access::readOnly);
    ASSERT_TRUE(browser.ok()) << browser.reason();
    auto importedSeconds = [&] {
        return browser.value()
            ->run("SELECT seconds FROM stats WHERE domain = ?", {std::string("news.example")})
            .scalar();
    };
    // The row is created at zero and then given its seconds by a second statement.
    EXPECT_TRUE(pollUntil([&] { return importedSeconds() == shared::SqlValue{12.0}; })) << agent->output();
    EXPECT_TRUE(pollUntil([&] { return shared->value("safariStats") == nlohmann::json::object(); }));
}

TEST_F(AgentTest, DeviceBlockStartedFromTheCommandLineLocksTheScreenWhileItLasts) {
    startAgent();
    EXPECT_EQ(client({"-add-device-block", "Night"}).output, "\n");
    EXPECT_EQ(client({"-start", "Night", "-lock", "30"}).output, "\n");
    // On this system the device action only says what it would do.
    EXPECT_TRUE(pollUntil([&] { return agent->output().find("Session: lock screen") != std::string::npos; }))
        << agent->output();
    EXPECT_EQ(client({"-stop", "Night"}).output,
              "Error: This block is locked and can't be stopped via command line.\n\n");
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->blocks.contains("Frostlock,Night"));
    EXPECT_EQ(stored->blocks["Frostlock,Night"].enabled, "true");
    EXPECT_FALSE(stored->blocks["Frostlock,Night"].timer.empty());
}

// "-add-device-block Frostlock,Night" was stored as "Frostlock,Frostlock,Night", shown
// "Frostlock,Night"; "-add-device-block Night" was then stored as "Frostlock,Night", and "-start
// Frostlock,Night" started that one. No new device block's name begins with the prefix; one stored
// so before keeps the name it is found by, and no new block takes it.
TEST_F(AgentTest, NoNewDeviceBlockTakesTheNameAnotherDeviceBlockIsFoundBy) {
    shared::Settings settings;
    settings.blocks["Frostlock,Frostlock,Night"] = shared::makeDefaultBlock();
    settings.blocks["Frostlock,Frostlock,Night"].apps = {"frostlock:lock"};
    ASSERT_TRUE(storeSettings(root.path(), settings));
    startAgent();
    EXPECT_EQ(client({"-add-device-block", "Frostlock,Day"}).output,
              "Error: Invalid block name. A device block's name can't begin \u201cFrostlock,\u201d.\n\n");
    EXPECT_EQ(client({"-add-device-block", "Night"}).output,
              "Error: Invalid block name. This block name is already used.\n\n");
    // A website & app block of that name is found by its own name alone.
    EXPECT_EQ(client({"-add-block", "Night"}).output, "\n");
    EXPECT_EQ(client({"-add-device-block", "Frostlock"}).output, "\n");
    EXPECT_EQ(client({"-start", "Frostlock,Night", "-lock", "30"}).output, "\n");
    EXPECT_EQ(client({"-status", "Frostlock,Night"}).output, "Enabled\n\n");
    EXPECT_EQ(client({"-status", "Night"}).output, "Disabled\n\n");
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    std::vector<std::string> names;
    for (const auto& [name, block] : stored->blocks) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Frostlock,Frostlock", "Frostlock,Frostlock,Night", "Night"}));
    EXPECT_EQ(stored->blocks["Frostlock,Frostlock,Night"].enabled, "true");
}

TEST_F(AgentTest, ADeviceBlockNotOnAScheduleRefusesAPasswordOrRandomTextStartAndStaysOff) {
    startAgent();
    EXPECT_EQ(client({"-add-device-block", "DP"}).output, "\n");
    for (const auto& lock : {std::pair{"-password", "x"}, std::pair{"-random-text", "10"}}) {
        SCOPED_TRACE(lock.first);
        EXPECT_EQ(client({"-start", "DP", lock.first, lock.second}).output,
                  "Error: This block can't be started with this lock: only a device block on a schedule takes a "
                  "password or random text.\n\n");
        EXPECT_EQ(client({"-status", "DP"}).output, "Disabled\n\n");
    }
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks.at("Frostlock,DP").lock, "none");
}

TEST_F(AgentTest, DelayBreakAskedForOnTheCommandLineCountsDownThenReleasesTheBlock) {
    shared::Settings settings;
    shared::Block focus = shared::makeDefaultBlock();
    focus.enabled = "true";
    focus.breaks = "delay,0,m,5,none,0,0,0,0,0,0";  // no countdown, five minutes of break
    settings.blocks["Focus"] = focus;
    ASSERT_TRUE(storeSettings(root.path(), settings));
    startAgent();

    EXPECT_EQ(client({"-start-delay-break", "Focus"}).output, "\n");
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->blocks["Focus"].breaks.starts_with("delay,0,m,5,delay,")) << stored->blocks["Focus"].breaks;

    EXPECT_EQ(client({"-stop-delay-break", "Focus"}).output, "\n");
    stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks["Focus"].breaks, "delay,0,m,5,none,0,0,0,0,0,0");
}

TEST_F(AgentTest, StatusMenuIsPrintedOnceTheAgentHasStarted) {
    startAgent();
    EXPECT_NE(agent->output().find("; status menu console outline (no session bus: "), std::string::npos)
        << agent->output();
    EXPECT_NE(agent->output().find("Status menu:\n"
                                   "  Open Stillmoor Blocker...\n"
                                   "  Start a new block >\n"
                                   "    Distractions... >\n"
                                   "  ---\n"
                                   "  About\n"
                                   "  Help\n"
                                   "  Uninstall\n"),
              std::string::npos)
        << agent->output();
}

TEST_F(AgentTest, ANewerReleaseOnTheUpdateSiteIsStoredWithTheNextChange) {
    LocalHttpServer site("5.0\n");
    updateSite = site.address();
    startAgent();
    ASSERT_TRUE(site.waitForRequests(1));
    EXPECT_EQ(site.requestedPaths(), std::vector<std::string>{"/version/mac/"});
    // The reply is handled on the agent's own time; each probe is a change that saves the document.
    int probe = 0;
    EXPECT_TRUE(pollUntil([&] { return storedUpdateFlagAfterAChange("Probe " + std::to_string(++probe)) == "true"; }))
        << agent->output();
}

TEST_F(AgentTest, AnOlderReleaseOrNoAnswerLeavesNoUpdateAndDelaysNothing) {
    shared::Settings settings;
    settings.additional.updateAvailable = "true";  // as an earlier launch left it
    ASSERT_TRUE(storeSettings(root.path(), settings));

    LocalHttpServer older("4.9");
    updateSite = older.address();
    startAgent();
    ASSERT_TRUE(older.waitForRequests(1));
    EXPECT_EQ(storedUpdateFlagAfterAChange("First"), "false");
    stopAgent();

    // A site that holds its reply: the agent starts and answers while the request waits.
    LocalHttpServer slow("5.0");
    slow.holdReplies();
    updateSite = slow.address();
    ASSERT_TRUE(storeSettings(root.path(), settings));
    startAgent();
    ASSERT_TRUE(slow.waitForRequests(1));
    EXPECT_EQ(storedUpdateFlagAfterAChange("Second"), "false");
    stopAgent();
    slow.releaseReplies();

    updateSite = noUpdateSite.address();
    ASSERT_TRUE(storeSettings(root.path(), settings));
    startAgent();
    EXPECT_EQ(storedUpdateFlagAfterAChange("Third"), "false");
}

// A budget over thousands of wildcard websites, against tens of thousands of sites visited today,
// takes many minutes to count: a request to end in the middle of it still ends the agent.
TEST_F(AgentTest, ARequestToEndStopsAUsageEvaluationUnderWay) {
    shared::Settings settings;
    shared::Block budget = shared::makeDefaultBlock();
    budget.users = "all";
    budget.startTime = "2020,1,1,0,0";
    budget.breaks = "allowance,600,m,day,0,0,0";
    for (int i = 0; i < 10000; ++i) budget.web.push_back("*w" + std::to_string(i) + "*");
    settings.blocks["Budget"] = std::move(budget);
    ASSERT_TRUE(storeSettings(root.path(), settings));
    startAgent();
    {
        auto browser = shared::Database::open(root.paths().sharedFolder() / "data-browser.db",
                                              shared::Database::Access::readWriteCreate);
        ASSERT_TRUE(browser.ok()) << browser.reason();
        const double minute = shared::minuteStamp(platform::systemClock().now());
        ASSERT_TRUE(browser.value()->run("BEGIN").ok());
        for (int i = 0; i < 20000; ++i) {
            ASSERT_TRUE(browser.value()
                            ->run("INSERT INTO stats (date, domain, seconds, user) VALUES (?, ?, 1, 'tester')",
                                  {minute, "site" + std::to_string(i) + ".example"})
                            .ok());
        }
        ASSERT_TRUE(browser.value()->run("COMMIT").ok());
    }
    // Starting the block runs the engine, which counts the budget's use; the client may give up
    // waiting for the agent meanwhile.
    client({"-start", "Budget"});
    ASSERT_TRUE(agent->signal(SIGTERM));
    EXPECT_EQ(agent->waitForExit(kPatience), 0) << agent->output();
}

TEST(Bootstrapper, AsksLaunchdForTheInstalledAgentAndOpensNoDatabase) {
    TempRoot root;
    std::map<std::string, std::string> environment{{"STILLMOOR_ROOT", root.path().string()}};
    auto missing = runProgram(blockerExecutable(), {}, environment, root.path() / "missing.log");
    EXPECT_EQ(missing.status, 0);
    EXPECT_NE(missing.output.find("The app needs to be reinstalled."), std::string::npos) << missing.output;
    EXPECT_EQ(missing.output.find("launchctl"), std::string::npos);

    ASSERT_TRUE(installRoot(root.path()));
    auto run = runProgram(blockerExecutable(), {}, environment, root.path() / "bootstrap.log");
    EXPECT_EQ(run.status, 0);
    auto plist = root.paths().resolve("/Library/LaunchAgents/com.stillmoorhq.blocker.agent.plist").string();
    EXPECT_NE(run.output.find("/bin/launchctl bootstrap gui/" + std::to_string(::getuid()) + " "), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("com.stillmoorhq.blocker.agent.plist"), std::string::npos);
    for (auto file : {"data-app.db", "data-helper.db", "data-browser.db"}) {
        EXPECT_FALSE(std::filesystem::exists(root.paths().sharedFolder() / file)) << file;
    }
}

}  // namespace
}  // namespace stillmoor::testing
