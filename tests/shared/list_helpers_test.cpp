/*
 * Checks two container helpers. hasKey looks a key up through the container's own comparator or
 * hash. dropFirstElements returns the elements that follow the first n, in their order.
 */
#include "shared/list_helpers.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

namespace stillmoor::shared {
namespace {

TEST(ListHelpers, HasKeyUsesTheDictionarysOwnLookup) {
    const std::map<std::string, int> ordered{{"Work", 1}, {"caf\u00e9", 2}};
    const std::map<std::string, int, std::less<>> transparent{{"Work", 1}};
    const std::unordered_map<std::string, int> hashed{{"Work", 1}};
    EXPECT_TRUE(hasKey(ordered, "Work"));
    EXPECT_FALSE(hasKey(ordered, "work"));
    // The composed and decomposed forms of "café" are different byte strings, and no normalization
    // is applied.
    EXPECT_FALSE(hasKey(ordered, "cafe\u0301"));  // so that a true answer always finds the entry
    EXPECT_TRUE(hasKey(transparent, "Work"));
    EXPECT_TRUE(hasKey(hashed, "Work"));
    EXPECT_FALSE(hasKey(std::map<std::string, int>{}, ""));
}

TEST(ListHelpers, DropFirstElementsKeepsTheRestInOrder) {
    const std::vector<std::string> list{"a", "b", "c"};
    EXPECT_EQ(dropFirstElements(list, 0), list);
    EXPECT_EQ(dropFirstElements(list, 2), std::vector<std::string>{"c"});
    EXPECT_TRUE(dropFirstElements(list, 3).empty());
    // A count past the end gives an empty vector and does not fail.
    EXPECT_TRUE(dropFirstElements(list, 99).empty());
}

}  // namespace
}  // namespace stillmoor::shared
