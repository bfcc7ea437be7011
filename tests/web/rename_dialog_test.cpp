#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/page_scripts.h"
#include "tests/web/page_fixture.h"

namespace stillmoor::testing {
namespace {

using nlohmann::json;

// The Rename dialog of the block editor, played by the user.
class RenameDialogTest : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        document["blocks"]["Frostlock,B"] = block({{"apps", {"frostlock:logoff"}}});
        document["blocks"]["Frostlock"] = block({{"apps", {"frostlock:lock"}}});
    }

    void openBlock(const std::string& shown) {
        run(openBlockScript(shown));
        ASSERT_TRUE(
            settle("!document.getElementById('editor').hidden && "
                   "document.getElementById('editor-heading').textContent.includes(" +
                   javaScriptLiteral(shown) + ")"));
    }

    // Opens the Rename dialog of the block shown as `shown`; the name it holds.
    json openRename(const std::string& shown) {
        openBlock(shown);
        EXPECT_TRUE(browser->click(session, "#editor-rename"));
        EXPECT_TRUE(settle("document.querySelector('dialog.page-dialog #rename-name')"));
        return run("document.getElementById('rename-name').value");
    }

    // Types `name` into the open dialog and confirms it.
    void renameTo(const std::string& name) {
        EXPECT_TRUE(browser->fill(session, "#rename-name", name));
        EXPECT_TRUE(browser->click(session, "dialog.page-dialog button.default"));
    }

    bool dialogSays(const std::string& words) {
        return settle("document.querySelector('dialog.page-dialog .field-message')?.textContent === " +
                      javaScriptLiteral(words));
    }

    // Renames the block shown as `shown` to `name`; the names of the blocks the page then saved.
    json savedNames(const std::string& shown, const std::string& name) {
        const auto before = savedDocuments.size();
        EXPECT_EQ(openRename(shown), shown);
        renameTo(name);
        EXPECT_TRUE(pumpUntil([&] { return savedDocuments.size() > before; }));
        EXPECT_TRUE(settle("!document.querySelector('dialog.page-dialog')"));
        json names = json::array();
        if (savedDocuments.size() > before) {
            for (const auto& [key, value] : savedDocuments.back()["blocks"].items()) names.push_back(key);
        }
        return names;
    }
};

// A device block is renamed by its shown name and stays a device block: the page saves it under
// the device blocks' prefix and says that the block the rename makes is that block renamed.
TEST_F(RenameDialogTest, ADeviceBlockIsRenamedByItsShownNameAndStaysADeviceBlock) {
    ASSERT_NO_FATAL_FAILURE(openPage());

    // Refused as a new device block's name would be: taken by another block, or blank.
    EXPECT_EQ(openRename("B"), "B");
    renameTo("Work");
    EXPECT_TRUE(dialogSays("This block name is already used."));
    renameTo("  ");
    EXPECT_TRUE(dialogSays("A device block needs a name."));
    renameTo("B");
    EXPECT_TRUE(dialogSays("Write a new name."));
    EXPECT_TRUE(savedDocuments.empty());
    EXPECT_TRUE(browser->click(session, "dialog.page-dialog button.cancel"));
    ASSERT_TRUE(settle("!document.querySelector('dialog.page-dialog')"));

    EXPECT_EQ(savedNames("B", "Night"), (json{"Frostlock", "Frostlock,Night", "Work"}));
    EXPECT_EQ(savedPasswords.back(), (json{{"renamed", {{"Frostlock,Night", "Frostlock,B"}}}}));
    EXPECT_EQ(savedDocuments.back()["blocks"]["Frostlock,Night"]["apps"], (json{"frostlock:logoff"}));
    // It opens under its new name, still saying what it does in place of lists.
    ASSERT_TRUE(settle("document.getElementById('status').textContent === 'Renamed to \u201cNight\u201d.'"));
    ASSERT_TRUE(settle("document.getElementById('editor-heading').textContent.includes('Night')"));
    EXPECT_EQ(run("document.getElementById('device-fieldset').hidden"), false);
    EXPECT_EQ(run("document.getElementById('device-action').value"), "logoff");

    // The block named only "Frostlock" takes the prefix with its new name.
    EXPECT_EQ(savedNames("Frostlock", "Bx"), (json{"Frostlock,Bx", "Frostlock,Night", "Work"}));
    EXPECT_EQ(savedPasswords.back(), (json{{"renamed", {{"Frostlock,Bx", "Frostlock"}}}}));

    // A website & app block still can't take a device block's name.
    const auto saves = savedDocuments.size();
    EXPECT_EQ(openRename("Work"), "Work");
    renameTo("Frostlock,W");
    EXPECT_TRUE(dialogSays(
        "The name \u201cFrostlock\u201d and names beginning \u201cFrostlock,\u201d are kept for device blocks."));
    EXPECT_EQ(savedDocuments.size(), saves);
}

}  // namespace
}  // namespace stillmoor::testing
