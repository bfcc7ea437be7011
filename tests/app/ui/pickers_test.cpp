/*
 * Checks the entry builders behind the pickers. An application bundle becomes an app entry built
 * from its identifier, and folders and files become entries built from their paths. Entries are
 * joined with "::" for the page, and every bundle is built under a temporary root.
 */
#include "app/ui/pickers.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

namespace stillmoor::ui {
namespace {

namespace fs = std::filesystem;

// Writes a plist with one key and a raw value element, so a check can give a key with a value of
// the wrong type, or a different key entirely.
void writePlistEntry(const fs::path& file, const std::string& key, const std::string& valueElement) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>" << key
                        << "</key>" << valueElement << "</dict></plist>\n";
}

TEST(Pickers, ApplicationEntriesNameTheBundleAndItsLowerCasedIdentifier) {
    testing::TempRoot root;
    const auto apps = root.path() / "Applications";
    writePlistEntry(apps / "Mail Client.app/Contents/Info.plist", "CFBundleIdentifier",
                    "<string>Com.Example.MAIL</string>");
    writePlistEntry(apps / "Store.app/Wrapper/iTunesMetadata.plist", "softwareVersionBundleId",
                    "<string>com.example.Store</string>");
    // An Info.plist that lacks the key wins over the store's list.
    writePlistEntry(apps / "Odd.app/Contents/Info.plist", "CFBundleName", "<string>Odd</string>");
    writePlistEntry(apps / "Odd.app/Wrapper/iTunesMetadata.plist", "softwareVersionBundleId",
                    "<string>com.odd</string>");
    // An integer identifier is not read as text, so the bundle gives no entry.
    writePlistEntry(apps / "Number.app/Contents/Info.plist", "CFBundleIdentifier", "<integer>7</integer>");
    fs::create_directories(apps / "Empty.app");
    // The percent sign stays literal in both the bundle name and the entry.
    writePlistEntry(apps / "100%41.app/Contents/Info.plist", "CFBundleIdentifier", "<string>x.y</string>");

    EXPECT_EQ(applicationEntry(apps / "Mail Client.app"), "app:Mail Client.app:com.example.mail");
    EXPECT_EQ(applicationEntry(apps / "Store.app"), "app:Store.app:com.example.store");
    EXPECT_EQ(applicationEntry(apps / "Odd.app"), std::nullopt);
    EXPECT_EQ(applicationEntry(apps / "Number.app"), std::nullopt);
    EXPECT_EQ(applicationEntry(apps / "Empty.app"), std::nullopt);
    EXPECT_EQ(applicationEntry(apps / "100%41.app"), "app:100%41.app:x.y");
}

TEST(Pickers, FolderAndFileEntriesKeepNamesAsTheyAre) {
    testing::TempRoot root;
    const auto paths = root.paths();
    // The temporary root is stripped through `paths`, so the entry shows the path as it would
    // stand on the real disk; the malformed escape 50%zz is kept as it is.
    EXPECT_EQ(folderEntry(root.path() / "Users/tester/100%41 done", paths), "folder:/Users/tester/100%41 done");
    EXPECT_EQ(folderEntry(root.path() / "Users/tester/50%zz", paths), "folder:/Users/tester/50%zz");
    EXPECT_EQ(fileEntry(root.path() / "a/notes.txt"), "file:notes.txt");
    // Duplicates are kept and joined with "::"; no entries join to the empty string.
    EXPECT_EQ(joinedEntries({"file:a", "file:a", "folder:/b"}), "file:a::file:a::folder:/b");
    EXPECT_EQ(joinedEntries({}), "");
}

}  // namespace
}  // namespace stillmoor::ui
