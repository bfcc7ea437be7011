#include <string>
#include <tuple>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/name_cases.h"
#include "tests/support/page_scripts.h"
#include "tests/web/page_fixture.h"

namespace stillmoor::testing {
namespace {

using nlohmann::json;

class PageNameCasesTest : public PageFixture {
protected:
    // Renames the block shown as `shown` to `name` in its editor's dialog; whether the dialog says
    // `reason` beside the name before it is cancelled.
    bool renameRefused(const std::string& shown, const std::string& name, const std::string& reason) {
        run(openBlockScript(shown));
        if (!settle("!document.getElementById('editor').hidden")) return false;
        EXPECT_TRUE(browser->click(session, "#editor-rename"));
        if (!settle("document.querySelector('dialog.page-dialog #rename-name')")) return false;
        EXPECT_TRUE(browser->fill(session, "#rename-name", name));
        EXPECT_TRUE(browser->click(session, "dialog.page-dialog button.default"));
        const bool refused = settle("document.querySelector('dialog.page-dialog .field-message')?.textContent === " +
                                    javaScriptLiteral(reason));
        EXPECT_TRUE(browser->click(session, "dialog.page-dialog button.cancel"));
        return settle("!document.querySelector('dialog.page-dialog')") && refused;
    }

    // Imports a file of `blocks`; what the foot says once they are imported.
    json importSays(const json& blocks) {
        EXPECT_TRUE(browser->click(session, "#import-blocks"));
        auto file = takeRequest("blocksToImportString");
        if (!file) return nullptr;
        answerWithText((*file)["promiseId"], json{{"blocks", blocks}}.dump());
        EXPECT_TRUE(settle("document.getElementById('status').textContent.startsWith('Blocks imported.')"));
        return run("document.getElementById('status').textContent");
    }
};

// The page keeps no rule for names of its own: it refuses a new block's name for the reason the
// agent would, for each case of the table the agent is held to, and takes the others.
TEST_F(PageNameCasesTest, ThePageRefusesANewBlocksNameExactlyWhenTheAgentDoes) {
    const auto cases = readNameCases();
    ASSERT_FALSE(cases.empty());
    ASSERT_NO_FATAL_FAILURE(openPage());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const json read = run("import('./js/model.js').then((m) => { const name = " + javaScriptLiteral(c.name) +
                              "; return [m.nameFault(name), m.nameFault(name, true), m.nameProblem(name, name)]; })");
        ASSERT_TRUE(read.is_array() && read.size() == 3) << read;
        EXPECT_EQ(read[0], c.block.value_or(""));
        EXPECT_EQ(read[1], c.device.value_or(""));
        EXPECT_EQ(read[2] == "", !c.block) << read[2];
    }
}

// The page keeps the agent's rule for a name another block goes by: for each case of the table the
// command line and the agent's save are held to, asked as the page asks it for a new block of each
// kind, and for a block the document holds under its new name.
TEST_F(PageNameCasesTest, ThePageFindsANameUsedExactlyWhenTheAgentDoes) {
    const auto cases = readUsedNameCases();
    ASSERT_FALSE(cases.empty());
    ASSERT_NO_FATAL_FAILURE(openPage());
    const std::string used = "This block name is already used.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json blocks = json::object();
        for (const auto& name : c.blocks) blocks[name] = json::object();
        json withKey = blocks;
        withKey[c.key()] = json::object();
        const json read = run(
            "Promise.all([import('./js/model.js'), import('./js/devices.js')]).then(([m, d]) => { "
            "const blocks = JSON.parse(" +
            javaScriptLiteral(blocks.dump()) + "); const withKey = JSON.parse(" + javaScriptLiteral(withKey.dump()) +
            "); const name = " + javaScriptLiteral(c.name) + "; const key = " + javaScriptLiteral(c.key()) +
            "; const shown = m.state.settings; m.state.settings = { blocks: blocks }; "
            "try { return [m.isNameUsed(blocks, key), m.isNameUsed(withKey, key, key), " +
            (c.device ? "d.deviceNameProblem(name)" : "m.nameProblem(name)") +
            "]; } finally { m.state.settings = shown; } })");
        ASSERT_TRUE(read.is_array() && read.size() == 3) << read;
        EXPECT_EQ(read[0], c.used);
        if (!blocks.contains(c.key())) {
            EXPECT_EQ(read[1], c.used);
        }
        EXPECT_EQ(read[2], c.used ? used : "");
    }
}

// A device block "Night" and then a website & app block "Night" were both saved, and "-start Night"
// found the second. Wherever the page takes a name, the one another block goes by is refused, in
// the command line's words, and nothing is saved for it.
TEST_F(PageNameCasesTest, ThePageGivesNoBlockTheNameAnotherBlockGoesBy) {
    document["blocks"]["Frostlock,Night"] = block({{"apps", {"frostlock:lock"}}});
    ASSERT_NO_FATAL_FAILURE(openPage());
    const std::string used = "This block name is already used.";
    const auto says = [&](const std::string& message) {
        return settle("document.getElementById(" + javaScriptLiteral(message) +
                      ").textContent === " + javaScriptLiteral(used));
    };

    // Added, as a website & app block or as a device block.
    for (const auto& [form, field, name] :
         {std::tuple{"#block-add", "block-name", "Night"}, std::tuple{"#device-add", "device-name", "Work"}}) {
        SCOPED_TRACE(form);
        EXPECT_TRUE(browser->fill(session, "#" + std::string(field), name));
        EXPECT_TRUE(browser->submit(session, form));
        EXPECT_TRUE(says(std::string(field) + "-message"))
            << run("document.getElementById('" + std::string(field) + "-message').textContent");
    }

    // Renamed, either kind to the other's name.
    for (const auto& [block, name] : {std::pair{"Work", "Night"}, std::pair{"Night", "Work"}}) {
        SCOPED_TRACE(block);
        EXPECT_TRUE(renameRefused(block, name, used));
    }
    EXPECT_TRUE(savedDocuments.empty());
    EXPECT_TRUE(operations.empty());

    // Imported from a file of blocks: that block is skipped, saying why, and the others are taken.
    EXPECT_EQ(importSays({{"Night", {{"web", {"night.example"}}}}, {"Reading", {{"web", {"books.example"}}}}}),
              "Blocks imported. \u201cNight\u201d was skipped. " + used);
    ASSERT_EQ(savedDocuments.size(), 1u);
    EXPECT_FALSE(savedDocuments.back()["blocks"].contains("Night"));
    EXPECT_TRUE(savedDocuments.back()["blocks"].contains("Reading"));
}

// "Frostlock,Evening" was taken as a device block's name, stored under the prefix twice, and a device
// block "Night" was added beside one stored so, under the name that one shows. Wherever the page
// takes a device block's name, each is refused with its reason and nothing is sent; a file of
// blocks names such a device block with the reason it could not be added again.
TEST_F(PageNameCasesTest, ThePageGivesNoDeviceBlockANameBeginningWithThePrefixOrOneThatFindsAnother) {
    document["blocks"]["Frostlock,Frostlock,Night"] = block({{"apps", {"frostlock:lock"}}});
    document["blocks"]["Frostlock,Day"] = block({{"apps", {"frostlock:lock"}}});
    ASSERT_NO_FATAL_FAILURE(openPage());
    const std::string prefixed = "A device block\u2019s name can\u2019t begin \u201cFrostlock,\u201d.";
    const std::string used = "This block name is already used.";
    for (const auto& [name, reason] : {std::pair{"Frostlock,Evening", prefixed}, std::pair{"Night", used}}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(browser->fill(session, "#device-name", name));
        EXPECT_TRUE(browser->submit(session, "#device-add"));
        EXPECT_TRUE(
            settle("document.getElementById('device-name-message').textContent === " + javaScriptLiteral(reason)));
        EXPECT_TRUE(renameRefused("Day", name, reason));
    }
    EXPECT_TRUE(savedDocuments.empty());
    EXPECT_TRUE(operations.empty());

    EXPECT_EQ(importSays({{"Frostlock,Frostlock,Evening", {{"apps", {"frostlock:lock"}}}},
                          {"Reading", {{"web", {"books.example"}}}}}),
              "Blocks imported. \u201cFrostlock,Evening\u201d was skipped. " + prefixed);
}

}  // namespace
}  // namespace stillmoor::testing
