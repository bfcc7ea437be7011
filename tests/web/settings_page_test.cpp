#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/read_limits.h"
#include "tests/support/console_capture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/page_client.h"
#include "tests/support/page_scripts.h"
#include "tests/web/page_fixture.h"

namespace stillmoor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SettingsPageTest : public PageFixture {
protected:
    // Clicks the element `selector` finds, once the page shows it.
    void click(const std::string& selector) {
        ASSERT_TRUE(settle("document.querySelector(" + javaScriptLiteral(selector) + ")")) << selector;
        EXPECT_TRUE(browser->click(session, selector)) << selector;
    }

    void type(const std::string& selector, const std::string& text) {
        EXPECT_TRUE(browser->fill(session, selector, text)) << selector;
    }

    void submit(const std::string& formSelector) {
        EXPECT_TRUE(browser->submit(session, formSelector)) << formSelector;
    }

    void openBlock(const std::string& name) {
        run(openBlockScript(name));
        ASSERT_TRUE(settle("!document.getElementById('editor').hidden"));
    }

    json texts(const std::string& selector) {
        return run("Array.from(document.querySelectorAll(" + javaScriptLiteral(selector) + "), (e) => e.textContent)");
    }

    // The document the page saves next.
    json nextSaved() {
        const auto before = savedDocuments.size();
        EXPECT_TRUE(pumpUntil([&] { return savedDocuments.size() > before; }));
        return savedDocuments.empty() ? json() : savedDocuments.back();
    }

    // The text of the element `id`.
    std::string text(const std::string& id) {
        auto value = run("document.getElementById(" + javaScriptLiteral(id) + ").textContent");
        return value.is_string() ? value.get<std::string>() : std::string();
    }

    // Waits until the element `id` says something that holds `words`.
    bool says(const std::string& id, const std::string& words) {
        return settle("document.getElementById(" + javaScriptLiteral(id) + ").textContent.includes(" +
                      javaScriptLiteral(words) + ")");
    }

    // How many messages of `name` the page has posted.
    std::size_t posted(const std::string& name) const {
        return static_cast<std::size_t>(
            std::count_if(messages.begin(), messages.end(), [&](const auto& m) { return m.name == name; }));
    }

    // Clicks the start or stop button in the row of the block `name`.
    void clickRowAction(const std::string& name) { EXPECT_EQ(run(clickRowActionScript(name)), true) << name; }

    // Chooses a file for the import `button`: its request `request` answered with `answer`, the foot
    // emptied first, so that what it says next is of this file.
    void importFile(const std::string& button, const std::string& request, const std::string& answer) {
        run("document.getElementById('status').textContent = '', true");
        click(button);
        auto asked = takeRequest(request);
        ASSERT_TRUE(asked) << request;
        answerWithText((*asked)["promiseId"], answer);
    }

    // Runs `statement` with the page's module `module` as `m`, as the developer tools can.
    void withModule(const std::string& module, const std::string& statement) {
        run("import('./js/" + module + "').then((m) => { " + statement + "; return true; })");
    }
};

constexpr const char* kHostileName = "</script><img src=x onerror=\"window.injected=1\">'\\\u2028\"";

TEST_F(SettingsPageTest, EveryBlockIsListedWithItsStateAndNamesShowAsPlainText) {
    document["blocks"]["Study"] =
        block({{"enabled", "true"}, {"lock", "password"}, {"web", {"a.example", "b.example"}}});
    document["blocks"][kHostileName] = block({{"type", "scheduled"}});
    allowances = {{"Study", "1500"}};
    ASSERT_NO_FATAL_FAILURE(openPage());
    ASSERT_TRUE(
        settle("Array.from(document.querySelectorAll('#blocks-list td'), (cell) => cell.textContent)"
               ".includes('Allowance: 25 min')"));

    const auto rows = run(R"(Array.from(document.querySelectorAll('#blocks-list tr'), (row) =>
        Array.from(row.children, (cell) => cell.textContent)))");
    EXPECT_EQ(
        rows,
        (json{
            {kHostileName, "Disabled", "On a schedule, with no periods yet", "Not locked", "0", "0", "", "Start…"},
            {"Study", "Enabled", "All the time", "Locked: its password opens it", "2", "0", "Allowance: 25 min",
             "Stop"},
            {"Work", "Disabled", "All the time", "Not locked", "1", "0", "", "Start…"},
        }));
    EXPECT_EQ(run("typeof window.injected"), "undefined");
    EXPECT_EQ(run("document.querySelectorAll('img').length"), 0);
}

TEST_F(SettingsPageTest, AnEditIsSavedAsTheWholeDocumentWithPeriodsPastMidnightSplitAtIt) {
    document["blocks"]["Other"] = block({{"web", {"untouched.example"}}});
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    type("#web-input", "news.example");
    submit("#web-add");
    type("#title-input", "Inbox");
    submit("#apps-add-title");
    click("input[name=block-type][value=scheduled]");
    for (const char* day : {"5", "6"}) click(std::string("#schedule-days input[value='") + day + "']");
    type("#schedule-start", "22:00");
    type("#schedule-end", "06:00");
    submit("#schedule-add");
    ASSERT_TRUE(settle("document.querySelectorAll('#schedule-list li').length === 4"));
    EXPECT_EQ(texts("#schedule-list li span"), (json{"Sunday 00:00 to 06:00", "Friday 22:00 to midnight",
                                                     "Saturday 00:00 to 06:00", "Saturday 22:00 to midnight"}));
    click("#editor-save");

    const auto saved = nextSaved();
    auto expected = document;
    expected["blocks"]["Work"]["web"] = {"distraction.example", "news.example"};
    expected["blocks"]["Work"]["apps"] = {"title:Inbox"};
    expected["blocks"]["Work"]["type"] = "scheduled";
    expected["blocks"]["Work"]["schedule"] = {
        {{"id", "0"}, {"startTime", "0,0,0"}, {"endTime", "0,6,0"}, {"break", "none"}},
        {{"id", "1"}, {"startTime", "5,22,0"}, {"endTime", "6,0,0"}, {"break", "none"}},
        {{"id", "2"}, {"startTime", "6,0,0"}, {"endTime", "6,6,0"}, {"break", "none"}},
        {{"id", "3"}, {"startTime", "6,22,0"}, {"endTime", "0,0,0"}, {"break", "none"}},
    };
    EXPECT_EQ(saved, expected);
    EXPECT_TRUE(settle("document.getElementById('status').textContent === 'Saved.'"));
    EXPECT_TRUE(browser->screenshot(session, fs::path(STILLMOOR_BINARY_DIR) / "artifacts/settings-page-editor.png"));
}

// The agent sends the document again whenever it changes elsewhere (after every save, for one):
// the days ticked for a period not yet added stay ticked.
TEST_F(SettingsPageTest, DaysTickedForANewPeriodStayTickedWhenTheDocumentComesAgain) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    click("input[name=block-type][value=scheduled]");
    for (const char* day : {"1", "3"}) click(std::string("#schedule-days input[value='") + day + "']");
    document["blocks"]["Other"] = block({{"web", {"other.example"}}});
    pushSettings();
    ASSERT_TRUE(
        settle("document.querySelectorAll('#blocks-list tr').length === " + std::to_string(document["blocks"].size())));
    type("#schedule-start", "09:00");
    type("#schedule-end", "17:00");
    submit("#schedule-add");
    ASSERT_TRUE(settle("document.querySelectorAll('#schedule-list li:not(.empty)').length === 2"))
        << text("schedule-message");
    EXPECT_EQ(texts("#schedule-list li span"), (json{"Monday 09:00 to 17:00", "Wednesday 09:00 to 17:00"}));
}

TEST_F(SettingsPageTest, ANewBlockIsSavedAtOnceAndOpenedForEditing) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    const auto work = document["blocks"]["Work"];
    for (const auto& [name, problem] : {std::pair{"Work", "already"}, std::pair{"Frostlock,Night", "device blocks"}}) {
        type("#block-name", name);
        submit("#block-add");
        EXPECT_TRUE(says("block-name-message", problem)) << name;
    }
    type("#block-name", " Evening ");
    submit("#block-add");
    const auto saved = nextSaved();
    EXPECT_EQ(saved["blocks"]["Evening"], block({{"exceptions", {"file://*.*"}}}));
    EXPECT_EQ(saved["blocks"]["Work"], work);
    EXPECT_TRUE(settle("document.getElementById('editor-heading').textContent === 'Block \u201cEvening\u201d'"));

    // Where the settings password locks new blocks, the agent gives them its lock: the page asks for
    // the block as any other and keeps no copy of the rule.
    document = saved;
    document["settings"]["password"] = "letmein";
    document["settings"]["passwordStrict"] = "lock";
    pushSettings();
    type("#block-name", "Night");
    submit("#block-add");
    EXPECT_EQ(nextSaved()["blocks"]["Night"]["lock"], "none");
}

TEST_F(SettingsPageTest, AnAllowanceIsWrittenToTheBlockAndEachOfItsPeriods) {
    document["blocks"]["Work"]["type"] = "scheduled";
    document["blocks"]["Work"]["schedule"] = {
        {{"id", "0"}, {"startTime", "1,9,0"}, {"endTime", "1,17,0"}, {"break", "none"}}};
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    run("(() => { const kind = document.getElementById('break-kind'); kind.value = 'allowance';"
        " kind.dispatchEvent(new Event('change', {bubbles: true})); return true; })()");
    run("(() => { const amount = document.getElementById('budget-amount'); amount.value = '45';"
        " amount.dispatchEvent(new Event('change', {bubbles: true})); return true; })()");
    click("#editor-save");
    const auto saved = nextSaved();
    EXPECT_EQ(saved["blocks"]["Work"]["break"], "allowance,45,m,day,1,0,0");  // weeks start on Monday
    EXPECT_EQ(saved["blocks"]["Work"]["schedule"][0]["break"], "allowance,45,m,day,1,0,0");

    // An amount put wrong keeps its block open, and once discarded leaves neither its text nor its
    // message to the next block opened.
    document["blocks"]["Study"] = block({{"break", "allowance,20,m,day,0,0,0"}});
    pushSettings();
    ASSERT_TRUE(settle("document.querySelectorAll('#blocks-list tr').length === 2"));
    run("(() => { const amount = document.getElementById('budget-amount'); amount.value = '99999';"
        " amount.dispatchEvent(new Event('change', {bubbles: true})); return true; })()");
    ASSERT_TRUE(says("budget-message", "whole number"));
    openBlock("Study");
    EXPECT_TRUE(says("status",
                     "The field \u201cAllowance\u201d under Breaks and time budget holds \u201c99999\u201d, not "
                     "yet in \u201cWork\u201d: put it right or discard the changes first."))
        << text("status");
    EXPECT_EQ(run("document.getElementById('editor-heading').textContent.includes('Work')"), true);
    click("#editor-discard");
    // The draft is drawn again once the discard is done, which may be after the click returns.
    EXPECT_TRUE(settle("document.getElementById('budget-amount').value === '45'"))
        << run("document.getElementById('budget-amount').value");
    openBlock("Study");
    ASSERT_TRUE(settle("document.getElementById('editor-heading').textContent.includes('Study')"));
    EXPECT_EQ(run("document.getElementById('budget-amount').value"), "20");
    EXPECT_EQ(run("document.getElementById('budget-amount').getAttribute('aria-invalid')"), nullptr);
    EXPECT_EQ(run("document.getElementById('budget-message').hidden"), true);
}

TEST_F(SettingsPageTest, ALockedBlockOffersOnlyTheChangesThatMakeItStronger) {
    document["blocks"]["Work"] = block({{"enabled", "true"},
                                        {"lock", "password"},
                                        {"web", {"distraction.example"}},
                                        {"exceptions", {"distraction.example/ok"}},
                                        {"break", "allowance,30,m,day,0,0,0"}});
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    EXPECT_EQ(run("document.getElementById('editor-locked').hidden"), false);
    const auto disabled = [&](const std::string& selector) {
        return run("document.querySelector(" + javaScriptLiteral(selector) + ").disabled");
    };
    EXPECT_EQ(disabled("#exceptions-add input"), true);
    EXPECT_EQ(disabled("#exceptions-add button"), true);
    EXPECT_EQ(disabled("#exceptions-list button.remove"), false);
    EXPECT_EQ(disabled("#web-list button.remove"), true);
    EXPECT_EQ(disabled("#web-add button"), false);
    EXPECT_EQ(disabled("#apps-pick-app"), false);
    EXPECT_EQ(disabled("input[name=block-type][value=scheduled]"), true);
    // Its budget may go, or shrink, but not count over another period.
    EXPECT_EQ(disabled("#break-kind option[value=none]"), false);
    EXPECT_EQ(disabled("#break-kind option[value=pomodoro]"), true);
    EXPECT_EQ(disabled("#budget-amount"), false);
    EXPECT_EQ(disabled("#budget-period"), true);
    EXPECT_EQ(disabled("#schedule-add button"), true);

    // An unlocked block, or one whose timed lock is over, offers everything.
    document["blocks"]["Work"]["lock"] = "2020,1,1,0,0";
    pushSettings();
    ASSERT_TRUE(settle("document.getElementById('editor-locked').hidden"));
    EXPECT_EQ(disabled("#exceptions-add button"), false);
    EXPECT_EQ(disabled("#web-list button.remove"), false);
    // A switched-off block awaiting a dated autostart that locks it is locked already.
    document["blocks"]["Work"]["enabled"] = "false";
    document["blocks"]["Work"]["autostart"] = "time,2999,1,1,0,0,true";
    pushSettings();
    ASSERT_TRUE(settle("!document.getElementById('editor-locked').hidden"));
}

TEST_F(SettingsPageTest, ASaveSendsItsBaseAndARefusalIsShownWithTheDraftKept) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    click("#web-list button.remove");
    type("#web-input", "more.example");
    submit("#web-add");
    ASSERT_TRUE(settle("document.querySelectorAll('#web-list li span').length === 1"));

    // Locked meanwhile, and elsewhere given another website.
    document["blocks"]["Work"]["enabled"] = "true";
    document["blocks"]["Work"]["lock"] = "password";
    document["blocks"]["Work"]["web"] = {"distraction.example", "cli.example"};
    pushSettings();
    ASSERT_TRUE(settle("!document.getElementById('editor-locked').hidden"));
    EXPECT_EQ(run("document.querySelector('#web-list button.remove').disabled"), true);

    saveResult = "refused";
    saveReason = "\u201cWork\u201d is locked, so its websites can't be removed.";
    click("#editor-save");
    const auto saved = nextSaved();
    EXPECT_EQ(saved["blocks"]["Work"]["web"], (json{"more.example"}));
    // The base holds the block as the edit began, so only the edit's own changes count.
    EXPECT_EQ(savedBases.back()["blocks"]["Work"]["web"], (json{"distraction.example"}));
    // A field the edit left alone is the same in both, so the lock set meanwhile stays.
    EXPECT_EQ(saved["blocks"]["Work"]["lock"], savedBases.back()["blocks"]["Work"]["lock"]);
    ASSERT_TRUE(settle("document.getElementById('status').textContent === " + javaScriptLiteral(saveReason)));
    // The draft keeps its changes on top of the block as it now is, ready to be undone.
    EXPECT_EQ(texts("#web-list li span"), (json{"cli.example", "more.example"}));
    EXPECT_EQ(run("document.getElementById('editor-save').disabled"), false);
}

TEST_F(SettingsPageTest, AnEntryEndingInABackslashIsNotAdded) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    type("#web-input", "example.com\\");
    submit("#web-add");
    EXPECT_TRUE(says("web-message", "backslash"));
    EXPECT_EQ(texts("#web-list li span"), (json{"distraction.example"}));
}

TEST_F(SettingsPageTest, ASaveWithoutAnAnswerIsNeverShownAsSaved) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    type("#web-input", "more.example");
    submit("#web-add");
    // The application never answers the save, and answers what the page asks after it: the page
    // gives up waiting and says so.
    holdSaveAnswers = true;
    withModule("bridge.js", "m.patience.save = 1");
    click("#editor-save");
    ASSERT_TRUE(says("status", "did not answer"));
    EXPECT_EQ(text("status"), "Stillmoor Blocker did not answer, so the save may not have happened.");
}

// A save of a large document on a busy machine took longer than the page's fixed wait, which then
// said that Stillmoor Blocker did not answer, and the save was stored all the same.
TEST_F(SettingsPageTest, ASaveStillInHandIsWaitedForAsLongAsItTakes) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    type("#web-input", "more.example");
    submit("#web-add");
    // Nothing the page posts is handled meanwhile, as while the agent stores a large document.
    withModule("bridge.js", "m.patience.save = 1; m.patience.answer = 300");
    click("#editor-save");
    const std::string status = "document.getElementById('status').textContent";
    ASSERT_TRUE(browser->waitFor(session, status + ".includes('on its way')"));
    // Later checks find it still in hand too; its answer, when it comes, is shown.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(browser->evaluate(session, status),
              json("The save is on its way: Stillmoor Blocker has it and is still at work on it."));
    ASSERT_TRUE(says("status", "Saved."));
    EXPECT_EQ(savedDocuments.back()["blocks"]["Work"]["web"], (json{"distraction.example", "more.example"}));
}

TEST_F(SettingsPageTest, PickedItemsAndImportedListsJoinTheBlocksLists) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    click("#apps-pick-app");
    auto pick = takeRequest("app");
    ASSERT_TRUE(pick);
    answerWithText((*pick)["promiseId"], "app:Editor.app:com.example.editor::folder:/Users/tester/Games");
    ASSERT_TRUE(settle("document.querySelectorAll('#apps-list li span').length === 2"));
    EXPECT_EQ(texts("#apps-list li span"),
              (json{"Application Editor.app (com.example.editor)", "Folder /Users/tester/Games"}));

    click("#web-import");
    auto tooLong = takeRequest("addList");
    ASSERT_TRUE(tooLong);
    answerWithText((*tooLong)["promiseId"], R"(["error:list-too-large"])");
    EXPECT_TRUE(says("status", "more than 5000"));
    click("#web-import");
    auto list = takeRequest("addList");
    ASSERT_TRUE(list);
    answerWithText((*list)["promiseId"], R"(["distraction.example","example.com/it's","no website"])");
    EXPECT_TRUE(settle("document.querySelectorAll('#web-list li span').length === 2"));
    EXPECT_EQ(texts("#web-list li span"), (json{"distraction.example", "example.com/it's"}));
    EXPECT_TRUE(says("status", "1 line was no website address"));
}

// An import names the lines it left out, the first five (a long one cut short) and how many
// more, and the lines it skipped, as in the list already or as an earlier line of the file again.
TEST_F(SettingsPageTest, AListImportNamesTheLinesItLeftOutAndSkipped) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    click("#web-import");
    auto list = takeRequest("addList");
    ASSERT_TRUE(list);
    const std::string longLine = std::string(80, 'x') + " y";
    answerWithText((*list)["promiseId"],
                   json{"new.example", "not one", longLine, "distraction.example", "https://www.new.example", "bad 3",
                        "bad 4", "bad 5", "bad 6", "bad 7", "second.example"}
                       .dump());
    ASSERT_TRUE(settle("document.querySelectorAll('#web-list li span').length === 3"));
    EXPECT_EQ(texts("#web-list li span"), (json{"distraction.example", "new.example", "second.example"}));
    EXPECT_EQ(
        text("status"),
        "2 entries added. Save to keep them. 7 lines were no website address and left out: \u201cnot one\u201d, "
        "\u201c" +
            std::string(59, 'x') +
            "\u2026\u201d, \u201cbad 3\u201d, \u201cbad 4\u201d, \u201cbad 5\u201d and 2 more. 1 line was in the "
            "list already and skipped: \u201cdistraction.example\u201d. 1 line was the same as an earlier line of "
            "the file and skipped: \u201chttps://www.new.example\u201d.");
}

// A line that is not UTF-8 was lost unsaid with every line after it, and a file that is no text
// said "Nothing was added." as an empty one does.
TEST_F(SettingsPageTest, AnImportNamesALineThatIsNotUtf8AndAFileThatIsNotText) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    click("#web-import");
    auto list = takeRequest("addList");
    ASSERT_TRUE(list);
    answerWithText(
        (*list)["promiseId"],
        json{"one.example.com", "two.example.com", {{"notUtf8", "caf\uFFFD.example.com"}}, "four.example.com"}.dump());
    ASSERT_TRUE(settle("document.querySelectorAll('#web-list li span').length === 4"));
    EXPECT_EQ(texts("#web-list li span"),
              (json{"distraction.example", "one.example.com", "two.example.com", "four.example.com"}));
    EXPECT_EQ(text("status"),
              "3 entries added. Save to keep them. 1 line was not UTF-8 text and left out: "
              "\u201ccaf\uFFFD.example.com\u201d.");

    click("#web-import");
    auto wide = takeRequest("addList");
    ASSERT_TRUE(wide);
    answerWithText((*wide)["promiseId"], R"(["error:not-text:wide.txt"])");
    // The words before it name UTF-8 too: the whole of the new ones is waited for.
    EXPECT_TRUE(settle("document.getElementById('status').textContent === " +
                       javaScriptLiteral("\u201cwide.txt\u201d is not UTF-8 text: nothing was added.")))
        << text("status");

    click("#import-blocks");
    auto blocks = takeRequest("blocksToImportString");
    ASSERT_TRUE(blocks);
    answerWithText((*blocks)["promiseId"], "error:not-text:blocks.smbbl");
    ASSERT_TRUE(says("status", "blocks.smbbl"));
    EXPECT_EQ(text("status"), "\u201cblocks.smbbl\u201d is not UTF-8 text: nothing was imported.");
}

// A list and a file of blocks at the import's limit were each read and checked in one task of
// seconds, which no click got into. The page takes a click between the parts of the work now; another
// import and a save of the block it adds to wait for it, saying so, and every edit stays.
TEST_F(SettingsPageTest, ThePageTakesClicksWhileItChecksAnImportAtItsLimit) {
    json lines = json::array();
    for (int i = 0; i < 4096; ++i) {
        auto entry = "imported" + std::to_string(i) + ".example.com/";
        entry.resize(4095, 'a');
        lines.push_back(std::move(entry));
    }
    const std::string listWait =
        "The list imported into \u201cWork\u201d is still being checked: wait until it has been added.";
    const std::string blocksWait = "Blocks are being imported: wait until that is done.";
    struct Case {
        std::string button;
        std::string request;
        std::string answer;                // as the agent answers, a list as the array it is
        std::vector<std::string> waiting;  // what the page says of another import, and of a save
        std::string done;
    };
    const std::vector<Case> cases = {
        {"#web-import", "addList", "JSON", {listWait, listWait}, "4096 entries added. Save to keep them."},
        {"#import-blocks",
         "blocksToImportString",
         json{{"blocks", {{"Large", {{"web", lines}}}}}}.dump(),
         {blocksWait},
         "Blocks imported."},
    };
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    type("#web-input", "typed.example");
    submit("#web-add");
    // The imported list, wherever the page reads it from, counts the entries read, each read taking a
    // tenth of a millisecond: checking it takes at least 0.4 s, however quick the machine.
    run("(() => { const parse = JSON.parse; window.__read = 0; window.__watching = false; "
        "const watched = (value) => { if (!window.__watching) return value; "
        "if (Array.isArray(value) && value.length === 4096) return new Proxy(value, { "
        "get(target, key, receiver) { if (typeof key === 'string' && /^\\d+$/.test(key)) { window.__read += 1; "
        "const until = performance.now() + 0.1; while (performance.now() < until); } "
        "return Reflect.get(target, key, receiver); } }); "
        "if (typeof value === 'object' && value !== null) for (const key of Object.keys(value)) value[key] = "
        "watched(value[key]); return value; }; "
        "JSON.parse = function (...args) { return watched(parse.apply(this, args)); }; return true; })()");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Once the page has checked part of the list and not the rest, the user clicks: another
        // import, Save, another tab and back.
        run("(() => { window.__read = 0; window.__watching = true; window.__clicks = new Promise((done) => { "
            "const probe = () => { if (!(window.__read > 0 && window.__read < 4096)) return setTimeout(probe, 0); "
            "window.__watching = false; const said = []; for (const button of [" +
            javaScriptLiteral(c.button) + ", '#editor-save'].slice(0, " + std::to_string(c.waiting.size()) +
            ")) { document.querySelector(button).click(); "
            "said.push(document.getElementById('status').textContent); } "
            "document.querySelector('.tab[data-view=stats]').click(); "
            "const shown = !document.getElementById('stats-view').hidden; "
            "document.querySelector('.tab[data-view=blocks]').click(); done({ said: said, shown: shown }); }; probe(); "
            "}); return true; })()");
        click(c.button);
        auto asked = takeRequest(c.request);
        ASSERT_TRUE(asked);
        if (c.answer == "JSON") {
            host->webView().evaluate("resolvePromise(" + javaScriptLiteral((*asked)["promiseId"]) + ", " +
                                     lines.dump() + ", null);");
        } else {
            answerWithText((*asked)["promiseId"], c.answer);
        }
        const auto clicks = run("window.__clicks");
        ASSERT_TRUE(clicks.is_object()) << "no click was taken while the list was checked";
        EXPECT_EQ(clicks["said"], json(c.waiting));
        EXPECT_EQ(clicks["shown"], true);
        ASSERT_TRUE(says("status", c.done)) << text("status");
        // The second import asked for no file.
        EXPECT_TRUE(
            std::none_of(requests.begin(), requests.end(), [&](const Request& r) { return r.kind == c.request; }));
    }
    // The edit made before the list and the list itself are saved.
    click("#editor-save");
    const auto saved = nextSaved();
    ASSERT_TRUE(saved.is_object());
    const auto& web = saved["blocks"]["Work"]["web"];
    ASSERT_EQ(web.size(), 2u + 4096u);
    EXPECT_EQ(web[1], "typed.example");
    EXPECT_EQ(web.back(), lines.back());
    EXPECT_EQ(savedDocuments.front()["blocks"]["Large"]["web"].size(), 4096u);
}

// A file past the size limit was "The list holds more than 5000 entries.", whatever its lines, and so
// was a file whose read failed.
TEST_F(SettingsPageTest, AnImportSaysAFileIsTooLargeOrUnreadableAndTheEntryCountOnlyForTheEntries) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    struct Case {
        const char* button;
        const char* request;
        std::string answer;
        std::string said;
    };
    const Case cases[] = {
        {"#web-import", "addList", R"(["error:file-too-large:huge.txt/16777216"])",
         "\u201chuge.txt\u201d is larger than 16 MiB, the most an import reads: nothing was added."},
        {"#apps-import", "appList", R"(["error:unreadable:apps.smbal/Input/output error"])",
         "\u201capps.smbal\u201d could not be read (Input/output error): nothing was added."},
        {"#web-import", "addList", R"(["error:list-too-large"])",
         "The file chosen holds more than 5000 entries: nothing was added."},
        {"#import-blocks", "blocksToImportString", "error:file-too-large:blocks.smbbl/16777216",
         "\u201cblocks.smbbl\u201d is larger than 16 MiB, the most an import reads: nothing was imported."},
        {"#import-blocks", "blocksToImportString", "error:unreadable:blocks.smbbl/Permission denied",
         "\u201cblocks.smbbl\u201d could not be read (Permission denied): nothing was imported."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_NO_FATAL_FAILURE(importFile(c.button, c.request, c.answer));
        EXPECT_TRUE(says("status", c.said)) << text("status");
    }
    EXPECT_EQ(texts("#web-list li span"), (json{"distraction.example"}));
    EXPECT_TRUE(savedDocuments.empty());
}

// `count` websites of 4,000 bytes, each named by `prefix` and its number.
json longEntries(const std::string& prefix, int count) {
    json entries = json::array();
    for (int i = 0; i < count; ++i) {
        auto entry = prefix + std::to_string(i) + ".example.com/";
        entry.resize(4000, 'a');
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A list at the import's limit into a document of 20 or 30 MB was taken ("5000 entries added. Save
// to keep them.") and refused only at Save. The page measures the document with what it would add
// against the most the agent keeps (here 1 MiB) before it adds anything, and says so in MiB.
TEST_F(SettingsPageTest, AListTheDocumentCannotHoldIsRefusedWhenItIsReadNotAtSave) {
    rulesAnswer["largestDocument"] = 1024 * 1024;
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    const std::pair<std::string, std::string> cases[] = {
        {longEntries("over", 300).dump(),
         "These 300 entries would make the settings larger than 1 MiB, the most Stillmoor Blocker keeps: nothing "
         "was added."},
        {longEntries("within", 200).dump(), "200 entries added. Save to keep them."},
    };
    for (const auto& [answer, said] : cases) {
        SCOPED_TRACE(said);
        ASSERT_NO_FATAL_FAILURE(importFile("#web-import", "addList", answer));
        EXPECT_TRUE(says("status", said)) << text("status");
    }
    EXPECT_EQ(run("document.getElementById('web-list').getAttribute('aria-rowcount')"), "201");
    EXPECT_TRUE(savedDocuments.empty());
}

// A file of blocks the settings could not hold was sent to be saved, and refused only after many
// seconds ("…so it was not saved. Nothing was imported."). It is refused when it is read, before
// anything is saved, in MiB, as a list is; entries the blocks list already take no room.
TEST_F(SettingsPageTest, AFileOfBlocksTheDocumentCannotHoldIsRefusedWhenItIsRead) {
    rulesAnswer["largestDocument"] = 1024 * 1024;
    document["blocks"]["Work"]["web"] = longEntries("held", 150);
    ASSERT_NO_FATAL_FAILURE(openPage());
    const auto file = [&](const std::string& prefix, int count) {
        return json{
            {"blocks",
             {{"Work", {{"web", longEntries("held", 150)}}}, {"Reading", {{"web", longEntries(prefix, count)}}}}}}
            .dump();
    };
    const std::pair<std::string, std::string> cases[] = {
        {file("over", 150),
         "These 2 blocks would make the settings larger than 1 MiB, the most Stillmoor Blocker keeps: nothing was "
         "imported."},
        {file("within", 50), "Blocks imported."},
    };
    for (const auto& [answer, said] : cases) {
        SCOPED_TRACE(said);
        ASSERT_NO_FATAL_FAILURE(importFile("#import-blocks", "blocksToImportString", answer));
        EXPECT_TRUE(says("status", said)) << text("status");
        EXPECT_EQ(text("status"), said);
    }
    ASSERT_EQ(savedDocuments.size(), 1u);
    EXPECT_EQ(savedDocuments.back()["blocks"]["Reading"]["web"].size(), 50u);
}

// A block import dropped entries of the wrong type unsaid, and kept "HTTPS://NEWS.EXAMPLE.COM" as
// written beside "news.example.com"; "café" with a combining accent was a second entry beside it
// composed.
TEST_F(SettingsPageTest, ABlockImportNamesWhatIsNoListOrNoTextAndTakesWebsitesAsTheListImportDoes) {
    document["blocks"]["Work"]["web"] = {"news.example.com", "caf\u00e9.example"};
    ASSERT_NO_FATAL_FAILURE(openPage());
    click("#import-blocks");
    auto file = takeRequest("blocksToImportString");
    ASSERT_TRUE(file);
    answerWithText((*file)["promiseId"],
                   R"({"blocks": {"Work": {"web": ["HTTPS://NEWS.EXAMPLE.COM", "cafe)"
                   "\u0301"
                   R"(.example", "https://www.Fresh.example/A", 1],)"
                   R"( "exceptions": [null, {}, "HTTP://OK.example"], "apps": [["x"], "Editor"]},)"
                   R"( "Reading": {"web": "x.example.com"}, "Listy": ["a.example"]}})");
    ASSERT_TRUE(says("status", "Blocks imported.")) << text("status");
    EXPECT_EQ(text("status"),
              "Blocks imported. \u201cListy\u201d was skipped: it holds no lists. The websites of \u201cReading\u201d "
              "were left out: \"x.example.com\" is no list of entries. 4 entries that are no text were left out: 1, "
              "null, {} and [\"x\"].");
    ASSERT_EQ(savedDocuments.size(), 1u);
    const auto& saved = savedDocuments.back();
    EXPECT_EQ(saved["blocks"]["Work"]["web"], (json{"news.example.com", "caf\u00e9.example", "Fresh.example/A"}));
    EXPECT_EQ(saved["blocks"]["Work"]["exceptions"], (json{"OK.example"}));
    EXPECT_EQ(saved["blocks"]["Work"]["apps"], (json{"Editor"}));
    EXPECT_EQ(saved["blocks"]["Reading"]["web"], json::array());
    EXPECT_FALSE(saved["blocks"].contains("Listy"));

    // Typed, the combining accent is in the list already too.
    openBlock("Work");
    type("#web-input", "CAFE\u0301.example");
    submit("#web-add");
    EXPECT_TRUE(says("web-message", "in the list already")) << text("web-message");
}

// A file of blocks cut short or with a trailing comma was "This file holds no blocks.", as one
// that holds none.
TEST_F(SettingsPageTest, AFileOfBlocksThatDoesNotParseIsSaidToBeNoneThePageCanRead) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    const std::string unread =
        "This is not a file of blocks that the page can read: nothing was imported. Choose a file written by "
        "\u201cExport all blocks\u201d.";
    const std::pair<std::string, std::string> cases[] = {
        {R"({"blocks": {"Work": {"web": ["a.example"],}}})", unread},
        {R"({"blocks": {"Work": {"web": ["a.exa)", unread},
        {R"({"Work": {"web": ["a.example"]}})", unread},
        {"error:blocks-invalid", unread},
        {R"({"blocks": {}})", "This file holds no blocks."},
    };
    for (const auto& [answer, said] : cases) {
        SCOPED_TRACE(answer);
        ASSERT_NO_FATAL_FAILURE(importFile("#import-blocks", "blocksToImportString", answer));
        EXPECT_TRUE(says("status", said)) << text("status");
        EXPECT_EQ(text("status"), said);
    }
    EXPECT_TRUE(savedDocuments.empty());
}

// The blocking compares hosts whatever their letter case, so "BETA.example.com" beside
// "beta.example.com" was a second entry for the same websites.
TEST_F(SettingsPageTest, AnEntryDifferingOnlyInItsHostsLetterCaseIsInTheListAlready) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    type("#web-input", "DISTRACTION.Example");
    submit("#web-add");
    ASSERT_TRUE(says("web-message", "in the list already"));
    EXPECT_EQ(text("web-message"),
              "\u201cDISTRACTION.Example\u201d is in the list already as \u201cdistraction.example\u201d.");
    // A path is another matter: its letter case is kept apart.
    type("#web-input", "distraction.example/Path");
    submit("#web-add");
    ASSERT_TRUE(settle("document.querySelectorAll('#web-list li span').length === 2"));
    type("#web-input", "Distraction.example/path");
    submit("#web-add");
    ASSERT_TRUE(settle("document.querySelectorAll('#web-list li span').length === 3"));
    type("#web-input", "https://DISTRACTION.example/Path");
    submit("#web-add");
    ASSERT_TRUE(says("web-message", "in the list already"));
    EXPECT_EQ(text("web-message"),
              "\u201cDISTRACTION.example/Path\u201d is in the list already as "
              "\u201cdistraction.example/Path\u201d.");

    click("#web-import");
    auto list = takeRequest("addList");
    ASSERT_TRUE(list);
    answerWithText((*list)["promiseId"],
                   json{"Distraction.Example", "https://www.DISTRACTION.example", "new.example", "NEW.example"}.dump());
    ASSERT_TRUE(settle("document.querySelectorAll('#web-list li span').length === 4"));
    EXPECT_EQ(texts("#web-list li span"),
              (json{"distraction.example", "distraction.example/Path", "Distraction.example/path", "new.example"}));
    EXPECT_EQ(text("status"),
              "1 entry added. Save to keep it. 2 lines were in the list already and skipped: "
              "\u201cDistraction.Example\u201d and \u201chttps://www.DISTRACTION.example\u201d. 1 line was the same as "
              "an earlier line of the file and skipped: \u201cNEW.example\u201d.");
}

TEST_F(SettingsPageTest, AChartIsDrawnFromTheStatisticsAnswer) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    click(".tab[data-view=stats]");
    submit("#stats-form");
    auto asked = takeRequest("GetStats");
    ASSERT_TRUE(asked);
    EXPECT_EQ((*asked)["chart"], "web-app-blocked-time");
    EXPECT_EQ((*asked)["chartOptions"], "all");
    EXPECT_EQ((*asked)["users"], "all");
    const auto start = std::stoll((*asked)["startDate"].get<std::string>());
    const auto end = std::stoll((*asked)["endDate"].get<std::string>());
    EXPECT_NEAR(static_cast<double>(end - start), 7 * 86400.0, 3600.0);  // a daylight-saving change may fall inside

    json series = json::array();
    for (const auto& [label, color, value] :
         {std::tuple{"blocked with no breaks", "#EF4444", 12.5}, std::tuple{"blocked </b>'s", "#3b82f6", 3.0}}) {
        json data = json::array();
        for (int day = 0; day < 7; ++day) data.push_back({1700000000000.0 + day * 86400000.0, day == 2 ? value : 0.0});
        series.push_back({{"data", data}, {"label", label}, {"color", color}});
    }
    answerWithText((*asked)["promiseId"], series.dump());
    ASSERT_TRUE(settle("!document.getElementById('stats-figure').hidden"));
    EXPECT_EQ(run("document.querySelectorAll('#stats-chart-area svg rect').length"), 2);
    EXPECT_EQ(texts("#stats-legend li"), (json{"blocked with no breaks", "blocked </b>'s"}));
    EXPECT_EQ(run("document.querySelectorAll('#stats-table-area tbody tr').length"), 7);

    // A refused chart is answered as every refusal is: the page says the agent's reason.
    submit("#stats-form");
    asked = takeRequest("GetStats");
    ASSERT_TRUE(asked);
    answerWithJson((*asked)["promiseId"], {{"result", "refused"}, {"reason", "The settings password is not right."}});
    ASSERT_TRUE(says("status", "The settings password is not right."));
    EXPECT_TRUE(run("document.getElementById('stats-figure').hidden").get<bool>());
}

// A top chart of one block's list names the block. Its table of ten long names over 30 days
// scrolls within its own box at 800 by 600: the page stays as wide as the window.
TEST_F(SettingsPageTest, ATopChartNamesItsBlockAndItsTableScrollsWithinItsOwnBox) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    browser->call("Emulation.setDeviceMetricsOverride",
                  {{"width", 800}, {"height", 600}, {"deviceScaleFactor", 1}, {"mobile", false}}, session);
    ASSERT_TRUE(settle("innerWidth === 800"));
    click(".tab[data-view=stats]");
    run("(() => { const chart = document.getElementById('stats-chart'); chart.value = 'web-top10'; "
        "chart.dispatchEvent(new Event('change', {bubbles: true})); return true; })()");
    run("document.getElementById('stats-range').value = '30', document.getElementById('stats-block').value = "
        "'Work', true");
    submit("#stats-form");
    auto asked = takeRequest("GetStats");
    ASSERT_TRUE(asked);
    EXPECT_EQ((*asked)["chart"], "web-top10");
    EXPECT_EQ((*asked)["chartOptions"], "Work");
    json series = json::array();
    for (int site = 1; site <= 10; ++site) {
        json data = json::array();
        for (int day = 0; day < 30; ++day) data.push_back({1700000000000.0 + day * 86400000.0, (day + site) % 7 * 3.0});
        series.push_back({{"data", data},
                          {"label", "a-rather-long-website-name-" + std::to_string(site) + ".example.com"},
                          {"color", "#3b82f6"}});
    }
    answerWithText((*asked)["promiseId"], series.dump());
    ASSERT_TRUE(settle("!document.getElementById('stats-figure').hidden"));
    EXPECT_EQ(text("stats-caption"), "Top 10 websites in \u201cWork\u201d (minutes per day)");

    click("#stats-drawing summary");
    ASSERT_TRUE(settle("document.querySelector('#stats-drawing details').open"));
    EXPECT_EQ(run("document.querySelectorAll('#stats-table-area tbody tr').length"), 30);
    EXPECT_EQ(run("document.documentElement.scrollWidth - document.documentElement.clientWidth"), 0);
    EXPECT_EQ(run("(() => { const area = document.getElementById('stats-table-area'); return area.scrollWidth > "
                  "area.clientWidth && area.getBoundingClientRect().right <= innerWidth; })()"),
              true);

    // Over every block, the chart is named as the list of charts names it.
    run("document.getElementById('stats-block').value = 'all', true");
    submit("#stats-form");
    asked = takeRequest("GetStats");
    ASSERT_TRUE(asked);
    answerWithText((*asked)["promiseId"], series.dump());
    EXPECT_TRUE(settle("document.getElementById('stats-caption').textContent === 'Top 10 websites (minutes per day)'"))
        << text("stats-caption");
}

// Where the settings password guards the statistics, a refusal of it is said beside its field, as
// the deletion dialog and the preferences say theirs; the right password clears it.
TEST_F(SettingsPageTest, AWrongSettingsPasswordForTheStatisticsIsSaidBesideItsField) {
    document["settings"]["password"] = "letmein";
    document["settings"]["passwordStrict"] = "stats";
    ASSERT_NO_FATAL_FAILURE(openPage());
    click(".tab[data-view=stats]");
    ASSERT_TRUE(settle("!document.getElementById('stats-password-field').hidden"));
    type("#stats-password", "wrong");
    submit("#stats-form");
    auto asked = takeRequest("GetStats");
    ASSERT_TRUE(asked);
    EXPECT_EQ((*asked)["settingsPassword"], "wrong");
    answerWithJson((*asked)["promiseId"], {{"result", "refused"}, {"reason", "The settings password is not right."}});
    ASSERT_TRUE(says("stats-password-message", "The settings password is not right."));
    EXPECT_EQ(run("document.getElementById('stats-password-message').hidden"), false);
    EXPECT_EQ(run("document.getElementById('stats-password').getAttribute('aria-invalid')"), "true");
    EXPECT_EQ(text("status"), "");

    type("#stats-password", "letmein");
    submit("#stats-form");
    asked = takeRequest("GetStats");
    ASSERT_TRUE(asked);
    answerWithText((*asked)["promiseId"], "[]");
    ASSERT_TRUE(settle("!document.getElementById('stats-figure').hidden"));
    EXPECT_EQ(run("document.getElementById('stats-password-message').hidden"), true);
}

TEST_F(SettingsPageTest, TheBrowserListOffersInstallAndRepair) {
    browserList = "chrome@firefox@brave@chromium";
    ASSERT_NO_FATAL_FAILURE(openPage());
    host->webView().evaluate("updateBrowserList(2);");
    ASSERT_TRUE(
        settle("!document.getElementById('browsers-view').hidden && "
               "document.querySelectorAll('#browsers-lists h3').length === 4"));
    EXPECT_EQ(run("document.getElementById('browser-warning').hidden"), false);
    EXPECT_EQ(texts("#browsers-lists li span"), (json{"Google Chrome", "Firefox", "Brave", "Chromium"}));
    click("#browsers-lists section:nth-child(1) button");
    click("#browsers-lists section:nth-child(2) button");
    ASSERT_TRUE(pumpUntil([&] { return messages.size() >= 2 && messages.back().name == "RefreshBrowser"; }));
    EXPECT_EQ(messages[messages.size() - 2], (platform::ScriptMessage{"InstallBrowserExt", R"({"browser":"chrome"})"}));
    EXPECT_EQ(messages.back(), (platform::ScriptMessage{"RefreshBrowser", R"({"browser":"firefox"})"}));
}

TEST_F(SettingsPageTest, FindHighlightsEveryMatchAndStepsThroughThem) {
    document["blocks"]["Example"] = block();
    ASSERT_NO_FATAL_FAILURE(openPage());
    // Matches are painted over the text, never written into it.
    const std::string kHits = "CSS.highlights.get('search-hit').size";
    const std::string kCurrent = "String(Array.from(CSS.highlights.get('search-current'))[0])";
    const auto before = run("document.getElementById('app').textContent");
    run("customSearch_HighlightAllOccurencesOfString('EXAMPLE'), true");
    EXPECT_EQ(run(kHits), 1);  // the hidden editor is not searched
    run("customSearch_SearchNext(), true");
    EXPECT_EQ(run(kCurrent), "Example");
    // The list drawn anew, as the allowances are every minute, keeps the highlights and the place.
    pushSettings();
    EXPECT_EQ(run(kHits), 1);
    EXPECT_EQ(run(kCurrent), "Example");
    run("customSearch_HighlightAllOccurencesOfString('o'), customSearch_SearchPrev(), true");
    EXPECT_EQ(run("CSS.highlights.get('search-current').size"), 1);
    run("customSearch_RemoveAllHighlights(), true");
    EXPECT_EQ(run("CSS.highlights.size"), 0);
    EXPECT_EQ(run("document.getElementById('app').textContent"), before);
}

TEST_F(SettingsPageTest, UndoAndRedoStepThroughTheEdits) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    type("#web-input", "one.example");
    submit("#web-add");
    type("#web-input", "two.example");
    submit("#web-add");
    host->webView().evaluate("undoAction();");
    ASSERT_TRUE(settle("document.querySelectorAll('#web-list li span').length === 2"));
    host->webView().evaluate("undoAction(); redoAction();");
    ASSERT_TRUE(settle("document.querySelectorAll('#web-list li span').length === 2"));
    EXPECT_EQ(texts("#web-list li span"), (json{"distraction.example", "one.example"}));
}

TEST_F(SettingsPageTest, ZoomAndExportsAreAskedOfTheApplication) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    click("#zoom-in");
    host->webView().setPageZoom(1.25);
    EXPECT_TRUE(settle("document.documentElement.style.zoom === '1.25'"));
    openBlock("Work");
    click("#web-export");
    click("#export-blocks");
    ASSERT_TRUE(pumpUntil([&] { return !messages.empty() && messages.back().name == "ExportBlocks"; }));
    std::vector<std::string> names;
    for (const auto& message : messages) names.push_back(message.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "ZoomIn"), names.end());
    const auto list =
        std::find_if(messages.begin(), messages.end(), [](const auto& m) { return m.name == "ExportList"; });
    ASSERT_NE(list, messages.end());
    auto body = json::parse(list->body);
    body.erase("promiseId");
    EXPECT_EQ(body, (json{{"listTab", "Websites"}, {"blockTitle", "Work"}, {"data", "distraction.example"}}));
    // Each export is answered once the panel is, and the page says what became of it.
    EXPECT_TRUE(says("status", "Saved to the file."));
    EXPECT_EQ(json::parse(json::parse(messages.back().body)["data"].get<std::string>()),
              (json{{"blocks",
                     {{"Work",
                       {{"web", {"distraction.example"}}, {"exceptions", json::array()}, {"apps", json::array()}}}}}}));
}

TEST_F(SettingsPageTest, ThePanelsChooserListsBelowTheRootAndAnswersThePanel) {
    fs::create_directories(root.path() / "Applications/Editor.app/Contents");
    ASSERT_NO_FATAL_FAILURE(openPage());
    std::vector<platform::OpenPanelResult> answers;
    host->filePanels().beginOpenPanel({true, false, true, {"app", "APP"}, root.path() / "Applications", {}},
                                      [&](const platform::OpenPanelResult& result) { answers.push_back(result); });
    ASSERT_TRUE(settle("document.querySelector('dialog.pagehost-chooser input[aria-label=\"Editor.app\"]')"));
    EXPECT_EQ(run("document.querySelector('dialog.pagehost-chooser .pagehost-folder').textContent"), "/Applications");
    // The name is the box's label.
    click("dialog.pagehost-chooser li:has(input[aria-label=\"Editor.app\"]) label");
    EXPECT_EQ(run("document.querySelector('dialog.pagehost-chooser input[aria-label=\"Editor.app\"]').checked"), true);
    click("dialog.pagehost-chooser .pagehost-default");
    ASSERT_TRUE(pumpUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers[0].response, platform::PanelResponse::ok);
    EXPECT_EQ(answers[0].paths, (std::vector<fs::path>{root.path() / "Applications/Editor.app"}));
    EXPECT_TRUE(settle("!document.querySelector('dialog.pagehost-chooser')"));
}

// A file whose name is not UTF-8 is listed with U+FFFD for its bytes; its choice was refused "This
// choice cannot be used.", which said nothing of why.
TEST_F(SettingsPageTest, TheChooserSaysWhyAFileOrFolderWhoseNameIsNotUtf8CannotBeUsed) {
    const auto desktop = root.path() / "Users/tester/Desktop";
    fs::create_directories(desktop / "F\xfelder");
    std::ofstream(desktop /
                  "w\xff"
                  "de.txt")
        << "a.example\n";
    ASSERT_NO_FATAL_FAILURE(openPage());
    std::vector<platform::OpenPanelResult> answers;
    host->filePanels().beginOpenPanel({true, false, false, {"txt"}, desktop, {}},
                                      [&](const platform::OpenPanelResult& result) { answers.push_back(result); });
    const std::string status = "document.querySelector('dialog.pagehost-chooser .pagehost-status').textContent";
    click("dialog.pagehost-chooser li:has(input[aria-label=\"w\uFFFDde.txt\"]) label");
    click("dialog.pagehost-chooser .pagehost-default");
    ASSERT_TRUE(settle(status + ".includes('UTF-8')")) << run(status);
    EXPECT_EQ(run(status),
              "The name \u201cw\uFFFDde.txt\u201d is not UTF-8 text, so it cannot be used here. Rename it first.");

    run("Array.from(document.querySelectorAll('dialog.pagehost-chooser button'))"
        ".find((b) => b.textContent === 'F\uFFFDlder/').click(), true");
    ASSERT_TRUE(settle(status + ".includes('F\uFFFDlder')")) << run(status);
    EXPECT_EQ(run(status),
              "The name \u201cF\uFFFDlder\u201d is not UTF-8 text, so it cannot be used here. Rename it first.");
    main.drain();
    EXPECT_TRUE(answers.empty());
}

TEST_F(SettingsPageTest, ThePagesFindBarReportsWhatTheUserDoes) {
    std::vector<std::string> actions;
    host->findBar().setHandlers({[&](const std::string& text) { actions.push_back("text " + text); },
                                 [&] { actions.push_back("next"); }, [&] { actions.push_back("previous"); },
                                 [&] { actions.push_back("done"); }});
    ASSERT_NO_FATAL_FAILURE(openPage());
    run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'f', ctrlKey: true, bubbles: true})), true");
    ASSERT_TRUE(pumpUntil([&] { return host->findBar().isVisible(); }));
    type(".pagehost-findbar input", "work");
    run("document.querySelector('.pagehost-findbar input').dispatchEvent("
        "new KeyboardEvent('keydown', {key: 'Enter', shiftKey: true, bubbles: true})), true");
    run("document.querySelector('.pagehost-findbar input').dispatchEvent("
        "new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})), true");
    ASSERT_TRUE(pumpUntil([&] { return actions.size() == 3; }));
    EXPECT_EQ(actions, (std::vector<std::string>{"text work", "previous", "done"}));
    EXPECT_FALSE(host->findBar().isVisible());
}

TEST_F(SettingsPageTest, EveryMessageTheAgentTakesIsSentBySomethingTheUserDoes) {
    document["blocks"]["Running"] = block({{"enabled", "true"}});
    document["blocks"]["Delay break"] = block({{"enabled", "true"}, {"break", "delay,5,m,5,delay,2999,1,1,0,0,0"}});
    document["blocks"]["Typed break"] =
        block({{"enabled", "true"}, {"break", "randomText,4,5,0,break,2999,1,1,0,0,0,0,0,0"}});
    document["blocks"]["Countdown"] = block({{"enabled", "true"}, {"lock", "delay,5,m,false,none,0,0,0,0,0,0"}});
    document["blocks"]["Typed lock"] = block({{"enabled", "true"}, {"lock", "randomText"}});
    browserList = "chrome@firefox@@";
    ASSERT_NO_FATAL_FAILURE(openPage());
    const auto series = json::array({{{"data", {{1700000000000.0, 4.0}}}, {"label", "blocked"}, {"color", "#EF4444"}}});
    // What a user does that makes the page post each message; the page posts "GetTrayText" of
    // itself, whenever what runs changes.
    const std::map<std::string, std::function<void()>> actions = {
        {"UpdateButton",
         [&] {
             host->webView().evaluate("ForceUpdateUpdate(true);");
             main.drain();
             click("#update-button");
         }},
        {"StoryButton", [&] { click("#story-button"); }},
        {"InstallChrome",
         [&] {
             click(".tab[data-view=browsers]");
             click("#install-chrome");
         }},
        {"InstallFirefox", [&] { click("#install-firefox"); }},
        {"InstallBrowserExt", [&] { click("#browsers-lists section:nth-child(1) button"); }},
        {"RefreshBrowser", [&] { click("#browsers-lists section:nth-child(2) button"); }},
        {"GetValue", [&] { click("#browsers-refresh"); }},
        {"GetSettings",
         [&] {
             click(".tab[data-view=blocks]");
             openBlock("Work");
             type("#web-input", "news.example");
             submit("#web-add");
             click("#editor-save");
         }},
        {"StartBlock",
         [&] {
             clickRowAction("Work");
             click("dialog.page-dialog button.default");
         }},
        {"StopBlock", [&] { clickRowAction("Running"); }},
        {"RandomTextForStop",
         [&] {
             clickRowAction("Typed lock");
             ASSERT_TRUE(settle("document.getElementById('stop-random-shown')"));
             click("dialog.page-dialog button.cancel");
         }},
        {"StartCountdown",
         [&] {
             openBlock("Countdown");
             click("#lock-countdown");
         }},
        {"StartDelayBreak",
         [&] {
             openBlock("Delay break");
             click("#break-start");
         }},
        {"StopDelayBreak", [&] { click("#break-stop"); }},
        {"StopRandomTextBreak",
         [&] {
             openBlock("Typed break");
             click("#break-stop");
         }},
        {"StartRandomTextBreak",
         [&] {
             click("#break-start");
             ASSERT_TRUE(settle("document.getElementById('break-random-shown')"));
             type("#break-typed", run("document.getElementById('break-random-shown').textContent").get<std::string>());
             click("dialog.page-dialog button.default");
         }},
        {"AddDeviceBlock",
         [&] {
             type("#device-name", "Night");
             submit("#device-add");
         }},
        {"PauseBlocks",
         [&] {
             // No block may be locked for a pause.
             document["blocks"].erase("Countdown");
             document["blocks"].erase("Typed lock");
             pushSettings();
             submit("#pause-form");
         }},
        {"ResumeBlocks",
         [&] {
             document["additional"]["paused"] = "2999,1,1,0,0,0";
             pushSettings();
             click("#resume-button");
         }},
        {"GetTrayText",
         [&] {
             document["blocks"]["Running"]["enabled"] = "false";
             pushSettings();
         }},
        {"GetStats",
         [&] {
             click(".tab[data-view=stats]");
             submit("#stats-form");
         }},
        {"ExportStats",
         [&] {
             auto asked = takeRequest("GetStats");
             ASSERT_TRUE(asked);
             answerWithText((*asked)["promiseId"], series.dump());
             ASSERT_TRUE(settle("!document.getElementById('stats-export').disabled"));
             click("#stats-export");
         }},
        {"DeleteStats",
         [&] {
             click("#stats-delete");
             click("dialog.page-dialog button.default");
         }},
        {"ExportList",
         [&] {
             click(".tab[data-view=blocks]");
             click("#web-export");
         }},
        {"ExportBlocks", [&] { click("#export-blocks"); }},
        {"ZoomIn", [&] { click("#zoom-in"); }},
        {"ZoomOut", [&] { click("#zoom-out"); }},
        {"ResetZoom", [&] { click("#zoom-reset"); }},
        {"HelpButton", [&] { click("#help-button"); }},
        {"CheckSettingsPassword",
         [&] {
             document["settings"]["password"] = "letmein";
             document["settings"]["passwordStrict"] = "settings";
             pushSettings();
             click(".tab[data-view=prefs]");
             type("#prefs-unlock-password", "letmein");
             submit("#prefs-gate");
         }},
    };
    // In the order the page shows them, which is not the agent's order.
    const std::vector<std::string> order = {"UpdateButton",
                                            "StoryButton",
                                            "InstallChrome",
                                            "InstallFirefox",
                                            "InstallBrowserExt",
                                            "RefreshBrowser",
                                            "GetValue",
                                            "GetSettings",
                                            "StartBlock",
                                            "StopBlock",
                                            "RandomTextForStop",
                                            "StartCountdown",
                                            "StartDelayBreak",
                                            "StopDelayBreak",
                                            "StopRandomTextBreak",
                                            "StartRandomTextBreak",
                                            "AddDeviceBlock",
                                            "PauseBlocks",
                                            "ResumeBlocks",
                                            "GetTrayText",
                                            "GetStats",
                                            "ExportStats",
                                            "DeleteStats",
                                            "ExportList",
                                            "ExportBlocks",
                                            "ZoomIn",
                                            "ZoomOut",
                                            "ResetZoom",
                                            "HelpButton",
                                            "CheckSettingsPassword"};
    for (const auto& name : ui::ScriptRouter::messageNames()) {
        EXPECT_TRUE(actions.contains(name)) << "nothing a user does in the page sends \"" << name << "\"";
        EXPECT_NE(std::find(order.begin(), order.end(), name), order.end()) << name;
    }
    for (const auto& name : order) {
        SCOPED_TRACE(name);
        const auto before = posted(name);
        ASSERT_NO_FATAL_FAILURE(actions.at(name)());
        EXPECT_TRUE(pumpUntil([&] { return posted(name) > before; })) << "the page did not send it";
    }
}

TEST_F(SettingsPageTest, TimesAreWrittenAndShownOnThe24HourClock) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    click("input[name=block-type][value=scheduled]");
    click("#schedule-days input[value='5']");
    for (const auto& [typed, problem] :
         {std::pair{"25:00", true}, std::pair{"10 o'clock", true}, std::pair{"10:00 PM", false}}) {
        type("#schedule-start", typed);
        type("#schedule-end", "630");
        submit("#schedule-add");
        if (problem) {
            EXPECT_TRUE(says("schedule-message", "24-hour clock")) << typed;
        }
    }
    ASSERT_TRUE(settle("document.querySelectorAll('#schedule-list li span').length === 2"));
    EXPECT_EQ(texts("#schedule-list li span"), (json{"Friday 22:00 to midnight", "Saturday 00:00 to 06:30"}));
    // The fields say what they were taken to mean, in the same form as the list.
    EXPECT_EQ(run("document.getElementById('schedule-start').value"), "22:00");
    EXPECT_EQ(run("document.getElementById('schedule-end').value"), "06:30");
    EXPECT_EQ(run("document.getElementById('schedule-message').hidden"), true);
}

TEST_F(SettingsPageTest, TheToolTipTextFollowsWhatRunsAndWhatIsLeft) {
    document["blocks"]["Work"]["enabled"] = "true";
    document["blocks"]["Work"]["lock"] = "2999,1,1,0,0";
    document["blocks"]["Study"] = block({{"enabled", "true"}, {"break", "allowance,30,m,day,0,0,0"}});
    allowances = {{"Study", "1500"}};
    ASSERT_NO_FATAL_FAILURE(openPage());
    const auto lastToolTip = [&] {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
            if (it->name == "GetTrayText") return json::parse(it->body)["data"].get<std::string>();
        }
        return std::string();
    };
    ASSERT_TRUE(pumpUntil([&] { return lastToolTip().find("25 min of allowance left") != std::string::npos; }))
        << lastToolTip();
    EXPECT_EQ(lastToolTip().substr(0, lastToolTip().find("Work")),
              "Stillmoor Blocker\nStudy: 25 min of allowance left\n");
    EXPECT_NE(lastToolTip().find("Work: locked until 2999-01-01 00:00"), std::string::npos) << lastToolTip();

    document["blocks"]["Work"]["enabled"] = "false";
    document["blocks"]["Study"]["enabled"] = "false";
    pushSettings();
    ASSERT_TRUE(pumpUntil([&] { return lastToolTip() == "Stillmoor Blocker\nNo block is running."; })) << lastToolTip();
    // Nothing changed, nothing sent.
    const auto sent = posted("GetTrayText");
    pushSettings();
    EXPECT_EQ(posted("GetTrayText"), sent);
}

TEST_F(SettingsPageTest, LeavingThePageWithUnsavedEditsAsksFirst) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    const std::string leave =
        "(() => { const event = new Event('beforeunload', {cancelable: true}); "
        "window.dispatchEvent(event); return event.defaultPrevented; })()";
    openBlock("Work");
    EXPECT_EQ(run(leave), false);
    type("#web-input", "news.example");
    submit("#web-add");
    ASSERT_TRUE(settle("document.querySelectorAll('#web-list li span').length === 2"));
    EXPECT_EQ(run(leave), true);
    click("#editor-save");
    ASSERT_TRUE(says("status", "Saved."));
    EXPECT_EQ(run(leave), false);
}

TEST_F(SettingsPageTest, ThePageSaysWhenTheAgentIsGoneAndWhenItsAddressIsNoLongerValid) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    EXPECT_EQ(run("document.getElementById('connection-notice').hidden"), true);
    openBlock("Work");
    type("#web-input", "news.example");
    submit("#web-add");
    click("#editor-save");
    ASSERT_TRUE(says("status", "Saved."));
    const auto port = PageAddress::parse(host->address());
    ASSERT_TRUE(port);
    // The agent ends: nothing answers at the page's address.
    host.reset();
    ASSERT_TRUE(says("connection-notice", "not answering"));
    EXPECT_EQ(run("document.getElementById('connection-notice').hidden"), false);
    EXPECT_EQ(text("status"), "");
    // A restarted agent serves the page elsewhere: after a few checks the page says how to reach it.
    ASSERT_TRUE(says("connection-notice", "may have restarted"));
    EXPECT_TRUE(says("connection-notice", "\u201c-open-blocker\u201d"));
    // Another host at the same address refuses the page's old token, as a restarted agent does.
    LocalHttpServer restarted("", {port->port, 403});
    ASSERT_TRUE(restarted.listening());
    ASSERT_TRUE(says("connection-notice", "no longer valid"));
    // The check asks for the page without its body: downloaded every few seconds, it was nearly all
    // the traffic of a page left open. (The event stream asks to be taken back, as it does.)
    const auto paths = restarted.requestedPaths();
    const auto methods = restarted.requestedMethods();
    std::vector<std::string> checks;
    for (std::size_t i = 0; i < paths.size() && i < methods.size(); ++i) {
        if (paths[i].find("/.host/") == std::string::npos) checks.push_back(methods[i]);
    }
    EXPECT_FALSE(checks.empty());
    EXPECT_EQ(checks, std::vector<std::string>(checks.size(), "HEAD")) << ::testing::PrintToString(paths);
}

// A page host whose event streams hold little, so that a page falls behind before a connection
// that takes nothing is closed for doing nothing.
class SmallStreamPageTest : public SettingsPageTest {
protected:
    void SetUp() override {
        host = platform::startPageHost({main, workspace, root.paths(), {}, {.unsentEventBytes = 8 * 1024 * 1024}});
        SettingsPageTest::SetUp();
    }
};

// A page that fell behind lost its answers without a word, to the page or on the console, and
// waited for them ever after.
TEST_F(SmallStreamPageTest, APageThatFellBehindSaysItLostItsAnswersAndLoadsAgain) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    const int loadsBefore = loads;
    ConsoleCapture console;
    ASSERT_TRUE(browser->stop());
    // Far more than the stream, the event beyond it and the connection's buffers hold.
    const std::string script(1024 * 1024, ' ');
    for (int i = 0; i < 48; ++i) host->webView().evaluate(script);
    const auto told = console.finish();
    EXPECT_NE(told.find("The settings page fell behind: "), std::string::npos) << told;
    ASSERT_TRUE(browser->resume());
    ASSERT_TRUE(settle("document.querySelector('.pagehost-lost')"));
    EXPECT_TRUE(pumpUntil([&] { return loads > loadsBefore; }));
    EXPECT_EQ(run("document.querySelector('.pagehost-lost p').textContent"),
              "This page fell behind with what Stillmoor Blocker sent it, so answers to it were lost and it was "
              "loaded again. It shows the settings as they are stored now: do again what was waiting for an answer, "
              "such as an import or a save.");
    EXPECT_EQ(run("document.querySelector('.pagehost-lost').getAttribute('role')"), "alert");
    // Loaded afresh, it shows the document.
    ASSERT_TRUE(settle("document.querySelectorAll('#blocks-list tr').length === 1"));
    // Said once: dismissed, it stays gone when the page loads again.
    click(".pagehost-lost button");
    EXPECT_TRUE(settle("!document.querySelector('.pagehost-lost')"));
    host->webView().reload();
    EXPECT_TRUE(pumpUntil([&] { return loads > loadsBefore + 1; }));
    ASSERT_TRUE(settle("document.querySelectorAll('#blocks-list tr').length === 1"));
    EXPECT_EQ(run("Boolean(document.querySelector('.pagehost-lost'))"), false);
}

TEST_F(SettingsPageTest, ASaveOnceTheAgentIsNotAnsweringIsNotSentAndKeepsTheEdits) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    host.reset();
    ASSERT_TRUE(says("connection-notice", "not answering"));
    type("#web-input", "news.example");
    submit("#web-add");
    ASSERT_TRUE(settle("document.querySelectorAll('#web-list li span').length === 2"));
    click("#editor-save");
    // Said without waiting for an answer that can't come.
    ASSERT_TRUE(says("status", "Nothing was saved: Stillmoor Blocker can\u2019t be reached from this page."))
        << text("status");
    EXPECT_EQ(texts("#web-list li span"), (json{"distraction.example", "news.example"}));
    EXPECT_EQ(run("document.getElementById('editor-save').disabled"), false);
}

// A message larger than the page host takes was written whole, 42 MiB of it, before its size was
// looked at: it is refused unwritten now, with the reason, and the edits stay.
TEST_F(SettingsPageTest, AMessageLargerThanTheHostTakesIsRefusedBeforeItIsWritten) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    // Counts the bytes the page writes into bodies.
    run("(() => { const Made = window.Blob; window.__written = 0; window.Blob = class extends Made { "
        "constructor(parts, options) { super(parts, options); window.__written += this.size; } }; return true; })()");
    withModule("model.js",
               "m.change((draft) => { draft.web = draft.web.concat(Array.from({ length: 11000 }, (_, i) => 'large' + i "
               "+ '.example.com/' + 'a'.repeat(4000))); })");
    click("#editor-save");
    ASSERT_TRUE(says("status", "larger than")) << text("status");
    EXPECT_EQ(text("status"), "This change is larger than " +
                                  std::to_string(platform::read_limits::kPageMessage / (1024 * 1024)) +
                                  " MiB, the most Stillmoor Blocker takes at once, and was not saved.");
    EXPECT_LT(run("window.__written").get<double>(), 1024 * 1024);
    EXPECT_EQ(posted("GetSettings"), 0u);
    EXPECT_EQ(run("import('./js/model.js').then((m) => m.state.draft.web.length)"), 11001);
}

// The agent's scripts run in the order they were sent, whatever they hold: a call of a function of
// the page with JSON values, read as JSON (a member named "__proto__" was taken as the object's
// prototype, and a document's block so named was lost), a script over several lines, and any other.
TEST_F(SettingsPageTest, TheAgentsScriptsRunInTheirOrderWhateverTheyHold) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    run("(window.__seen = [], window.seen = (...values) => window.__seen.push(values), true)");
    host->webView().evaluate(R"(seen("a", {"__proto__": {"web": ["x"]}, "b": [1, 2.5, true]}, null);)");
    host->webView().evaluate("seen(\n\"b\");");
    host->webView().evaluate("seen('c', 1 + 1);");
    host->webView().evaluate(R"(seen("d\u2028\"");)");
    ASSERT_TRUE(settle("window.__seen.length === 4"));
    EXPECT_EQ(json::parse(run("JSON.stringify(window.__seen)").get<std::string>()),
              json::parse(R"([["a", {"__proto__": {"web": ["x"]}, "b": [1, 2.5, true]}, null], ["b"], ["c", 2],
                              ["d\u2028\""]])"));
}

TEST_F(SettingsPageTest, WhatTheBarSaidOfOneViewGoesWhenAnotherIsShown) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    for (const char* view : {"prefs", "stats", "browsers"}) {
        SCOPED_TRACE(view);
        click(".tab[data-view=blocks]");
        openBlock("Work");
        type("#web-input", "news.example");
        submit("#web-add");
        click("#editor-discard");
        ASSERT_TRUE(says("status", "Changes discarded."));
        click(std::string(".tab[data-view=") + view + "]");
        EXPECT_TRUE(settle("document.getElementById('status').hidden")) << text("status");
        EXPECT_EQ(text("status"), "");
    }
}

}  // namespace
}  // namespace stillmoor::testing
