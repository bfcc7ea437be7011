#include "app/storage/database_handle.h"

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

namespace stillmoor::storage {
namespace {

std::shared_ptr<shared::Database> openAt(const std::filesystem::path& file) {
    return shared::Database::open(file, shared::Database::Access::readWriteCreate).value();
}

// A connection is swapped only while nothing else holds it, and never passes through absent on
// the way: a reader takes the old one or the new one.
TEST(DatabaseHandleTest, AConnectionIsReplacedOnlyOnceNobodyElseHoldsIt) {
    testing::TempRoot root;
    DatabaseHandle handle;
    handle.store(openAt(root.path() / "first.db"));
    handle.setAwaitsReplacement();
    const std::weak_ptr<shared::Database> first = handle.load();
    auto second = openAt(root.path() / "second.db");
    const shared::Database* secondFile = second.get();

    int calls = 0;
    auto replaceWithSecond = [&](DatabaseHandle::Connection& connection) {
        ++calls;
        EXPECT_EQ(connection.use_count(), 1);  // the handle alone
        connection = std::move(second);
        return true;
    };
    {
        const auto held = handle.load();
        EXPECT_FALSE(handle.replaceUnlessHeld(replaceWithSecond));
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(handle.load(), held);
        EXPECT_TRUE(handle.awaitsReplacement());
    }
    EXPECT_TRUE(handle.replaceUnlessHeld(replaceWithSecond));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(handle.load().get(), secondFile);
    EXPECT_TRUE(first.expired());
    EXPECT_FALSE(handle.awaitsReplacement());

    // Declined: the connection and the wait stay.
    handle.setAwaitsReplacement();
    EXPECT_TRUE(handle.replaceUnlessHeld([](DatabaseHandle::Connection&) { return false; }));
    EXPECT_EQ(handle.load().get(), secondFile);
    EXPECT_TRUE(handle.awaitsReplacement());
    handle.store(nullptr);
    EXPECT_FALSE(handle.awaitsReplacement());
}

}  // namespace
}  // namespace stillmoor::storage
