/*
 * Checks the save panel and the write-error alert of each export kind, and that writing an export
 * replaces the file's contents exactly. The kinds are built by blockListsExport, listExport and
 * statsExport, and writing goes through writeExportFile on the real file system in a temporary
 * folder.
 */
#include "app/ui/exports.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

namespace stillmoor::ui {
namespace {

namespace fs = std::filesystem;

// The file name is built from the list name in title case plus a word for the kind. Only lowercase
// "apps" gives "Applications List" and the smbal type; any other kind is appended as written and
// gets txt. An empty list name leaves the name with a leading space.
TEST(Exports, EachKindOffersItsTitleNameAndType) {
    struct Case {
        ExportKind kind;
        std::string title, name, type, alertText;
    };
    const std::string list =
        "Something went wrong while writing your list to this location. Try saving again somewhere else.";
    // Lists share one alert text, while block lists and statistics each name what failed to be
    // written.
    const Case cases[] = {
        {blockListsExport("mac"), "Export all blocks to file...", "Block Lists from mac", "smbbl",
         "Something went wrong while writing your block lists to this location. Try saving again somewhere else."},
        {listExport("apps", "deep WORK"), "Export applications to file...", "Deep Work Applications List", "smbal",
         list},
        {listExport("Apps", "social"), "Export URLs to file...", "Social Apps", "txt", list},
        {listExport("web", "SOCIAL MEDIA"), "Export URLs to file...", "Social Media web", "txt", list},
        {listExport("exceptions", ""), "Export URLs to file...", " exceptions", "txt", list},
        {statsExport(), "Export statistics to file...", "Stillmoor Blocker Statistics", "csv",
         "Something went wrong while writing your stats to this location. Try saving again somewhere else."},
    };
    for (const auto& [kind, title, name, type, alertText] : cases) {
        EXPECT_EQ(kind.panel.title, title);
        EXPECT_EQ(kind.panel.nameFieldValue, name);
        EXPECT_EQ(kind.panel.allowedFileTypes, std::vector<std::string>{type});
        EXPECT_EQ(kind.writeError, (platform::Alert{"There was a problem", alertText, {"OK"}}));
    }
}

// Each write must replace what is already in the file rather than add to it.
TEST(Exports, WritesReplaceTheFileWithExactlyTheData) {
    testing::TempRoot root;
    auto& files = platform::realFileSystem();
    const auto path = root.path() / "list.txt";
    // The older content is longer than every later write, so any leftover tail bytes would show up
    // in the comparison.
    std::ofstream(path) << "an older and longer content";
    // Covers text with a newline, an empty write that must empty the file, and non-ASCII bytes.
    for (const std::string data : {"a.com\nb.com", "", "\xc3\xa9t\xc3\xa9"}) {
        ASSERT_TRUE(writeExportFile(files, path, data));
        std::stringstream content;
        // The file is read back in binary mode so the bytes are compared as written.
        content << std::ifstream(path, std::ios::binary).rdbuf();
        EXPECT_EQ(content.str(), data);
    }
    // A folder that does not exist makes the write return false.
    EXPECT_FALSE(writeExportFile(files, root.path() / "missing-folder/list.txt", "x"));
    EXPECT_EQ(fs::directory_iterator(root.path())->path(), path);  // no temporary left behind
}

}  // namespace
}  // namespace stillmoor::ui
