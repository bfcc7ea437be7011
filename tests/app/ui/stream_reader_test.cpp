#include "app/ui/stream_reader.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_file_system.h"
#include "tests/app/ui/temp_files.h"

namespace stillmoor::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using Line = StreamReader::Line;
using Lines = std::vector<Line>;
using Failure = StreamReader::Failure;

// A line that is not UTF-8, as the reader shows it.
Line notUtf8(std::string text) { return {std::move(text), false}; }

constexpr std::size_t kChunkSizes[] = {1, 2, 3, 4, 4096};

class StreamReaderTest : public ::testing::Test {
protected:
    static constexpr std::uint64_t kCap = 1 << 20;
    static const platform::FileSystem& files() { return platform::realFileSystem(); }

    struct Read {
        Lines lines;
        Failure failure = Failure::none;
    };

    Read read(const std::string& bytes, std::string delimiter = "\n", std::size_t chunk = 4096) {
        auto reader = StreamReader::open(files(), write(bytes), kCap, std::move(delimiter), chunk);
        EXPECT_TRUE(reader);
        if (!reader) return {};
        Read result;
        for (const auto& line : *reader) result.lines.push_back(line);
        result.failure = reader->failure();
        return result;
    }

    // The file `bytes` gives `expected` to its end however the chunks cut it.
    void expectLinesInAnyChunks(const std::string& bytes, const Lines& expected) {
        for (const std::size_t chunk : kChunkSizes) {
            const auto [lines, failure] = read(bytes, "\n", chunk);
            EXPECT_EQ(lines, expected) << bytes << " in chunks of " << chunk;
            EXPECT_EQ(failure, Failure::none) << bytes << " in chunks of " << chunk;
        }
    }

    // The texts of a file of UTF-8 lines.
    std::vector<std::string> lines(const std::string& bytes, std::string delimiter = "\n", std::size_t chunk = 4096) {
        const auto [given, failure] = read(bytes, std::move(delimiter), chunk);
        EXPECT_EQ(failure, Failure::none) << bytes;
        std::vector<std::string> texts;
        for (const auto& [text, utf8] : given) {
            EXPECT_TRUE(utf8) << text;
            texts.push_back(text);
        }
        return texts;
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
        Lines expected;
    };
    const Case cases[] = {
        {mark + "bom.example.com\nnext.example.com\n", {{"bom.example.com"}, {"next.example.com"}}},
        {mark + "\nsecond", {{""}, {"second"}}},
        {mark, {}},
        {mark + "a\n" + mark + "b", {{"a"}, {mark + "b"}}},
        {mark + mark + "a", {{mark + "a"}}},
        // Only the mark's first bytes, which are no UTF-8 either.
        {"\xEF\xBB", {notUtf8("\uFFFD")}},
        {"\xEF\xBBx\ny", {notUtf8("\uFFFDx"), {"y"}}},
    };
    for (const auto& [bytes, expected] : cases) expectLinesInAnyChunks(bytes, expected);
}

// A line that is not UTF-8 once ended the reading there: the lines after it were lost unsaid.
TEST_F(StreamReaderTest, ALineThatIsNotUtf8IsGivenMarkedAndTheReadingGoesOn) {
    struct Case {
        std::string bytes;
        Lines expected;
    };
    const Case cases[] = {
        {"one.example.com\ntwo.example.com\ncaf\xE9.example.com\nfour.example.com\nfive.example.com\n",
         {{"one.example.com"},
          {"two.example.com"},
          notUtf8("caf\uFFFD.example.com"),
          {"four.example.com"},
          {"five.example.com"}}},
        {"\xC3\nlater\n", {notUtf8("\uFFFD"), {"later"}}},
        // A character cut short by the line's end, and a whole one after it.
        {"a\xE2\x82\n\xE2\x82\xAC", {notUtf8("a\uFFFD"), {"\u20AC"}}},
        // A last line without a delimiter, and one whose bytes only a lenient reader would take.
        {"ok\n\xED\xA0\x80x", {{"ok"}, notUtf8("\uFFFD\uFFFD\uFFFDx")}},
        // Half a UTF-16 mark that is no mark: a line like any other.
        {"\xFF\nb", {notUtf8("\uFFFD"), {"b"}}},
    };
    for (const auto& [bytes, expected] : cases) expectLinesInAnyChunks(bytes, expected);

    auto reader = StreamReader::open(files(), write("bad\xff\nlater"), kCap);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->nextLine(), notUtf8("bad\uFFFD"));
    EXPECT_EQ(reader->nextLine(), Line{"later"});
    EXPECT_EQ(reader->nextLine(), std::nullopt);
}

// UTF-16 (with its byte-order mark, or without, holding NUL bytes) or any file with a NUL byte is
// no text: read as lines, it gave nothing or garbage that the import took as entries.
TEST_F(StreamReaderTest, AFileThatIsNotTextFailsSo) {
    std::string utf16Le = "\xFF\xFE";
    std::string utf16Be = "\xFE\xFF";
    for (const char c : std::string("wide.example.com\n")) {
        utf16Le += std::string{c, '\0'};
        utf16Be += std::string{'\0', c};
    }
    const std::string many = [] {
        std::string text;
        for (int i = 0; i < 1000; ++i) text += "site" + std::to_string(i) + ".example.com\n";
        return text;
    }();
    const std::string cases[] = {
        utf16Le,
        utf16Be,
        utf16Le.substr(2),           // no mark
        "\xFF\xFE",                  // the mark alone
        "\xFF\xFE\xD8\x34\xDD\x1E",  // no NUL byte: only the mark tells
        std::string(4096, '\0'),
        many + "a\0b\n"s + many,  // past the first chunk
    };
    for (const auto& bytes : cases) {
        for (const std::size_t chunk : kChunkSizes) {
            const auto [lines, failure] = read(bytes, "\n", chunk);
            EXPECT_EQ(failure, Failure::notText) << ::testing::PrintToString(bytes.substr(0, 40)) << ", "
                                                 << bytes.size() << " bytes in chunks of " << chunk;
            // What came before the NUL byte may have been given; never a line that holds it.
            for (const auto& line : lines) EXPECT_EQ(line.text.find('\0'), std::string::npos);
        }
    }
    // Read at once, the file gives nothing that a caller may take for its lines.
    EXPECT_EQ(read(many + "a\0b\n"s, "\n", 1 << 16).lines, Lines{});
}

TEST_F(StreamReaderTest, ClosedOrMissingFilesGiveNoLines) {
    EXPECT_FALSE(StreamReader::open(files(), files_.folder() / "missing", kCap));
    EXPECT_FALSE(StreamReader::open(files(), write("a"), kCap, ""));

    auto reader = StreamReader::open(files(), write("a\nb\n"), kCap);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->nextLine(), Line{"a"});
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
        std::vector<Line> lines;
        for (const auto& line : *reader) lines.push_back(line);
        EXPECT_EQ(reader->failure(), Failure::tooLarge);
        EXPECT_LE(lines.size(), 2u);
    }
}

// A file too large and one the system does not open were both only "unreadable", which said no more.
TEST_F(StreamReaderTest, AFileTheSystemDoesNotOpenFailsWithTheSystemsWords) {
    const auto loop = files_.folder() / "loop";
    fs::create_symlink("loop", loop);
    auto reader = StreamReader::open(files(), loop, kCap);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->nextLine(), std::nullopt);
    EXPECT_EQ(reader->failure(), Failure::unreadable);
    EXPECT_EQ(reader->reason(), std::strerror(ELOOP));

    platform::FailingFileSystem failing;
    const auto file = write("a\n");
    failing.fail(platform::FileOperation::read, file, "Permission denied");
    reader = StreamReader::open(failing, file, kCap);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->nextLine(), std::nullopt);
    EXPECT_EQ(reader->failure(), Failure::unreadable);
    EXPECT_EQ(reader->reason(), "Permission denied");
}

}  // namespace
}  // namespace stillmoor::ui
