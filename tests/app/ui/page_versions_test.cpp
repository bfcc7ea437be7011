#include "app/ui/page_versions.h"

#include <gtest/gtest.h>

#include <string>

namespace stillmoor::ui {
namespace {

// A document of one block whose websites are `count` texts of `size` bytes, each beginning with
// `letter`.
shared::Settings documentOf(char letter, int count, std::size_t size = 100) {
    shared::Settings document;
    auto& block = document.blocks["Work"] = shared::makeDefaultBlock();
    for (int i = 0; i < count; ++i) block.web.push_back(std::string(1, letter) + std::string(size, 'x'));
    return document;
}

// The documents sent are kept within a count and what they take in memory, the last sent whatever
// it takes; one the same as the last sent keeps its number.
TEST(PageVersionsTest, TheLastDocumentsSentAreKeptWithinACountAndWhatTheyTake) {
    const std::size_t one = [] {
        PageVersions measured;
        measured.send(documentOf('a', 10));
        return measured.keptBytes();
    }();
    PageVersions versions({.count = 3, .bytes = 3 * one + one / 2});
    EXPECT_EQ(versions.lastSent(), nullptr);
    EXPECT_EQ(versions.send(documentOf('a', 10)), 1u);
    EXPECT_EQ(versions.send(documentOf('a', 10)), 1u);
    EXPECT_EQ(versions.send(documentOf('b', 10)), 2u);
    EXPECT_EQ(versions.send(documentOf('c', 10)), 3u);
    EXPECT_EQ(versions.send(documentOf('d', 10)), 4u);
    // Three at most.
    EXPECT_FALSE(versions.document(1));
    for (std::uint64_t kept = 2; kept <= 4; ++kept) {
        ASSERT_TRUE(versions.document(kept)) << kept;
        EXPECT_EQ(*versions.document(kept), documentOf(static_cast<char>('a' + kept - 1), 10));
    }
    // Within what they take: the older go first, the last sent stays however large.
    EXPECT_EQ(versions.send(documentOf('e', 20)), 5u);
    EXPECT_FALSE(versions.document(2));
    EXPECT_TRUE(versions.document(3));
    EXPECT_EQ(versions.send(documentOf('f', 100)), 6u);
    for (std::uint64_t gone = 3; gone <= 5; ++gone) EXPECT_FALSE(versions.document(gone)) << gone;
    ASSERT_TRUE(versions.document(6));
    EXPECT_EQ(*versions.lastSent(), documentOf('f', 100));
    EXPECT_EQ(versions.lastSentVersion(), 6u);
}

// Documents that share their lists take them once: a change of one option does not double what
// the versions take, so many such are kept however large the lists.
TEST(PageVersionsTest, ListsTheDocumentsShareAreCountedOnce) {
    const shared::Settings large = documentOf('a', 1000, 1000);
    PageVersions versions({.count = 8, .bytes = 2 * 1000 * 1000});
    shared::Settings document = large;
    for (int i = 0; i < 8; ++i) {
        document.settings.show24hour = i % 2 == 0 ? "true" : "false";
        document.settings.notifyWarningPeriod = std::to_string(i);
        versions.send(document);
    }
    for (std::uint64_t kept = 1; kept <= 8; ++kept) EXPECT_TRUE(versions.document(kept)) << kept;
    EXPECT_LT(versions.keptBytes(), 2 * 1000 * 1000u);
    // A list made apart costs its own: the documents holding the old one go.
    document.blocks["Work"].web.push_back("one more");
    EXPECT_EQ(versions.send(document), 9u);
    for (std::uint64_t gone = 1; gone <= 8; ++gone) EXPECT_FALSE(versions.document(gone)) << gone;
}

}  // namespace
}  // namespace stillmoor::ui
