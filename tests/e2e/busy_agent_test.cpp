#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

class BusyAgentTest : public SettingsAgentTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startAgent(tenMegabytes()));
        auto parsed = PageAddress::parse(openPage());
        ASSERT_TRUE(parsed);
        address = *parsed;
        page = std::make_unique<PageEventStream>(address);
        ASSERT_TRUE(page->nextOfKind("hello"));
        const auto document = answerTo("GetValue", {{"value", "document"}, {"data", ""}}, "1");
        ASSERT_TRUE(document.contains("version")) << document.dump().substr(0, 300);
        version = document["version"].get<std::uint64_t>();
    }

    // Posts `name` as the page does, with the promise `id`, without waiting for its answer.
    void post(const std::string& name, json body, const std::string& id) {
        body["promiseId"] = id;
        ASSERT_EQ(postAsPage(address, ".host/message/" + name, body.dump()), 204);
    }
    // The answer to the promise `id`, which may come after others; null when none came.
    json answer(const std::string& id) {
        for (;;) {
            auto event = page->nextOfKind("evaluate", 3 * kPatience);
            if (!event) return nullptr;
            auto resolved = resolution((*event)["script"].get<std::string>());
            if (resolved && resolved->promiseId == id) return resolved->payload;
        }
    }
    json answerTo(const std::string& name, json body, const std::string& id) {
        post(name, std::move(body), id);
        return answer(id);
    }

    PageAddress address;
    std::unique_ptr<PageEventStream> page;
    std::uint64_t version = 0;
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

}  // namespace
}  // namespace stillmoor::testing
