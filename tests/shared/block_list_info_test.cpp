#include "shared/block_list_info.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace stillmoor::shared {
namespace {

BlockInfo workRecord() {
    BlockInfo record;
    record.blockList = {"example.com/path", "Zürich.ch"};
    record.exceptionList = {"docs.example.com"};
    record.allowanceList = {""};
    record.titleList = {"Inbox"};
    return record;
}

TEST(BlockListInfo, TextIsCompactWithEveryMemberSlashEscapedAndUtf8Kept) {
    EXPECT_EQ(encodeBlockListInfo({{"Work", workRecord()}}),
              R"({"blocks":{"Work":{"lock":"none","password":"","randomTextLength":"",)"
              R"("blockList":["example.com\/path","Zürich.ch"],"exceptionList":["docs.example.com"],)"
              R"("allowanceList":[""],"titleList":["Inbox"]}}})");
}

TEST(BlockListInfo, BlockWithoutRulesKeepsEveryMemberAndNoBlockGivesAnEmptyObject) {
    EXPECT_EQ(encodeBlockListInfo({{"Quiet", BlockInfo{}}}),
              R"({"blocks":{"Quiet":{"lock":"none","password":"","randomTextLength":"","blockList":[],)"
              R"("exceptionList":[],"allowanceList":[],"titleList":[]}}})");
    EXPECT_EQ(encodeBlockListInfo({}), R"({"blocks":{}})");
}

TEST(BlockListInfo, AwkwardNamesComeBackUnchanged) {
    BlockListInfo blocks{{"Say \"no\" \\ to Café/Bar", workRecord()}, {"Work", BlockInfo{}}};
    auto text = encodeBlockListInfo(blocks);
    ASSERT_TRUE(text);
    EXPECT_EQ(decodeBlockListInfo(*text), blocks);
}

TEST(BlockListInfo, TextThatIsNotUtf8CannotBeWritten) {
    EXPECT_FALSE(encodeBlockListInfo({{"Work\xff", BlockInfo{}}}));
    BlockInfo record;
    record.blockList = {"\xc3"};
    EXPECT_FALSE(encodeBlockListInfo({{"Work", record}}));
}

TEST(BlockListInfo, MembersMayComeInAnyOrderAndUnknownOnesAreIgnored) {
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
    auto withFifth = [&](const std::string& fifth) {
        return R"({"blocks":{"A":)" + good + R"(,"B":)" + good + R"(,"C":)" + good + R"(,"D":)" + good + R"(,"E":)" +
               fifth + "}}";
    };
    ASSERT_TRUE(decodeBlockListInfo(withFifth(good)));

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

}  // namespace
}  // namespace stillmoor::shared
