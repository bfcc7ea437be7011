/*
 * Tests loadPluginSymbol, which returns an address and an error text. A symbol exported by the C
 * math library is found, while a missing symbol yields a null address and an error that names it.
 * A library file that does not exist also yields a null address with a non-empty error.
 */
#include "platform/plugin_loader.h"

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

namespace stillmoor::platform {
namespace {

TEST(LoadPluginSymbol, FindsAnExportedSymbolAndOtherwiseSaysWhy) {
    EXPECT_NE(loadPluginSymbol("libm.so.6", "cos").address, nullptr);

    auto missingSymbol = loadPluginSymbol("libm.so.6", "no_such_entry");
    EXPECT_EQ(missingSymbol.address, nullptr);
    EXPECT_NE(missingSymbol.error.find("no_such_entry"), std::string::npos) << missingSymbol.error;

    testing::TempRoot root;
    auto missingLibrary = loadPluginSymbol(root.path() / "libnothing.so", "entry");
    EXPECT_EQ(missingLibrary.address, nullptr);
    EXPECT_FALSE(missingLibrary.error.empty());
}

}  // namespace
}  // namespace stillmoor::platform
