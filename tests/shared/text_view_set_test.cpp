#include "shared/text_view_set.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace stillmoor::shared {
namespace {

// Made for a few and given thousands, with texts that differ in form, the empty text and texts
// listed again: it says as a set says whether each was there, one by one or a list at a time.
TEST(TextViewSet, ItHoldsEachTextOnceAsASetDoesBeyondTheRoomItWasMadeFor) {
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) {
        const std::string site = "site" + std::to_string(i % 1700) + ".example";
        texts.push_back(i % 3 == 0 ? site : i % 3 == 1 ? "www." + site : site + "/");
    }
    texts.push_back("");
    texts.push_back("");

    std::set<std::string> reference;
    TextViewSet oneByOne(4);
    for (const auto& text : texts) {
        ASSERT_EQ(oneByOne.contains(text), reference.contains(text)) << text;
        EXPECT_EQ(oneByOne.insert(text), reference.insert(text).second) << text;
        EXPECT_TRUE(oneByOne.contains(text));
    }
    EXPECT_FALSE(oneByOne.contains("Site1.example"));

    std::set<std::string> seen;
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!seen.insert(texts[i]).second) expected.push_back(i);
    }
    // One there before is repeated at its first place too.
    TextViewSet atOnce(16);
    atOnce.insert(texts.front());
    expected.insert(expected.begin(), 0);
    std::vector<std::size_t> repeated;
    atOnce.insertEach(texts, [&](std::size_t at) { repeated.push_back(at); });
    EXPECT_EQ(repeated, expected);
    for (const auto& text : texts) EXPECT_TRUE(atOnce.contains(text));
}

}  // namespace
}  // namespace stillmoor::shared
