#include "app/ui/stream_reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_file_system.h"
#include "tests/app/ui/temp_files.h"

namespace stillmoor::ui {
namespace {

namespace fs = std::filesystem;

class StreamReaderTest : public ::testing::Test {
protected:
    static constexpr std::uint64_t kCap = 1 << 20;
    static const platform::FileSystem& files() { return platform::realFileSystem(); }

    std::vector<std::string> lines(const std::string& bytes, std::string delimiter = "\n", std::size_t chunk = 4096) {
        auto reader = StreamReader::open(files(), write(bytes), kCap, std::move(delimiter), chunk);
        EXPECT_TRUE(reader);
        if (!reader) return {};
        std::vector<std::string> result;
        for (const auto& line : *reader) result.push_back(line);
        return result;
    }

    fs::path write(const std::string& bytes) { return files_.write(bytes); }

    testing::TempFiles files_;
};

TEST_F(StreamReaderTest, SplitsAtTheDelimiterAndKeepsALastLineWithoutOne) {
    struct Case {
        std::string bytes;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"", {}},           {"a\nb\n", {"a", "b"}},         {"a\nb", {"a", "b"}},
        {"\n\n", {"", ""}}, {"a\r\nb\r\n", {"a\r", "b\r"}}, {"one line", {"one line"}},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(lines(bytes), expected) << bytes;
}

TEST_F(StreamReaderTest, LinesAndDelimitersMayStraddleChunks) {
    std::string longLine(10000, 'x');
    EXPECT_EQ(lines("ab\n" + longLine + "\ncd", "\n", 4), (std::vector<std::string>{"ab", longLine, "cd"}));
    // A two-byte delimiter split across two reads of three bytes.
    EXPECT_EQ(lines("abcd::ef::", "::", 3), (std::vector<std::string>{"abcd", "ef"}));
    EXPECT_EQ(lines("a:b::c", "::", 2), (std::vector<std::string>{"a:b", "c"}));
}

// Editors on other systems begin a UTF-8 file with a byte-order mark: it is no part of the first
// line, however the chunks cut it; only the file's first one is passed over.
TEST_F(StreamReaderTest, AByteOrderMarkAtTheStartIsNoPartOfTheFirstLine) {
    const std::string mark = "\xEF\xBB\xBF";
    struct Case {
        std::string bytes;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {mark + "bom.example.com\nnext.example.com\n", {"bom.example.com", "next.example.com"}},
        {mark + "\nsecond", {"", "second"}},
        {mark, {}},
        {mark + "a\n" + mark + "b", {"a", mark + "b"}},
        {mark + mark + "a", {mark + "a"}},
        // Only the mark's first bytes, which are no UTF-8 either.
        {"\xEF\xBB", {}},
        {"\xEF\xBBx\ny", {}},
    };
    for (const auto& [bytes, expected] : cases) {
        for (const std::size_t chunk :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{4096}})
            EXPECT_EQ(lines(bytes, "\n", chunk), expected) << bytes << " in chunks of " << chunk;
    }
}

TEST_F(StreamReaderTest, IterationEndsAtALineThatIsNotUtf8) {
    EXPECT_EQ(lines("good\nbad\xff\nlater\n"), (std::vector<std::string>{"good"}));
    EXPECT_EQ(lines("\xc3\nlater\n"), (std::vector<std::string>{}));

    // nextLine itself passes over the bad line.
    auto reader = StreamReader::open(files(), write("bad\xff\nlater"), kCap);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->nextLine(), std::nullopt);
    EXPECT_EQ(reader->nextLine(), "later");
}

TEST_F(StreamReaderTest, ClosedOrMissingFilesGiveNoLines) {
    EXPECT_FALSE(StreamReader::open(files(), files_.folder() / "missing", kCap));
    EXPECT_FALSE(StreamReader::open(files(), write("a"), kCap, ""));

    auto reader = StreamReader::open(files(), write("a\nb\n"), kCap);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->nextLine(), "a");
    reader->close();
    EXPECT_EQ(reader->nextLine(), std::nullopt);
}

TEST_F(StreamReaderTest, AFileLongerThanTheCapFailsInsteadOfGivingItsRest) {
    const auto file = write("a\nb\n" + std::string(100, 'x') + "\n");
    // The real reader streams; a file system without one reads the file whole first.
    const platform::ForwardingFileSystem wholeFiles;
    for (const platform::FileSystem* fileSystem : {&files(), static_cast<const platform::FileSystem*>(&wholeFiles)}) {
        auto reader = StreamReader::open(*fileSystem, file, 10, "\n", 2);
        ASSERT_TRUE(reader);
        std::vector<std::string> lines;
        for (const auto& line : *reader) lines.push_back(line);
        EXPECT_TRUE(reader->failed());
        EXPECT_LE(lines.size(), 2u);
    }
}

}  // namespace
}  // namespace stillmoor::ui
