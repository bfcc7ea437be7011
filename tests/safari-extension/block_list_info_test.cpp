/*
 * Checks that the published block-list text decodes only when every record is whole, and that its
 * stored form stays small. The size test builds matching Settings and BlockListInfo side by side
 * and encodes both. It then escapes the published text again as a JSON string and compares that
 * with the settings document.
 */
#include "shared/block_list_info.h"

#include <gtest/gtest.h>

#include "shared/settings.h"
#include "tests/safari-extension/appex_fixture.h"

namespace stillmoor::appex {
namespace {

TEST(DecodeBlockListInfo, ReadsThePublishedFormWholeOrNotAtAll) {
    // Round trip: record A has all three lists, and B has only an empty block list.
    const shared::BlockListInfo published = {{"A", blockInfo({"a.org"}, {"a.org/x"}, {"b.org"})}, {"B", blockInfo({})}};
    EXPECT_EQ(shared::decodeBlockListInfo(publishedText(published)), published);
    // A top-level key besides "blocks" is ignored, and an empty "blocks" decodes to an empty map.
    EXPECT_EQ(shared::decodeBlockListInfo(R"({"blocks":{},"extra":1})"), shared::BlockListInfo{});

    // Every field but blockList, so each case below adds or breaks only that one field.
    const std::string record =
        R"("lock":"none","password":"","randomTextLength":"","exceptionList":[],"allowanceList":[],"titleList":[])";
    EXPECT_TRUE(
        shared::decodeBlockListInfo(R"({"blocks":{"A":{)" + record + R"(,"blockList":["a.org"],"more":null}}})"));
    // Each text must fail as a whole: not JSON, no "blocks", "blocks" not an object, blockList
    // missing, null, holding a number, or a plain string.
    for (std::string text : {
             std::string("not json"),
             std::string("{}"),
             std::string(R"({"blocks":[]})"),
             R"({"blocks":{"A":{)" + record + R"(}}})",
             R"({"blocks":{"A":{)" + record + R"(,"blockList":null}}})",
             R"({"blocks":{"A":{)" + record + R"(,"blockList":["a.org",1]}}})",
             R"({"blocks":{"A":{)" + record + R"(,"blockList":"a.org"}}})",
         }) {
        // Printing the text names the case that decoded when it should not have.
        EXPECT_FALSE(shared::decodeBlockListInfo(text)) << text;
    }
}

// The app-group suite's limit counts on it: the published text, escaped again as the suite stores
// it, takes at most three times the settings document its blocks come from.
TEST(BlockListInfoSize, InTheSuiteAtMostThreeTimesTheSettingsItIsPublishedFrom) {
    struct Case {
        std::string name;
        int blocks;
        std::string entry;
        int entries;
    };
    // These cases cover characters that grow when escaped, many one-character or empty entries,
    // many empty blocks, and a block keyed by the empty string.
    const Case cases[] = {
        {"slashes", 1, std::string(1000, '/'), 100},
        {"quotes", 1, std::string(1000, '"'), 100},
        {"backslashes", 1, std::string(1000, '\\'), 100},
        {"control characters", 1, std::string(1000, '\x01'), 100},
        {"one slash each", 1, "/", 10'000},
        {"empty entries", 1, "", 10'000},
        {"blocks with nothing", 1000, "", 0},
        {"unnamed block", 1, "", 0},
    };
    for (const auto& c : cases) {
        shared::Settings settings;
        shared::BlockListInfo published;
        for (int b = 0; b < c.blocks; ++b) {
            // Only the "unnamed block" case keys its single block by the empty string.
            const std::string name = c.name == "unnamed block" ? "" : std::to_string(b);
            shared::Block block = shared::makeDefaultBlock();
            shared::BlockInfo info;
            // Both sides get the same entries; apps carry a "title:" prefix while titleList holds
            // the bare entries.
            block.web = std::vector<std::string>(c.entries, c.entry);
            block.exceptions = std::vector<std::string>(c.entries, c.entry);
            block.apps = std::vector<std::string>(c.entries, "title:" + c.entry);
            info.blockList = block.web;
            info.exceptionList = block.exceptions;
            info.titleList = std::vector<std::string>(c.entries, c.entry);
            settings.blocks[name] = std::move(block);
            published[name] = std::move(info);
        }
        const auto document = shared::encodeSettings(settings);
        const auto text = shared::encodeBlockListInfo(published);
        ASSERT_TRUE(document && text) << c.name;
        // Dumping the text as a JSON string escapes it a second time; ensure_ascii off keeps
        // non-ASCII bytes raw, and replace swaps ill-formed UTF-8 for U+FFFD instead of throwing.
        const auto stored = nlohmann::json(*text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        EXPECT_LE(stored.size(), 3 * document->size()) << c.name;
    }
}

}  // namespace
}  // namespace stillmoor::appex
