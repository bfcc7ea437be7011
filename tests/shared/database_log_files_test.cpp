#include "shared/database_log_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_root.h"
#include "tests/support/unwritable_files.h"

namespace stillmoor::shared {
namespace {

namespace fs = std::filesystem;

fs::perms modeOf(const fs::path& file) { return fs::symlink_status(file).permissions(); }

void makeFile(const fs::path& file, fs::perms mode) {
    std::ofstream(file).put('\0');
    fs::permissions(file, mode);
}

// A read-only open makes the log files it lacks with the file's mode of then, 0444 for an account
// that is not root, which nobody can write once the file can be: each this process cannot write
// takes the file's mode again, and one it can write keeps its own.
TEST(DatabaseLogFiles, LogFilesThatCannotBeWrittenTakeTheModeOfTheirFile) {
    testing::TempRoot root;
    testing::UnwritableForSqlite files;
    const auto database = root.path() / "data.db";
    makeFile(database, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
                           fs::perms::others_read | fs::perms::others_write);
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const auto ownOnly = fs::perms::owner_read | fs::perms::owner_write;

    struct Case {
        const char* what;
        fs::perms mode;
        bool writable;
        fs::perms after;
    };
    const Case cases[] = {
        {"left unwritable", readOnly, false, modeOf(database)},
        {"writable with a mode of its own", ownOnly, true, ownOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& companion : {logFilePath(database), sharedMemoryFilePath(database)}) {
            makeFile(companion, c.mode);
            if (!c.writable) files.refuse(companion);
        }

        restoreLogFileModes(platform::realFileSystem(), database);

        for (const auto& companion : {logFilePath(database), sharedMemoryFilePath(database)}) {
            EXPECT_EQ(modeOf(companion), c.after) << companion;
            files.allow(companion);
            fs::remove(companion);
        }
    }

    // A link in a log file's place is no file of the database: neither it nor its target changes.
    const auto target = root.path() / "elsewhere";
    makeFile(target, readOnly);
    fs::create_symlink(target, logFilePath(database));
    files.refuse(logFilePath(database));
    restoreLogFileModes(platform::realFileSystem(), database);
    EXPECT_EQ(modeOf(target), readOnly);
}

}  // namespace
}  // namespace stillmoor::shared
