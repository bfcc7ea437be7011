#include "shared/text_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace stillmoor::shared {
namespace {

using Texts = std::vector<std::string>;

// A copy shares the list until one side changes it: whatever the change, the other side keeps what
// it held, and only the changed side stops sharing.
TEST(TextList, AChangeAfterACopyIsTheChangersAlone) {
    const std::pair<const char*, std::function<void(TextList&)>> changes[] = {
        {"push_back", [](TextList& list) { list.push_back("c"); }},
        {"pop_back", [](TextList& list) { list.pop_back(); }},
        {"clear", [](TextList& list) { list.clear(); }},
        {"edit", [](TextList& list) { list.edit().front() = "z"; }},
        {"assign", [](TextList& list) { list = Texts{"x"}; }},
    };
    for (const auto& [name, change] : changes) {
        for (const bool changeTheCopy : {false, true}) {
            TextList original{"a", "b"};
            TextList copy = original;
            EXPECT_TRUE(copy.sharesWith(original)) << name;
            change(changeTheCopy ? copy : original);
            const TextList& kept = changeTheCopy ? original : copy;
            EXPECT_EQ(kept, (Texts{"a", "b"})) << name;
            EXPECT_FALSE(copy.sharesWith(original)) << name;
        }
    }
}

TEST(TextList, ListsAreEqualByTheirTextsWhetherOrNotShared) {
    TextList a{"a", "b"};
    TextList b{"a", "b"};
    EXPECT_FALSE(a.sharesWith(b));
    EXPECT_EQ(a, b);
    b.push_back("c");
    EXPECT_NE(a, b);
    EXPECT_EQ(TextList{}, TextList(Texts{}));
    EXPECT_TRUE(TextList{}.empty());
}

// What one noted of a list (no entry listed twice) holds for every copy of it until the list
// changes; a change forgets it, on whichever side, and the other side keeps it.
TEST(TextList, ANoteThatNoEntryIsListedTwiceGoesWithTheListUntilItChanges) {
    const std::pair<const char*, void (*)(TextList&)> changes[] = {
        {"push_back", [](TextList& list) { list.push_back("a"); }},
        {"edit", [](TextList& list) { list.edit().front() = "b"; }},
        {"assign",
         [](TextList& list) {
             list = Texts{"a", "b"};
         }},
    };
    for (const auto& [name, change] : changes) {
        for (const bool shared : {false, true}) {
            TextList list{"a", "b"};
            EXPECT_FALSE(list.knownDistinct()) << name;
            list.noteDistinct();
            TextList copy = list;
            EXPECT_TRUE(copy.knownDistinct()) << name;
            if (!shared) copy = TextList();
            change(list);
            EXPECT_FALSE(list.knownDistinct()) << name;
            EXPECT_TRUE(copy.knownDistinct()) << name;  // the copy kept, or an empty one
        }
    }
    EXPECT_TRUE(TextList{}.knownDistinct());
}

}  // namespace
}  // namespace stillmoor::shared
