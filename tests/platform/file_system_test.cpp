/*
 * Checks the real file system layer inside a fresh temporary root per test. Entries are created
 * with exact modes despite the umask, and links planted at a path are never followed. Reads never
 * wait on pipes or devices and keep within a size cap. Renames never replace what is there, and
 * links and one-step replacements accept only regular files. Failures come with the system's
 * reason. Also covers file identity, status change time and temporary folders.
 */
#include "platform/file_system.h"
#include "platform/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/session.h"
#include "tests/platform/file_modes.h"
#include "tests/support/named_pipes.h"
#include "tests/support/temp_root.h"

namespace stillmoor::platform {
namespace {

TEST(FileSystem, ExclusiveCreateSetsExactModeDespiteUmaskAndOnlyOnce) {
    testing::TempRoot root;
    auto& fs = realFileSystem();
    auto file = root.path() / "marker";
    // A umask of 022 would strip group and other write bits from a plain create, yet the mode
    // still comes out 0777.
    mode_t old = ::umask(022);
    EXPECT_EQ(fs.createExclusive(file, 0777, "x"), CreateResult::created);
    ::umask(old);
    EXPECT_EQ(modeOf(file), 0777u);
    // A second create at the same path fails and leaves the contents written the first time.
    EXPECT_EQ(fs.createExclusive(file, 0777), CreateResult::alreadyExists);
    EXPECT_EQ(fs.read(file, 64), "x");
}

TEST(FileSystem, AFolderIsMadeWithExactModeDespiteUmaskOnlyWhereNothingIsAndOnlyInAParentThatExists) {
    testing::TempRoot root;
    auto& fs = realFileSystem();
    const auto folder = root.path() / "shared";
    mode_t old = ::umask(022);
    EXPECT_EQ(fs.createFolder(folder, 0777), CreateResult::created);
    ::umask(old);
    EXPECT_TRUE(fs.isDirectory(folder));
    EXPECT_EQ(modeOf(folder), 0777u);
    // An existing folder is left as it is; its mode is not changed to the one asked for.
    EXPECT_EQ(fs.createFolder(folder, 0700), CreateResult::alreadyExists);
    EXPECT_EQ(modeOf(folder), 0777u);
    std::filesystem::create_symlink(folder, root.path() / "link");
    // A link to a folder counts as something already there.
    EXPECT_EQ(fs.createFolder(root.path() / "link", 0700), CreateResult::alreadyExists);
    // Parents are not made: with its parent missing the call fails and makes neither folder.
    EXPECT_EQ(fs.createFolder(root.path() / "missing" / "shared", 0777), CreateResult::failed);
    EXPECT_FALSE(fs.exists(root.path() / "missing"));
}

TEST(FileSystem, PlantedLinkIsNeverFollowed) {
    testing::TempRoot root;
    auto& fs = realFileSystem();
    auto target = root.path() / "victim";
    auto link = root.path() / "marker";
    ASSERT_EQ(fs.createExclusive(target, 0600, "keep"), CreateResult::created);
    std::filesystem::create_symlink(target, link);
    // The link itself takes the path, so the exclusive create does not write through it into the
    // target.
    EXPECT_EQ(fs.createExclusive(link, 0777, "evil"), CreateResult::alreadyExists);
    // Setting the mode on a link fails rather than change its target, which keeps 0600.
    EXPECT_FALSE(fs.setMode(link, 0777));
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(fs.read(target, 64), "keep");
    // Removing the link leaves its target in place.
    EXPECT_TRUE(fs.remove(link));
    EXPECT_TRUE(fs.exists(target));
}

TEST(FileSystem, OwnershipIsOfThePathItselfAndItsPermissionBits) {
    testing::TempRoot root;
    auto& fs = realFileSystem();
    auto file = root.path() / "policy.plist";
    ASSERT_EQ(fs.createExclusive(file, 0640), CreateResult::created);
    // Owner, permission bits, and whether it is a regular file, all read from the path itself.
    EXPECT_EQ(fs.ownership(file), (FileOwnership{currentUserId(), 0640, true}));
    auto link = root.path() / "link";
    std::filesystem::create_symlink(file, link);
    auto linked = fs.ownership(link);
    ASSERT_TRUE(linked);
    // The link is described, not its target, so it is not a regular file.
    EXPECT_FALSE(linked->regularFile);
    EXPECT_FALSE(fs.ownership(root.path()).value().regularFile);
    // A missing path gives no ownership at all.
    EXPECT_FALSE(fs.ownership(root.path() / "missing"));
}

TEST(FileSystem, KindIsOfThePathItself) {
    testing::TempRoot root;
    auto& fs = realFileSystem();
    const auto file = root.path() / "file";
    ASSERT_EQ(fs.createExclusive(file, 0600), CreateResult::created);
    std::filesystem::create_symlink(root.path(), root.path() / "link to a folder");
    ASSERT_EQ(::mkfifo((root.path() / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(fs.kind(file), FileKind::regularFile);
    EXPECT_EQ(fs.kind(root.path()), FileKind::folder);
    EXPECT_EQ(fs.kind(root.path() / "link to a folder"), FileKind::symbolicLink);
    EXPECT_EQ(fs.kind(root.path() / "pipe"), FileKind::namedPipe);
    // A character device falls under other.
    EXPECT_EQ(fs.kind("/dev/null"), FileKind::other);
    EXPECT_EQ(fs.kind(root.path() / "missing"), std::nullopt);
}

TEST(FileSystem, ReplaceListSizeAndRemove) {
    testing::TempRoot root;
    auto& fs = realFileSystem();
    auto folder = root.path() / "a" / "b";
    ASSERT_TRUE(fs.createDirectories(folder, 0700));
    auto file = folder / "data.json";
    // The second replacement takes the place of the first; its six bytes, "second", give the size
    // checked below.
    ASSERT_TRUE(fs.replaceAtomically(file, "one", 0600));
    ASSERT_TRUE(fs.replaceAtomically(file, "second", 0600));
    EXPECT_EQ(fs.read(file, 64), "second");
    EXPECT_EQ(fs.size(file), 6u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_TRUE(fs.modificationTime(file).has_value());
    EXPECT_EQ(fs.list(folder), std::vector<std::string>{"data.json"});
    // Listing a file rather than a folder gives nothing.
    EXPECT_FALSE(fs.list(folder / "data.json").has_value());
    EXPECT_TRUE(fs.remove(file));
    EXPECT_FALSE(fs.exists(file));
    EXPECT_FALSE(fs.read(file, 64).has_value());
    EXPECT_FALSE(fs.size(file).has_value());
}

// A named pipe planted where a file is expected once made the agent wait at start-up for ever.
TEST(FileSystem, ReadRefusesWhatIsNoRegularFileWithoutWaiting) {
    testing::TempRoot root;
    auto& fs = realFileSystem();
    auto pipe = root.path() / "com.stillmoorhq.blocker.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The read runs on its own thread, so a read that waited could be noticed and ended instead of
    // hanging the test.
    auto reading = std::async(std::launch::async, [&] { return fs.read(pipe, 64); });
    if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Lets the waiting read end, so the test can.
        int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        FAIL() << "the read waited on a named pipe";
    }
    // The pipe, a folder and the null device all read as nothing.
    EXPECT_EQ(reading.get(), std::nullopt);
    EXPECT_EQ(fs.read(root.path(), 64), std::nullopt);
    EXPECT_EQ(fs.read("/dev/null", 64), std::nullopt);
}

// The open the database layer is given: a named pipe opened to be read waits for a writer.
TEST(FileSystem, TheOpenWithoutWaitingRefusesWhatWaitsAndOpensFilesFoldersAndTheRandomAndNullDevicesAsAsked) {
    testing::TempRoot root;
    const auto pipe = root.path() / "pipe";
    testing::makeNamedPipe(pipe);
    // Read only, read-write, and read-write with create are each refused on a pipe.
    for (const int flags : {O_RDONLY, O_RDWR, O_RDWR | O_CREAT}) {
        testing::runWithoutWaitingOn({pipe}, [&] {
            errno = 0;
            EXPECT_EQ(openWithoutWaiting(pipe.c_str(), flags | O_CLOEXEC, 0600), -1) << flags;
            // Each refusal sets ENXIO, whatever the flags.
            EXPECT_EQ(errno, ENXIO) << flags;
        });
    }
    // A terminal opens at once, and then waits at every read for what is typed.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0) << std::strerror(errno);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const std::string typedInto = ::ptsname(terminal);
    // Another device by any other name than the two taken (a link to the null device) is refused.
    const auto nullLink = root.path() / "null";
    std::filesystem::create_symlink("/dev/null", nullLink);
    // The terminal, the zero device and a link to the null device are each refused with ENXIO.
    for (const char* path : {typedInto.c_str(), "/dev/zero", nullLink.c_str()}) {
        errno = 0;
        EXPECT_EQ(openWithoutWaiting(path, O_RDONLY | O_NOCTTY | O_CLOEXEC, 0), -1) << path;
        EXPECT_EQ(errno, ENXIO) << path;
    }
    ::close(terminal);
    // SQLite puts the null device on a standard descriptor it finds free rather than keep a file there.
    const auto file = root.path() / "file";
    for (const char* path : {file.c_str(), "/dev/urandom", "/dev/null", root.path().c_str()}) {
        // The regular file is created read-write; the others are opened read only.
        const int fd = openWithoutWaiting(path, (path == file.c_str() ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
        // Reads and writes wait as they would have.
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << path;
        ::close(fd);
    }
}

// A 300 MB browser file once took the agent past a gigabyte at every check.
TEST(FileSystem, ABoundedReadTellsWhyItReturnedNothingAndNeverTakesMoreThanItsCap) {
    testing::TempRoot root;
    auto& fs = realFileSystem();
    auto file = root.path() / "Preferences";
    ASSERT_TRUE(fs.replaceAtomically(file, std::string(100, 'x'), 0600));
    // A cap equal to the size still reads; one byte less reports tooLarge.
    EXPECT_EQ(fs.readBounded(file, 100).contents, std::string(100, 'x'));
    EXPECT_EQ(fs.readBounded(file, 99).failure, ReadFailure::tooLarge);
    EXPECT_EQ(fs.readBounded(root.path() / "missing", 99).failure, ReadFailure::missing);
    EXPECT_EQ(fs.readBounded(root.path(), 99).failure, ReadFailure::notAFile);
    // Files of the process table report no size: the cap holds while reading.
    EXPECT_EQ(fs.readBounded("/proc/self/maps", 16).failure, ReadFailure::tooLarge);
    // With a cap of 64 MiB (64 << 20 bytes) the same file reads whole.
    EXPECT_TRUE(fs.readBounded("/proc/self/maps", 64 << 20).contents);
}

// A list the user chose that the system does not read was taken for one too large.
TEST(FileSystem, AFileOpenedToReadInPiecesIsRefusedAsABoundedReadRefusesItWithTheSystemsWords) {
    testing::TempRoot root;
    auto& fs = realFileSystem();
    auto file = root.path() / "list.txt";
    ASSERT_TRUE(fs.replaceAtomically(file, std::string(100, 'x'), 0600));
    // A link named loop points at itself, so opening it ends in ELOOP.
    std::filesystem::create_symlink("loop", root.path() / "loop");
    // Each case pairs a path and cap with the failure and reason both calls must give. The reason
    // is empty where the failure says enough.
    struct Case {
        std::filesystem::path path;
        std::uint64_t cap;
        ReadFailure failure;
        std::string reason;
    };
    const Case cases[] = {
        {file, 99, ReadFailure::tooLarge, ""},
        {root.path() / "missing", 99, ReadFailure::missing, ""},
        {root.path(), 99, ReadFailure::notAFile, ""},
        {root.path() / "loop", 99, ReadFailure::failed, std::strerror(ELOOP)},
    };
    for (const auto& c : cases) {
        const auto read = fs.readBounded(c.path, c.cap);
        EXPECT_EQ(read.failure, c.failure) << c.path;
        EXPECT_EQ(read.reason, c.reason) << c.path;
        // openForReading must refuse each case with the same failure and reason as readBounded.
        const auto opened = fs.openForReading(c.path, c.cap);
        ASSERT_FALSE(opened) << c.path;
        EXPECT_EQ(opened.reason().failure, c.failure) << c.path;
        EXPECT_EQ(opened.reason().reason, c.reason) << c.path;
    }
    auto opened = fs.openForReading(file, 100);
    ASSERT_TRUE(opened);
    char buffer[200];
    // A buffer larger than the file gets all 100 bytes in one read.
    const auto got = (*opened)->read(buffer, sizeof buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 100u);
}

TEST(FileSystem, RenameNeverReplacesWhatIsThere) {
    testing::TempRoot root;
    auto& fs = realFileSystem();
    ASSERT_TRUE(fs.replaceAtomically(root.path() / "a", "a", 0600));
    ASSERT_TRUE(fs.replaceAtomically(root.path() / "b", "b", 0600));
    // b is there, so the rename fails and b keeps its contents.
    EXPECT_FALSE(fs.rename(root.path() / "a", root.path() / "b"));
    EXPECT_EQ(fs.read(root.path() / "b", 64), "b");
    ASSERT_EQ(::mkfifo((root.path() / "pipe").c_str(), 0600), 0);
    // rename moves an entry of any kind, here a pipe, unlike renameRegularFile.
    EXPECT_TRUE(fs.rename(root.path() / "pipe", root.path() / "pipe.aside"));
    EXPECT_FALSE(fs.exists(root.path() / "pipe"));
}

// A regular file "file", another "taken", and beside them a link to the first, a named pipe and a
// folder: what may stand at either end of a change of names.
void plantEntries(const std::filesystem::path& dir) {
    auto& fs = realFileSystem();
    ASSERT_TRUE(fs.replaceAtomically(dir / "file", "file", 0600));
    ASSERT_TRUE(fs.replaceAtomically(dir / "taken", "taken", 0600));
    std::filesystem::create_symlink(dir / "file", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    ASSERT_TRUE(fs.createDirectories(dir / "folder", 0700));
}

TEST(FileSystem, OnlyARegularFileIsRenamedAsOneAndNothingIsReplaced) {
    testing::TempRoot root;
    auto& fs = realFileSystem();
    const auto dir = root.path();
    ASSERT_NO_FATAL_FAILURE(plantEntries(dir));

    // The target exists, so even a regular file is not moved onto it.
    EXPECT_FALSE(fs.renameRegularFile(dir / "file", dir / "taken"));
    for (auto other : {"link", "pipe", "folder"}) {
        const auto done = fs.renameRegularFile(dir / other, dir / "moved");
        EXPECT_FALSE(done) << other;
        EXPECT_EQ(done.reason(), "not a regular file") << other;
        EXPECT_TRUE(fs.exists(dir / other)) << other;
    }
    EXPECT_FALSE(fs.exists(dir / "moved"));
    // A missing source gives the system's reason for a missing entry.
    EXPECT_EQ(fs.renameRegularFile(dir / "missing", dir / "moved").reason(), std::strerror(ENOENT));

    EXPECT_TRUE(fs.renameRegularFile(dir / "file", dir / "moved"));
    EXPECT_FALSE(fs.exists(dir / "file"));
    EXPECT_EQ(fs.read(dir / "moved", 64), "file");
    EXPECT_EQ(fs.read(dir / "taken", 64), "taken");
}

// A second name, and a replacement in one step, are given to a regular file only, and the
// replacement takes the place of a regular file only: never a link, a pipe or a folder.
TEST(FileSystem, OnlyARegularFileIsLinkedOrPutInPlaceOfAnother) {
    testing::TempRoot root;
    auto& fs = realFileSystem();
    const auto dir = root.path();
    ASSERT_NO_FATAL_FAILURE(plantEntries(dir));

    // linkRegularFile fails with EEXIST rather than replace an existing name.
    EXPECT_EQ(fs.linkRegularFile(dir / "file", dir / "taken").reason(), std::strerror(EEXIST));
    for (auto other : {"link", "pipe", "folder"}) {
        EXPECT_EQ(fs.linkRegularFile(dir / other, dir / "named").reason(), "not a regular file") << other;
        EXPECT_EQ(fs.replaceWithRegularFile(dir / other, dir / "taken").reason(), "not a regular file") << other;
        // The refusal names which end was wrong: the source, or the entry it would replace.
        EXPECT_EQ(fs.replaceWithRegularFile(dir / "file", dir / other).reason(), "not a regular file in its place")
            << other;
        EXPECT_TRUE(fs.exists(dir / other)) << other;
    }
    EXPECT_FALSE(fs.exists(dir / "named"));
    EXPECT_EQ(fs.read(dir / "taken", 64), "taken");

    EXPECT_TRUE(fs.linkRegularFile(dir / "file", dir / "named"));
    // Both names lead to one file, so their identities match.
    EXPECT_EQ(fs.identity(dir / "named"), fs.identity(dir / "file"));
    EXPECT_TRUE(fs.replaceWithRegularFile(dir / "file", dir / "taken"));
    EXPECT_FALSE(fs.exists(dir / "file"));
    EXPECT_EQ(fs.read(dir / "taken", 64), "file");
    // A replacement with nothing at the target still succeeds, moving the file to the new name.
    EXPECT_TRUE(fs.replaceWithRegularFile(dir / "named", dir / "new"));
    EXPECT_TRUE(fs.syncFolder(dir));
    // Syncing a missing folder reports ENOENT.
    EXPECT_EQ(fs.syncFolder(dir / "missing").reason(), std::strerror(ENOENT));
}

// A failed call says why in the system's words.
TEST(FileSystem, AFailedChangeGivesTheSystemsReason) {
    testing::TempRoot root;
    auto& fs = realFileSystem();
    const auto file = root.path() / "file";
    const auto folder = root.path() / "folder";
    const auto missing = root.path() / "missing";
    ASSERT_TRUE(fs.replaceAtomically(file, "x", 0600));
    ASSERT_TRUE(fs.createDirectories(folder, 0700));
    struct Case {
        const char* what;
        std::function<Done()> call;
        int error;
    };
    // Each case pairs a call with the errno whose message it must report. rename refuses even a
    // folder at the target, with EEXIST.
    const Case cases[] = {
        {"a write into a missing folder", [&] { return fs.replaceAtomically(missing / "file", "x", 0600); }, ENOENT},
        {"a write where a folder stands", [&] { return fs.replaceAtomically(folder, "x", 0600); }, EISDIR},
        {"a mode of nothing", [&] { return fs.setMode(missing, 0600); }, ENOENT},
        {"a folder under a file", [&] { return fs.createDirectories(file / "sub", 0700); }, ENOTDIR},
        {"a rename of nothing", [&] { return fs.rename(missing, root.path() / "new"); }, ENOENT},
        {"a rename onto what is there", [&] { return fs.rename(file, folder); }, EEXIST},
        {"a removal of nothing", [&] { return fs.remove(missing); }, ENOENT},
    };
    for (const auto& c : cases) {
        const auto done = c.call();
        EXPECT_FALSE(done) << c.what;
        EXPECT_EQ(done.reason(), std::strerror(c.error)) << c.what;
    }
    EXPECT_EQ(fs.read(file, 64), "x");
    // Failed writes leave no temporary file behind: only the two entries made at the start remain.
    EXPECT_EQ(fs.list(root.path()), (std::vector<std::string>{"file", "folder"})) << "no temporary file is left";
}

TEST(FileSystem, StatusChangeTimeIsTheEntrysOwnAndCannotBeBackdated) {
    testing::TempRoot root;
    auto& fs = realFileSystem();
    auto file = root.path() / "smjustrestarted";
    // Taken five seconds early, so a coarse clock cannot fail the comparison with the status
    // change time.
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(5);
    ASSERT_EQ(fs.createExclusive(file, 0777), CreateResult::created);
    // Moves the modification time back a year. Setting it updates the status change time to now,
    // and that time cannot be set back.
    std::filesystem::last_write_time(file,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365));

    const double made = std::chrono::duration<double>(before.time_since_epoch()).count();
    ASSERT_TRUE(fs.statusChangeTime(file));
    EXPECT_GT(fs.statusChangeTime(file)->secondsSince1970(), made);
    // The modification time is a year back, so it falls before the start.
    EXPECT_LT(fs.modificationTime(file)->secondsSince1970(), made);
    EXPECT_FALSE(fs.statusChangeTime(root.path() / "missing"));
}

TEST(FileSystem, IdentityTellsTheSameFileFromAnotherMadeInItsPlace) {
    testing::TempRoot root;
    auto& fs = realFileSystem();
    const auto file = root.path() / "data.db-wal";
    ASSERT_EQ(fs.createExclusive(file, 0600), CreateResult::created);
    const auto first = fs.identity(file);
    ASSERT_TRUE(first);
    std::filesystem::create_hard_link(file, root.path() / "other-name");
    // A hard link is the same file, so it shares its identity.
    EXPECT_EQ(fs.identity(root.path() / "other-name"), first);

    std::filesystem::create_symlink(file, root.path() / "link");
    // Identity is of the link itself, not of what it points at.
    EXPECT_NE(fs.identity(root.path() / "link"), first);

    ASSERT_TRUE(fs.remove(file));
    EXPECT_FALSE(fs.identity(file));
    ASSERT_EQ(fs.createExclusive(file, 0600), CreateResult::created);
    // A new file made under the same name gets a different identity.
    EXPECT_NE(fs.identity(file), first);
}

TEST(FileSystem, TemporaryFolderIsFreshAndOwnerOnlyEvenInAFolderForAll) {
    testing::TempRoot root;
    auto& fs = realFileSystem();
    auto tmp = root.path() / "tmp";
    ASSERT_TRUE(fs.createDirectories(tmp, 0777));
    // With the umask cleared and the parent open to all, each folder still comes out 0700.
    mode_t old = ::umask(0);
    auto first = fs.createTemporaryFolder(tmp, "sm");
    auto second = fs.createTemporaryFolder(tmp, "sm");
    ::umask(old);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), tmp);
    // Eight characters: the two-letter prefix and six more.
    EXPECT_EQ(first->filename().string().size(), 8u);
    EXPECT_TRUE(first->filename().string().starts_with("sm"));
    EXPECT_TRUE(fs.isDirectory(*first));
    EXPECT_EQ(modeOf(*first), 0700u);
    // No parent is made, so a missing parent fails.
    EXPECT_FALSE(fs.createTemporaryFolder(root.path() / "missing", "sm"));
}

}  // namespace
}  // namespace stillmoor::platform
