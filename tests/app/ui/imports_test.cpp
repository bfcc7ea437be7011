#include "app/ui/imports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/fake/fake_file_system.h"
#include "platform/read_limits.h"
#include "tests/app/ui/temp_files.h"

namespace stillmoor::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using nlohmann::json;

class ImportsTest : public ::testing::Test {
protected:
    // The answer for "huge.txt", past the most an import reads.
    static constexpr const char* kHugeAnswer = "error:file-too-large:huge.txt/16777216";

    fs::path write(const std::string& bytes) { return files_.write(bytes); }

    static std::string numberedLines(int count, const std::string& lineEnd = "\n") {
        std::string text;
        for (int i = 1; i <= count; ++i) text += "site" + std::to_string(i) + ".com" + lineEnd;
        return text;
    }

    testing::TempFiles files_;
};

TEST_F(ImportsTest, ListFilesGiveTheirTrimmedNonEmptyLines) {
    struct Case {
        std::string bytes;
        json expected;
    };
    const Case cases[] = {
        {"", json::array()},
        {"a.com\nb.com", {"a.com", "b.com"}},
        {"  a.com \r\n\r\n \t \nb.com\r\n", {"a.com", "b.com"}},
        {"a b.com\n", {"a b.com"}},  // what a line holds is the page's affair
        // A line that is not UTF-8 comes marked, with U+FFFD for its bytes, and the lines after it count.
        {"a.com\nb\xff.com\nc.com\n", {"a.com", {{"notUtf8", "b\uFFFD.com"}}, "c.com"}},
        {"\xff\n \t\xe9 \r\na.com\n", {{{"notUtf8", "\uFFFD"}}, {{"notUtf8", "\uFFFD"}}, "a.com"}},
        {"it's\\\"\n", {"it's\\\""}},
        // Saved with a byte-order mark, as editors on other systems save text: the first entry is kept.
        {"\xEF\xBB\xBF"
         "bom.example.com\r\nnext.example.com\r\n",
         {"bom.example.com", "next.example.com"}},
    };
    for (const auto& [bytes, expected] : cases) {
        for (auto kind : {ListImport::websites, ListImport::applications}) {
            auto payload = readListFile(platform::realFileSystem(), write(bytes), kind);
            ASSERT_TRUE(payload) << bytes;
            EXPECT_EQ(*payload, expected.dump()) << bytes;
        }
    }
}

TEST_F(ImportsTest, ListFilesTakeAtMostFiveThousandEntries) {
    const auto exactly = write(numberedLines(5000, "\r\n") + "\n  \n");
    const auto tooMany = write(numberedLines(5001));
    for (auto kind : {ListImport::websites, ListImport::applications}) {
        auto accepted = json::parse(*readListFile(platform::realFileSystem(), exactly, kind));
        ASSERT_EQ(accepted.size(), 5000u);
        EXPECT_EQ(accepted.front(), "site1.com");
        EXPECT_EQ(accepted.back(), "site5000.com");
        EXPECT_EQ(readListFile(platform::realFileSystem(), tooMany, kind), R"(["error:list-too-large"])");
    }
}

// Four good lines around one that is not UTF-8 gave "2 entries added.", the rest lost unsaid, and a
// UTF-16 file or one of random bytes "Nothing was added.", as an empty file does.
TEST_F(ImportsTest, AListThatIsNotTextIsRefusedByItsNameAndABadLineIsNamed) {
    std::string wide = "\xFF\xFE";
    for (const char c : std::string("wide.example.com\r\nother.example.com\r\n")) wide += std::string{c, '\0'};
    std::string random(4096, '\0');
    std::mt19937 bytes(76);
    for (auto& byte : random) byte = static_cast<char>(bytes());
    ASSERT_NE(random.find('\0'), std::string::npos);
    const std::string many = numberedLines(2000);

    struct Case {
        std::string name;
        std::string bytes;
        json expected;
    };
    const Case cases[] = {
        {"list.txt",
         "one.example.com\ntwo.example.com\ncaf\xe9.example.com\nfour.example.com\nfive.example.com\n",
         {"one.example.com",
          "two.example.com",
          {{"notUtf8", "caf\uFFFD.example.com"}},
          "four.example.com",
          "five.example.com"}},
        {"wide.txt", wide, {"error:not-text:wide.txt"}},
        {"wide.smbal", wide.substr(2), {"error:not-text:wide.smbal"}},
        {"random.txt", random, {"error:not-text:random.txt"}},
        {"nul.txt", std::string(100, '\0'), {"error:not-text:nul.txt"}},
        {"late.txt", many + "x\0y\n"s + many, {"error:not-text:late.txt"}},
        // The name as the page can show it.
        {"w\xff"
         "de.txt",
         wide,
         {"error:not-text:w\uFFFD"
          "de.txt"}},
    };
    for (const auto& [name, bytes, expected] : cases) {
        const auto path = files_.write(name, bytes);
        for (auto kind : {ListImport::websites, ListImport::applications}) {
            const auto payload = readListFile(platform::realFileSystem(), path, kind);
            ASSERT_TRUE(payload) << name;
            EXPECT_EQ(*payload, expected.dump()) << name;
        }
    }
}

// Lines that are not UTF-8 count towards the most a list may hold, as every non-empty line does.
TEST_F(ImportsTest, LinesThatAreNotUtf8CountTowardsTheMostEntries) {
    const auto tooMany = write(numberedLines(4999) + "\xff\n\xfe\n");
    for (auto kind : {ListImport::websites, ListImport::applications})
        EXPECT_EQ(readListFile(platform::realFileSystem(), tooMany, kind), R"(["error:list-too-large"])");
}

TEST_F(ImportsTest, AMissingListFileGetsNoAnswer) {
    EXPECT_EQ(readListFile(platform::realFileSystem(), files_.folder() / "gone.txt", ListImport::websites),
              std::nullopt);
}

TEST_F(ImportsTest, ANamedPipeOrAnOversizedListIsNeverWaitedOnOrKept) {
    const auto pipe = files_.folder() / "pipe.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Waiting for a writer would hold the thread that enforces the blocks.
    auto read = std::async(std::launch::async,
                           [&] { return readListFile(platform::realFileSystem(), pipe, ListImport::websites); });
    if (read.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        ::close(writer);
        FAIL() << "the import waited on a named pipe";
    }
    EXPECT_EQ(read.get(), std::nullopt);

    // One line past the cap: the page hears that the file is too large.
    const auto huge = files_.write("huge.txt", std::string(platform::read_limits::kImportedList + 1, 'x'));
    for (auto kind : {ListImport::websites, ListImport::applications}) {
        EXPECT_EQ(readListFile(platform::realFileSystem(), huge, kind), json{kHugeAnswer}.dump());
    }
}

// A file system whose files give their first lines and then fail to read, as a failing disk does.
class FailingMidway final : public platform::ForwardingFileSystem {
public:
    static constexpr std::string_view kReason = "Input/output error";

    platform::FileRead readBounded(const fs::path&, std::uint64_t) const override {
        return {std::nullopt, platform::ReadFailure::failed, std::string(kReason)};
    }
    platform::Result<std::unique_ptr<platform::FileReader>, platform::ReadError> openForReading(
        const fs::path&, std::uint64_t) const override {
        return std::unique_ptr<platform::FileReader>(std::make_unique<Reader>());
    }

private:
    struct Reader final : platform::FileReader {
        platform::Result<std::size_t, platform::ReadError> read(char* buffer, std::size_t size) override {
            if (given)
                return platform::Failed{platform::ReadError{platform::ReadFailure::failed, std::string(kReason)}};
            given = true;
            const std::string_view lines = "a.example\nb.example\n";
            const auto n = std::min(size, lines.size());
            std::copy_n(lines.data(), n, buffer);
            return n;
        }
        bool given = false;
    };
};

// A file past the size limit was refused as "more than 5000 entries" whatever its lines, and so
// was one whose read failed: each is refused for what it is, the file named.
TEST_F(ImportsTest, AFileTooLargeOrUnreadableIsRefusedForWhatItIs) {
    std::string big;
    const std::string line = std::string(4400, 'x') + ".example\n";
    for (int i = 0; i < 4000; ++i) big += line;
    ASSERT_GT(big.size(), platform::read_limits::kImportedList);
    const auto huge = files_.write("huge.txt", big);

    const auto loop = files_.folder() / "loop.txt";
    fs::create_symlink("loop.txt", loop);
    const std::string loopAnswer = "error:unreadable:loop.txt/"s + std::strerror(ELOOP);

    const FailingMidway failing;
    const auto cut = files_.write("cut.txt", "");
    const std::string cutAnswer = "error:unreadable:cut.txt/Input/output error";

    for (auto kind : {ListImport::websites, ListImport::applications}) {
        EXPECT_EQ(readListFile(platform::realFileSystem(), huge, kind), json{kHugeAnswer}.dump());
        EXPECT_EQ(readListFile(platform::realFileSystem(), loop, kind), json{loopAnswer}.dump());
        EXPECT_EQ(readListFile(failing, cut, kind), json{cutAnswer}.dump());
    }
    EXPECT_EQ(readBlocksFile(platform::realFileSystem(), huge), kHugeAnswer);
    EXPECT_EQ(readBlocksFile(platform::realFileSystem(), loop), loopAnswer);
    EXPECT_EQ(readBlocksFile(failing, cut), cutAnswer);
}

TEST_F(ImportsTest, BlockListsFilesMustBeginWithABrace) {
    auto& files = platform::realFileSystem();
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"\n\n   {\"Work\":{}}\n  ", "{\"Work\":{}}"},
        {"{\"a\\\\b\":\"it's \\\"x\\\"\"}", "{\"a\\\\b\":\"it's \\\"x\\\"\"}"},  // unchanged
        {"[1]", "error:blocks-invalid"},
        {"x{", "error:blocks-invalid"},
        {"", "error:blocks-invalid"},
        {"\xEF\xBB\xBF{\"Work\":{}}\n", "{\"Work\":{}}"},
        // No text, named by the file's name: the whole document is refused.
        {"{\"bad\":\"\xff\"}", "error:not-text:blocks.smbbl"},
        {"{\"Work\":{}}\0"s, "error:not-text:blocks.smbbl"},
        {"\xFF\xFE{\0}\0"s, "error:not-text:blocks.smbbl"},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(readBlocksFile(files, files_.write("blocks.smbbl", bytes)), expected) << bytes;
    EXPECT_EQ(readBlocksFile(files, files_.folder() / "gone.smbbl"), std::nullopt);
}

}  // namespace
}  // namespace stillmoor::ui
