#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/storage/settings_merge.h"
#include "shared/list_change.h"
#include "tests/app/storage/reference_merge.h"
#include "tests/shared/list_shapes.h"

namespace stillmoor::storage {
namespace {

using Texts = std::vector<std::string>;
using stillmoor::testing::ListShape;

// A document whose block "Work" lists `web` as its websites and the page's own list `win10` alike.
shared::Settings withList(const shared::TextList& web) {
    shared::Settings settings;
    auto& block = settings.blocks["Work"] = shared::makeDefaultBlock();
    block.web = web;
    settings.additional.win10 = web.items();
    return settings;
}

const shared::TextList& web(const shared::Settings& settings) { return settings.blocks.at("Work").web; }

bool listsNoneTwice(const shared::TextList& list) {
    return std::set<std::string>(list.begin(), list.end()).size() == list.size();
}

// Over lists made at random, the merge gives what the earlier merge gave, entry for entry: the
// writer's removals and additions made as sets to a list changed elsewhere too, with entries that
// differ only in form, entries listed twice on any side, an entry removed and added again, lists
// reordered or replaced, and empty lists. A list the writer left alone is the stored one; a merged
// list of just the writer's entries is the writer's own, and one of just the stored entries the
// stored one.
TEST(ListMerge, ListsMergeAsTheEarlierMergeMergedThem) {
    stillmoor::testing::ListShapes shapes(20260304);
    int found = 0;
    int general = 0;
    int knownDistinct = 0;
    for (const std::size_t size : {0, 1, 3, 8, 20, 60, 500, 3000}) {
        for (const auto writer : stillmoor::testing::kListShapes) {
            for (int round = 0; round < (size >= 500 ? 2 : 6); ++round) {
                SCOPED_TRACE(::testing::Message() << size << " entries, the writer's shape " << static_cast<int>(writer)
                                                  << ", round " << round);
                const int sites = static_cast<int>(round % 2 == 0 ? size / 2 + 1 : size * 4 + 1);
                const shared::TextList base = shapes.list(size, sites);
                shared::TextList edited = base;
                if (writer != ListShape::copied) {
                    edited = shapes.shaped(base, writer, sites);
                } else if (round % 2 == 1) {
                    edited = Texts(base.items());  // the same entries, unshared
                }
                shared::TextList stored = base;
                switch (shapes.pick(4)) {
                    case 0:
                        break;
                    case 1:
                        stored = shapes.changed(base, sites);
                        break;
                    case 2: {
                        // Some of the writer's changes made elsewhere too.
                        Texts both = shapes.changed(base, sites);
                        for (const auto entry : shared::listChange(base, edited).added) {
                            if (shapes.pick(2) == 0) both.emplace_back(entry);
                        }
                        stored = std::move(both);
                        break;
                    }
                    default:
                        stored = shapes.shaped(base, stillmoor::testing::kListShapes[shapes.pick(8)], sites);
                        break;
                }
                (shared::findListChange(base, edited) ? found : general) += 1;
                // A list an earlier merge made is known to list no entry twice, and merged so.
                const bool noted = listsNoneTwice(stored) && shapes.pick(2) == 0;
                if (noted) stored.noteDistinct();
                knownDistinct += noted;

                const auto outcome = mergeSettings(withList(base), withList(edited), withList(stored));
                ASSERT_TRUE(outcome.merged) << outcome.conflict;
                const shared::TextList& merged = web(*outcome.merged);
                EXPECT_EQ(merged.items(), stillmoor::testing::referenceMergeField(base, edited, stored));
                EXPECT_EQ(outcome.merged->additional.win10,
                          stillmoor::testing::referenceMergeList(base, edited, stored));
                if (edited == base) {
                    EXPECT_TRUE(merged.sharesWith(stored));
                } else {
                    EXPECT_TRUE(merged.knownDistinct());
                    EXPECT_TRUE(listsNoneTwice(merged));
                }
                if (edited == base) {
                } else if (merged == edited.items()) {
                    EXPECT_TRUE(merged.sharesWith(edited));
                } else if (merged == stored.items()) {
                    EXPECT_TRUE(merged.sharesWith(stored));
                }
            }
        }
    }
    // Both the walk along the lists and the general way were taken, and lists known to list no
    // entry twice were merged.
    EXPECT_GT(found, 0);
    EXPECT_GT(general, 0);
    EXPECT_GT(knownDistinct, 0);
}

// What the page's answer and its versions compare by identity: the writer's own list where the
// merge made just that of it, the stored one where the writer left it alone or the merge kept it.
TEST(ListMerge, AMergedListIsTheWritersOrTheStoredOneWhereItHoldsJustThat) {
    enum class Is { edited, stored, neither };
    struct Case {
        const char* what;
        Texts edited;
        Texts stored;  // else as the writer found it
        Is is;
        Texts merged;
    };
    const Texts base{"a.example", "b.example", "c.example"};
    const Case cases[] = {
        {"one added", {"a.example", "b.example", "c.example", "d.example"}, base, Is::edited, {}},
        {"one removed", {"a.example", "c.example"}, base, Is::edited, {}},
        {"one added while another was added elsewhere",
         {"a.example", "b.example", "c.example", "d.example"},
         {"a.example", "b.example", "c.example", "e.example"},
         Is::neither,
         {"a.example", "b.example", "c.example", "e.example", "d.example"}},
        {"one removed that was removed elsewhere too, while another was added there",
         {"a.example", "c.example"},
         {"a.example", "c.example", "e.example"},
         Is::stored,
         {}},
        {"one added that was added elsewhere too",
         {"a.example", "b.example", "c.example", "d.example"},
         {"a.example", "b.example", "c.example", "d.example"},
         Is::edited,
         {}},
        {"one added to a list that lists one twice elsewhere",
         {"a.example", "b.example", "c.example", "d.example"},
         {"a.example", "b.example", "c.example", "a.example"},
         Is::edited,
         {}},
        {"left alone, while one was listed twice elsewhere",
         base,
         {"a.example", "b.example", "a.example"},
         Is::stored,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const shared::Settings start = withList(base);
        shared::Settings edited = start;
        if (c.edited != base) edited.blocks.at("Work").web = c.edited;
        shared::Settings stored = start;
        if (c.stored != base) stored.blocks.at("Work").web = c.stored;
        const auto outcome = mergeSettings(start, edited, stored);
        ASSERT_TRUE(outcome.merged) << outcome.conflict;
        const shared::TextList& merged = web(*outcome.merged);
        EXPECT_EQ(merged.sharesWith(web(edited)), c.is == Is::edited);
        EXPECT_EQ(merged.sharesWith(web(stored)), c.is == Is::stored);
        const Texts& expected = c.is == Is::edited ? c.edited : c.is == Is::stored ? c.stored : c.merged;
        EXPECT_EQ(merged, expected);
    }
}

}  // namespace
}  // namespace stillmoor::storage
