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

using PageNameCasesTest = PageFixture;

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
            "try { return [m.isNameUsed(blocks, name), m.isNameUsed(withKey, name, key), " +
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
        run(openBlockScript(block));
        ASSERT_TRUE(settle("!document.getElementById('editor').hidden"));
        EXPECT_TRUE(browser->click(session, "#editor-rename"));
        ASSERT_TRUE(settle("document.querySelector('dialog.page-dialog #rename-name')"));
        EXPECT_TRUE(browser->fill(session, "#rename-name", name));
        EXPECT_TRUE(browser->click(session, "dialog.page-dialog button.default"));
        EXPECT_TRUE(settle("document.querySelector('dialog.page-dialog .field-message')?.textContent === " +
                           javaScriptLiteral(used)));
        EXPECT_TRUE(browser->click(session, "dialog.page-dialog button.cancel"));
        ASSERT_TRUE(settle("!document.querySelector('dialog.page-dialog')"));
    }
    EXPECT_TRUE(savedDocuments.empty());
    EXPECT_TRUE(operations.empty());

    // Imported from a file of blocks: that block is skipped, saying why, and the others are taken.
    EXPECT_TRUE(browser->click(session, "#import-blocks"));
    auto file = takeRequest("blocksToImportString");
    ASSERT_TRUE(file);
    answerWithText(
        (*file)["promiseId"],
        json{{"blocks", {{"Night", {{"web", {"night.example"}}}}, {"Reading", {{"web", {"books.example"}}}}}}}.dump());
    ASSERT_TRUE(settle("document.getElementById('status').textContent.startsWith('Blocks imported.')"));
    EXPECT_EQ(run("document.getElementById('status').textContent"),
              "Blocks imported. \u201cNight\u201d was skipped. " + used);
    ASSERT_EQ(savedDocuments.size(), 1u);
    EXPECT_FALSE(savedDocuments.back()["blocks"].contains("Night"));
    EXPECT_TRUE(savedDocuments.back()["blocks"].contains("Reading"));
}

}  // namespace
}  // namespace stillmoor::testing
