#include "app/storage/current_settings.h"

#include <gtest/gtest.h>

namespace stillmoor::storage {
namespace {

TEST(CurrentSettingsTest, UpdateBlockChangesOnlyAnExistingBlockOfALoadedDocument) {
    CurrentSettings current;
    int calls = 0;
    auto switchOff = [&](shared::Block& block) {
        ++calls;
        block.enabled = "false";
    };
    EXPECT_FALSE(current.updateBlock("Work", switchOff));  // nothing loaded yet

    shared::Settings settings;
    settings.blocks["Work"] = shared::makeDefaultBlock();
    settings.blocks["Work"].enabled = "true";
    current.replace(settings);
    EXPECT_FALSE(current.updateBlock("work", switchOff));  // names match exactly
    EXPECT_EQ(calls, 0);

    EXPECT_TRUE(current.updateBlock("Work", switchOff));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(current.copy()->blocks.at("Work").enabled, "false");
}

TEST(CurrentSettingsTest, TellsWhetherTheRowHoldsTheDocumentAsItIsNow) {
    CurrentSettings current;
    EXPECT_TRUE(current.isStored());  // nothing to store
    shared::Settings settings;
    settings.blocks["Work"] = shared::makeDefaultBlock();
    current.replaceWithStored(settings);
    EXPECT_TRUE(current.isStored());

    current.updateBlock("Work", [](shared::Block& block) { block.enabled = "true"; });
    EXPECT_FALSE(current.isStored());
    const shared::Settings saved = *current.copy();
    current.updateBlock("Work", [](shared::Block& block) { block.lock = "restart"; });
    current.markStored(saved);  // a save of the copy taken before the last change
    EXPECT_FALSE(current.isStored());
    current.markStored(*current.copy());
    EXPECT_TRUE(current.isStored());

    // Back to what the row holds: nothing is lost.
    current.updateBlock("Work", [](shared::Block& block) { block.lock = "none"; });
    current.updateBlock("Work", [](shared::Block& block) { block.lock = "restart"; });
    EXPECT_TRUE(current.isStored());
    current.replace(shared::Settings{});
    EXPECT_FALSE(current.isStored());
}

}  // namespace
}  // namespace stillmoor::storage
