#include "app/ui/page_versions.h"

#include <gtest/gtest.h>

namespace stillmoor::ui {
namespace {

PageJson documentOf(char letter, std::size_t size) { return {{"text", std::string(size, letter)}}; }

// The documents sent are kept within a count and a size, the last sent whatever its size; one the
// same as the last sent keeps its number.
TEST(PageVersionsTest, TheLastDocumentsSentAreKeptWithinACountAndASize) {
    PageVersions versions({.count = 3, .bytes = 1000});
    EXPECT_EQ(versions.lastSent(), nullptr);
    EXPECT_EQ(versions.send(documentOf('a', 100)), 1u);
    EXPECT_EQ(versions.send(documentOf('a', 100)), 1u);
    EXPECT_EQ(versions.send(documentOf('b', 100)), 2u);
    EXPECT_EQ(versions.send(documentOf('c', 100)), 3u);
    EXPECT_EQ(versions.send(documentOf('d', 100)), 4u);
    // Three at most.
    EXPECT_FALSE(versions.document(1));
    for (std::uint64_t kept = 2; kept <= 4; ++kept) {
        ASSERT_TRUE(versions.document(kept)) << kept;
        EXPECT_EQ(*versions.document(kept), documentOf(static_cast<char>('a' + kept - 1), 100));
    }
    // Within the size: the older go first, the last sent stays however large.
    EXPECT_EQ(versions.send(documentOf('e', 700)), 5u);
    EXPECT_FALSE(versions.document(2));
    EXPECT_TRUE(versions.document(3));
    EXPECT_EQ(versions.send(documentOf('f', 2000)), 6u);
    for (std::uint64_t gone = 3; gone <= 5; ++gone) EXPECT_FALSE(versions.document(gone)) << gone;
    ASSERT_TRUE(versions.document(6));
    EXPECT_EQ(*versions.lastSent(), documentOf('f', 2000));
    EXPECT_EQ(versions.lastSentVersion(), 6u);
    // A document that does not write as JSON is not sent.
    EXPECT_FALSE(versions.send({{"text", "\xff"}}));
    EXPECT_EQ(versions.lastSentVersion(), 6u);
}

}  // namespace
}  // namespace stillmoor::ui
