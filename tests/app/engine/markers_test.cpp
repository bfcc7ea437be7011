/*
 * Tests the marker files that the engine keeps on disk: where each marker lives, the mode it gets,
 * what happens when a marker is made twice or replaced, the install marker being consumed once,
 * symlinks planted at marker paths, and a missing shared folder. The fixture builds a temporary
 * root that holds the shared folder and a tmp directory, and it runs every test under umask 022.
 * MarkerContext ties the paths to the real file system, and each marker call takes it.
 */
#include "app/engine/markers.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

namespace stillmoor::engine {
namespace {

struct FileState {
    bool regular = false;
    unsigned mode = 0;
    ino_t inode = 0;
};

// Uses lstat, so a symlink is reported as itself: it is not regular and its inode is the link's
// own. A failed call returns the all-default state: not regular, mode 0, inode 0.
FileState stateOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
    // sticky bits, so a mode can be compared directly with a value such as 0777.
    return {S_ISREG(st.st_mode), static_cast<unsigned>(st.st_mode & 07777), st.st_ino};
}

class Markers : public ::testing::Test {
protected:
    void SetUp() override {
        root.makeSharedFolder();
        std::filesystem::create_directories(root.path() / "tmp");
        // Under umask 022 a plain create asking for 0777 would give 0755. The 0777 checks below
        // therefore show that the marker code sets the mode past the umask. TearDown puts the old
        // umask back.
        oldUmask = ::umask(022);
    }
    void TearDown() override { ::umask(oldUmask); }

    // A file some other account wants the agent to write through.
    std::filesystem::path plantLink(const std::filesystem::path& at) {
        // The victim holds "keep" with mode 0600, and expectUntouched checks both. A marker call
        // that wrote through the link would change one or the other.
        auto victim = root.path() / "victim";
        EXPECT_EQ(fileSystem.createExclusive(victim, 0600, "keep"), platform::CreateResult::created);
        std::filesystem::create_symlink(victim, at);
        return victim;
    }

    void expectUntouched(const std::filesystem::path& victim) {
        EXPECT_EQ(fileSystem.read(victim, 64), "keep");
        EXPECT_EQ(stateOf(victim).mode, 0600u);
    }

    stillmoor::testing::TempRoot root;
    platform::Paths paths = root.paths();
    platform::FileSystem& fileSystem = platform::realFileSystem();
    // Members are built in declaration order, so paths and fileSystem exist before context takes
    // them.
    MarkerContext context{paths, fileSystem};
    mode_t oldUmask = 0;
};

TEST_F(Markers, PathsLieInTheSharedFolderAndTmpUnderTheRoot) {
    EXPECT_EQ(restartMarkerPath(paths), root.path() / "Library/Application Support/Stillmoor/smjustrestarted");
    EXPECT_EQ(installerLockMarkerPath(paths), root.path() / "Library/Application Support/Stillmoor/installer-locked");
    EXPECT_EQ(installMarkerPath(paths), root.path() / "tmp/smjustinstalled");
}

TEST_F(Markers, InstallerLockIsCreatedOnceWithModeForEveryone) {
    auto path = installerLockMarkerPath(paths);
    createInstallerLockMarker(context);
    auto first = stateOf(path);
    EXPECT_TRUE(first.regular);
    EXPECT_EQ(first.mode, 0777u);
    EXPECT_EQ(fileSystem.read(path, 64), "");

    createInstallerLockMarker(context);
    // The inode is unchanged, so the second create left the existing file in place rather than
    // replacing it.
    EXPECT_EQ(stateOf(path).inode, first.inode);

    removeInstallerLockMarker(context);
    EXPECT_FALSE(fileSystem.exists(path));
    // Removing a marker that is already gone is accepted and leaves the path absent.
    removeInstallerLockMarker(context);
    EXPECT_FALSE(fileSystem.exists(path));
}

TEST_F(Markers, RestartMarkerReplacesAnEarlierOne) {
    auto path = restartMarkerPath(paths);
    EXPECT_FALSE(restartMarkerExists(context));
    createRestartMarker(context);
    EXPECT_TRUE(restartMarkerExists(context));
    EXPECT_EQ(stateOf(path).mode, 0777u);

    // The file is swapped for a 0600 file holding "old", so the next create must reset both the
    // content and the mode.
    ASSERT_TRUE(fileSystem.remove(path));
    ASSERT_EQ(fileSystem.createExclusive(path, 0600, "old"), platform::CreateResult::created);
    createRestartMarker(context);
    EXPECT_EQ(fileSystem.read(path, 64), "");
    EXPECT_EQ(stateOf(path).mode, 0777u);

    removeRestartMarker(context);
    EXPECT_FALSE(restartMarkerExists(context));
}

TEST_F(Markers, InstallMarkerIsConsumedOnce) {
    EXPECT_FALSE(consumeInstallMarker(context));
    ASSERT_EQ(fileSystem.createExclusive(installMarkerPath(paths), 0644), platform::CreateResult::created);
    EXPECT_TRUE(consumeInstallMarker(context));
    EXPECT_FALSE(fileSystem.exists(installMarkerPath(paths)));
    // The first consume deleted the file, so a second consume finds nothing.
    EXPECT_FALSE(consumeInstallMarker(context));
}

TEST_F(Markers, PlantedLinksAreNeverFollowed) {
    auto restart = restartMarkerPath(paths);
    auto victim = plantLink(restart);
    createRestartMarker(context);
    expectUntouched(victim);
    // The path is now a regular file with mode 0777: the link was replaced, not followed.
    EXPECT_TRUE(stateOf(restart).regular);
    EXPECT_EQ(stateOf(restart).mode, 0777u);
    std::filesystem::remove(restart);
    std::filesystem::remove(victim);

    auto lock = installerLockMarkerPath(paths);
    victim = plantLink(lock);
    createInstallerLockMarker(context);
    expectUntouched(victim);
    removeInstallerLockMarker(context);
    EXPECT_FALSE(fileSystem.exists(lock));
    expectUntouched(victim);
    std::filesystem::remove(victim);

    victim = plantLink(installMarkerPath(paths));
    // A link at the install-marker path still counts as a marker to consume, and its target is not
    // altered.
    EXPECT_TRUE(consumeInstallMarker(context));
    expectUntouched(victim);
}

TEST_F(Markers, MissingSharedFolderIsNotCreated) {
    std::filesystem::remove_all(paths.sharedFolder());
    createRestartMarker(context);
    createInstallerLockMarker(context);
    EXPECT_FALSE(fileSystem.exists(paths.sharedFolder()));
    // Both creates fail quietly. Neither the folder nor the marker appears.
    EXPECT_FALSE(restartMarkerExists(context));
}

}  // namespace
}  // namespace stillmoor::engine
