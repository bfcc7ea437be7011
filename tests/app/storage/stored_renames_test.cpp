#include "app/storage/stored_renames.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace stillmoor::storage {
namespace {

shared::Settings documentOf(const std::vector<std::string>& names) {
    shared::Settings settings;
    for (const auto& name : names) settings.blocks[name] = shared::makeDefaultBlock();
    return settings;
}

// One save of a page: the blocks before and after, and its renames (new name, old name).
struct Save {
    std::vector<std::string> before;
    std::vector<std::string> after;
    std::map<std::string, std::string, std::less<>> renames;
};

// Saves stored one after another; then where the block first stored under "A" went, as the names
// of the last save's document hold it.
TEST(StoredRenames, ABlockIsFollowedThroughTheRenamesStoredSince) {
    struct Case {
        std::string what;
        std::vector<Save> saves;
        std::optional<std::string> renamedTo;
    };
    const std::vector<Case> cases = {
        {"renamed", {{{"A", "X"}, {"B", "X"}, {{"B", "A"}}}}, "B"},
        {"renamed twice", {{{"A"}, {"B"}, {{"B", "A"}}}, {{"B"}, {"C"}, {{"C", "B"}}}}, "C"},
        {"renamed, then deleted", {{{"A"}, {"B"}, {{"B", "A"}}}, {{"B"}, {}, {}}}, std::nullopt},
        {"renamed and its old name given to another block",
         {{{"A"}, {"B"}, {{"B", "A"}}}, {{"B"}, {"A", "B"}, {}}},
         std::nullopt},
        {"renamed back", {{{"A"}, {"B"}, {{"B", "A"}}}, {{"B"}, {"A"}, {{"A", "B"}}}}, std::nullopt},
        {"renamed, then its old name made and deleted elsewhere",
         {{{"A"}, {"B"}, {{"B", "A"}}}, {{"A", "B"}, {"B"}, {}}},
         std::nullopt},
        {"renamed around a circle, both gone", {{{"A", "B"}, {}, {{"B", "A"}, {"A", "B"}}}}, std::nullopt},
        {"deleted", {{{"A"}, {}, {}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoredRenames renames;
        for (const auto& save : c.saves) renames.stored(documentOf(save.before), documentOf(save.after), save.renames);
        EXPECT_EQ(renames.renamedTo("A", documentOf(c.saves.back().after)), c.renamedTo);
    }
}

// Only the newest are kept, by their number and by the bytes of their names.
TEST(StoredRenames, TheOldestRenamesAreForgottenFirst) {
    for (const std::size_t nameBytes : {std::size_t{1}, StoredRenames::kMostBytes / 4}) {
        SCOPED_TRACE(nameBytes);
        StoredRenames renames;
        std::vector<std::string> froms;
        std::vector<std::string> current;
        for (std::size_t i = 0; i <= StoredRenames::kMostRenames; ++i) {
            std::string from = "old" + std::to_string(i);
            from.resize(std::max(from.size(), nameBytes), '.');
            const std::string to = "new" + std::to_string(i);
            auto before = current;
            before.push_back(from);
            current.push_back(to);
            renames.stored(documentOf(before), documentOf(current), {{to, from}});
            froms.push_back(std::move(from));
        }
        const auto now = documentOf(current);
        EXPECT_EQ(renames.renamedTo(froms.front(), now), std::nullopt);
        EXPECT_EQ(renames.renamedTo(froms.back(), now), "new" + std::to_string(StoredRenames::kMostRenames));
        // A quarter of the bytes each: the names of three renames fit, a fourth's not.
        const std::size_t kept = nameBytes == 1 ? StoredRenames::kMostRenames : 3;
        EXPECT_NE(renames.renamedTo(froms[froms.size() - kept], now), std::nullopt);
        EXPECT_EQ(renames.renamedTo(froms[froms.size() - kept - 1], now), std::nullopt);
    }
}

}  // namespace
}  // namespace stillmoor::storage
