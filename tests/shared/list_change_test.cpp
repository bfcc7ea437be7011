#include "shared/list_change.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/shared/list_shapes.h"

namespace stillmoor::shared {
namespace {

using Texts = std::vector<std::string>;
using stillmoor::testing::entriesLackedBy;
using stillmoor::testing::ListShape;
using stillmoor::testing::texts;

// Lists are sets here: a copy of an entry listed twice is no removal while another copy stays, and
// an entry moved is neither removed nor added; entries differing in form are different entries.
TEST(ListChange, AChangeIsWhatSetsOfTheEntriesSayEachCopyInItsPlace) {
    struct Case {
        const char* what;
        Texts before;
        Texts after;
        Texts removed;
        Texts added;
    };
    const Case cases[] = {
        {"one added at the end", {"a", "b"}, {"a", "b", "c"}, {}, {"c"}},
        {"one removed in the middle", {"a", "b", "c"}, {"a", "c"}, {"b"}, {}},
        {"removed and added again", {"a", "b", "c"}, {"a", "c", "b"}, {}, {}},
        {"one copy of two removed", {"a", "b", "a"}, {"a", "b"}, {}, {}},
        {"both copies removed", {"b", "a", "b"}, {"a"}, {"b", "b"}, {}},
        {"added twice", {"a"}, {"a", "x", "x"}, {}, {"x", "x"}},
        {"listed again at the end", {"a", "b"}, {"a", "b", "a"}, {}, {}},
        {"other forms of one entry",
         {"a.example"},
         {"a.example", "A.example", "a.example/", "www.a.example"},
         {},
         {"A.example", "a.example/", "www.a.example"}},
        {"one form in place of another", {"www.a.example", "b"}, {"b", "a.example"}, {"www.a.example"}, {"a.example"}},
        {"reordered", {"a", "b", "c"}, {"c", "b", "a"}, {}, {}},
        {"from nothing", {}, {"a", "a"}, {}, {"a", "a"}},
        {"to nothing", {"a", "b", "a"}, {}, {"a", "b", "a"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto found = findListChange(c.before, c.after);
        ASSERT_TRUE(found);
        EXPECT_EQ(texts(found->removed), c.removed);
        EXPECT_EQ(texts(found->added), c.added);
    }
}

// Over lists made at random: a change found is always the one sets of the entries give, and one is
// found for every list changed as the page and the merge change lists, however long; where none is
// found, the general way gives it.
TEST(ListChange, WhatIsFoundIsWhatSetsOfTheEntriesSay) {
    stillmoor::testing::ListShapes shapes(20260304);
    int notFound = 0;
    for (const std::size_t size : {0, 1, 2, 5, 12, 40, 300, 2000}) {
        for (const auto shape : stillmoor::testing::kListShapes) {
            for (int round = 0; round < (size >= 300 ? 3 : 12); ++round) {
                SCOPED_TRACE(::testing::Message()
                             << size << " entries, shape " << static_cast<int>(shape) << ", round " << round);
                // Few sites for many entries in half the rounds: entries listed twice are common.
                const int sites = static_cast<int>(round % 2 == 0 ? size / 2 + 1 : size * 4 + 1);
                const Texts before = shapes.list(size, sites);
                const Texts after = shapes.shaped(before, shape, sites);
                const Texts removed = entriesLackedBy(after, before);
                const Texts added = entriesLackedBy(before, after);
                const auto found = findListChange(before, after);
                if (stillmoor::testing::followsTheList(shape) || size <= 12) {
                    ASSERT_TRUE(found);
                }
                if (found) {
                    EXPECT_EQ(texts(found->removed), removed);
                    EXPECT_EQ(texts(found->added), added);
                } else {
                    ++notFound;
                }
                const auto change = listChange(before, after);
                EXPECT_EQ(texts(change.removed), removed);
                EXPECT_EQ(texts(change.added), added);
            }
        }
    }
    // Long lists reordered took the general way.
    EXPECT_GT(notFound, 0);
}

TEST(ListChange, AListSharedHasNoChangeAndOneOfTheSameEntriesNone) {
    const TextList list{"a", "b", "a"};
    const TextList shared = list;
    const TextList same(list.begin(), list.end());
    for (const TextList* other : {&shared, &same}) {
        const auto found = findListChange(list, *other);
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->removed.empty());
        EXPECT_TRUE(found->added.empty());
        EXPECT_TRUE(listChange(list, *other).added.empty());
    }
}

TEST(ListChange, AListTurnedRoundIsLeftToTheGeneralWay) {
    Texts before;
    for (int i = 0; i < 1000; ++i) before.push_back("site" + std::to_string(i) + ".example");
    Texts after(before.rbegin(), before.rend());
    after.erase(after.begin() + 10);
    EXPECT_FALSE(findListChange(before, after));
    const auto change = listChange(before, after);
    EXPECT_EQ(texts(change.removed), Texts{"site989.example"});
    EXPECT_TRUE(change.added.empty());
}

}  // namespace
}  // namespace stillmoor::shared
