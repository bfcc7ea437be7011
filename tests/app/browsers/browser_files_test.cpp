/*
 * Checks that readJsonFile and readPropertyList give nothing for files too large or too deeply
 * nested, rather than parsing them.
 */
#include "app/browsers/browser_files.h"

#include <string>

#include "tests/app/browsers/browser_fixture.h"

namespace stillmoor::browsers {
namespace {

using BrowserFilesTest = BrowserFixture;

// A 300 MB "Preferences" file once took the agent from 86 MB to over a gigabyte at every check.
TEST_F(BrowserFilesTest, FilesLargerOrDeeperThanABrowserWritesAreUnreadable) {
    const BrowserFiles files{paths, fileSystem};
    const std::string preferences = "/Users/tester/Library/Application Support/Google/Chrome/Default/Preferences";
    // 17 MiB of spaces is only trailing whitespace, so the padded texts stay well-formed and only
    // their size can cause the refusal.
    const std::string padding(17 * 1024 * 1024, ' ');
    struct Case {
        const char* name;
        std::string contents;
        bool read;
    };
    const Case cases[] = {
        {"an ordinary file", R"({"extensions":{"settings":{}}})", true},
        {"larger than any browser writes", R"({"extensions":{"settings":{}}})" + padding, false},
        {"nested without end", std::string(100'000, '[') + std::string(100'000, ']'), false},
    };
    for (const auto& c : cases) {
        testing::writeFile(at(preferences), c.contents);
        EXPECT_EQ(readJsonFile(files, preferences).has_value(), c.read) << c.name;
    }

    const auto list = at("/Library/Managed Preferences/com.google.Chrome.plist");
    testing::writeFile(list, testing::xmlPropertyList("<dict/>"));
    EXPECT_TRUE(readPropertyList(fileSystem, list));
    // The same padding makes the property list unreadable, so the size rule applies to both
    // readers.
    testing::writeFile(list, testing::xmlPropertyList("<dict/>" + padding));
    EXPECT_FALSE(readPropertyList(fileSystem, list));
}

}  // namespace
}  // namespace stillmoor::browsers
