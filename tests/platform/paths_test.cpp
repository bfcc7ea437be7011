#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_root.h"

namespace stillmoor::platform {
namespace {

TEST(Paths, ResolveAndSystemPathAreInverses) {
    Paths paths("/srv/root", "ann");
    EXPECT_EQ(paths.resolve("/Library/Application Support"), "/srv/root/Library/Application Support");
    EXPECT_EQ(paths.home(), "/srv/root/Users/ann");
    EXPECT_EQ(paths.sharedFolder(), "/srv/root/Library/Application Support/Stillmoor");
    EXPECT_EQ(paths.systemPath("/srv/root/Applications/A.app/Contents/MacOS/A"),
              "/Applications/A.app/Contents/MacOS/A");
    EXPECT_EQ(paths.systemPath("/srv/root"), "/");
    // Outside the root, including a sibling whose name only begins like it: unchanged.
    EXPECT_EQ(paths.systemPath("/srv/root-other/tool"), "/srv/root-other/tool");
    EXPECT_EQ(paths.systemPath("/usr/bin/sleep"), "/usr/bin/sleep");
}

// The databases are opened without following links: a root reached through one must be resolved
// first, or nothing in it opens.
TEST(Paths, TheRootFromTheEnvironmentIsResolvedOnce) {
    testing::TempRoot root;
    const auto real = root.path() / "real";
    const auto link = root.path() / "link";
    std::filesystem::create_directory(real);
    std::filesystem::create_directory_symlink(real, link);
    for (const auto& [given, expected] : std::vector<std::pair<std::string, std::filesystem::path>>{
             {link.string(), std::filesystem::canonical(real)},
             {(link / "." / ".." / "link").string(), std::filesystem::canonical(real)},
             {(root.path() / "missing").string(), root.path() / "missing"}}) {
        ::setenv("STILLMOOR_ROOT", given.c_str(), 1);
        EXPECT_EQ(Paths::fromEnvironment().root(), expected) << given;
    }
    ::unsetenv("STILLMOOR_ROOT");
}

}  // namespace
}  // namespace stillmoor::platform
