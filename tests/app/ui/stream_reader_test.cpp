#include "app/ui/stream_reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/ui/temp_files.h"

namespace stillmoor::ui {
namespace {

namespace fs = std::filesystem;

class StreamReaderTest : public ::testing::Test {
protected:
    std::vector<std::string> lines(const std::string& bytes, std::string delimiter = "\n", std::size_t chunk = 4096) {
        auto reader = StreamReader::open(write(bytes), std::move(delimiter), chunk);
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
        {"", {}},
        {"a\nb\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"\n\n", {"", ""}},
        {"a\r\nb\r\n", {"a\r", "b\r"}},
        {"one line", {"one line"}},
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

TEST_F(StreamReaderTest, IterationEndsAtALineThatIsNotUtf8) {
    EXPECT_EQ(lines("good\nbad\xff\nlater\n"), (std::vector<std::string>{"good"}));
    EXPECT_EQ(lines("\xc3\nlater\n"), (std::vector<std::string>{}));

    // nextLine itself passes over the bad line.
    auto reader = StreamReader::open(write("bad\xff\nlater"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->nextLine(), std::nullopt);
    EXPECT_EQ(reader->nextLine(), "later");
}

TEST_F(StreamReaderTest, ClosedOrMissingFilesGiveNoLines) {
    EXPECT_FALSE(StreamReader::open(files_.folder() / "missing"));
    EXPECT_FALSE(StreamReader::open(write("a"), ""));

    auto reader = StreamReader::open(write("a\nb\n"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->nextLine(), "a");
    reader->close();
    EXPECT_EQ(reader->nextLine(), std::nullopt);
}

}  // namespace
}  // namespace stillmoor::ui
