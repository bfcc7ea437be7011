#include "app/engine/guarded_change.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/block_text_names.h"
#include "tests/support/fake_agent.h"
#include "tests/support/name_cases.h"

namespace stillmoor::engine {
namespace {

// A block behind its own password, switched off, as a page's save may rename it.
shared::Block passwordBlock(std::string password) {
    shared::Block block = shared::makeDefaultBlock();
    block.password = std::move(password);
    return block;
}

// The fields the engine keeps never come from the page, also for a block it adds: that one has them
// as a new block has them (a passed end in `timer` would end it at its start, a countdown under way
// would run on), and one it renames keeps those of its old name, with or without the base of the
// page's edits.
TEST(GuardedChange, APageSaveGivesABlockItAddsTheFieldsTheEngineKeepsAsANewBlockHasThem) {
    // A block with every field the engine keeps set, as a crafted or stale page may send it.
    shared::Block sent = shared::makeDefaultBlock();
    sent.timer = "2026,1,1,0,0";
    sent.startTime = "2026,1,1,0,0";
    sent.pomodoroTime = "2026,1,1,0,5";
    sent.lock = "delay,10,m,false,delay,2026,1,1,0,10,5";
    sent.breaks = "randomText,a,5,b,break,2026,1,1,0,5,5,c,d,e";
    sent.schedule = {shared::Schedule{"0", "1,9,0", "1,17,0", "delay,5,m,15,delay,2026,1,1,0,20,5"}};
    sent.web = {"news.example"};

    // The same block as the engine last left it under its old name.
    shared::Block old = sent;
    old.timer = "";
    old.startTime = "2026,2,1,9,0";
    old.pomodoroTime = "";
    old.lock = "delay,10,m,false,unlocked,0,0,0,0,0,0";
    old.breaks = "randomText,a,5,b,none,0,0,0,0,0,0,c,d,e";
    old.schedule[0].breaks = "delay,5,m,15,none,0,0,0,0,0,0";

    shared::Block fresh = sent;
    fresh.timer = "";
    fresh.startTime = "";
    fresh.pomodoroTime = "";
    fresh.lock = "delay,10,m,false,none,0,0,0,0,0,0";
    fresh.breaks = "randomText,a,5,b,none,0,0,0,0,0,0,c,d,e";
    fresh.schedule[0].breaks = "delay,5,m,15,none,0,0,0,0,0,0";

    for (const bool withBase : {true, false}) {
        for (const bool renamed : {false, true}) {
            SCOPED_TRACE(std::string(renamed ? "renamed" : "added") + (withBase ? ", with its base" : ""));
            stillmoor::testing::FakeAgent agent;
            agent.openDatabases();
            shared::Settings stored;
            if (renamed) stored.blocks["Old"] = old;
            agent.setSettings(stored);
            shared::Settings edited;
            edited.blocks["News"] = sent;
            NewPasswords passwords;
            if (renamed) passwords.renamed["News"] = "Old";

            const auto outcome = storeFromPage(operationContext(*agent.state),
                                               withBase ? std::optional(stored) : std::nullopt, edited, passwords);
            ASSERT_TRUE(outcome.isDone()) << (outcome.isRefused() ? outcome.refusal() : "");
            const auto after = agent.state->currentSettings.copy();
            ASSERT_EQ(after->blocks.size(), 1u);
            ASSERT_TRUE(after->blocks.contains("News"));
            EXPECT_EQ(after->blocks.at("News"), renamed ? old : fresh);
        }
    }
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

// A device block renamed by the page stays a device block: a rename that stands takes it to another
// device block's name, judged by its shown name as a new device block's is; no other block of the
// page takes such a name. Neither kind of block becomes the other, also where the settings password
// locks every website & app block made: a device block turned into one would have escaped that lock.
TEST(GuardedChange, APageSaveGivesADeviceBlocksNameOnlyToADeviceBlockItRenames) {
    const std::string reserved(shared::kReservedNamesReason);
    const auto deviceOnly = [](const std::string& shown) {
        return "\u201c" + shown + "\u201d is a device block: it can only be renamed to another device block's name.";
    };
    const auto deviceBlock = [](const std::string& action) {
        shared::Block block = shared::makeDefaultBlock();
        block.apps = {"frostlock:" + action};
        return block;
    };
    struct Case {
        std::string what;
        std::map<std::string, std::string> renames;  // new name: old name, every one claimed
        std::vector<std::string> kept;               // old names the save keeps all the same
        std::string refusal;                         // empty when the save is done
        bool plainDeviceBlock = true;                // whether a block is named only "Frostlock"
        bool settingsPasswordLocks = false;          // `passwordStrict` "lock", a settings password set
    };
    const std::vector<Case> cases = {
        {"a device block", {{"Frostlock,C", "Frostlock,B"}}, {}, ""},
        {"the block named only Frostlock", {{"Frostlock,Bx", "Frostlock"}}, {}, ""},
        {"a device block to the name Frostlock alone", {{"Frostlock", "Frostlock,B"}}, {}, "", false},
        {"a device block to an empty shown name", {{"Frostlock,", "Frostlock,B"}}, {}, "A block needs a name."},
        {"a device block to a shown name with a tab",
         {{"Frostlock,C\tD", "Frostlock,B"}},
         {},
         "\u201cC\\tD\u201d can't be a block's name: it holds control characters."},
        {"a website block to a device block's name", {{"Frostlock,W", "Work"}}, {}, reserved},
        {"a website block to Frostlock alone", {{"Frostlock", "Work"}}, {}, reserved, false},
        {"a device block's copy, its block kept", {{"Frostlock,C", "Frostlock,B"}}, {"Frostlock,B"}, reserved},
        {"two names claiming one device block",
         {{"Frostlock,C", "Frostlock,B"}, {"Frostlock,D", "Frostlock,B"}},
         {},
         reserved},
        {"a device block to a website & app block's name", {{"Free", "Frostlock,B"}}, {}, deviceOnly("B")},
        {"the block named only Frostlock to a website & app block's name",
         {{"Free", "Frostlock"}},
         {},
         deviceOnly("Frostlock")},
        {"a device block to a website & app block's name, under the settings password's lock",
         {{"Free", "Frostlock,B"}},
         {},
         deviceOnly("B"),
         true,
         true},
        {"a website block to a device block's name, under the settings password's lock",
         {{"Frostlock,W", "Work"}},
         {},
         reserved,
         true,
         true},
        {"a device block, under the settings password's lock", {{"Frostlock,C", "Frostlock,B"}}, {}, "", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shared::Settings stored;
        stored.blocks["Frostlock,B"] = deviceBlock("logoff");
        if (c.plainDeviceBlock) stored.blocks["Frostlock"] = deviceBlock("lock");
        stored.blocks["Work"] = passwordBlock("");
        stored.blocks["Work"].web = {"work.example"};
        if (c.settingsPasswordLocks) {
            stored.settings.password = "S";
            stored.settings.passwordStrict = "lock";
            stored.blocks["Work"].lock = "spassword";
        }
        stillmoor::testing::FakeAgent agent;
        agent.openDatabases();
        agent.setSettings(stored);
        shared::Settings edited = stored;
        NewPasswords passwords;
        for (const auto& [to, from] : c.renames) {
            edited.blocks[to] = stored.blocks.at(from);
            passwords.renamed[to] = from;
        }
        for (const auto& [to, from] : c.renames) {
            if (std::find(c.kept.begin(), c.kept.end(), from) == c.kept.end()) edited.blocks.erase(from);
        }

        const auto outcome = storeFromPage(operationContext(*agent.state), stored, edited, passwords);
        EXPECT_EQ(outcome.isRefused() ? outcome.refusal() : "done", c.refusal.empty() ? "done" : c.refusal);
        if (!outcome.isDone()) {
            EXPECT_EQ(*agent.state->currentSettings.copy(), stored);
            continue;
        }
        const auto after = *agent.state->currentSettings.copy();
        for (const auto& [to, from] : c.renames) {
            EXPECT_FALSE(after.blocks.contains(from));
            ASSERT_TRUE(after.blocks.contains(to));
            EXPECT_EQ(after.blocks.at(to).apps, stored.blocks.at(from).apps);
            EXPECT_EQ(after.blocks.at(to).lock, stored.blocks.at(from).lock);
        }
    }
}

// A block renamed by the page and changed elsewhere meanwhile was refused as a clash, as it should
// be, but told as deleted: it is told as renamed, and a block deleted as deleted.
TEST(GuardedChange, AClashOverABlockThePageRenamedIsToldAsARename) {
    shared::Settings base;
    base.blocks["Work"] = passwordBlock("");
    shared::Settings stored = base;
    stored.blocks["Work"].web = {"elsewhere.example"};
    for (const bool renamed : {true, false}) {
        SCOPED_TRACE(renamed ? "renamed" : "deleted");
        stillmoor::testing::FakeAgent agent;
        agent.openDatabases();
        agent.setSettings(stored);
        shared::Settings edited;
        NewPasswords passwords;
        if (renamed) {
            edited.blocks["Deep Work"] = base.blocks.at("Work");
            passwords.renamed["Deep Work"] = "Work";
        }
        const auto outcome = storeFromPage(operationContext(*agent.state), base, edited, passwords);
        EXPECT_EQ(outcome.isRefused() ? outcome.refusal() : "done",
                  std::string("\u201cWork\u201d was changed elsewhere while you ") + (renamed ? "renamed" : "deleted") +
                      " it.");
        EXPECT_EQ(*agent.state->currentSettings.copy(), stored);
    }
}

// One page renamed "Work" while another edited it: the second save was refused as made to a block
// deleted elsewhere. It names the block's new name, through every rename stored since.
TEST(GuardedChange, AnEditToABlockRenamedByAnotherPagesSaveNamesItsNewName) {
    shared::Settings base;
    base.blocks["Work"] = passwordBlock("");
    stillmoor::testing::FakeAgent agent;
    agent.openDatabases();
    agent.setSettings(base);
    const auto context = operationContext(*agent.state);
    const auto rename = [&](const shared::Settings& from, const std::string& was, const std::string& to) {
        shared::Settings edited = from;
        edited.blocks[to] = edited.blocks.at(was);
        edited.blocks.erase(was);
        NewPasswords passwords;
        passwords.renamed[to] = was;
        const auto outcome = storeFromPage(context, from, edited, passwords);
        EXPECT_FALSE(outcome.isRefused()) << outcome.refusal();
        return edited;
    };
    const auto renamed = rename(base, "Work", "Deep Work");
    rename(renamed, "Deep Work", "Focus");
    shared::Settings edited = base;
    edited.blocks.at("Work").web = {"page.example"};
    const auto outcome = storeFromPage(context, base, edited);
    EXPECT_EQ(outcome.isRefused() ? outcome.refusal() : "done",
              "\u201cWork\u201d was renamed to \u201cFocus\u201d elsewhere while you edited it.");
    const auto now = *agent.state->currentSettings.copy();
    ASSERT_EQ(now.blocks.size(), 1u);
    EXPECT_EQ(now.blocks.at("Focus").web, base.blocks.at("Work").web);
}

// A device block's shown name in a rename is judged as a new device block's, by the one table of names.
TEST(GuardedChange, APageSaveJudgesARenamedDeviceBlocksShownNameAsANewDeviceBlocksName) {
    const auto nameCases = stillmoor::testing::readNameCases();
    ASSERT_FALSE(nameCases.empty());
    shared::Settings stored;
    stored.blocks["Frostlock,B"] = shared::makeDefaultBlock();
    stored.blocks["Frostlock,B"].apps = {"frostlock:logoff"};
    for (const auto& c : nameCases) {
        SCOPED_TRACE(c.what);
        const std::string to = std::string(shared::kDeviceBlockPrefix) + c.name;
        stillmoor::testing::FakeAgent agent;
        agent.openDatabases();
        agent.setSettings(stored);
        shared::Settings edited;
        edited.blocks[to] = stored.blocks.at("Frostlock,B");
        NewPasswords passwords;
        passwords.renamed[to] = "Frostlock,B";
        const auto outcome = storeFromPage(operationContext(*agent.state), stored, edited, passwords);
        EXPECT_EQ(outcome.isRefused(), c.device.has_value()) << (outcome.isRefused() ? outcome.refusal() : "");
        EXPECT_EQ(agent.state->currentSettings.copy()->blocks.contains(to), !c.device.has_value());
    }
}

// A page's save, crafted or not, gives no block it adds or renames a name another block goes by, a
// device block by its name after the prefix: case by case of the table the command line and the
// page are held to.
TEST(GuardedChange, APageSaveGivesNoNewNameThatAnotherBlockGoesBy) {
    const auto cases = stillmoor::testing::readUsedNameCases();
    ASSERT_FALSE(cases.empty());
    const std::string renamed = "Frostlock,Before the rename";
    int judged = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shared::Settings stored;
        for (const auto& name : c.blocks) stored.blocks[name] = shared::makeDefaultBlock();
        // A new block is the page's; a device block only comes to a new name by a rename.
        if (stored.blocks.contains(c.key())) continue;
        ++judged;
        if (c.device) stored.blocks[renamed] = shared::makeDefaultBlock();
        stillmoor::testing::FakeAgent agent;
        agent.openDatabases();
        agent.setSettings(stored);
        shared::Settings edited = stored;
        NewPasswords passwords;
        edited.blocks[c.key()] = shared::makeDefaultBlock();
        if (c.device) {
            edited.blocks.erase(renamed);
            passwords.renamed[c.key()] = renamed;
        }
        const auto outcome = storeFromPage(operationContext(*agent.state), stored, edited, passwords);
        EXPECT_EQ(outcome.isRefused() ? outcome.refusal() : "done",
                  c.used ? "Invalid block name \u201c" + c.name + "\u201d. This block name is already used." : "done");
        const auto names = [](const shared::Settings& settings) {
            std::vector<std::string> names;
            for (const auto& [name, block] : settings.blocks) names.push_back(name);
            return names;
        };
        EXPECT_EQ(names(*agent.state->currentSettings.copy()), names(c.used ? stored : edited));
    }
    EXPECT_GT(judged, 0);
}

}  // namespace
}  // namespace stillmoor::engine
