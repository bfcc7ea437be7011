/*
 * Checks the page chooser's functions, which map slash-rooted display paths onto a temporary root
 * and decide what a file panel may list, open, save, or start in. Most of them take the root's
 * Paths and a Rules value whose fields the tests set by position. Paths that climb with .., are
 * relative, leave the root through a link, are missing, or break the rules are refused; accepted
 * ones come back as real paths under the root. The fixture builds one tree for every test, with a
 * folder outside the root as the target of an escaping link.
 */
#include "platform/linux/page_chooser.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

namespace stillmoor::platform::page_chooser {
namespace {

namespace fs = std::filesystem;

// A root with a little of everything: an application bundle, plain files, a hidden file, and links
// that stay inside the root or lead out of it.
class PageChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(r / "Applications/Editor.app/Contents");
        fs::create_directories(r / "Users/tester/Desktop/Reports");
        std::ofstream(r / "Users/tester/Desktop/list.txt") << "a";
        std::ofstream(r / "Users/tester/Desktop/notes.md") << "b";
        std::ofstream(r / "Users/tester/Desktop/.secret.txt") << "c";
        fs::create_directories(outside.path() / "elsewhere");
        // Escape leads out of the root and must never be followed; Shortcut points at Reports,
        // inside the root.
        fs::create_directory_symlink(outside.path() / "elsewhere", r / "Users/tester/Desktop/Escape");
        fs::create_directory_symlink(r / "Users/tester/Desktop/Reports", r / "Users/tester/Desktop/Shortcut");
    }

    testing::TempRoot root;
    testing::TempRoot outside;
    // The real directory; a display path such as "/Users/tester" stands for r / "Users/tester".
    fs::path r = root.path();
    Paths paths = root.paths();
};

TEST_F(PageChooserTest, AFolderListsOnlyWhatLiesBelowTheRootWithWhatCanBeChosen) {
    const Rules textFiles{false, true, false, true, {"txt", "TXT"}, {}};
    // The trailing slash is accepted and dropped from folder.
    auto listing = list(paths, textFiles, "/Users/tester/Desktop/");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->folder, "/Users/tester/Desktop");
    EXPECT_EQ(listing->parent, "/Users/tester");
    std::vector<std::tuple<std::string, bool, bool>> entries;
    for (const auto& entry : listing->entries) entries.emplace_back(entry.name, entry.folder, entry.selectable);
    // Entries come in byte order of their names, and folders cannot be chosen here. notes.md fails
    // the extension list, while .secret.txt and the escaping link are left out entirely.
    EXPECT_EQ(entries, (std::vector<std::tuple<std::string, bool, bool>>{
                           {"Reports", true, false},
                           {"Shortcut", true, false},
                           {"list.txt", false, true},
                           {"notes.md", false, false},
                       }));

    // A withheld item is listed and never chosen, however it is reached.
    fs::create_directories(r / "Applications/Self.app/Contents");
    // The last Rules field withholds Self.app by its real path.
    const Rules applications{false, true, false, true, {"app", "APP"}, {r / "Applications/Self.app"}};
    auto apps = list(paths, applications, "/Applications");
    ASSERT_TRUE(apps);
    ASSERT_EQ(apps->entries.size(), 2u);
    EXPECT_FALSE(apps->entries[0].folder);  // a bundle is chosen whole
    EXPECT_TRUE(apps->entries[0].selectable);
    EXPECT_EQ(apps->entries[1].name, "Self.app");
    EXPECT_FALSE(apps->entries[1].selectable);
    fs::create_directory_symlink(r / "Applications/Self.app", r / "Users/tester/Desktop/Self.app");
    // A doubled slash, a trailing slash, and a link from elsewhere in the root all reach the
    // withheld bundle and are refused.
    for (const auto* withheld :
         {"/Applications/Self.app", "/Applications//Self.app/", "/Users/tester/Desktop/Self.app"})
        EXPECT_FALSE(openChoice(paths, applications, {withheld})) << withheld;
    EXPECT_TRUE(openChoice(paths, applications, {"/Applications/Editor.app"}));
    // The root has no parent to offer.
    EXPECT_EQ(list(paths, applications, "/")->parent, std::nullopt);

    // A link out of the root, climbing, a relative path, an empty path, a file instead of a
    // folder, and a missing folder.
    for (const auto* refused : {"/Users/tester/Desktop/Escape", "/..", "/Users/../..", "Users", "",
                                "/Users/tester/Desktop/list.txt", "/Missing"}) {
        EXPECT_FALSE(list(paths, textFiles, refused)) << refused;
    }
}

TEST_F(PageChooserTest, AnOpenChoiceMustKeepToThePanelsRules) {
    const Rules oneFile{false, true, false, false, {}, {}};
    const Rules folders{false, false, true, true, {}, {}};
    struct Case {
        const char* name;
        Rules rules;
        std::vector<std::string> items;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"a file", oneFile, {"/Users/tester/Desktop/notes.md"}, true},
        {"two files where one is taken",
         oneFile,
         {"/Users/tester/Desktop/notes.md", "/Users/tester/Desktop/list.txt"},
         false},
        {"nothing", oneFile, {}, false},
        {"a folder where files are taken", oneFile, {"/Users/tester/Desktop/Reports"}, false},
        {"folders", folders, {"/Users/tester/Desktop/Reports", "/Users/tester/Desktop/Shortcut"}, true},
        {"a folder through a link out of the root", folders, {"/Users/tester/Desktop/Escape"}, false},
        {"a climbing path", oneFile, {"/Users/tester/Desktop/../Desktop/notes.md"}, false},
        {"a missing file", oneFile, {"/Users/tester/Desktop/gone.txt"}, false},
        {"a file of another type",
         Rules{false, true, false, false, {"txt"}, {}},
         {"/Users/tester/Desktop/notes.md"},
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(openChoice(paths, c.rules, c.items).has_value(), c.accepted) << c.name;
    // The accepted choice keeps the link's own path rather than its target's.
    EXPECT_EQ(openChoice(paths, folders, {"/Users/tester/Desktop/Shortcut"}),
              (std::vector<fs::path>{r / "Users/tester/Desktop/Shortcut"}));
}

// The chooser shows a name that is not UTF-8 with U+FFFD for its bytes, and so cannot name it again:
// its choice was refused as any other, with nothing to say why.
TEST_F(PageChooserTest, ANameThatIsNotUtf8IsTheOneOnTheWayThatTheChooserCannotNameAgain) {
    // The literal is split because a hex escape runs on through hex digits, and "\xffde" would be
    // read as one escape.
    std::ofstream(r /
                  "Users/tester/Desktop/w\xff"
                  "de.txt")
        << "a";
    fs::create_directories(r / "Users/tester/Desktop/F\xfelder");
    std::ofstream(r / "Users/tester/Desktop/F\xfelder/in.txt") << "b";
    std::ofstream(outside.path() / "elsewhere/o\xff.txt") << "c";
    const Rules textFiles{false, true, false, false, {"txt"}, {}};
    // The name shown with U+FFFD does not match the real bytes, so opening or listing by it fails.
    EXPECT_FALSE(openChoice(paths, textFiles, {"/Users/tester/Desktop/w\uFFFDde.txt"}));
    EXPECT_FALSE(list(paths, textFiles, "/Users/tester/Desktop/F\uFFFDlder"));

    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/Users/tester/Desktop/w\uFFFDde.txt", "w\uFFFDde.txt"},
        {"/Users/tester//Desktop/w\uFFFDde.txt", "w\uFFFDde.txt"},
        {"/Users/tester/Desktop/F\uFFFDlder", "F\uFFFDlder"},
        {"/Users/tester/Desktop/F\uFFFDlder/in.txt", "F\uFFFDlder"},
        // What is there, what is not, and what lies outside the root say nothing.
        {"/Users/tester/Desktop/list.txt", std::nullopt},
        {"/Users/tester/Desktop/gone\uFFFD.txt", std::nullopt},
        {"/Users/tester/Desktop/Escape/o\uFFFD.txt", std::nullopt},
        {"/Users/tester/Desktop/../Desktop/w\uFFFDde.txt", std::nullopt},
        {"Users/tester/Desktop/w\uFFFDde.txt", std::nullopt},
    };
    // Each case gives the first component whose shown name, with U+FFFD, stands for an entry on
    // disk that is not UTF-8, or nothing when there is no such entry, the path climbs or is
    // relative, or the entry lies past a link out of the root.
    for (const auto& [path, name] : cases) EXPECT_EQ(nameNotUtf8(paths, path), name) << path;
}

TEST_F(PageChooserTest, ASaveChoiceNamesAPlainFileInAFolderBelowTheRoot) {
    const Rules save{true, false, false, false, {"smbal"}, {}};
    // The rules' one extension is appended when the name lacks it, so "Work Applications List"
    // becomes "Work Applications List.smbal", while "mine.smbal" is kept as it is.
    EXPECT_EQ(saveChoice(paths, save, "/Users/tester/Desktop", "Work Applications List"),
              r / "Users/tester/Desktop/Work Applications List.smbal");
    EXPECT_EQ(saveChoice(paths, save, "/Users/tester/Desktop", "mine.smbal"), r / "Users/tester/Desktop/mine.smbal");
    // Empty, climbing, nested and hidden names are refused, and so is Reports, the name of an
    // existing folder.
    for (const auto* name : {"", "../up.smbal", "a/b.smbal", ".hidden", "Reports"}) {
        EXPECT_FALSE(saveChoice(paths, Rules{true, false, false, false, {}, {}}, "/Users/tester/Desktop", name))
            << name;
    }
    EXPECT_FALSE(saveChoice(paths, save, "/Users/tester/Desktop/Escape", "x"));
    EXPECT_FALSE(saveChoice(paths, save, "/Missing", "x"));
    // With the first Rules field false, as in the open panels above, no save is allowed.
    EXPECT_FALSE(saveChoice(paths, Rules{false, true, false, false, {}, {}}, "/Users/tester/Desktop", "x"));
}

TEST_F(PageChooserTest, APanelStartsInTheNearestFolderBelowTheRoot) {
    // The reverse mapping: a real path under the root becomes its display path.
    EXPECT_EQ(startFolder(paths, r / "Applications"), "/Applications");
    // Missing folders are walked up to the nearest one that exists.
    EXPECT_EQ(startFolder(paths, r / "Users/tester/Desktop/Missing/Deeper"), "/Users/tester/Desktop");
    // A path outside the root, or none at all, starts in /Users/tester.
    EXPECT_EQ(startFolder(paths, outside.path()), "/Users/tester");
    EXPECT_EQ(startFolder(paths, std::nullopt), "/Users/tester");
    // A fresh root, where nothing has been created, starts at the root itself.
    EXPECT_EQ(startFolder(testing::TempRoot().paths(), std::nullopt), "/");
}

}  // namespace
}  // namespace stillmoor::platform::page_chooser
