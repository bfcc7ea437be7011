#include "app/ui/imports.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/ui/temp_files.h"

namespace stillmoor::ui {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ImportsTest : public ::testing::Test {
protected:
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
        {"a.com\nb\xff.com\nc.com\n", {"a.com"}},
        {"\xff\na.com\n", json::array()},
        {"it's\\\"\n", {"it's\\\""}},
    };
    for (const auto& [bytes, expected] : cases) {
        for (auto kind : {ListImport::websites, ListImport::applications}) {
            auto payload = readListFile(write(bytes), kind);
            ASSERT_TRUE(payload) << bytes;
            EXPECT_EQ(*payload, expected.dump()) << bytes;
        }
    }
}

TEST_F(ImportsTest, ListFilesTakeAtMostFiveThousandEntries) {
    const auto exactly = write(numberedLines(5000, "\r\n") + "\n  \n");
    const auto tooMany = write(numberedLines(5001));
    for (auto kind : {ListImport::websites, ListImport::applications}) {
        auto accepted = json::parse(*readListFile(exactly, kind));
        ASSERT_EQ(accepted.size(), 5000u);
        EXPECT_EQ(accepted.front(), "site1.com");
        EXPECT_EQ(accepted.back(), "site5000.com");
        EXPECT_EQ(readListFile(tooMany, kind), R"(["error:list-too-large"])");
    }
}

TEST_F(ImportsTest, AMissingListFileGetsNoAnswer) {
    EXPECT_EQ(readListFile(files_.folder() / "gone.txt", ListImport::websites), std::nullopt);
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
        {"{\"bad\":\"\xff\"}", "error:blocks-invalid"},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(readBlocksFile(files, write(bytes)), expected) << bytes;
    EXPECT_EQ(readBlocksFile(files, files_.folder() / "gone.smbbl"), std::nullopt);
}

}  // namespace
}  // namespace stillmoor::ui
