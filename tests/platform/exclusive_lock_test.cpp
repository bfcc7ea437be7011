/*
 * Checks that a lock taken with lockExclusively admits one holder at a time, with the file made
 * owner-only in an owner-only folder. The lock is freed by dropping its handle. The call fails,
 * with a reason, when a link stands at the path or when the folder above the path cannot be made.
 */
#include "platform/exclusive_lock.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

namespace stillmoor::platform {
namespace {

using Outcome = LockAttempt::Outcome;

TEST(ExclusiveLock, OneHolderAtATimeUntilItLetsGo) {
    testing::TempRoot root;
    auto path = root.path() / "Library/Application Support/app/agent.lock";

    auto first = lockExclusively(path);
    ASSERT_EQ(first.outcome, Outcome::taken) << first.error;
    ASSERT_TRUE(first.lock);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The file is readable and writable by its owner alone, and the folder made for it can be
    // entered by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A second open description conflicts as another process's would.
    auto second = lockExclusively(path);
    EXPECT_EQ(second.outcome, Outcome::heldElsewhere);
    EXPECT_FALSE(second.lock);

    // Dropping the handle is what lets go of the lock, so the next attempt takes it.
    first.lock.reset();
    auto third = lockExclusively(path);
    EXPECT_EQ(third.outcome, Outcome::taken) << third.error;
}

TEST(ExclusiveLock, ALinkAtThePathOrAnUncreatableFolderFails) {
    testing::TempRoot root;
    auto target = root.path() / "elsewhere";
    auto link = root.path() / "agent.lock";
    std::filesystem::create_symlink(target, link);
    auto throughLink = lockExclusively(link);
    EXPECT_EQ(throughLink.outcome, Outcome::failed);
    EXPECT_FALSE(throughLink.error.empty());
    // The link is not followed: nothing is created at the place it points to.
    EXPECT_FALSE(std::filesystem::exists(target));

    std::ofstream(root.path() / "file") << "x";
    // A regular file stands where a folder is needed, so the folder cannot be made and the lock
    // fails.
    auto underFile = lockExclusively(root.path() / "file/agent.lock");
    EXPECT_EQ(underFile.outcome, Outcome::failed);
    EXPECT_FALSE(underFile.error.empty());
}

}  // namespace
}  // namespace stillmoor::platform
