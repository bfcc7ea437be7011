#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ui/page_change.h"
#include "shared/block_text_names.h"
#include "tests/e2e/settings_agent.h"

// The settings page's saves into a block of thousands of websites, which the agent makes to the
// lists it holds rather than to the block's JSON: each stores the document the same edit of the
// whole document makes, and answers with what the page needs to hold it; a change the agent
// refuses is refused with the reason the same save sent whole gets, and nothing is stored.
namespace stillmoor::testing {
namespace {

using nlohmann::json;

constexpr int kWebsites = 4000;

std::string website(int number) {
    char text[32];
    std::snprintf(text, sizeof text, "w%07d.example", number);
    return text;
}

// "Big", with its thousands of websites, and "Locked", running behind a lock that holds until a
// restart.
shared::Settings largeBlockDocument() {
    shared::Settings settings;
    auto& big = settings.blocks["Big"] = shared::makeDefaultBlock();
    big.exceptions = {std::string(shared::kLocalFilesException)};
    for (int i = 0; i < kWebsites; ++i) big.web.push_back(website(i));
    auto& locked = settings.blocks["Locked"] = shared::makeDefaultBlock();
    locked.enabled = "true";
    locked.lock = "restart";
    locked.web = {"locked.example", "kept.example"};
    return settings;
}

json listChange(const std::string& block, const std::string& list, json change) {
    return {{"change", {{"blocks", {{"change", {{block, {{"lists", {{list, std::move(change)}}}}}}}}}}}};
}

void removeWebsite(shared::Settings& settings, const std::string& block, const std::string& entry) {
    auto web = settings.blocks.at(block).web.items();
    web.erase(std::remove(web.begin(), web.end(), entry), web.end());
    settings.blocks.at(block).web = std::move(web);
}

// What makes `to` of `from`, in the page's form, cut short: "{}" when they are the same.
std::string differences(const shared::Settings& from, const shared::Settings& to) {
    return ui::pageChange(ui::PageJson::parse(*shared::encodeSettings(from)),
                          ui::PageJson::parse(*shared::encodeSettings(to)))
        .dump()
        .substr(0, 400);
}

class LargeBlockSaveTest : public PageAgentTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startAgent(largeBlockDocument()));
        ASSERT_NO_FATAL_FAILURE(openPageStream());
        held = ui::PageJson::parse(firstDocument.dump());
    }

    // The page's save of `change` made to the document it holds; its answer, after which the page
    // holds what the answer says is in force.
    json save(const json& change, const std::string& passwords = "") {
        json body = {{"version", std::to_string(version)}, {"change", change}};
        if (!passwords.empty()) body["passwords"] = passwords;
        const auto answered = answerTo("GetSettings", body, std::to_string(++promise));
        if (answered.contains("version")) version = answered["version"].get<std::uint64_t>();
        if (answered["result"] == "done") {
            EXPECT_EQ(answered["from"], "edited");
            EXPECT_TRUE(ui::applyPageChange(held, ui::PageJson::parse(change.dump())));
            EXPECT_TRUE(ui::applyPageChange(held, ui::PageJson::parse(answered["change"].dump())));
        }
        return answered;
    }

    ui::PageJson held;
    int promise = 1;
};

TEST_F(LargeBlockSaveTest, ASaveIntoALargeBlockStoresWhatTheSameEditOfTheWholeDocumentStores) {
    shared::Settings expected = storedDocument(root.path());
    struct Step {
        std::string what;
        json change;
        std::function<void(shared::Settings&)> edit;
        std::string passwords;
    };
    const std::vector<Step> steps = {
        {"websites added", listChange("Big", "web", {{"added", {"new.example", "other.example"}}}),
         [](shared::Settings& s) {
             s.blocks.at("Big").web.push_back("new.example");
             s.blocks.at("Big").web.push_back("other.example");
         },
         ""},
        {"websites removed", listChange("Big", "web", {{"removed", {website(10), website(kWebsites - 1)}}}),
         [](shared::Settings& s) {
             removeWebsite(s, "Big", website(10));
             removeWebsite(s, "Big", website(kWebsites - 1));
         },
         ""},
        // Listed before and after, it stays where it stands.
        {"a website removed and added again",
         listChange("Big", "web", {{"removed", {website(20)}}, {"added", {website(20)}}}), [](shared::Settings&) {},
         ""},
        {"an exception added", listChange("Big", "exceptions", {{"added", {"allowed.example"}}}),
         [](shared::Settings& s) { s.blocks.at("Big").exceptions.push_back("allowed.example"); }, ""},
        {"the block renamed",
         {{"change", {{"blocks", {{"rename", {{"Big 2", "Big"}}}}}}}},
         [](shared::Settings& s) {
             auto block = s.blocks.extract("Big");
             block.key() = "Big 2";
             s.blocks.insert(std::move(block));
         },
         json{{"renamed", {{"Big 2", "Big"}}}}.dump()},
        {"a website added under its new name", listChange("Big 2", "web", {{"added", {"renamed.example"}}}),
         [](shared::Settings& s) { s.blocks.at("Big 2").web.push_back("renamed.example"); }, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const auto answered = save(step.change, step.passwords);
        ASSERT_EQ(answered["result"], "done") << answered.dump().substr(0, 300);
        step.edit(expected);
        const auto stored = storedDocument(root.path());
        EXPECT_EQ(differences(expected, stored), "{}");
        // The page's document, with the answer, is the one stored.
        EXPECT_EQ(json::parse(held.dump()), json::parse(*shared::encodeSettings(stored)));
    }

    // The guard's refusal: a website taken from the locked block. The same edit sent whole is refused
    // with the same reason.
    const auto base = storedDocument(root.path());
    const auto refused = save(listChange("Locked", "web", {{"removed", {"locked.example"}}}));
    EXPECT_EQ(refused["result"], "refused");
    EXPECT_EQ(refused["reason"], shared::quotedBlockName("Locked") + " is locked, so its websites can't be removed.");
    const auto whole = answerTo(
        "GetSettings", changeSaveBody(base, [](shared::Settings& s) { removeWebsite(s, "Locked", "locked.example"); }),
        std::to_string(++promise));
    EXPECT_EQ(whole["result"], "refused");
    EXPECT_EQ(whole["reason"], refused["reason"]);
    // A change that does not fit the document it names: a website removed that the block does not list.
    const auto unfit = save(listChange("Big 2", "web", {{"removed", {"absent.example"}}}));
    EXPECT_EQ(unfit["result"], "refused");
    EXPECT_EQ(unfit["reason"],
              "The changes the page sent do not fit the settings they were made to. Nothing was saved.");
    EXPECT_EQ(differences(base, storedDocument(root.path())), "{}");
}

}  // namespace
}  // namespace stillmoor::testing
