#include "platform/paths.h"

#include <gtest/gtest.h>

namespace stillmoor::platform {
namespace {

TEST(Paths, ResolveAndSystemPathAreInverses) {
    Paths paths("/srv/root", "ann");
    EXPECT_EQ(paths.resolve("/Library/Application Support"), "/srv/root/Library/Application Support");
    EXPECT_EQ(paths.home(), "/srv/root/Users/ann");
    EXPECT_EQ(paths.sharedFolder(), "/srv/root/Library/Application Support/Stillmoor");
    EXPECT_EQ(paths.systemPath("/srv/root/Applications/A.app/Contents/MacOS/A"), "/Applications/A.app/Contents/MacOS/A");
    EXPECT_EQ(paths.systemPath("/srv/root"), "/");
    // Outside the root, including a sibling whose name only begins like it: unchanged.
    EXPECT_EQ(paths.systemPath("/srv/root-other/tool"), "/srv/root-other/tool");
    EXPECT_EQ(paths.systemPath("/usr/bin/sleep"), "/usr/bin/sleep");
}

}  // namespace
}  // namespace stillmoor::platform
