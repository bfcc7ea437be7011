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

// A failed save is told once for a series of failures, unless its reason changes, and stays failed
// until the row is written or read.
TEST(CurrentSettingsTest, AFailedSaveIsNewsOncePerReasonUntilTheRowIsWrittenOrRead) {
    CurrentSettings current;
    EXPECT_FALSE(current.loaded());
    current.replaceWithStored(shared::Settings{}, true);
    EXPECT_TRUE(current.loaded());
    EXPECT_FALSE(current.saveFailedSinceStored());

    EXPECT_TRUE(current.markSaveFailed("full"));
    EXPECT_FALSE(current.markSaveFailed("full"));
    EXPECT_TRUE(current.markSaveFailed("locked"));
    EXPECT_TRUE(current.saveFailedSinceStored());
    current.replace(shared::Settings{});
    EXPECT_TRUE(current.saveFailedSinceStored());

    current.markStored(shared::Settings{});
    EXPECT_FALSE(current.saveFailedSinceStored());
    EXPECT_TRUE(current.markSaveFailed("locked"));
    current.replaceWithStored(shared::Settings{}, true);
    EXPECT_FALSE(current.saveFailedSinceStored());
}

}  // namespace
}  // namespace stillmoor::storage
