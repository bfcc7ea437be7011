/*
 * Reads a shared table of lock cases and checks that shared::readLock counts each block as held
 * exactly when the table says. Where the table gives them, it also compares the lock's end, the
 * locked-until instant and the openings. It then runs lockGuard on removing that block and expects
 * a document back only for the unlocked cases.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/engine/lock_guard.h"
#include "shared/lock_holds.h"
#include "tests/support/lock_cases.h"

namespace stillmoor::engine {
namespace {

// The agent's side of the table the settings page's reading is held to as well.
TEST(LockCases, TheAgentCountsEachBlockLockedExactlyWhenTheTableSays) {
    const auto table = stillmoor::testing::readLockCases();
    ASSERT_FALSE(table.cases.empty());
    // The table's instants are local times, so the run's TZ must be the zone the table was written
    // in.
    ASSERT_EQ(table.zone, std::getenv("TZ"));
    for (const auto& c : table.cases) {
        SCOPED_TRACE(c.what + ", at " + c.now);
        const auto now = stillmoor::testing::lockCaseInstant(c.now);
        const auto block = stillmoor::testing::lockCaseBlock(c);
        // An ASSERT failure here returns from the test, so the remaining cases are not checked.
        ASSERT_TRUE(now);
        ASSERT_TRUE(block) << c.block.dump();
        const auto reading = shared::readLock(c.name, *block, *now);
        EXPECT_EQ(reading.held(), c.locked);
        if (c.until) {
            // A non-string entry, such as null, expects no end at all.
            std::optional<Date> until;
            if (c.until->is_string()) until = stillmoor::testing::lockCaseInstant(c.until->get<std::string>());
            EXPECT_EQ(reading.lock.until, until);
        }
        if (c.lockedUntil) {
            std::optional<Date> until;
            if (c.lockedUntil->is_string())
                until = stillmoor::testing::lockCaseInstant(c.lockedUntil->get<std::string>());
            EXPECT_EQ(reading.lockedUntil(), until);
        }
        if (c.opens) {
            std::vector<std::string> opens;
            // Openings are listed in kEveryOpening order, so the table must list them in that same
            // order.
            for (auto opening : shared::kEveryOpening) {
                if (reading.lock.opens.has(opening)) opens.emplace_back(shared::openingWord(opening));
            }
            EXPECT_EQ(opens, *c.opens);
        }

        // The guard keeps what the reading locks: such a block can't be taken away.
        shared::Settings before;
        before.blocks[c.name] = *block;
        const shared::Settings after;
        // Before holds only this block and after holds none, so this is its removal: a locked
        // block must make the guard give no document.
        EXPECT_EQ(lockGuard(before, after, *now, ChangeAuthority::operation).document.has_value(), !c.locked);
    }
}

}  // namespace
}  // namespace stillmoor::engine
