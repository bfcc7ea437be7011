#include "shared/set_aside_copies.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "shared/database_log_files.h"
#include "tests/support/temp_root.h"

namespace stillmoor::shared {
namespace {

namespace fs = std::filesystem;

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> keptCopies(const fs::path& folder, std::string_view prefix) {
    std::vector<fs::path> kept;
    for (const auto& name : copyNames(platform::realFileSystem(), folder, prefix)) kept.push_back(folder / name);
    return kept;
}

// Each kind of copy keeps its newest few, named in the order they were made (several in one second
// too), and never touches the copies of another kind.
TEST(SetAsideCopies, EachKindKeepsItsNewestCopiesInTheOrderTheyWereMade) {
    testing::TempRoot root;
    const auto file = root.path() / "data.db-wal";
    const Date now = Date::fromSecondsSince1970(1772366400);
    std::ofstream(root.path() / "data.db-shm.kind-2026-03-01-120000") << "other kind";
    std::vector<fs::path> asides;
    for (int time = 0; time < 12; ++time) {
        std::ofstream(file) << time;
        auto aside = setAside(platform::realFileSystem(), file, "data.db-wal.kind-", now);
        ASSERT_TRUE(aside.ok()) << aside.reason();
        asides.push_back(aside.value());
    }
    EXPECT_EQ(asides[0].filename(), "data.db-wal.kind-" + copyStamp(now) + ".1");
    EXPECT_EQ(asides[1].filename(), "data.db-wal.kind-" + copyStamp(now) + ".2");
    EXPECT_FALSE(fs::exists(file));
    const auto kept = keptCopies(root.path(), "data.db-wal.kind-");
    EXPECT_EQ(kept, std::vector<fs::path>(asides.end() - kCopiesKept, asides.end()));
    EXPECT_EQ(contentsOf(kept.back()), "11");
    EXPECT_TRUE(fs::exists(root.path() / "data.db-shm.kind-2026-03-01-120000"));
    EXPECT_FALSE(setAside(platform::realFileSystem(), file, "data.db-wal.kind-", now).ok());
}

// Copies were kept by the local time in their names: after the clock or the time zone went back, or
// in the hour that repeats at the end of summer time, a new copy sorted first and was the one
// removed, while the console named it as kept. Copies of earlier releases, named by the time alone,
// are older than any numbered one.
TEST(SetAsideCopies, TheCopyJustMadeIsKeptWhateverTheClockDid) {
    testing::TempRoot root;
    const auto file = root.path() / "data.db";
    const std::string prefix = "data.db.kind-";
    for (const auto* earlier : {"2099-12-31-235959", "2099-12-31-235959-001"}) {
        std::ofstream(root.path() / (prefix + earlier)) << "an earlier release's";
    }
    const std::int64_t start = 1772366400;  // 2026-03-01 13:00 in Berlin
    const std::int64_t clocks[] = {
        start,
        start + 3600,
        start - 86400,  // the clock set back a day
        start - 86400,  // twice in that second
        start - 7 * 86400,
        1792888200,  // 2026-10-25 02:30, summer time
        1792890600,  // 02:10 of the hour that repeats, forty minutes later
    };
    std::vector<fs::path> asides;
    for (std::size_t i = 0; i < std::size(clocks); ++i) {
        SCOPED_TRACE(i);
        std::ofstream(file) << i;
        auto aside = setAside(platform::realFileSystem(), file, prefix, Date::fromSecondsSince1970(clocks[i]));
        ASSERT_TRUE(aside.ok()) << aside.reason();
        asides.push_back(aside.value());
        EXPECT_EQ(contentsOf(aside.value()), std::to_string(i));
        EXPECT_EQ(keptCopies(root.path(), prefix).back(), aside.value());
    }
    EXPECT_EQ(asides[2].filename(), prefix + "2026-02-28-130000.3");
    EXPECT_EQ(keptCopies(root.path(), prefix), std::vector<fs::path>(asides.end() - kCopiesKept, asides.end()));

    // Nor when another account planted a number no copy can follow.
    const auto planted = root.path() / (prefix + "2026-03-01-130000.9999999999999999999");
    std::ofstream(planted) << "planted";
    std::ofstream(file) << "newest";
    auto aside = setAside(platform::realFileSystem(), file, prefix, Date::fromSecondsSince1970(start));
    ASSERT_TRUE(aside.ok()) << aside.reason();
    EXPECT_EQ(contentsOf(aside.value()), "newest");
    EXPECT_EQ(keptCopies(root.path(), prefix).size(), kCopiesKept);
}

// Five names planted with 19-digit numbers made the next copy's number 20 digits, which read as an
// earlier release's name: the programs' own copies were removed first, and planted names with 20
// digits went as earlier releases' too. A name with more digits than the programs write is
// another program's, never counted or removed; past the largest number a copy takes that one, and
// its stamp orders it among those that have it.
TEST(SetAsideCopies, PlantedLongNumbersNeitherDisplaceTheProgramsCopiesNorAreTakenForOnes) {
    const std::string prefix = "data.db.kind-";
    struct Case {
        const char* what;
        std::string numbers;  // the planted numbers but their last digit, 5 to 9
        bool plantedKept;
    };
    const Case cases[] = {
        {"twenty digits", "1000000000000000000", true},
        {"nineteen digits at the top", "999999999999999999", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempRoot root;
        const auto file = root.path() / "data.db";
        std::vector<fs::path> planted;
        for (char last = '5'; last <= '9'; ++last) {
            planted.push_back(root.path() / (prefix + "2026-03-01-120000." + c.numbers + last));
            std::ofstream(planted.back()) << "planted";
        }
        std::vector<fs::path> made;
        for (std::int64_t second = 0; second < 6; ++second) {
            std::ofstream(file) << second;
            auto aside =
                setAside(platform::realFileSystem(), file, prefix, Date::fromSecondsSince1970(1772366400 + second));
            ASSERT_TRUE(aside.ok()) << aside.reason();
            const auto name = aside.value().filename().string();
            EXPECT_LE(name.size() - name.rfind('.') - 1, 19u) << name;
            made.push_back(aside.value());
        }
        EXPECT_EQ(keptCopies(root.path(), prefix), std::vector<fs::path>(made.end() - kCopiesKept, made.end()));
        for (const auto& path : planted) EXPECT_EQ(fs::exists(path), c.plantedKept) << path;
    }
}

// The names the programs give their copies have one form, which a new copy's path has; anything
// else that begins with the kind's prefix is another's, however close.
TEST(SetAsideCopies, OnlyTheProgramsOwnFormIsACopysName) {
    testing::TempRoot root;
    const auto made = newCopyPath(platform::realFileSystem(), root.path(), "data-app.db.new-",
                                  Date::fromSecondsSince1970(1772366400));
    EXPECT_TRUE(isCopyName(made.filename().string(), "data-app.db.new-")) << made;
    struct Case {
        std::string name;
        bool copy;
    };
    for (const auto& c : {
             Case{"data-app.db.new-2026-03-01-130000.1", true},
             Case{"data-app.db.new-2026-03-01-130000.9999999999999999999", true},
             Case{"data-app.db.new-2026-03-01-130000.12345678901234567890", false},
             Case{"data-app.db.new-2026-03-01-130000.", false},
             Case{"data-app.db.new-2026-03-01-130000", false},
             Case{"data-app.db.new-2026-03-01-130000.1x", false},
             Case{"data-app.db.new-2026-03-01-130000.1-wal", false},
             Case{"data-app.db.new-2026-3-01-130000.1", false},
             Case{"data-app.db.new-2026-03-01_130000.1", false},
             Case{"data-app.db.new-x026-03-01-130000.1", false},
             Case{"data-app.db.new-notes", false},
             Case{"data-app.db.new-x.db", false},
             Case{"data-app.db.new-", false},
             Case{"data-app.db.old-2026-03-01-130000.1", false},
         }) {
        EXPECT_EQ(isCopyName(c.name, "data-app.db.new-"), c.copy) << c.name;
    }
}

// A database's copy takes the log its connection uses, under the copy's name for SQLite to read the
// two as one, and loses it, and a reader's shared memory, only with the copy; never a log put there
// by another.
TEST(SetAsideCopies, ADatabaseCopyTakesItsOwnLogAndLosesItOnlyWithIt) {
    testing::TempRoot root;
    auto& files = platform::realFileSystem();
    const auto file = root.path() / "data.db";
    const std::string prefix = "data.db.kind-";
    const Date now = Date::fromSecondsSince1970(1772366400);
    const auto make = [&](const std::string& contents) {
        std::ofstream(file) << contents;
        std::ofstream(logFilePath(file)) << contents + " log";
        return files.identity(logFilePath(file));
    };

    const auto log = make("with its log");
    auto withItsLog = setDatabaseAside(files, file, prefix, now, log);
    ASSERT_TRUE(withItsLog.ok()) << withItsLog.reason();
    EXPECT_EQ(withItsLog->logLeft, "");
    EXPECT_EQ(files.identity(logFilePath(withItsLog->path)), log);
    EXPECT_FALSE(fs::exists(logFilePath(file)));
    std::ofstream(sharedMemoryFilePath(withItsLog->path)) << "a reader's";

    make("another's log beside it");
    auto another = setDatabaseAside(files, file, prefix, now, log);
    ASSERT_TRUE(another.ok()) << another.reason();
    EXPECT_FALSE(fs::exists(logFilePath(another->path)));
    EXPECT_TRUE(fs::exists(logFilePath(file)));

    make("copied into it");
    auto alone = setDatabaseAside(files, file, prefix, now, std::nullopt);
    ASSERT_TRUE(alone.ok()) << alone.reason();
    EXPECT_FALSE(fs::exists(logFilePath(alone->path)));
    EXPECT_EQ(contentsOf(alone->path), "copied into it");

    for (std::size_t more = 0; more < kCopiesKept; ++more) {
        std::ofstream(file) << more;
        ASSERT_TRUE(setDatabaseAside(files, file, prefix, now, std::nullopt).ok());
    }
    EXPECT_FALSE(fs::exists(withItsLog->path));
    EXPECT_FALSE(fs::exists(logFilePath(withItsLog->path)));
    EXPECT_FALSE(fs::exists(sharedMemoryFilePath(withItsLog->path)));
    EXPECT_EQ(keptCopies(root.path(), prefix).size(), kCopiesKept);
}

// A database that must never be missing at its path is kept as a copy while a new file takes its
// place: the copy's name is given to it as a second name, its own log files take the copy's, and
// the new file takes its place in one step, only while no log that may hold pages lies beside it.
// What a kill left before that is undone: the log files put back, the second name removed.
TEST(SetAsideCopies, ADatabaseReplacedInOneStepKeepsItsCopyWithItsLogFiles) {
    testing::TempRoot root;
    auto& files = platform::realFileSystem();
    const auto file = root.path() / "data.db";
    const auto replacement = root.path() / "data.db.new";
    const std::string prefix = "data.db.kind-";
    const Date now = Date::fromSecondsSince1970(1772366400);
    std::ofstream(file) << "old";
    std::ofstream(logFilePath(file)) << "its log";
    std::ofstream(sharedMemoryFilePath(file)) << "its shared memory";
    const auto inUse = logFilesBeside(files, file);

    auto cut = linkDatabaseAside(files, file, prefix, now, inUse);
    ASSERT_TRUE(cut.ok()) << cut.reason();
    EXPECT_EQ(files.identity(cut.value()), files.identity(file));
    EXPECT_EQ(logFilesBeside(files, cut.value()), inUse);
    EXPECT_EQ(logFilesBeside(files, file), DatabaseLogFiles{});
    removeSecondNames(files, file, std::array<std::string_view, 1>{prefix});
    EXPECT_FALSE(fs::exists(cut.value()));
    EXPECT_EQ(logFilesBeside(files, file), inUse);

    auto copy = linkDatabaseAside(files, file, prefix, now, inUse);
    ASSERT_TRUE(copy.ok()) << copy.reason();
    std::ofstream(replacement) << "new";
    std::ofstream(logFilePath(file)) << std::string(4096, 'p');  // pages another wrote meanwhile
    EXPECT_FALSE(replaceDatabase(files, file, replacement).ok());
    EXPECT_EQ(contentsOf(file), "old");
    fs::resize_file(logFilePath(file), 0);  // as a reader makes one
    std::ofstream(sharedMemoryFilePath(file)) << "a reader's";
    ASSERT_TRUE(replaceDatabase(files, file, replacement).ok());
    EXPECT_EQ(contentsOf(file), "new");
    EXPECT_EQ(logFilesBeside(files, file), DatabaseLogFiles{});
    EXPECT_FALSE(fs::exists(replacement));
    EXPECT_EQ(contentsOf(copy.value()), "old");
    EXPECT_EQ(logFilesBeside(files, copy.value()), inUse);
    removeSecondNames(files, file, std::array<std::string_view, 1>{prefix});
    EXPECT_EQ(keptCopies(root.path(), prefix), std::vector<fs::path>{copy.value()});
}

}  // namespace
}  // namespace stillmoor::shared
