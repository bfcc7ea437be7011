/*
 * Checks how account names are taken from home-folder names and how they are stored.
 * localUserNames drops system folder names by exact, case-sensitive match and replaces bytes that
 * are not UTF-8, so the settings document can still be encoded. loadLocalUsers writes the result
 * into the loaded settings only, and falls back to a single empty name when the folder cannot be
 * listed.
 */
#include <gtest/gtest.h>

#include "app/shell/local_users.h"
#include "tests/support/fake_agent.h"

namespace stillmoor::shell {
namespace {

TEST(LocalUsers, SystemFoldersAreNoAccountsByTheirExactNames) {
    // The match is case-sensitive: "Guest" and "Shared" are dropped while "guest" and "shared"
    // stay, and ".localized" and "root" are dropped as well.
    EXPECT_EQ(localUserNames({".localized", "Guest", "Shared", "alice", "guest", "root", "shared"}),
              (std::vector<std::string>{"alice", "guest", "shared"}));
}

TEST(LocalUsers, FolderNamesThatAreNotUtf8BecomeNamesTheDocumentCanCarry) {
    // The literal is split after \xff so that "d" is not read as another hex digit of that escape.
    const auto names =
        localUserNames({"b\xff"
                        "d",
                        "caf\xc3", "z\xc3\xbcrich"});
    // A byte that cannot start a character and a lead byte cut off at the end each become U+FFFD,
    // while a complete two-byte character passes through unchanged.
    EXPECT_EQ(names, (std::vector<std::string>{"b\uFFFD"
                                               "d",
                                               "caf\uFFFD", "z\u00FCrich"}));
    shared::Settings settings;
    settings.additional.users = names;
    // The encoder accepting the replaced names is what shows they can be stored.
    EXPECT_TRUE(shared::encodeSettings(settings));
}

TEST(LocalUsers, StoredInTheLoadedDocumentOnlyAndOneEmptyNameWhenUnreadable) {
    testing::FakeAgent agent;
    auto storage = agent.state->storage();
    loadLocalUsers(storage);
    // Without a loaded document, loading users creates none.
    EXPECT_FALSE(agent.state->currentSettings.copy());

    agent.setSettings(shared::Settings{});
    loadLocalUsers(storage);
    // /Users does not exist yet under the fake root, so the listing fails and the list holds one
    // empty name rather than being empty.
    EXPECT_EQ(agent.state->currentSettings.copy()->additional.users, std::vector<std::string>{""});

    std::filesystem::create_directories(agent.paths.resolve("/Users/Shared"));
    std::filesystem::create_directories(agent.paths.resolve("/Users/tester"));
    loadLocalUsers(storage);
    EXPECT_EQ(agent.state->currentSettings.copy()->additional.users, std::vector<std::string>{"tester"});

    // A listing that fails after a good one replaces the earlier names with the single empty name,
    // so old names do not linger.
    agent.fileSystem.fail(platform::FileOperation::list);
    loadLocalUsers(storage);
    EXPECT_EQ(agent.state->currentSettings.copy()->additional.users, std::vector<std::string>{""});
}

}  // namespace
}  // namespace stillmoor::shell
