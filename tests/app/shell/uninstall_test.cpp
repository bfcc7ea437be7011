/*
 * Tests the uninstall flow. uninstallScript builds the bash text that boots out the launch agent,
 * deletes the app, and then deletes either the marker file or the whole support folder.
 * uninstallApplication asks the console user through two alerts, writes that script into a fresh
 * temporary folder and runs it through osascript with administrator privileges. The fixture pairs
 * a FakeShell with ScriptReader, which records what the script folder holds at the moment
 * osascript runs, because the folder is gone once the call returns. The cases cover cancelling, a
 * missing console user, a lock published between answers, write and remove failures, and a planted
 * link.
 */
#include "app/shell/uninstall.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fake_shell.h"

namespace stillmoor::shell {
namespace {

namespace fs = std::filesystem;

// The console user id 501 appears twice, once as the asuser id and once in the gui/501 domain, so
// both come from the same session value.
const std::string kLaunchAgentLine =
    "/bin/launchctl asuser 501 sudo -u alice /bin/launchctl bootout gui/501 "
    "/Library/LaunchAgents/com.stillmoorhq.blocker.agent.plist\n";

TEST(Uninstall, ScriptRemovesTheAgentTheApplicationAndTheMarkerOrTheWholeFolder) {
    // Only the final line differs between the two calls: true removes just the installer-locked
    // marker, while false removes the whole Stillmoor support folder.
    const std::string common = "#!/bin/bash\n" + kLaunchAgentLine +
                               "sudo rm -f /Library/LaunchAgents/com.stillmoorhq.blocker.agent.plist\n"
                               "sudo rm -rf \"/Applications/Stillmoor Blocker.app\"\n";
    EXPECT_EQ(uninstallScript(501, "alice", true),
              common + "sudo rm -f \"/Library/Application Support/Stillmoor/installer-locked\"\n");
    EXPECT_EQ(uninstallScript(501, "alice", false),
              common + "sudo rm -rf \"/Library/Application Support/Stillmoor\"\n");
    // The path is placed verbatim inside the quoted do shell script command.
    EXPECT_EQ(uninstallAppleScript("/tmp/smAb12Cd/smremove.sh"),
              "do shell script \"/tmp/smAb12Cd/smremove.sh\" with administrator privileges\n");
}

TEST(Uninstall, AUserNameTheShellWouldReadOtherwiseIsQuoted) {
    struct Case {
        std::string name;
        std::string word;
    };
    // Names made only of letters, digits, dots and dashes pass through unchanged, and any other
    // name is single-quoted. An embedded quote closes the quoting, adds an escaped quote and
    // reopens it, so o'neil x becomes 'o'\''neil x', and an empty name becomes ''.
    const Case cases[] = {
        {"alice", "alice"},
        {"first.last-2", "first.last-2"},
        {"o'neil x", "'o'\\''neil x'"},
        {"$(reboot)", "'$(reboot)'"},
        {"a;b", "'a;b'"},
        {"", "''"},
    };
    for (const auto& c : cases) {
        auto line = uninstallScript(7, c.name, true);
        // The surrounding spaces make the match cover the whole word, and the id 7 checks that the
        // user id reaches the gui/7 domain.
        EXPECT_NE(line.find(" sudo -u " + c.word + " /bin/launchctl bootout gui/7 "), std::string::npos) << line;
    }
}

// Processes whose osascript runs look at what the script folder holds at that moment.
class ScriptReader final : public platform::Processes {
public:
    // One record per osascript run; scriptMode holds the permission bits of smremove.sh as they
    // were during the run.
    struct Seen {
        std::vector<std::string> arguments;
        std::string appleScript;
        std::string script;
        unsigned scriptMode = 0;
    };
    std::vector<Seen> seen;

    // The remaining Processes members do nothing, and only runProgram is exercised by the
    // uninstall flow.
    std::vector<platform::ProcessInfo> list() const override { return {}; }
    int currentPid() const override { return 4242; }
    platform::Status signal(int, int) override { return platform::failed("not here"); }
    platform::Status spawn(const std::string&, const std::vector<std::string>&) override {
        return platform::failed("not here");
    }
    std::size_t runningSpawns() const override { return 0; }

protected:
    // Reads the AppleScript named by the sole argument and the smremove.sh beside it, each capped
    // at 1 << 20 = 1048576 bytes. A missing file is recorded as an empty string. Returning exit
    // code 0 with no output lets the flow continue as if the run succeeded.
    std::optional<platform::RunResult> runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                                  std::string_view) override {
        EXPECT_EQ(program, "/usr/bin/osascript");
        Seen run{arguments, {}, {}, 0};
        // Runs with any other number of arguments are recorded with their arguments only.
        if (arguments.size() == 1) {
            fs::path appleScript = arguments[0];
            run.appleScript = platform::realFileSystem().read(appleScript, 1 << 20).value_or("");
            auto script = appleScript.parent_path() / "smremove.sh";
            run.script = platform::realFileSystem().read(script, 1 << 20).value_or("");
            run.scriptMode = static_cast<unsigned>(fs::status(script).permissions());
        }
        seen.push_back(run);
        return platform::RunResult{0, {}};
    }
};

class UninstallTest : public ::testing::Test {
protected:
    // Creates /tmp under the fake root with full permissions and sets console user 501 named
    // alice, so the uninstall has someone to act for.
    UninstallTest() {
        fs::create_directories(tmp());
        fs::permissions(tmp(), fs::perms::all);
        agent.session.setConsoleUserId(501);
        agent.session.setLoginName("alice");
    }

    fs::path tmp() const { return agent.paths.resolve("/tmp"); }
    // Uses the fake shell's parts but swaps in ScriptReader for processes. terminateAllowed and
    // outputs come from the agent state, so tests can observe the first and publish into the
    // second.
    UninstallContext context() {
        return {agent.paths,
                agent.fileSystem,
                agent.session,
                agent.alerts,
                agent.presence,
                processes,
                agent.state->terminateAllowed,
                agent.console,
                agent.state->agent.outputs};
    }
    // Lists the names left in /tmp, which the tests use to check that the script folder was
    // cleaned up.
    std::vector<std::string> tmpEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(tmp())) names.push_back(entry.path().filename().string());
        return names;
    }

    testing::FakeShell agent;
    ScriptReader processes;
};

TEST_F(UninstallTest, KeepOrDeleteRunsTheScriptAsAdministratorFromAFolderOfItsOwnThenRemovesIt) {
    // The answers are consumed in order: first the keep or delete choice, then 0 for the OK button
    // of the heads-up alert.
    for (int answer : {kKeepSettings, kDeleteSettings}) {
        processes.seen.clear();
        agent.alerts.answerNext(answer);
        agent.alerts.answerNext(0);
        uninstallApplication(context());

        ASSERT_EQ(processes.seen.size(), 1u);
        const auto& run = processes.seen[0];
        ASSERT_EQ(run.arguments.size(), 1u);
        fs::path appleScript = run.arguments[0];
        EXPECT_EQ(appleScript.filename(), "smapplescript.scpt");
        // The folder sits directly in /tmp, and its name is sm plus six more characters, eight in
        // all.
        EXPECT_EQ(appleScript.parent_path().parent_path(), tmp());
        auto folder = appleScript.parent_path().filename().string();
        EXPECT_TRUE(folder.starts_with("sm") && folder.size() == 8) << folder;
        EXPECT_EQ(run.appleScript,
                  "do shell script \"/tmp/" + folder + "/smremove.sh\" with administrator privileges\n");
        EXPECT_EQ(run.script, uninstallScript(501, "alice", answer == kKeepSettings));
        // 0700 is owner read, write and execute only.
        EXPECT_EQ(run.scriptMode, 0700u);
        EXPECT_TRUE(agent.state->terminateAllowed);
        EXPECT_TRUE(tmpEntries().empty());
    }

    // Two alerts per pass over two passes gives four.
    auto shown = agent.alerts.shown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], (platform::Alert{"Uninstalling Stillmoor Blocker",
                                         "You're about to uninstall Stillmoor Blocker. Would you like to keep your "
                                         "block settings?",
                                         {"Keep settings", "Delete settings", "Cancel"},
                                         platform::AlertStyle::warning}));
    EXPECT_EQ(shown[1].title, "Just a Heads Up.");
    EXPECT_EQ(shown[1].message,
              "You will be asked to enter your macOS administrator password to finish the uninstall. Once this is "
              "done, you can remove the Stillmoor Blocker extensions from your browsers manually. The Safari "
              "extension will uninstall automatically.");
    EXPECT_EQ(shown[1].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(shown[1].style, platform::AlertStyle::informational);
    // One policy regular and activate pair for each uninstallApplication call.
    EXPECT_EQ(agent.presence.calls(),
              (std::vector<std::string>{"policy regular", "activate", "policy regular", "activate"}));
}

// Cancel stops after the first alert. An empty console user name, and then a missing user id, each
// stop the call before any alert, so the count stays at 1.
TEST_F(UninstallTest, CancelOrNobodyAtTheConsoleChangesNothing) {
    agent.alerts.answerNext(kCancelUninstall);
    uninstallApplication(context());
    EXPECT_EQ(agent.alerts.shown().size(), 1u);

    agent.session.setConsoleUser("");
    uninstallApplication(context());
    agent.session.setConsoleUser("tester");
    agent.session.setConsoleUserId(std::nullopt);
    uninstallApplication(context());

    EXPECT_EQ(agent.alerts.shown().size(), 1u);
    EXPECT_TRUE(processes.seen.empty());
    EXPECT_FALSE(agent.state->terminateAllowed);
    EXPECT_TRUE(tmpEntries().empty());
}

// The questions are answered by a person, at a time of their own: each step waits for its answer,
// and a lock that started meanwhile stops the removal.
TEST_F(UninstallTest, EachStepWaitsForThePersonsAnswerAndALockStartedMeanwhileStopsIt) {
    // Publishing unlocked outputs first clears the lock left by the first pass. Because no answer
    // is queued, uninstallApplication returns with one alert waiting, and answerWaiting delivers
    // each answer afterward.
    for (bool lockedMeanwhile : {true, false}) {
        agent.state->agent.outputs.publish(std::make_shared<agent::EngineOutputs>());
        uninstallApplication(context());
        ASSERT_EQ(agent.alerts.waiting(), 1u);
        EXPECT_TRUE(agent.alerts.answerWaiting(kKeepSettings));
        ASSERT_EQ(agent.alerts.waiting(), 1u);
        EXPECT_EQ(agent.alerts.shown().back().title, "Just a Heads Up.");
        EXPECT_TRUE(processes.seen.empty());
        EXPECT_FALSE(agent.state->terminateAllowed);

        if (lockedMeanwhile) {
            auto locked = std::make_shared<agent::EngineOutputs>();
            locked->anyBlockLocked = true;
            agent.state->agent.outputs.publish(locked);
        }
        // The lock is checked only after the heads-up is answered, so a lock published in between
        // is still caught.
        EXPECT_TRUE(agent.alerts.answerWaiting(0));
        EXPECT_EQ(processes.seen.size(), lockedMeanwhile ? 0u : 1u);
        EXPECT_EQ(agent.state->terminateAllowed, !lockedMeanwhile);
    }
    EXPECT_NE(agent.console.str().find("Uninstall refused: a block is locked"), std::string::npos);
}

TEST_F(UninstallTest, NothingRunsWhenTheScriptCannotBeWritten) {
    // Fails either the temporary folder creation or the exclusive script creation. In both cases
    // nothing runs and /tmp ends up empty.
    for (auto operation : {platform::FileOperation::createTemporaryFolder, platform::FileOperation::createExclusive}) {
        agent.fileSystem.clearFailures();
        agent.fileSystem.fail(operation);
        agent.alerts.answerNext(kKeepSettings);
        agent.alerts.answerNext(0);
        uninstallApplication(context());
        EXPECT_TRUE(processes.seen.empty());
        EXPECT_TRUE(tmpEntries().empty());
        EXPECT_NE(agent.console.str().find("Error writing the uninstall script"), std::string::npos);
    }
}

TEST_F(UninstallTest, AScriptThatCannotBeRemovedIsToldOfWithWhy) {
    // Only removal fails, so the script still runs once, and the console receives exactly one line
    // naming the folder and the reason.
    agent.fileSystem.fail(platform::FileOperation::remove, {}, "Operation not permitted");
    agent.alerts.answerNext(kKeepSettings);
    agent.alerts.answerNext(0);
    uninstallApplication(context());
    ASSERT_EQ(processes.seen.size(), 1u);
    ASSERT_EQ(processes.seen[0].arguments.size(), 1u);
    const auto folder = fs::path(processes.seen[0].arguments[0]).parent_path();
    EXPECT_EQ(agent.console.str(),
              "Error removing the uninstall script from " + folder.string() + ": Operation not permitted\n");
}

// Plants a link at the script's place in each folder it makes, as someone who got in first would.
class PlantingFileSystem final : public platform::ForwardingFileSystem {
public:
    // Forwards every operation, but after each new temporary folder is made it places a link to
    // the victim where the script should go, so the exclusive create finds the name already taken.
    explicit PlantingFileSystem(fs::path victim) : victim_(std::move(victim)) {}
    std::optional<fs::path> createTemporaryFolder(const fs::path& parent, std::string_view prefix) override {
        auto folder = ForwardingFileSystem::createTemporaryFolder(parent, prefix);
        if (folder) fs::create_symlink(victim_, *folder / "smremove.sh");
        return folder;
    }

private:
    fs::path victim_;
};

// The victim starts as 0600 with the content keep. Afterward its content and mode are unchanged,
// no script ran, and /tmp holds only the earlier link, which shows the random folder was removed
// despite the link inside it.
TEST_F(UninstallTest, APlantedLinkIsNeverFollowedNorItsScriptRun) {
    auto victim = agent.root.path() / "victim";
    ASSERT_EQ(platform::realFileSystem().createExclusive(victim, 0600, "keep"), platform::CreateResult::created);
    // A link at the old fixed place is left alone too.
    fs::create_symlink(victim, tmp() / "smremove.sh");
    PlantingFileSystem planting(victim);
    UninstallContext withPlanting{agent.paths,
                                  planting,
                                  agent.session,
                                  agent.alerts,
                                  agent.presence,
                                  processes,
                                  agent.state->terminateAllowed,
                                  agent.console,
                                  agent.state->agent.outputs};
    agent.alerts.answerNext(kDeleteSettings);
    agent.alerts.answerNext(0);
    uninstallApplication(withPlanting);

    EXPECT_TRUE(processes.seen.empty());
    EXPECT_EQ(platform::realFileSystem().read(victim, 64), "keep");
    EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(tmpEntries(), std::vector<std::string>{"smremove.sh"});
}

}  // namespace
}  // namespace stillmoor::shell
