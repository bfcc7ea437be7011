#include "app/engine/guarded_change.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fake_agent.h"

namespace stillmoor::engine {
namespace {

// A block behind its own password, switched off, as a page's save may rename it.
shared::Block passwordBlock(std::string password) {
    shared::Block block = shared::makeDefaultBlock();
    block.password = std::move(password);
    return block;
}

// A save whose names claim to be renames: a password goes to a new name only from a block that
// the same save takes away, and only to one new name.
TEST(GuardedChange, APageSaveGivesAStoredPasswordOnlyToTheOneNameThatTakesItsBlocksPlace) {
    struct Case {
        std::string what;
        std::vector<std::string> kept;                 // stored blocks the save keeps
        std::vector<std::string> added;                // blocks it adds
        std::map<std::string, std::string> claims;     // new name: old name, as the page says
        std::map<std::string, std::string> passwords;  // what each block of the save is stored with
    };
    const std::vector<Case> cases = {
        {"a rename", {"Other"}, {"NB"}, {{"NB", "W"}}, {{"NB", "w-secret"}, {"Other", "o-secret"}}},
        {"a claim on a block still kept",
         {"W", "Other"},
         {"NB"},
         {{"NB", "W"}},
         {{"NB", ""}, {"W", "w-secret"}, {"Other", "o-secret"}}},
        {"two claims on one block",
         {"Other"},
         {"NB", "NC"},
         {{"NB", "W"}, {"NC", "W"}},
         {{"NB", ""}, {"NC", ""}, {"Other", "o-secret"}}},
        {"a claim on no stored block",
         {"W", "Other"},
         {"NB"},
         {{"NB", "Gone"}},
         {{"NB", ""}, {"W", "w-secret"}, {"Other", "o-secret"}}},
        {"a claim by a name already stored", {"Other"}, {}, {{"Other", "W"}}, {{"Other", "o-secret"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stillmoor::testing::FakeAgent agent;
        agent.openDatabases();
        shared::Settings stored;
        stored.blocks["W"] = passwordBlock("w-secret");
        stored.blocks["Other"] = passwordBlock("o-secret");
        agent.setSettings(stored);

        // The page's document carries no password.
        shared::Settings edited;
        for (const auto& name : c.kept) edited.blocks[name] = passwordBlock("");
        for (const auto& name : c.added) edited.blocks[name] = passwordBlock("");
        NewPasswords passwords;
        passwords.renamed.insert(c.claims.begin(), c.claims.end());

        const auto outcome = storeFromPage(operationContext(*agent.state), std::nullopt, edited, passwords);
        ASSERT_TRUE(outcome.isDone()) << (outcome.isRefused() ? outcome.refusal() : "");
        const auto after = agent.state->currentSettings.copy();
        std::map<std::string, std::string> storedPasswords;
        for (const auto& [name, block] : after->blocks) storedPasswords[name] = block.password;
        EXPECT_EQ(storedPasswords, c.passwords);
    }
}

}  // namespace
}  // namespace stillmoor::engine
