#include "app/ui/page_versions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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

// A schedule or an account list of 20,000 entries each was counted as a few bytes, so versions of
// 42 MB stayed kept as 57 KB: every member counts what it holds, and the versions that go over the
// limit go.
TEST(PageVersionsTest, EveryMemberOfADocumentCountsWhatItHolds) {
    const std::string text(1000, 'x');
    const std::size_t held = 2000 * text.size();
    const auto texts = [&] { return std::vector<std::string>(2000, text); };
    struct Case {
        std::string what;
        std::function<void(shared::Settings&)> fill;
    };
    const std::vector<Case> cases = {
        {"a block's schedule",
         [&](shared::Settings& d) {
             for (int i = 0; i < 2000; ++i) d.blocks["Work"].schedule.push_back({std::to_string(i), text, "", ""});
         }},
        {"the accounts a block applies to", [&](shared::Settings& d) { d.blocks["Work"].customUsers = texts(); }},
        {"the accounts of the computer", [&](shared::Settings& d) { d.additional.users = texts(); }},
        {"an earlier release's list", [&](shared::Settings& d) { d.additional.win10 = texts(); }},
        {"a block's lock", [&](shared::Settings& d) { d.blocks["Work"].lock = std::string(held, 'l'); }},
        {"a block's name", [&](shared::Settings& d) { d.blocks[std::string(held, 'n')]; }},
        {"an option", [&](shared::Settings& d) { d.settings.extensionGracePeriod = std::string(held, '6'); }},
        {"the application state", [&](shared::Settings& d) { d.additional.browserList = std::string(held, 'b'); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PageVersions versions({.count = 8, .bytes = held + held / 2});
        shared::Settings first = documentOf('a', 1);
        c.fill(first);
        versions.send(first);
        EXPECT_GE(versions.keptBytes(), held);
        shared::Settings second = documentOf('b', 1);
        c.fill(second);
        versions.send(second);
        EXPECT_FALSE(versions.document(1));
        EXPECT_TRUE(versions.document(2));
    }
}

// Each text counts as it is stored: a short one inside the string, which its place in the list
// counts, a longer one as the block malloc gives it (its characters and the closing zero, with the
// allocator's word, in steps of 16 bytes). A list of 100,000 websites of 16 characters takes 6.4 MB,
// not the 4.8 MB of its lengths; one of websites of 15, 3.2 MB, not 4.7.
TEST(PageVersionsTest, ATextCountsAsItIsStored) {
    const std::size_t inPlace = std::string().capacity();
    struct Case {
        std::size_t length;
        std::size_t heap;  // what each text takes beside its place in the list
    };
    const std::vector<Case> cases = {{1, 0}, {inPlace, 0}, {inPlace + 1, 32}, {24, 48}, {100, 112}};
    constexpr int kCount = 100000;
    const std::size_t empty = [] {
        PageVersions measured;
        measured.send(documentOf('a', 0));
        return measured.keptBytes();
    }();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        PageVersions versions;
        shared::Settings document = documentOf('a', 0);
        std::vector<std::string> web;
        web.reserve(kCount);
        for (int i = 0; i < kCount; ++i) {
            // Made at its length: a text grown from a shorter one holds more than it needs.
            std::string text(c.length, 'x');
            const auto digits = std::to_string(i);
            std::copy_n(digits.begin(), std::min(digits.size(), text.size()), text.begin());
            web.push_back(std::move(text));
        }
        document.blocks["Work"].web = std::move(web);
        versions.send(document);
        const std::size_t list = versions.keptBytes() - empty;
        const std::size_t expected = kCount * (sizeof(std::string) + c.heap);
        EXPECT_GE(list, expected);
        EXPECT_LE(list, expected + 256);
    }
}

}  // namespace
}  // namespace stillmoor::ui
