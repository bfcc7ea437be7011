#include "app/engine/guarded_change.h"

#include <map>
#include <optional>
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

// A save whose base leaves out a stored block and whose edits hold that block's content under a
// new name, claimed to be it renamed: the merge keeps the stored block, so the claim does not stand
// and the copy is a new block, with no stored password. Where the rename stands, it takes it.
TEST(GuardedChange, APageSaveGivesAStoredPasswordOnlyByARenameThatStandsInTheDocumentStored) {
    struct Case {
        std::string what;
        bool baseHasW;                                    // the page's edits started from a document with W
        std::string copyLock;                             // the lock of NC as the page sends it
        std::string strict;                               // `passwordStrict`, a settings password being set
        std::map<std::string, std::string> newPasswords;  // what the save sets apart from its document
        std::string refusal;                              // why the save is refused; empty when it is done
        std::map<std::string, std::string> passwords;     // what each block is then stored with
        std::string storedLock;                           // NC's lock as stored
        // A later save that sets NC's lock to a password and gives none: why it is refused, "" when taken.
        std::optional<std::string> later;
    };
    const std::string emptyPassword = "\u201cNC\u201d can't be locked with an empty password.";
    const std::vector<Case> cases = {
        {"a copy locked with a password", false, "password", "false", {}, emptyPassword, {}, "", std::nullopt},
        {"a copy given its own password",
         false,
         "password",
         "false",
         {{"NC", "nc-secret"}},
         "",
         {{"NC", "nc-secret"}, {"Other", "o-secret"}, {"W", "w-secret"}},
         "password",
         std::nullopt},
        {"a copy with no lock",
         false,
         "none",
         "false",
         {},
         "",
         {{"NC", ""}, {"Other", "o-secret"}, {"W", "w-secret"}},
         "none",
         emptyPassword},
        {"a copy where the settings password locks new blocks",
         false,
         "password",
         "lock",
         {},
         "",
         {{"NC", ""}, {"Other", "o-secret"}, {"W", "w-secret"}},
         "spassword",
         std::nullopt},
        {"a rename", true, "none", "false", {}, "", {{"NC", "w-secret"}, {"Other", "o-secret"}}, "none", ""},
        {"a rename where the settings password locks new blocks",
         true,
         "password",
         "lock",
         {},
         "",
         {{"NC", "w-secret"}, {"Other", "o-secret"}},
         "password",
         std::nullopt},
    };
    // As the page holds a document: every password empty.
    const auto shown = [](shared::Settings settings) {
        settings.settings.password.clear();
        for (auto& [name, block] : settings.blocks) block.password.clear();
        return settings;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stillmoor::testing::FakeAgent agent;
        agent.openDatabases();
        shared::Settings stored;
        stored.settings.password = "s-secret";
        stored.settings.passwordStrict = c.strict;
        stored.blocks["W"] = passwordBlock("w-secret");
        stored.blocks["W"].lock = "password";
        stored.blocks["W"].web = {"w.example"};
        stored.blocks["Other"] = passwordBlock("o-secret");
        agent.setSettings(stored);

        shared::Settings base = shown(stored);
        if (!c.baseHasW) base.blocks.erase("W");
        shared::Settings edited = base;
        edited.blocks.erase("W");
        edited.blocks["NC"] = shown(stored).blocks.at("W");
        edited.blocks["NC"].lock = c.copyLock;
        NewPasswords passwords;
        passwords.renamed = {{"NC", "W"}};
        passwords.blocks.insert(c.newPasswords.begin(), c.newPasswords.end());

        const auto outcome = storeFromPage(operationContext(*agent.state), base, edited, passwords);
        EXPECT_EQ(outcome.isRefused() ? outcome.refusal() : "done", c.refusal.empty() ? "done" : c.refusal);
        if (!outcome.isDone()) {
            EXPECT_EQ(*agent.state->currentSettings.copy(), stored);
            continue;
        }
        const auto after = *agent.state->currentSettings.copy();
        std::map<std::string, std::string> storedPasswords;
        for (const auto& [name, block] : after.blocks) storedPasswords[name] = block.password;
        EXPECT_EQ(storedPasswords, c.passwords);
        EXPECT_EQ(after.blocks.at("NC").lock, c.storedLock);
        if (!c.later) continue;

        shared::Settings locked = shown(after);
        locked.blocks.at("NC").lock = "password";
        const auto later = storeFromPage(operationContext(*agent.state), shown(after), locked);
        EXPECT_EQ(later.isRefused() ? later.refusal() : "", *c.later);
    }
}

}  // namespace
}  // namespace stillmoor::engine
