#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/command_relay.h"
#include "platform/session.h"
#include "platform/user_defaults.h"
#include "shared/database_file_names.h"
#include "tests/e2e/settings_agent.h"

// Commands given on the command line while the agent stores a document of 10 MB that the
// settings page changed: each is answered with its own answer. Such a save held the agent longer
// than a client waits for it, and a command given meanwhile was answered "did not come back" (or
// "isn't responding") though it was carried out.
namespace stillmoor::testing {
namespace {

using nlohmann::json;

// Nine blocks, 10,000 websites of 1,000 bytes among eight of them: 10 MB.
shared::Settings tenMegabytes() {
    shared::Settings settings;
    for (int b = 1; b <= 9; ++b) settings.blocks["Block " + std::to_string(b)] = shared::makeDefaultBlock();
    for (int i = 0; i < 10000; ++i) {
        auto site = "site" + std::to_string(i) + ".example.com/articles/";
        site.resize(1000, 'a');
        settings.blocks["Block " + std::to_string(i % 8 + 1)].web.push_back(std::move(site));
    }
    return settings;
}

class BusyAgentTest : public PageAgentTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startAgent(tenMegabytes()));
        ASSERT_NO_FATAL_FAILURE(openPageStream());
    }
};

// What the page saves: one option switched, as it sends it, or a list of 3,000 websites (3 MB)
// imported into the last block; each save is under way when the commands come.
struct BusySave {
    const char* name;
    json change;
    std::size_t blockNineWebsites;
};

std::vector<std::string> importedList() {
    std::vector<std::string> list;
    for (int i = 0; i < 3000; ++i) {
        auto site = "imported" + std::to_string(i) + ".example.org/";
        site.resize(1000, 'b');
        list.push_back(std::move(site));
    }
    return list;
}

class BusyAgentSaveTest : public BusyAgentTest, public ::testing::WithParamInterface<BusySave> {};

TEST_P(BusyAgentSaveTest, CommandsGivenWhileThePagesSaveIsStoredGetTheirOwnAnswers) {
    ASSERT_NO_FATAL_FAILURE(
        post("GetSettings", {{"version", std::to_string(version)}, {"change", GetParam().change}}, "2"));
    EXPECT_EQ(client({"-status", "Block 1"}).output, "Disabled\n\n");
    EXPECT_EQ(client({"-add", "Block 9", "-web", "during.example.com"}).output, "\n");
    EXPECT_NE(client({"-list-blocks"}).output.find("\nBlock 9\n"), std::string::npos);

    const auto saved = answer("2");
    EXPECT_EQ(saved["result"], "done") << saved.dump().substr(0, 300);
    const auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    const auto& web = stored->blocks.at("Block 9").web;
    EXPECT_EQ(web.size(), GetParam().blockNineWebsites);
    EXPECT_NE(std::find(web.begin(), web.end(), "during.example.com"), web.end());
    EXPECT_EQ(stored->blocks.at("Block 1").web.size(), 1250u);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, BusyAgentSaveTest,
    ::testing::Values(
        BusySave{"OneOption", {{"change", {{"settings", {{"set", {{"show24hour", "true"}}}}}}}}, 1},
        BusySave{"AnImportedList",
                 {{"change",
                   {{"blocks", {{"change", {{"Block 9", {{"lists", {{"web", {{"added", importedList()}}}}}}}}}}}}}},
                 3001}),
    [](const auto& info) { return std::string(info.param.name); });

// An agent whose stores of its settings the test holds in their write for as long as it wants, as a
// slow disk or a large document would hold them, on a document of one block.
class HeldStoreTest : public PageAgentTest {
protected:
    void SetUp() override {
        shared::Settings settings;
        settings.blocks["Work"] = shared::makeDefaultBlock();
        const std::string sanitizers = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        ASSERT_NO_FATAL_FAILURE(startAgent(
            settings, {{"LD_PRELOAD", HELD_WRITES},
                       {"HOLD_WRITES_TO", std::string(shared::kAppDatabaseFile) + "-wal"},
                       {"HOLD_WHILE", hold.string()},
                       {"HOLD_MARK", held.string()},
                       // The sanitizers' library need not come first: the preloaded one is not sanitized.
                       {"ASAN_OPTIONS", sanitizers + (sanitizers.empty() ? "" : ":") + "verify_asan_link_order=0"}}));
    }

    void TearDown() override {
        release();
        PageAgentTest::TearDown();
    }

    // From now on every store waits in its write, until release.
    void holdStores() { std::ofstream(hold).put('\n'); }
    bool aStoreIsHeld() {
        return pollUntil([&] { return std::filesystem::exists(held); });
    }
    void release() { std::filesystem::remove(hold); }

    // The progress marks the agent has written for commands it has not answered: when each was
    // written, by request.
    std::map<std::string, double> marks() {
        std::map<std::string, double> found;
        auto defaults = platform::openUserDefaults(root.paths(platform::currentLoginName()), platform::kStandardSuite);
        const auto entries = defaults ? defaults->value("commandReturnArgs") : std::nullopt;
        if (!entries || !entries->is_object()) return found;
        for (const auto& [id, entry] : entries->items()) {
            if (entry.is_object() && !entry.contains("reply") && entry.contains("written") &&
                entry["written"].is_number())
                found[id] = entry["written"].get<double>();
        }
        return found;
    }

    const std::filesystem::path hold = root.path() / "hold";
    const std::filesystem::path held = root.path() / "held";
};

// A save of the settings page holds the agent's changes until it is stored; a command that only
// reads is answered meanwhile, from the settings in force.
TEST_F(HeldStoreTest, AStatusIsAnsweredWhileThePagesSaveIsHeldInItsStore) {
    ASSERT_NO_FATAL_FAILURE(openPageStream());
    holdStores();
    ASSERT_NO_FATAL_FAILURE(post("GetSettings",
                                 {{"version", std::to_string(version)},
                                  {"change", {{"change", {{"settings", {{"set", {{"show24hour", "true"}}}}}}}}}},
                                 "2"));
    ASSERT_TRUE(aStoreIsHeld()) << agent->output();
    EXPECT_EQ(client({"-status", "Work"}).output, "Disabled\n\n");
    EXPECT_NE(client({"-list-blocks"}).output.find("\nWork\n"), std::string::npos);
    release();
    EXPECT_EQ(answer("2")["result"], "done");
}

// A change held in its store well past the client's own wait of five seconds: the agent marks it as
// being carried out meanwhile, and the client, which keeps waiting, prints its answer once it is
// stored.
TEST_F(HeldStoreTest, AChangeHeldPastTheClientsWaitIsAnsweredOnceStored) {
    holdStores();
    ChildProcess waiting(blockerExecutable(), {"-add-block", "Later"}, environment(), root.path() / "waiting.log");
    ASSERT_TRUE(aStoreIsHeld()) << agent->output();
    // Marks written over more than a wait: the client has waited past its five seconds.
    std::set<double> written;
    EXPECT_TRUE(pollUntil([&] {
        for (const auto& [id, at] : marks()) written.insert(at);
        return written.size() >= 2 && *written.rbegin() - *written.begin() > 5.0;
    })) << waiting.output();
    EXPECT_FALSE(waiting.waitForExit(std::chrono::milliseconds(0))) << waiting.output();
    release();
    EXPECT_EQ(waiting.waitForExit(kPatience), 0);
    EXPECT_EQ(waiting.output(), "\n");
    EXPECT_TRUE(storedDocument(root.path()).blocks.contains("Later"));
    EXPECT_TRUE(marks().empty());
}

// The agent killed while it stores a group of changes given together: no change whose client was
// told it was done is missing from the settings the next start reads, and none is carried out
// twice, whatever became of the others (their clients say that no answer came back, or, for those
// not yet taken, that it isn't responding; the next start carries those out).
TEST_F(HeldStoreTest, AKillWhileAGroupIsStoredLosesNoChangeThatWasAcknowledged) {
    std::vector<std::string> acknowledged;
    for (int i = 0; i < 3; ++i) {
        const std::string website = "before" + std::to_string(i) + ".example";
        ASSERT_EQ(client({"-add", "Work", "-web", website}).output, "\n");
        acknowledged.push_back(website);
    }
    holdStores();
    std::vector<std::pair<std::unique_ptr<ChildProcess>, std::string>> clients;
    for (int i = 0; i < 12; ++i) {
        const std::string website = "during" + std::to_string(i) + ".example";
        clients.emplace_back(std::make_unique<ChildProcess>(blockerExecutable(),
                                                            std::vector<std::string>{"-add", "Work", "-web", website},
                                                            environment(), root.path() / (website + ".log")),
                             website);
    }
    ASSERT_TRUE(aStoreIsHeld()) << agent->output();
    // Marks are written for the changes under way: each client that was taken waits on.
    ASSERT_TRUE(pollUntil([&] { return !marks().empty(); }));
    ASSERT_TRUE(agent->signal(SIGKILL));
    ASSERT_TRUE(agent->waitForExit(kPatience));
    release();

    agent = std::make_unique<ChildProcess>(blockerExecutable(), std::vector<std::string>{"-agent"}, environment(),
                                           root.path() / "restarted.log");
    ASSERT_TRUE(pollUntil([&] { return agent->output().find(kRunningLine) != std::string::npos; })) << agent->output();
    int answered = 0;
    for (auto& [process, website] : clients) {
        ASSERT_TRUE(process->waitForExit(kPatience)) << website;
        const std::string output = process->output();
        if (output == "\n") {
            acknowledged.push_back(website);
            ++answered;
        } else {
            EXPECT_TRUE(output == std::string(shell::kTakenWithoutReplyLine) + "\n" ||
                        output == std::string(shell::kNotRespondingLine) + "\n")
                << website << ": " << output;
        }
    }
    // Held from before the first of them was carried out to the kill: none was answered.
    EXPECT_EQ(answered, 0);
    // Those the next start carried out are stored by then.
    EXPECT_EQ(client({"-status", "Work"}).output, "Disabled\n\n");
    const auto web = storedDocument(root.path()).blocks.at("Work").web;
    for (const auto& website : acknowledged) {
        EXPECT_EQ(std::count(web.begin(), web.end(), website), 1) << website;
    }
    for (const auto& [process, website] : clients) EXPECT_LE(std::count(web.begin(), web.end(), website), 1);
}

}  // namespace
}  // namespace stillmoor::testing
