/*
 * The tests check three helpers of the shell's agent state against a fake agent whose files lie
 * under a temporary root. They cover the filtering of home folders into account names, the fixed
 * table of unsupported browsers and the placing of standard directories under that root.
 */
#include <gtest/gtest.h>

#include "app/shell/agent_state.h"
#include "app/shell/local_users.h"
#include "tests/support/fake_agent.h"

namespace stillmoor::shell {
namespace {

TEST(LocalUsers, SystemFoldersAreNoAccountsByTheirExactNames) {
    // Names are matched with their exact case: "Guest", "Shared", "root" and ".localized" are
    // dropped, while "guest" and "shared" are kept.
    EXPECT_EQ(localUserNames({".localized", "Guest", "Shared", "alice", "guest", "root", "shared"}),
              (std::vector<std::string>{"alice", "guest", "shared"}));
}

TEST(LocalUsers, StoredInTheLoadedDocumentOnlyAndOneEmptyNameWhenUnreadable) {
    testing::FakeAgent agent;
    // With no document loaded, nothing is stored.
    loadLocalUsers(*agent.state);
    EXPECT_FALSE(agent.state->currentSettings.copy());

    agent.setSettings(Settings{});
    loadLocalUsers(*agent.state);
    // When no account folder is found, the list holds one empty name rather than being empty.
    EXPECT_EQ(agent.state->currentSettings.copy()->additional.users, std::vector<std::string>{""});

    std::filesystem::create_directories(agent.paths.resolve("/Users/Shared"));
    std::filesystem::create_directories(agent.paths.resolve("/Users/tester"));
    loadLocalUsers(*agent.state);
    // "Shared" is dropped, so only "tester" is left.
    EXPECT_EQ(agent.state->currentSettings.copy()->additional.users, std::vector<std::string>{"tester"});

    // A failing listing gives the single empty name again and replaces the earlier list.
    agent.fileSystem.fail(platform::FileOperation::list);
    loadLocalUsers(*agent.state);
    EXPECT_EQ(agent.state->currentSettings.copy()->additional.users, std::vector<std::string>{""});
}

TEST(UnsupportedBrowsers, LookedUpByExactLowerCaseIdentifier) {
    // The table has 27 entries, and the lookup is case-sensitive.
    EXPECT_EQ(unsupportedBrowsers().size(), 27u);
    EXPECT_EQ(unsupportedBrowserName("com.duckduckgo.macos.browser"), "DuckDuckGo");
    EXPECT_EQ(unsupportedBrowserName("com.primeum.browser"), "Ulaa");
    EXPECT_FALSE(unsupportedBrowserName("com.DuckDuckGo.macos.browser"));
}

TEST(StandardDirectories, AllLieUnderTheRoot) {
    testing::FakeAgent agent;
    resolveStandardDirectories(*agent.state);
    const auto& d = agent.state->directories;
    EXPECT_EQ(d.applicationSupport, agent.root.path() / "Library/Application Support");
    EXPECT_EQ(d.applications, agent.root.path() / "Applications");
    EXPECT_EQ(d.desktop, agent.root.path() / "Users/tester/Desktop");
    EXPECT_EQ(d.library, agent.root.path() / "Users/tester/Library");
}

}  // namespace
}  // namespace stillmoor::shell
