#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "shared/block_text_stamps.h"
#include "tests/e2e/settings_agent.h"

namespace stillmoor::testing {
namespace {

using nlohmann::json;

constexpr const char* kOwnPassword = "own-secret-4";

// The agent of an installed root with a block behind its own password, and the page's requests
// played over HTTP with its token: what any process holding the token can post.
class LockEdgesTest : public SettingsAgentTest {
protected:
    void SetUp() override {
        shared::Settings settings;
        settings.blocks["Work"] = shared::makeDefaultBlock();
        settings.blocks["Work"].web = {"distraction.example"};
        settings.blocks["Guarded"] = shared::makeDefaultBlock();
        settings.blocks["Guarded"].web = {"games.example"};
        settings.blocks["Guarded"].lock = "password";
        settings.blocks["Guarded"].password = kOwnPassword;
        ASSERT_NO_FATAL_FAILURE(startAgent(settings));
        auto parsed = PageAddress::parse(openPage());
        ASSERT_TRUE(parsed);
        address = *parsed;
        page = std::make_unique<PageEventStream>(address);
        ASSERT_TRUE(page->nextOfKind("hello"));
    }

    // Posts the message `name` as the page does and returns the agent's answer; null when none came.
    json request(const std::string& name, json body) {
        return requestAsPage(address, *page, name, std::move(body), std::to_string(++lastPromise), scripts);
    }

    shared::Settings current() { return storedDocument(root.path()); }

    // The page's save of `change` made to the document as it is, from that document, with `extra`.
    json saveChange(const std::function<void(shared::Settings&)>& change, const json& extra = json::object()) {
        return request("GetSettings", changeSaveBody(current(), change, extra));
    }

    PageAddress address;
    std::unique_ptr<PageEventStream> page;
    int lastPromise = 0;
    std::vector<std::string> scripts;
};

// A block the command line adds has no random-text length; locked behind random text as it is set
// up, it asks for the usual 30 characters, and a save can't cut that to one.
TEST_F(LockEdgesTest, ARandomTextLockWithoutALengthCannotBeCutToOneCharacterByASave) {
    ASSERT_EQ(client({"-add-block", "Typing"}).output, "\n");
    ASSERT_EQ(current().blocks.at("Typing").randomTextLength, "");
    auto answer = saveChange([](shared::Settings& s) { s.blocks.at("Typing").lock = "randomText"; });
    ASSERT_EQ(answer["result"], "done") << answer;
    ASSERT_EQ(client({"-start", "Typing", "-as-is"}).output, "\n");

    for (const char* shorter : {"1", "29"}) {
        answer = saveChange([&](shared::Settings& s) { s.blocks.at("Typing").randomTextLength = shorter; });
        EXPECT_EQ(answer["result"], "refused") << shorter;
        EXPECT_EQ(answer["reason"], "\u201cTyping\u201d is locked, so its random text can't get shorter.");
    }
    EXPECT_EQ(current().blocks.at("Typing").randomTextLength, "");
    const auto locks = request("GetValue", {{"value", "locks"}, {"data", ""}});
    EXPECT_EQ(locks["blocks"]["Typing"]["shortestRandomText"], 30);
    const auto made = request("RandomTextForStop", {{"name", "Typing"}});
    ASSERT_EQ(made["result"], "done") << made;
    EXPECT_EQ(made["text"].get<std::string>().size(), 30u);

    answer = saveChange([](shared::Settings& s) { s.blocks.at("Typing").randomTextLength = "40"; });
    EXPECT_EQ(answer["result"], "done") << answer;
    EXPECT_EQ(request("RandomTextForStop", {{"name", "Typing"}})["text"].get<std::string>().size(), 40u);
}

// A block that only its locking dated autostart holds keeps its random text from getting shorter:
// the page is told the shortest a start takes, and the start takes that and nothing shorter.
TEST_F(LockEdgesTest, ARandomTextStartOfABlockItsAutostartHoldsTakesTheShortestThePageIsTold) {
    const auto tomorrow = platform::systemClock().now().plusSeconds(24 * 60 * 60);
    auto answer = saveChange([&](shared::Settings& s) {
        s.blocks.at("Work").autostart = "time," + shared::dateStampOf(tomorrow) + ",true";
    });
    ASSERT_EQ(answer["result"], "done") << answer;
    const auto locks = request("GetValue", {{"value", "locks"}, {"data", ""}});
    EXPECT_EQ(locks["blocks"]["Work"]["shortestRandomText"], 30);

    EXPECT_EQ(client({"-start", "Work", "-random-text", "29"}).output,
              "Error: \u201cWork\u201d is locked, so its random text can't get shorter.\n\n");
    EXPECT_EQ(current().blocks.at("Work").enabled, "false");
    EXPECT_EQ(client({"-start", "Work", "-random-text", "30"}).output, "\n");
    EXPECT_EQ(current().blocks.at("Work").lock, "randomText");
}

// A lock for one minute holds at least a minute, whatever second it is asked at, and less than two.
TEST_F(LockEdgesTest, ALockForAMinuteHoldsAtLeastAMinuteAndLessThanTwo) {
    const Date asked = platform::systemClock().now();
    ASSERT_EQ(client({"-start", "Work", "-lock", "1"}).output, "\n");
    const Date answered = platform::systemClock().now();
    const auto end = shared::readDateStamp(current().blocks.at("Work").lock);
    ASSERT_TRUE(end) << current().blocks.at("Work").lock;
    EXPECT_GE(end->secondsSince(asked), 60);
    EXPECT_LT(end->secondsSince(answered), 120);
    EXPECT_EQ(client({"-stop", "Work"}).output,
              "Error: This block is locked and can't be stopped via command line.\n\n");
}

// A new block can't take a kept block's password by claiming to be it renamed: the claim counts
// only for a block the same save takes away, and a password lock without its password is refused.
TEST_F(LockEdgesTest, ANewBlockClaimingAKeptBlocksNameGetsNoneOfItsPassword) {
    const json claim = {{"passwords", json{{"renamed", {{"Copy", "Guarded"}}}}.dump()}};
    auto answer = saveChange(
        [](shared::Settings& s) {
            s.blocks["Copy"] = s.blocks.at("Guarded");
            s.blocks["Copy"].password.clear();
        },
        claim);
    EXPECT_EQ(answer["result"], "refused") << answer;
    EXPECT_EQ(answer["reason"], "\u201cCopy\u201d can't be locked with an empty password.");
    EXPECT_FALSE(current().blocks.contains("Copy"));

    // Unlocked, it is added with no password at all.
    answer = saveChange(
        [](shared::Settings& s) {
            s.blocks["Copy"] = s.blocks.at("Guarded");
            s.blocks["Copy"].lock = "none";
        },
        claim);
    ASSERT_EQ(answer["result"], "done") << answer;
    EXPECT_EQ(current().blocks.at("Copy").password, "");
    EXPECT_EQ(current().blocks.at("Guarded").password, kOwnPassword);
}

}  // namespace
}  // namespace stillmoor::testing
