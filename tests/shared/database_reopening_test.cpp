#include "shared/database_reopening.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_root.h"
#include "tests/support/unwritable_files.h"

namespace stillmoor::shared {
namespace {

namespace fs = std::filesystem;

// A file in write-ahead-log mode left by a clean stop, no log beside it, in a folder whose name holds
// what a URI would read otherwise.
class DatabaseReopeningTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder_);
        auto writer = Database::open(file_, Database::Access::readWriteCreate).value();
        ASSERT_TRUE(writer->enableWriteAheadLog());
        ASSERT_TRUE(writer->run("CREATE TABLE t (a)").ok());
        ASSERT_TRUE(writer->run("INSERT INTO t VALUES ('stored')").ok());
        writer.reset();
        ASSERT_FALSE(fs::exists(logFilePath(file_)));
        ASSERT_FALSE(fs::exists(sharedMemoryFilePath(file_)));
    }

    std::shared_ptr<Database> open() {
        auto opened = openDatabase(files_, file_, Database::Access::readWrite, now_, console_);
        EXPECT_TRUE(opened.ok()) << opened.reason();
        return opened ? std::move(opened).value() : nullptr;
    }

    testing::TempRoot root_;
    fs::path folder_ = root_.path() / "a #1?b=%41 c";
    fs::path file_ = folder_ / "data.db";
    platform::FileSystem& files_ = platform::realFileSystem();
    Date now_ = Date::fromSecondsSince1970(1772366400);
    std::ostringstream console_;
};

// SQLite cannot read such a file without a shared memory file it can make: opened as on read-only
// media, it reads and refuses every write, and is due to be opened as usual only once its folder
// takes files again. An immutable folder leaves the file itself writable, which must not count.
TEST_F(DatabaseReopeningTest, AFileWhoseFolderTakesNoNewFileIsReadAsOnReadOnlyMediaUntilItDoes) {
    const auto ways = testing::unwritableFolderWays(root_.path());
    if (ways.empty()) GTEST_SKIP() << "no folder can be made unwritable here";
    for (const auto way : ways) {
        SCOPED_TRACE(testing::wayName(way));
        testing::UnwritableFolder unwritable(folder_, way);
        ASSERT_TRUE(unwritable.holds());
        EXPECT_EQ(openingFor(files_, file_), Database::Opening::immutable);
        // What the usual open finds.
        auto usual = Database::open(file_, Database::Access::readWrite).value();
        EXPECT_FALSE(usual->run("SELECT a FROM t").ok());
        usual.reset();

        auto reader = open();
        ASSERT_TRUE(reader);
        EXPECT_TRUE(reader->openedImmutable());
        EXPECT_FALSE(reader->openedReadOnly());
        EXPECT_FALSE(reader->writableAgain());
        EXPECT_EQ(reader->run("SELECT a FROM t").scalar(), SqlValue(std::string("stored")));
        EXPECT_EQ(reader->run("INSERT INTO t VALUES ('lost')").reason().code, SQLITE_READONLY);
        const DatabaseLogFiles noted = noteLogFiles(files_, *reader);
        EXPECT_EQ(reopenReason(files_, file_, reader.get(), noted), ReopenReason::none);

        unwritable.end();
        EXPECT_EQ(openingFor(files_, file_), Database::Opening::usual);
        EXPECT_EQ(reopenReason(files_, file_, reader.get(), noted), ReopenReason::openableAsUsual);
        reader.reset();
        auto writer = open();
        EXPECT_FALSE(writer->openedImmutable());
        EXPECT_TRUE(writer->run("INSERT INTO t VALUES ('written')").ok());
        ASSERT_TRUE(writer->run("DELETE FROM t WHERE a = 'written'").ok());
    }
}

// A log beside the file may hold newer pages than the file, which an open as on read-only media
// would pass over: the file is opened as usual then, as without the folder's look.
TEST_F(DatabaseReopeningTest, AFileWithALogBesideItIsOpenedAsUsualInAFolderThatTakesNoNewFile) {
    const auto ways = testing::unwritableFolderWays(root_.path());
    if (ways.empty()) GTEST_SKIP() << "no folder can be made unwritable here";
    for (const auto* companion : {"-wal", "-shm"}) {
        SCOPED_TRACE(companion);
        const auto path = fs::path(file_) += companion;
        std::ofstream{path};
        testing::UnwritableFolder unwritable(folder_, ways.front());
        ASSERT_TRUE(unwritable.holds());
        EXPECT_EQ(openingFor(files_, file_), Database::Opening::usual);
        unwritable.end();
        fs::remove(path);
    }
}

}  // namespace
}  // namespace stillmoor::shared
