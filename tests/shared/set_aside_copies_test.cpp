#include "shared/set_aside_copies.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_root.h"

namespace stillmoor::shared {
namespace {

namespace fs = std::filesystem;

// Each kind of copy keeps its newest few, named in the order they were made (several in one second
// too), and never touches the copies of another kind.
TEST(SetAsideCopies, EachKindKeepsItsNewestCopiesInTheOrderTheyWereMade) {
    testing::TempRoot root;
    const auto file = root.path() / "data.db-wal";
    const Date now = Date::fromSecondsSince1970(1772366400);
    std::ofstream(root.path() / "data.db-shm.kind-2026-03-01-120000") << "other kind";
    std::vector<fs::path> asides;
    for (int time = 0; time < 8; ++time) {
        std::ofstream(file) << time;
        auto aside = setAside(platform::realFileSystem(), file, "data.db-wal.kind-", now);
        ASSERT_TRUE(aside.ok()) << aside.reason();
        asides.push_back(aside.value());
    }
    EXPECT_EQ(asides[0].filename(), "data.db-wal.kind-" + copyStamp(now));
    EXPECT_EQ(asides[1].filename(), "data.db-wal.kind-" + copyStamp(now) + "-001");
    EXPECT_FALSE(fs::exists(file));
    std::vector<fs::path> kept;
    for (const auto& name : copyNames(platform::realFileSystem(), root.path(), "data.db-wal.kind-")) {
        kept.push_back(root.path() / name);
    }
    EXPECT_EQ(kept, std::vector<fs::path>(asides.end() - kCopiesKept, asides.end()));
    std::ifstream newest(kept.back());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(newest), {}), "7");
    EXPECT_TRUE(fs::exists(root.path() / "data.db-shm.kind-2026-03-01-120000"));
    EXPECT_FALSE(setAside(platform::realFileSystem(), file, "data.db-wal.kind-", now).ok());
}

}  // namespace
}  // namespace stillmoor::shared
