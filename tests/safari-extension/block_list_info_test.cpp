#include "shared/block_list_info.h"

#include <gtest/gtest.h>

#include "tests/safari-extension/appex_fixture.h"

namespace stillmoor::appex {
namespace {

TEST(DecodeBlockListInfo, ReadsThePublishedFormWholeOrNotAtAll) {
    const shared::BlockListInfo published = {{"A", blockInfo({"a.org"}, {"a.org/x"}, {"b.org"})}, {"B", blockInfo({})}};
    EXPECT_EQ(shared::decodeBlockListInfo(publishedText(published)), published);
    EXPECT_EQ(shared::decodeBlockListInfo(R"({"blocks":{},"extra":1})"), shared::BlockListInfo{});

    const std::string record =
        R"("lock":"none","password":"","randomTextLength":"","exceptionList":[],"allowanceList":[],"titleList":[])";
    EXPECT_TRUE(
        shared::decodeBlockListInfo(R"({"blocks":{"A":{)" + record + R"(,"blockList":["a.org"],"more":null}}})"));
    for (std::string text : {
             std::string("not json"),
             std::string("{}"),
             std::string(R"({"blocks":[]})"),
             R"({"blocks":{"A":{)" + record + R"(}}})",
             R"({"blocks":{"A":{)" + record + R"(,"blockList":null}}})",
             R"({"blocks":{"A":{)" + record + R"(,"blockList":["a.org",1]}}})",
             R"({"blocks":{"A":{)" + record + R"(,"blockList":"a.org"}}})",
         }) {
        EXPECT_FALSE(shared::decodeBlockListInfo(text)) << text;
    }
}

}  // namespace
}  // namespace stillmoor::appex
