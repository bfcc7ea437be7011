/*
 * End-to-end test of an agent whose shared folder cannot be written when it starts, run once per
 * way of making the folder unwritable. Each run stores a locked block, then starts and cleanly
 * stops the agent so the database files exist with no -wal or -shm files beside them, and then
 * locks the folder. While the folder is locked, the client and a relay must still see the block
 * enforced, and a client edit must get the not-stored reply. Once the folder is released, the
 * agent must log its recovery exactly once and store both the edit made while locked and a later
 * one.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/command_processor.h"
#include "app/storage/settings_store.h"
#include "shared/settings.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/poll.h"
#include "tests/support/temp_root.h"
#include "tests/support/unwritable_files.h"

// The shared folder that nobody can write as the agent starts, after a clean stop: a read-only
// mount, an immutable folder. SQLite could not read a file in write-ahead-log mode without a shared
// memory file it could make, so the settings were never loaded: a locked block was enforced neither
// by the agent nor by a relay started then, until the folder could be written.
namespace stillmoor::testing {
namespace {

namespace fs = std::filesystem;

class UnwritableSharedFolderTest : public ::testing::TestWithParam<UnwritableFolder::Way> {
protected:
    // The block is enabled from a start time in the past and locked with random text. That is why
    // the later -stop must be refused and why its single web entry must reach the relay.
    void SetUp() override {
        fs::create_directories(root);
        ASSERT_TRUE(installRoot(root));
        shared::Settings settings;
        shared::Block work = shared::makeDefaultBlock();
        work.enabled = "true";
        work.startTime = "2020,1,1,0,0";
        work.lock = "randomText";
        work.randomTextLength = "30";
        work.web = {"blocked.example"};
        settings.blocks["Work"] = work;
        ASSERT_TRUE(storeSettings(root, settings));
    }

    // Any earlier agent is replaced. Its output goes to agent.log, and the call returns only after
    // the running line appears, so clients are never started before the agent is ready.
    void startAgent() {
        agent = std::make_unique<ChildProcess>(blockerExecutable(), std::vector<std::string>{"-agent"}, environment(),
                                               temp.path() / "agent.log");
        ASSERT_TRUE(agent->started());
        ASSERT_TRUE(agentSaid(kRunningLine)) << agent->output();
    }
    void stopAgent() {
        // A SIGTERM that ends with status 0 is the clean stop the test depends on to leave no log
        // files beside the databases.
        ASSERT_TRUE(agent->signal(SIGTERM));
        EXPECT_EQ(agent->waitForExit(kPatience), 0) << agent->output();
    }
    bool agentSaid(std::string_view line) {
        // The search runs over all output so far, so a line already printed keeps matching on
        // later calls.
        return pollUntil([&] { return agent->output().find(line) != std::string::npos; });
    }
    // Agent, clients and relay all get the same root through this variable, so they share one
    // installation.
    std::map<std::string, std::string> environment() const { return {{"STILLMOOR_ROOT", root.string()}}; }
    std::string client(std::vector<std::string> arguments) {
        return runProgram(blockerExecutable(), arguments, environment(), temp.path() / "client.log").output;
    }

    // Declared before root because root is built from temp.path(), and members are initialised in
    // declaration order.
    TempRoot temp;
    // Every character a URI would read otherwise.
    fs::path root = temp.path() / "root #1?a=%41";
    std::unique_ptr<ChildProcess> agent;
};

TEST_P(UnwritableSharedFolderTest, TheSettingsAreReadAndEnforcedAndStoredOnceTheFolderCanBeWritten) {
    const auto folder = platform::Paths(root, "tester").sharedFolder();
    // The agent makes its files and leaves them as a clean stop does: no log beside them.
    startAgent();
    stopAgent();
    // These checks confirm the state the test is about: each database is left without its -wal and
    // -shm files.
    for (const auto* name : {"data-app.db", "data-helper.db", "data-browser.db"}) {
        for (const auto* suffix : {"-wal", "-shm"}) {
            ASSERT_FALSE(fs::exists(folder / (std::string(name) + suffix))) << name << suffix;
        }
    }
    UnwritableFolder unwritable(folder, GetParam());
    // Where this way cannot take effect here, such as without the needed rights, the case is
    // skipped rather than failed.
    if (!unwritable.holds()) GTEST_SKIP() << "the folder cannot be made unwritable so here";

    startAgent();
    EXPECT_EQ(client({"-status", "Work"}), "Enabled\n\n") << agent->output();
    EXPECT_EQ(client({"-stop", "Work"}), "Error: This block is locked and can't be stopped via command line.\n\n");
    // The reply shows the edit was taken but not written. The end of the test checks that it was
    // stored later anyway.
    EXPECT_EQ(client({"-add-block", "Meanwhile"}), std::string(shell::kNotStoredReply) + "\n");
    const auto relay =
        runProgram(STILLMOOR_BINARY_DIR "/relay/GeckoRelay", {}, environment(), temp.path() / "relay.log");
    EXPECT_EQ(relay.status, 0) << relay.output;
    EXPECT_NE(relay.output.find(R"("blockList":["blocked.example"])"), std::string::npos) << relay.output;

    // Ending the hold makes the folder writable again. The agent rechecks every second, so the
    // stored-again line is awaited by polling.
    unwritable.end();
    ASSERT_TRUE(agentSaid(storage::kSettingsStoredAgainLine)) << agent->output();
    // An empty reply means this edit was stored at once.
    EXPECT_EQ(client({"-add-block", "After"}), "\n");
    stopAgent();
    const std::string output = agent->output();
    for (const std::string& line : std::vector<std::string>{
             "data-app.db was opened for reading only, as on read-only media: its folder cannot be written, so no "
             "log can be made beside it. Nothing is stored in it until the folder can be written, which is looked "
             "at every second.\n",
             "data-app.db can be opened with its log files now; it was opened again at " +
                 (folder / "data-app.db").string() + ".\n",
         }) {
        EXPECT_NE(output.find(line), std::string::npos) << line << output;
        // The first and last match being equal means each line appears exactly once, so neither is
        // repeated on every check.
        EXPECT_EQ(output.find(line), output.rfind(line)) << line << output;
    }
    EXPECT_EQ(output.find("Error reading your settings"), std::string::npos) << output;
    const auto stored = storedSettings(root);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->blocks.contains("Meanwhile"));
    EXPECT_TRUE(stored->blocks.contains("After"));
    EXPECT_EQ(stored->blocks.at("Work").lock, "randomText");
}

INSTANTIATE_TEST_SUITE_P(Ways, UnwritableSharedFolderTest,
                         ::testing::Values(UnwritableFolder::Way::readOnlyMount, UnwritableFolder::Way::immutableFlag),
                         [](const ::testing::TestParamInfo<UnwritableFolder::Way>& info) {
                             // These names become the suffixes of the two test instances.
                             return info.param == UnwritableFolder::Way::readOnlyMount ? "ReadOnlyMount"
                                                                                       : "ImmutableFolder";
                         });

}  // namespace
}  // namespace stillmoor::testing
