/*
 * The tests run Application on a fake shell with the real agent steps, each wrapped so that its
 * name lands in `log` before it runs. They check the start-up order followed by a command left
 * waiting, stopping on sleep and reloading on wake only for the console user, and reloading under
 * the block mutex. They also check minute statistics reaching the database, power-off handling and
 * activation routing.
 */
#include "app/shell/application.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

#include "app/shell/command_relay.h"
#include "app/storage/database_files.h"
#include "platform/mutex.h"
#include "tests/support/fake_shell.h"

namespace stillmoor::shell {
namespace {

using platform::SystemEvent;

// The real steps, each noting its name in `log` before it runs.
AgentSteps recorded(AgentSteps steps, std::vector<std::string>& log) {
    // `inner` copies the old step before the assignment replaces it, so the wrapper calls the real
    // step rather than itself.
    auto wrap = [&log]<class Outcome, class... Arguments>(RequiredStep<Outcome(ShellState&, Arguments...)>& step,
                                                          std::string name) {
        step = [inner = step, name, &log](ShellState& state, Arguments... arguments) {
            log.push_back(name);
            return inner(state, arguments...);
        };
    };
    wrap(steps.resolveStandardDirectories, "resolveStandardDirectories");
    wrap(steps.createAndOpenDatabases, "createAndOpenDatabases");
    wrap(steps.createTables, "createTables");
    wrap(steps.migrateDatabases, "migrateDatabases");
    wrap(steps.pruneOldStatistics, "pruneOldStatistics");
    wrap(steps.writeNativeMessagingManifests, "writeNativeMessagingManifests");
    wrap(steps.readPrivateModePolicies, "readPrivateModePolicies");
    wrap(steps.loadSettings, "loadSettings");
    wrap(steps.checkForUpdate, "checkForUpdate");
    wrap(steps.loadLocalUsers, "loadLocalUsers");
    wrap(steps.consumeInstallMarker, "consumeInstallMarker");
    wrap(steps.autostartBlocks, "autostartBlocks");
    wrap(steps.buildStatusMenu, "buildStatusMenu");
    wrap(steps.performDeviceBlockAction, "performDeviceBlockAction");
    wrap(steps.createRestartMarker, "createRestartMarker");
    // Runs for any reason other than `requested` log as ticks, so the single start-up run stands
    // apart from timer runs.
    steps.runBlockEngine = [inner = steps.runBlockEngine, &log](ShellState& state, engine::EngineRunReason reason) {
        log.push_back(reason != engine::EngineRunReason::requested ? "runBlockEngine(tick)" : "runBlockEngine");
        inner(state, reason);
    };
    // The real handler is not called, and only the activated application's name is logged.
    steps.handleAppActivation = [&log](ShellState&, const platform::SystemEventInfo& info) {
        log.push_back("handleAppActivation " + info.application->name);
    };
    return steps;
}

class ApplicationTest : public ::testing::Test {
protected:
    // The home folder and /Users/Shared exist, so the local users come out as "tester" alone.
    ApplicationTest() {
        agent.root.makeSharedFolder();
        std::filesystem::create_directories(agent.paths.home());
        std::filesystem::create_directories(agent.paths.resolve("/Users/Shared"));
        agent.state->mainWindow.close = [this] { log.push_back("closeMainWindow"); };
        agent.state->agent.window.refreshSettings = [this] { log.push_back("refreshSettingsInUI"); };
        // "command" is logged when a reply appears under the return key, that is, when a waiting
        // command has been carried out.
        replies = agent.standardDefaults.observe(kCommandReturnArgsKey, [this](const auto& value) {
            if (value) log.push_back("command");
        });
    }

    // The agent's ticks: every timer but the command relay's, which runs only while a command waits.
    std::vector<std::shared_ptr<platform::FakeTimer>> ticks() {
        auto timers = agent.dispatch.timers();
        // The command relay's timer is left out, as described above.
        std::erase_if(timers, [](const auto& t) { return t->queueLabel() == kCommandMarkQueueLabel; });
        return timers;
    }
    bool timersRunning() {
        auto timers = ticks();
        return std::all_of(timers.begin(), timers.end(), [](const auto& t) { return t->isRunning(); });
    }
    bool anyTimerRunning() {
        auto timers = ticks();
        return std::any_of(timers.begin(), timers.end(), [](const auto& t) { return t->isRunning(); });
    }
    // The event carries no application.
    void post(SystemEvent event) { agent.workspace.post({event, std::nullopt}); }

    testing::FakeShell agent;
    std::vector<std::string> log;
    std::unique_ptr<platform::UserDefaults::Observation> replies;
    // The member is declared last, so `agent` and `log` exist before the wrapped steps capture
    // `log`.
    Application application{*agent.state, recorded(realAgentSteps(), log)};
};

// A command a client left while no agent ran is carried out once start-up is over, the settings
// window made: "-open-blocker" finds it.
TEST_F(ApplicationTest, StartUpRunsEveryStepInOrderAndThenAWaitingCommand) {
    using Value = platform::UserDefaults::Value;
    // The waiting command adds a block named "Waiting".
    EXPECT_TRUE(agent.standardDefaults.set(
        kCommandArgsKey, Value::array({Value{{"id", "w"}, {"arguments", {"", "-add-block", "Waiting"}}}})));
    // The install marker is created so that `consumeInstallMarker` finds it, sets `justInstalled`
    // and removes the file.
    ASSERT_TRUE(platform::realFileSystem().createDirectories(agent.paths.resolve("/tmp"), 0777));
    ASSERT_EQ(platform::realFileSystem().createExclusive(agent.paths.resolve("/tmp/smjustinstalled"), 0666),
              platform::CreateResult::created);

    application.startUp();
    // The command is carried out once start-up has returned to the queues; the page refreshes that
    // start-up and the command queue meanwhile are not the steps'.
    agent.dispatch.drainAll();
    std::erase(log, "refreshSettingsInUI");

    // The main window is closed after the status menu is built, and the waiting command follows
    // only after that.
    EXPECT_EQ(log, (std::vector<std::string>{"resolveStandardDirectories", "createAndOpenDatabases", "createTables",
                                             "migrateDatabases", "pruneOldStatistics", "writeNativeMessagingManifests",
                                             "readPrivateModePolicies", "loadSettings", "checkForUpdate",
                                             "loadLocalUsers", "consumeInstallMarker", "autostartBlocks",
                                             "runBlockEngine", "buildStatusMenu", "closeMainWindow", "command"}));
    EXPECT_TRUE(timersRunning());
    // The three ticks run, apart from the command relay's timer.
    EXPECT_EQ(ticks().size(), 3u);

    for (auto file : {shared::kAppDatabaseFile, shared::kHelperDatabaseFile, shared::kBrowserDatabaseFile}) {
        EXPECT_TRUE(std::filesystem::exists(agent.paths.sharedFolder() / file)) << file;
    }
    auto settings = agent.state->agent.currentSettings.copy();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->blocks.contains("Distractions"));
    EXPECT_TRUE(settings->blocks.contains("Waiting"));
    EXPECT_EQ(settings->additional.users, std::vector<std::string>{"tester"});
    // Once carried out, the command is removed from the defaults.
    EXPECT_FALSE(agent.standardDefaults.value(kCommandArgsKey));
    EXPECT_TRUE(agent.state->justInstalled);
    EXPECT_FALSE(std::filesystem::exists(agent.paths.resolve("/tmp/smjustinstalled")));
}

TEST_F(ApplicationTest, SleepStopsTicksAndConnectionsUntilTheConsoleUserIsBack) {
    application.startUp();
    // Each sleep event is preceded by a wake and a drain, so every event stops timers that were
    // running.
    for (auto sleep : {SystemEvent::screenLocked, SystemEvent::willSleep, SystemEvent::sessionDidResignActive}) {
        post(SystemEvent::didWake);
        agent.dispatch.main().drain();
        ASSERT_TRUE(timersRunning());
        post(sleep);
        EXPECT_FALSE(anyTimerRunning());
        // A null load means that database has been closed.
        EXPECT_FALSE(agent.state->agent.databases.app.load());
        EXPECT_FALSE(agent.state->agent.databases.helper.load());
        EXPECT_FALSE(agent.state->agent.databases.browser.load());
    }

    // Another account at the console, or nobody: this agent stays asleep.
    for (std::string consoleUser : {"someone", ""}) {
        agent.session.setConsoleUser(consoleUser);
        log.clear();
        post(SystemEvent::screenUnlocked);
        EXPECT_TRUE(log.empty());
        EXPECT_FALSE(anyTimerRunning());
    }

    agent.session.setConsoleUser("tester");
    // For the console user, every wake event reopens the databases, reloads the settings and the
    // users, autostarts blocks, runs the engine and the device action, and then refreshes the page
    // last.
    for (auto wake : {SystemEvent::didWake, SystemEvent::screenUnlocked, SystemEvent::sessionDidBecomeActive}) {
        log.clear();
        post(wake);
        agent.dispatch.main().drain();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "refreshSettingsInUI");
        std::erase(log, "refreshSettingsInUI");  // the autostart refreshes the page as well
        EXPECT_EQ(log, (std::vector<std::string>{"createAndOpenDatabases", "loadSettings", "loadLocalUsers",
                                                 "autostartBlocks", "runBlockEngine", "performDeviceBlockAction"}));
        EXPECT_TRUE(timersRunning());
        EXPECT_TRUE(agent.state->agent.databases.app.load());
    }
}

TEST_F(ApplicationTest, ResumeReloadsTheDocumentOnlyBetweenEngineRuns) {
    // Whether another thread, such as a tick about to run the engine, would have to wait.
    auto engineWouldWait = [this] {
        return std::async(std::launch::async,
                          [this] {
                              bool free = agent.state->agent.blockMutex.try_lock();
                              if (free) agent.state->agent.blockMutex.unlock();
                              return !free;
                          })
            .get();
    };
    std::vector<std::string> waited;
    auto steps = realAgentSteps();
    auto watch = [&]<class Outcome, class... Arguments>(RequiredStep<Outcome(ShellState&, Arguments...)>& step,
                                                        std::string name) {
        step = [inner = step, name, &waited, engineWouldWait](ShellState& state, Arguments... arguments) {
            if (engineWouldWait()) waited.push_back(name);
            return inner(state, arguments...);
        };
    };
    watch(steps.createAndOpenDatabases, "createAndOpenDatabases");
    watch(steps.loadSettings, "loadSettings");
    watch(steps.loadLocalUsers, "loadLocalUsers");
    Application resumed(*agent.state, steps);
    resumed.startUp();
    // Only the reloads done by the resume are counted.
    waited.clear();
    post(SystemEvent::didWake);
    // All three reloads ran while the block mutex was held, so no engine run could come between
    // them.
    EXPECT_EQ(waited, (std::vector<std::string>{"createAndOpenDatabases", "loadSettings", "loadLocalUsers"}));
}

TEST_F(ApplicationTest, TheOneSecondTickWritesTheMinutesStatistics) {
    application.startUp();
    std::shared_ptr<platform::FakeTimer> oneSecond;
    for (const auto& timer : agent.dispatch.timers()) {
        if (timer->interval() == 1.0) oneSecond = timer;
    }
    ASSERT_TRUE(oneSecond);
    // The first tick settles the current minute before any use is recorded.
    ASSERT_TRUE(oneSecond->fire());
    agent.state->agent.usageAccumulators.addAppUsage("com.example.game", 5);
    // The 60 seconds make the next tick the first of a new minute, which writes the 5 recorded
    // seconds as one statsApp row.
    agent.clock.advance(60);
    ASSERT_TRUE(oneSecond->fire());

    auto helper = agent.state->agent.databases.helper.load();
    ASSERT_TRUE(helper);
    auto rows = helper->run("SELECT file, seconds FROM statsApp");
    ASSERT_TRUE(rows.ok()) << rows.reason().message;
    EXPECT_EQ(*rows, (shared::SqlRows{{std::string("com.example.game"), 5.0}}));
}

TEST_F(ApplicationTest, PowerOffAllowsTerminationAndLeavesTheRestartMarker) {
    application.startUp();
    // Termination stays refused until power-off.
    EXPECT_FALSE(agent.state->terminateAllowed);
    post(SystemEvent::willPowerOff);
    EXPECT_TRUE(agent.state->terminateAllowed);
    EXPECT_TRUE(std::filesystem::exists(agent.paths.sharedFolder() / "smjustrestarted"));
}

TEST_F(ApplicationTest, ActivationsGoToTheApplicationBlocker) {
    application.startUp();
    log.clear();
    platform::RunningApplication activated;
    activated.name = "Game";
    agent.workspace.post({SystemEvent::applicationActivated, activated});
    // A space change logs nothing and leaves `notOnActiveSpace` false.
    post(SystemEvent::activeSpaceChanged);
    EXPECT_EQ(log, std::vector<std::string>{"handleAppActivation Game"});
    EXPECT_FALSE(agent.state->agent.notOnActiveSpace);
}

}  // namespace
}  // namespace stillmoor::shell
