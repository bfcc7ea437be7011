#include "app/storage/current_settings.h"

#include <gtest/gtest.h>

namespace stillmoor::storage {
namespace {

TEST(CurrentSettingsTest, UpdateBlockChangesOnlyAnExistingBlockOfALoadedDocument) {
    CurrentSettings current;
    int calls = 0;
    auto switchOff = [&](Block& block) {
        ++calls;
        block.enabled = "false";
    };
    EXPECT_FALSE(current.updateBlock("Work", switchOff));  // nothing loaded yet

    Settings settings;
    settings.blocks["Work"] = makeDefaultBlock();
    settings.blocks["Work"].enabled = "true";
    current.replace(settings);
    EXPECT_FALSE(current.updateBlock("work", switchOff));  // names match exactly
    EXPECT_EQ(calls, 0);

    EXPECT_TRUE(current.updateBlock("Work", switchOff));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(current.copy()->blocks.at("Work").enabled, "false");
}

}  // namespace
}  // namespace stillmoor::storage
