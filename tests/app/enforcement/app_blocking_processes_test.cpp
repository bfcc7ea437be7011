/*
 * Runs app blocking against real child processes rather than fakes. Copies of a sleep program are
 * started under the test root, the real workspace and process listing are wired into a fresh
 * AgentState, and one pass in exit mode must end the three copies that match a file name, a folder
 * or an app bundle entry. A copy in a folder whose name only starts with the blocked folder's name
 * is left running, as is one with a different name. One notice is expected for each ended program.
 */
#include <gtest/gtest.h>

#include "app/agent/agent_state.h"
#include "app/enforcement/app_blocking.h"
#include "tests/app/enforcement/sleeping_child.h"
#include "tests/support/app_bundle.h"
#include "tests/support/fake_agent.h"

namespace stillmoor::enforcement {
namespace {

TEST(AppBlockingOnThisMachine, ProgramsMatchingAnEntryAreEndedAndOthersKeepRunning) {
    testing::FakeAgent agent;
    auto& processes = platform::realProcesses();
    auto workspace = platform::makeRealWorkspace(agent.paths, processes);
    agent::AgentState state(agent.platformServices({.workspace = workspace.get(), .processes = &processes}));
    shared::Settings settings;
    settings.settings.blockMode = "exit";
    state.currentSettings.replace(settings);
    auto outputs = std::make_shared<agent::EngineOutputs>();
    // The empty entries are listed alongside real ones to check that an empty name or folder
    // matches nothing.
    outputs->blockedFiles = {{"blocked-tool", "Work"}, {"", "Work"}};
    outputs->blockedFolders = {{"/Users/tester/Projects/Game", "Work"}, {"", "Work"}};
    outputs->blockedApps = {{"Chat.app:com.example.chat", "Work"}};
    state.outputs.publish(outputs);

    const auto root = agent.root.path();
    // The file name "Blocked-Tool" differs in case from the entry "blocked-tool", so this copy
    // only ends if name matching ignores case.
    SleepingChild byName(copySleepProgram(root / "Users/tester/Downloads/Blocked-Tool"));
    SleepingChild inFolder(copySleepProgram(root / "Users/tester/Projects/Game/bin/runner"));
    SleepingChild inBundle(testing::makeAppBundle(root / "Applications", "Chat", "com.example.chat", "/bin/sleep"));
    // "Gamer" begins with "Game" but is not inside that folder, so a plain prefix match would
    // wrongly end it.
    SleepingChild inSiblingFolder(copySleepProgram(root / "Users/tester/Projects/Gamer/runner"));
    SleepingChild otherName(copySleepProgram(root / "Users/tester/Downloads/tool"));

    enforceAppBlocks(guardContext(state));

    EXPECT_TRUE(byName.endsSoon());
    EXPECT_TRUE(inFolder.endsSoon());
    EXPECT_TRUE(inBundle.endsSoon());
    EXPECT_TRUE(inSiblingFolder.alive());
    EXPECT_TRUE(otherName.alive());
    EXPECT_EQ(agent.notifier.posted().size(), 3u);
}

}  // namespace
}  // namespace stillmoor::enforcement
