/*
 * Tests the JSON text that stores each block's record under a top-level blocks object, and the
 * decoder that reads it back. Writing gives compact text with seven members in a fixed order and
 * every / escaped. It fails as a whole when any name or entry is not UTF-8. Reading accepts
 * members in any order but fails as a whole when any block is incomplete or wrongly typed. A last
 * test rebuilds the text through an nlohmann tree over seeded random records and compares it byte
 * for byte. It also checks the size function and the check that tells a text from the one the
 * records would give.
 */
#include "shared/block_list_info.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared/json_record.h"
#include "shared/text_helpers.h"

namespace stillmoor::shared {
namespace {

// The record has a / in an entry, a non-ASCII entry, and an allowance list holding one empty
// string, which must survive a round trip as an entry.
BlockInfo workRecord() {
    BlockInfo record;
    record.blockList = {"example.com/path", "Zürich.ch"};
    record.exceptionList = {"docs.example.com"};
    record.allowanceList = {""};
    record.titleList = {"Inbox"};
    return record;
}

TEST(BlockListInfo, TextIsCompactWithEveryMemberSlashEscapedAndUtf8Kept) {
    // Only the / inside the entry is escaped; non-ASCII text is written as raw UTF-8 bytes, and
    // lock, password and randomTextLength take their defaults.
    EXPECT_EQ(encodeBlockListInfo({{"Work", workRecord()}}),
              R"({"blocks":{"Work":{"lock":"none","password":"","randomTextLength":"",)"
              R"("blockList":["example.com\/path","Zürich.ch"],"exceptionList":["docs.example.com"],)"
              R"("allowanceList":[""],"titleList":["Inbox"]}}})");
}

TEST(BlockListInfo, BlockWithoutRulesKeepsEveryMemberAndNoBlockGivesAnEmptyObject) {
    // A default record still writes all seven members, with lock none and empty strings and lists,
    // so a reader never meets a missing member.
    EXPECT_EQ(encodeBlockListInfo({{"Quiet", BlockInfo{}}}),
              R"({"blocks":{"Quiet":{"lock":"none","password":"","randomTextLength":"","blockList":[],)"
              R"("exceptionList":[],"allowanceList":[],"titleList":[]}}})");
    EXPECT_EQ(encodeBlockListInfo({}), R"({"blocks":{}})");
}

TEST(BlockListInfo, AwkwardNamesComeBackUnchanged) {
    // The name holds a quote, a backslash, a / and a non-ASCII letter, each of which must be
    // escaped or kept so that decoding gives the same map.
    BlockListInfo blocks{{"Say \"no\" \\ to Café/Bar", workRecord()}, {"Work", BlockInfo{}}};
    auto text = encodeBlockListInfo(blocks);
    ASSERT_TRUE(text);
    EXPECT_EQ(decodeBlockListInfo(*text), blocks);
}

TEST(BlockListInfo, TextThatIsNotUtf8CannotBeWritten) {
    // A stray byte that is not UTF-8 in a name, or an entry cut off mid-character, makes the whole
    // write fail rather than give partial text.
    EXPECT_FALSE(encodeBlockListInfo({{"Work\xff", BlockInfo{}}}));
    BlockInfo record;
    record.blockList = {"\xc3"};
    EXPECT_FALSE(encodeBlockListInfo({{"Work", record}}));
}

TEST(BlockListInfo, MembersMayComeInAnyOrderAndUnknownOnesAreIgnored) {
    // lockTimeLeft and the top-level extra member are no part of the record and are skipped
    // without error.
    auto decoded = decodeBlockListInfo(
        R"({"extra":1,"blocks":{"Work":{"titleList":["Inbox"],"lockTimeLeft":"5","allowanceList":[""],)"
        R"("exceptionList":["docs.example.com"],"blockList":["example.com/path","Zürich.ch"],)"
        R"("randomTextLength":"","password":"","lock":"none"}}})");
    EXPECT_EQ(decoded, (BlockListInfo{{"Work", workRecord()}}));
    EXPECT_EQ(decodeBlockListInfo(R"({"blocks":{}})"), BlockListInfo{});
}

TEST(BlockListInfo, OneIncompleteBlockMakesTheWholeTextUnreadable) {
    const std::string good = R"({"lock":"none","password":"","randomTextLength":"","blockList":[],"exceptionList":[],)"
                             R"("allowanceList":[],"titleList":[]})";
    // Places the text under test as the fifth of five blocks after four good ones, so a failure
    // there must discard the four already read.
    auto withFifth = [&](const std::string& fifth) {
        return R"({"blocks":{"A":)" + good + R"(,"B":)" + good + R"(,"C":)" + good + R"(,"D":)" + good + R"(,"E":)" +
               fifth + "}}";
    };
    ASSERT_TRUE(decodeBlockListInfo(withFifth(good)));

    // In order: titleList missing, lock null, lock a number, a number inside a list, a string
    // where a list belongs, and a block that is an array. Then come blocks as an array, null or
    // missing, a top level that is an array, text that is not JSON, and the empty text.
    const std::string broken[] = {
        withFifth(R"({"lock":"none","password":"","randomTextLength":"","blockList":[],"exceptionList":[],)"
                  R"("allowanceList":[]})"),
        withFifth(R"({"lock":null,"password":"","randomTextLength":"","blockList":[],"exceptionList":[],)"
                  R"("allowanceList":[],"titleList":[]})"),
        withFifth(R"({"lock":1,"password":"","randomTextLength":"","blockList":[],"exceptionList":[],)"
                  R"("allowanceList":[],"titleList":[]})"),
        withFifth(R"({"lock":"none","password":"","randomTextLength":"","blockList":["a",2],)"
                  R"("exceptionList":[],"allowanceList":[],"titleList":[]})"),
        withFifth(R"({"lock":"none","password":"","randomTextLength":"","blockList":"a","exceptionList":[],)"
                  R"("allowanceList":[],"titleList":[]})"),
        withFifth("[]"),
        R"({"blocks":[]})",
        R"({"blocks":null})",
        "{}",
        "[]",
        "not json",
        "",
    };
    for (const auto& text : broken) EXPECT_FALSE(decodeBlockListInfo(text)) << text;
}

// The text as it was written before it was written in one pass: a tree of every record, dumped, then
// every "/" escaped. The extension and the suites already written hold it so, byte for byte.
std::optional<std::string> referenceText(const BlockListInfo& blocks) {
    using Json = nlohmann::ordered_json;
    // Visits the members in the writer's order; ordered_json keeps insertion order, so this order
    // becomes the key order in the dumped text.
    const auto eachMember = [](const BlockInfo& record, auto visit) {
        visit("lock", record.lock);
        visit("password", record.password);
        visit("randomTextLength", record.randomTextLength);
        visit("blockList", record.blockList);
        visit("exceptionList", record.exceptionList);
        visit("allowanceList", record.allowanceList);
        visit("titleList", record.titleList);
    };
    Json records = Json::object();
    for (const auto& [name, record] : blocks) records[name] = membersToJson<Json>(record, eachMember);
    std::string text;
    // nlohmann's dump throws type_error on a string that is not valid UTF-8, so any bad name or
    // entry fails the whole reference, as the writer must.
    try {
        Json document = Json::object();
        document["blocks"] = std::move(records);
        text = document.dump();
    } catch (const Json::type_error&) {
        return std::nullopt;
    }
    std::string escaped;
    // JSON puts / only inside strings, so escaping every / byte of the dump touches names and
    // entries and nothing structural. A backslash that dump wrote before a / remains its own
    // escape, so the result still reads back.
    for (char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Texts of every kind a name or an entry can hold: what JSON escapes, "/", characters of two to
// four bytes, and bytes that are no UTF-8 (cut short, overlong, a surrogate, past U+10FFFF).
const std::vector<std::string> kPieces = {"example.com",
                                          "/",
                                          "\"",
                                          "\\",
                                          "\b",
                                          "\f",
                                          "\n",
                                          "\r",
                                          "\t",
                                          std::string(1, '\0'),
                                          "\x01",
                                          "\x1f",
                                          "\x7f",
                                          " ",
                                          "Zürich",
                                          "€",
                                          "𝄞",
                                          "夜",
                                          "\xc3",
                                          "\xff",
                                          "\xc0\xaf",
                                          "\xed\xa0\x80",
                                          "\xf4\x90\x80\x80",
                                          "\xe2\x82",
                                          "*.x/*/y"};

TEST(BlockListInfo, TheTextIsTheOneTheTreeGaveAndIsToldWithoutBuildingIt) {
    // The fixed seed makes the 400 generated cases the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(11);
    auto text = [&](bool valid) {
        std::string made;
        // Zero to four pieces, so empty names and entries occur too.
        const auto pieces = std::uniform_int_distribution<int>(0, 4)(random);
        for (int i = 0; i < pieces; ++i) {
            const auto& piece = kPieces[std::uniform_int_distribution<std::size_t>(0, kPieces.size() - 1)(random)];
            // A text meant to be valid leaves out the pieces that are no UTF-8.
            if (valid && !isValidUtf8(piece)) continue;
            made += piece;
        }
        return made;
    };
    auto list = [&](bool valid) {
        std::vector<std::string> made(std::uniform_int_distribution<std::size_t>(0, 4)(random));
        for (auto& entry : made) entry = text(valid);
        return TextList(std::move(made));
    };
    // Three fixed cases come first: no blocks, one default block with an empty name, and the
    // shared record.
    std::vector<BlockListInfo> cases = {{}, {{"", BlockInfo{}}}, {{"Work", workRecord()}}};
    for (int i = 0; i < 400; ++i) {
        // Most cases can be written; one in eight has a name or entry that is no UTF-8 somewhere.
        const bool valid = i % 8 != 0;
        BlockListInfo blocks;
        const auto count = std::uniform_int_distribution<int>(0, 3)(random);
        for (int b = 0; b < count; ++b) {
            BlockInfo record;
            // The first block keeps lock none, and the others draw lock text from the same pieces;
            // randomTextLength keeps its default.
            record.lock = b == 0 ? "none" : text(valid);
            record.password = text(valid);
            record.blockList = list(valid);
            record.exceptionList = list(valid);
            record.allowanceList = list(valid);
            record.titleList = list(valid);
            // Drawing the same name twice overwrites the earlier record, so a case may hold fewer
            // blocks than count.
            blocks[text(valid)] = record;
        }
        cases.push_back(blocks);
    }
    // Only the 50 cases with i divisible by 8 may hold bad bytes, and random draws can still leave
    // them valid, so the last check asks for more than 20.
    int unwritable = 0;
    for (const auto& blocks : cases) {
        const auto reference = referenceText(blocks);
        const auto written = encodeBlockListInfo(blocks);
        // The two must agree on failure too: the writer gives nullopt exactly where dump threw.
        ASSERT_EQ(written, reference);
        if (!reference) {
            ++unwritable;
            EXPECT_FALSE(blockListInfoSize(blocks));
            EXPECT_FALSE(isBlockListInfoText("{}", blocks));
            continue;
        }
        // Built to its size; a short text takes the room a string holds without an allocation.
        EXPECT_EQ(written->capacity(), std::max(written->size(), std::string().capacity()));
        EXPECT_EQ(blockListInfoSize(blocks), reference->size());
        EXPECT_TRUE(isBlockListInfoText(*reference, blocks)) << *reference;
        EXPECT_EQ(decodeBlockListInfo(*reference), blocks);
        // Any other text is told apart: one byte changed, one short, one more, another record's.
        for (std::size_t at : {std::size_t{0}, reference->size() / 2, reference->size() - 1}) {
            std::string changed = *reference;
            changed[at] = changed[at] == 'x' ? 'y' : 'x';
            EXPECT_FALSE(isBlockListInfoText(changed, blocks)) << changed;
        }
        EXPECT_FALSE(isBlockListInfoText(reference->substr(0, reference->size() - 1), blocks));
        EXPECT_FALSE(isBlockListInfoText(*reference + " ", blocks));
        // The text of another, writable record set must not be taken for this one's.
        EXPECT_FALSE(isBlockListInfoText(*referenceText({{"Other", BlockInfo{}}}), blocks));
    }
    EXPECT_GT(unwritable, 20) << "the cases must hold texts that cannot be written";
}

}  // namespace
}  // namespace stillmoor::shared
