// Long lists on the settings page, and the page's manners with the keyboard and long names.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/ui/page_change.h"
#include "tests/support/page_scripts.h"
#include "tests/web/page_fixture.h"

namespace stillmoor::testing {
namespace {

using nlohmann::json;

class PageListsTest : public PageFixture {
protected:
    void openBlock(const std::string& name) {
        run(openBlockScript(name));
        ASSERT_TRUE(settle("!document.getElementById('editor').hidden"));
    }

    // A key as the keyboard sends it, to whatever has the focus.
    void press(const std::string& key, const std::string& code, int keyCode, int modifiers = 0) {
        for (const char* type : {"keyDown", "keyUp"}) {
            json event = {{"type", type},
                          {"key", key},
                          {"code", code},
                          {"windowsVirtualKeyCode", keyCode},
                          {"modifiers", modifiers}};
            EXPECT_TRUE(browser->call("Input.dispatchKeyEvent", event, session)) << key;
        }
        main.drain();
    }

    std::string focused() {
        auto id = run("document.activeElement ? document.activeElement.id : ''");
        return id.is_string() ? id.get<std::string>() : std::string();
    }

    // The entries as the list's rows show them now.
    json rowTexts() { return run("Array.from(document.querySelectorAll('#web-list li span'), (e) => e.textContent)"); }

    void resize(int width, int height) {
        browser->call("Emulation.setDeviceMetricsOverride",
                      {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}}, session);
    }
};

json sites(int count) {
    json list = json::array();
    for (int i = 0; i < count; ++i) list.push_back("site" + std::to_string(i) + ".example");
    return list;
}

constexpr const char* kClearFilter =
    "(() => { const f = document.getElementById('web-filter'); f.value = ''; "
    "f.dispatchEvent(new Event('input')); return true; })()";

TEST_F(PageListsTest, AListOfThousandsIsFilteredFoundPickedAndUndoneAsAShortOneIs) {
    document["blocks"]["Work"]["web"] = sites(3000);
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    EXPECT_EQ(run("document.getElementById('web-count').textContent"), "3000 entries");
    EXPECT_EQ(rowTexts()[0], "site0.example");

    // The filter reaches an entry far down the list.
    run("(() => { const f = document.getElementById('web-filter'); f.value = 'site2999.'; "
        "f.dispatchEvent(new Event('input')); return true; })()");
    EXPECT_EQ(rowTexts(), json{"site2999.example"});
    EXPECT_EQ(run("document.getElementById('web-count').textContent"), "1 of 3000 shown");
    run(kClearFilter);

    // The find bar counts every entry, drawn or not, and brings the one it stops at into view.
    run("customSearch_HighlightAllOccurencesOfString('site2998.'), customSearch_SearchNext(), true");
    EXPECT_EQ(run("String(Array.from(CSS.highlights.get('search-current'))[0])"), "site2998.");
    ASSERT_TRUE(
        settle("(() => { const s = Array.from(document.querySelectorAll('#web-list li span'))"
               ".find((e) => e.textContent === 'site2998.example'); if (!s) return false; "
               "const r = s.getBoundingClientRect(), l = "
               "document.getElementById('web-list').getBoundingClientRect(); "
               "return r.top >= l.top && r.bottom <= l.bottom; })()"));
    run("customSearch_RemoveAllHighlights(), true");

    // Two entries picked at both ends of the list go together; undo brings them back.
    run("document.querySelector('#web-list li:not(.spacer) input.pick').click(), true");
    run("(() => { const l = document.getElementById('web-list'); l.scrollTop = l.scrollHeight; "
        "l.dispatchEvent(new Event('scroll')); return true; })()");
    ASSERT_TRUE(
        settle("Array.from(document.querySelectorAll('#web-list li span'))"
               ".some((e) => e.textContent === 'site2999.example')"));
    run("Array.from(document.querySelectorAll('#web-list li:not(.spacer)')).find((li) => "
        "li.textContent.includes('site2999.example')).querySelector('input.pick').click(), true");
    EXPECT_EQ(run("document.getElementById('web-count').textContent"), "3000 entries, 2 selected");
    run("document.getElementById('web-remove-selected').click(), true");
    EXPECT_EQ(run("document.getElementById('web-count').textContent"), "2998 entries");
    host->webView().evaluate("undoAction();");
    ASSERT_TRUE(settle("document.getElementById('web-count').textContent === '3000 entries'"));

    // A site added at the end of the list is shown where it stands, and saved with the rest.
    EXPECT_TRUE(browser->fill(session, "#web-input", "added.example"));
    EXPECT_TRUE(browser->submit(session, "#web-add"));
    ASSERT_TRUE(
        settle("Array.from(document.querySelectorAll('#web-list li span'))"
               ".some((e) => e.textContent === 'added.example')"));
    run("document.getElementById('editor-save').click(), true");
    ASSERT_TRUE(pumpUntil([&] { return !savedDocuments.empty(); }));
    auto expected = sites(3000);
    expected.push_back("added.example");
    EXPECT_EQ(savedDocuments.back()["blocks"]["Work"]["web"], expected);
}

// Saves from the editor, and waits until the page says the save is stored.
class EditedListTest : public PageListsTest {
protected:
    // Saves, and checks that what the save sent is what the agent reads between the two documents
    // it makes of it, and that the block's websites are saved as `web`.
    void save(const json& web) {
        const auto saves = savedDocuments.size();
        run("document.getElementById('editor-save').click(), true");
        ASSERT_TRUE(pumpUntil([&] { return savedDocuments.size() > saves; }));
        ASSERT_TRUE(settle("document.getElementById('status').textContent === 'Saved.'"));
        const auto sent =
            std::find_if(messages.rbegin(), messages.rend(), [](const auto& m) { return m.name == "GetSettings"; });
        ASSERT_NE(sent, messages.rend());
        EXPECT_EQ(json::parse(sent->body)["change"],
                  json::parse(ui::pageChange(ordered(savedBases.back()), ordered(savedDocuments.back())).dump()));
        EXPECT_EQ(savedDocuments.back()["blocks"]["Work"]["web"], web);
    }

    void add(const std::string& site) {
        EXPECT_TRUE(browser->fill(session, "#web-input", site));
        EXPECT_TRUE(browser->submit(session, "#web-add"));
    }

    // Removes the entry `site` with its row's button, found through the filter unless `shown`.
    void remove(const std::string& site, bool shown = false) {
        if (!shown) filter(site);
        run("Array.from(document.querySelectorAll('#web-list li:not(.spacer)')).find((li) => li.querySelector('span') "
            "&& li.querySelector('span').textContent === " +
            javaScriptLiteral(site) + ").querySelector('button.remove').click(), true");
        if (!shown) filter("");
    }

    void filter(const std::string& text) {
        run("(() => { const f = document.getElementById('web-filter'); f.value = " + javaScriptLiteral(text) +
            "; f.dispatchEvent(new Event('input')); return true; })()");
    }
};

// What a save sends of a list edited entry by entry is what the agent reads between the two
// documents, through a filter, undo, a change made elsewhere meanwhile and an entry removed and
// added again; the rows, and the check of an entry listed already, follow each edit.
TEST_F(EditedListTest, AnEditedListIsSentAsTheAgentReadsItAndShownAsEdited) {
    document["blocks"]["Work"]["web"] = sites(30);
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    auto web = sites(30);
    const auto without = [&](const std::string& site) { web.erase(std::find(web.begin(), web.end(), json(site))); };

    // Rows removed one after the other through the filter take the entries they show.
    filter("site1");
    remove("site10.example", true);
    EXPECT_EQ(rowTexts(),
              (json{"site1.example", "site11.example", "site12.example", "site13.example", "site14.example",
                    "site15.example", "site16.example", "site17.example", "site18.example", "site19.example"}));
    remove("site12.example", true);
    EXPECT_EQ(rowTexts()[2], "site13.example");
    for (const char* site : {"site11.example", "site17.example"}) {
        run("Array.from(document.querySelectorAll('#web-list li:not(.spacer)')).find((li) => "
            "li.querySelector('span').textContent === " +
            javaScriptLiteral(site) + ").querySelector('input.pick').click(), true");
    }
    run("document.getElementById('web-remove-selected').click(), true");
    EXPECT_EQ(rowTexts(), (json{"site1.example", "site13.example", "site14.example", "site15.example", "site16.example",
                                "site18.example", "site19.example"}));
    filter("");
    add("new.example");
    for (const char* site : {"site10.example", "site11.example", "site12.example", "site17.example"}) without(site);
    web.push_back("new.example");
    ASSERT_NO_FATAL_FAILURE(save(web));

    // An undone entry is not sent.
    add("a.example");
    add("b.example");
    host->webView().evaluate("undoAction();");
    ASSERT_TRUE(settle("document.getElementById('web-count').textContent === '28 entries'"));
    web.push_back("a.example");
    ASSERT_NO_FATAL_FAILURE(save(web));

    // An entry added elsewhere joins the list; an entry removed may come back in another case, and
    // one listed still may not.
    document["blocks"]["Work"]["web"].push_back("cli.example");
    pushSettings();
    ASSERT_TRUE(settle("document.getElementById('web-count').textContent === '29 entries'"));
    web.push_back("cli.example");
    remove("site0.example");
    add("SITE0.example");
    add("NEW.example");
    ASSERT_TRUE(settle("document.getElementById('web-message').textContent.includes('as \u201cnew.example\u201d')"));
    run("document.getElementById('web-input').value = '', true");
    without("site0.example");
    web.push_back("SITE0.example");
    ASSERT_NO_FATAL_FAILURE(save(web));

    // An entry removed and added again moves to the end: the list is sent whole.
    remove("a.example");
    add("a.example");
    without("a.example");
    web.push_back("a.example");
    ASSERT_NO_FATAL_FAILURE(save(web));
    EXPECT_EQ(run("document.getElementById('web-count').textContent"), "29 entries");
}

// A save reads none of the entries of a block's list, whether the edit left the list alone or
// added or removed one entry: a list left alone stays the same list through the draft, both
// documents and the answer, and an edited one is told by its edits.
TEST_F(EditedListTest, ASaveReadsNoEntryOfAListItLeftAloneOrChangedByOneEntry) {
    document["blocks"]["Work"]["web"] = sites(500);
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    // Each entry of the block's list as the page has it now is read through a getter that counts.
    const std::string watch =
        "import('./js/model.js').then((m) => { const list = m.state.settings.blocks.Work.web; list.forEach((e, at) "
        "=> Object.defineProperty(list, at, { get: () => { window.reads += 1; return e; }, enumerable: true, "
        "configurable: true })); return true; })";
    auto web = sites(500);
    struct Step {
        std::string name;
        std::function<void()> edit;
    };
    const std::vector<Step> steps = {
        {"its type changed",
         [&] { run("document.querySelector('input[name=block-type]:not(:checked)').click(), true"); }},
        {"one added",
         [&] {
             add("added.example");
             web.push_back("added.example");
         }},
        {"one removed",
         [&] {
             remove("site0.example");
             web.erase(web.begin());
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        run(watch);
        step.edit();
        ASSERT_TRUE(settle("!document.getElementById('editor-save').disabled"));
        run("window.reads = 0");
        ASSERT_NO_FATAL_FAILURE(save(web));
        EXPECT_EQ(run("window.reads"), 0);
    }
}

TEST_F(PageListsTest, TheFindBarLeavesTheListsFilterInView) {
    document["blocks"]["Work"]["web"] = sites(200);
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    // The filter at the top of the window, as after scrolling down to it.
    run("document.getElementById('web-tools').scrollIntoView({block: 'start'}), true");
    press("f", "KeyF", 70, 2);
    ASSERT_TRUE(pumpUntil([&] { return host->findBar().isVisible(); }));
    const std::string overlap =
        "document.querySelector('.pagehost-findbar').getBoundingClientRect().bottom <= "
        "document.getElementById('web-filter').getBoundingClientRect().top";
    EXPECT_TRUE(settle(overlap));
    // Stepping to a match in the list keeps it so.
    run("customSearch_HighlightAllOccurencesOfString('site150.'), customSearch_SearchNext(), true");
    EXPECT_TRUE(settle(overlap));
}

TEST_F(PageListsTest, BlockNamesKeepToTwoLinesWithWholeWordsAndTheWholeNameOnHover) {
    std::string longName;
    while (longName.size() < 200) longName += "Evening reading list ";
    longName.pop_back();
    document["blocks"][longName] = block();
    document["blocks"]["Distractions"] = block();
    ASSERT_NO_FATAL_FAILURE(openPage());
    // How many lines the name of the block `name` takes in the list of blocks, and its hover text.
    const auto lines = [&](const std::string& name) {
        return run(
            "(() => { const b = Array.from(document.querySelectorAll('#blocks-list th button'))"
            ".find((e) => e.title === " +
            javaScriptLiteral(name) +
            "); if (!b) return -1; const s = b.querySelector('.block-name') || b; "
            "return Math.round(s.getBoundingClientRect().height / "
            "parseFloat(getComputedStyle(s).lineHeight)); })()");
    };
    // A single word never breaks in two: one line box holds it.
    const std::string wordLines =
        "(() => { const b = Array.from(document.querySelectorAll('#blocks-list th button'))"
        ".find((e) => e.textContent === 'Distractions'); const r = document.createRange(); "
        "r.selectNodeContents(document.createTreeWalker(b, NodeFilter.SHOW_TEXT).nextNode()); "
        "return r.getClientRects().length; })()";
    for (const int width : {1280, 480}) {
        resize(width, 800);
        EXPECT_EQ(lines(longName), 2) << width;
        EXPECT_EQ(lines("Distractions"), 1) << width;
        EXPECT_EQ(run(wordLines), 1) << width;
    }
    openBlock(longName);
    EXPECT_EQ(run("document.getElementById('editor-heading').title"), longName);
    EXPECT_LE(run("Math.round(document.getElementById('editor-heading').getBoundingClientRect().height / "
                  "parseFloat(getComputedStyle(document.getElementById('editor-heading')).lineHeight))")
                  .get<int>(),
              2);
}

TEST_F(PageListsTest, ANamesWordBreaksOnlyWhenItIsWiderThanItsColumnCanBe) {
    // The other columns hold long lines, so that the names' column is squeezed.
    const json period = {{"id", "0"}, {"startTime", "1,20,0"}, {"endTime", "1,23,0"}, {"break", "none"}};
    const json crowded = block({{"type", "scheduled"},
                                {"autostart", "window,21,30,12345"},
                                {"lock", "window"},
                                {"window", "lock@9,0@17,0@12345"},
                                {"schedule", {period}}});
    const std::string oneWord = "Supercalifragilisticexpialidociousblocknameforlateeveningsandweekends";
    for (const auto& name : {std::string("PomoBlockOnly"), std::string("Evening reading list"), oneWord})
        document["blocks"][name] = crowded;
    document["blocks"]["Games"] = block({{"enabled", "true"}, {"break", "allowance,120,m,day,0,0,0"}});
    allowances = {{"Games", "5400"}};
    ASSERT_NO_FATAL_FAILURE(openPage());
    // How many line boxes the name of the block `name` takes in the list of blocks.
    const auto lineBoxes = [&](const std::string& name) {
        return run(
            "(() => { const b = Array.from(document.querySelectorAll('#blocks-list th button'))"
            ".find((e) => e.textContent === " +
            javaScriptLiteral(name) +
            "); const r = document.createRange(); "
            "r.selectNodeContents(document.createTreeWalker(b, NodeFilter.SHOW_TEXT).nextNode()); "
            "return new Set(Array.from(r.getClientRects(), (rect) => Math.round(rect.top))).size; })()");
    };
    for (const int width : {800, 1000, 1280}) {
        SCOPED_TRACE(width);
        resize(width, 800);
        ASSERT_TRUE(settle("innerWidth === " + std::to_string(width)));
        EXPECT_EQ(lineBoxes("PomoBlockOnly"), 1);
        EXPECT_GT(lineBoxes(oneWord).get<int>(), 1);
        EXPECT_EQ(run("document.documentElement.scrollWidth - document.documentElement.clientWidth"), 0);
    }
}

// Each element the selector finds that the user can see but that lies outside the window, wholly
// or in part, by its id, text or tag: beside it, or with `scrolledTo` false, above or below it too.
std::string outsideTheWindowScript(const std::string& selector, bool scrolledTo) {
    return "Array.from(document.querySelectorAll(" + javaScriptLiteral(selector) +
           ")).filter((e) => e.checkVisibility()).filter((e) => { const r = e.getBoundingClientRect(); "
           "const v = document.documentElement; return r.left < 0 || r.right > v.clientWidth || (" +
           (scrolledTo ? "false" : "r.top < 0 || r.bottom > v.clientHeight") +
           "); }).map((e) => e.id || e.textContent || e.tagName)";
}

TEST_F(PageListsTest, EveryColumnAndTheFootBarStayInTheWindowAt800By600And1280By800) {
    // The longest words each column holds: a lock held until a time and opened by a password, a
    // schedule that starts by itself, an allowance counted down, a block name of many words.
    document["blocks"]["Work"] = block({{"enabled", "true"},
                                        {"lock", "password"},
                                        {"password", "secret"},
                                        {"timer", "2999,12,13,22,29"},
                                        {"web", sites(12)},
                                        {"exceptions", {"file://*.*"}},
                                        {"apps", {"app:Game.app:com.example.game"}}});
    document["blocks"]["Evening reading list for the school nights"] =
        block({{"type", "scheduled"},
               {"autostart", "window,21,30,12345"},
               {"lock", "window"},
               {"window", "lock@9,0@17,0@12345"},
               {"schedule", {{{"id", "0"}, {"startTime", "1,20,0"}, {"endTime", "1,23,0"}, {"break", "none"}}}}});
    document["blocks"]["Games"] = block({{"enabled", "true"}, {"break", "allowance,120,m,day,0,0,0"}});
    document["settings"]["show24hour"] = "false";
    allowances = {{"Games", "5400"}};
    ASSERT_NO_FATAL_FAILURE(openPage());
    const std::string everyCell = "#blocks-list th, #blocks-list td, #blocks-list button";
    const std::string bar = "#action-bar, #help-button, #status, #editor-actions button";
    // The words of the bar and the editor's actions beside them: no action covers them.
    const std::string covered =
        "(() => { const s = document.getElementById('status').getBoundingClientRect(); "
        "return Array.from(document.querySelectorAll('#editor-actions button, #help-button'), (b) => "
        "[b.textContent, b.getBoundingClientRect()]).filter(([, r]) => r.left < s.right && s.left < r.right && "
        "r.top < s.bottom && s.top < r.bottom).map(([t]) => t); })()";
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{1280, 800}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        resize(width, height);
        ASSERT_TRUE(settle("innerWidth === " + std::to_string(width)));
        EXPECT_EQ(run("document.documentElement.scrollWidth <= document.documentElement.clientWidth"), true);
        EXPECT_EQ(run(outsideTheWindowScript(everyCell, true)), json::array());
        // Every column is there to read: its heading, or each cell's own label where the columns
        // stand one under the other.
        EXPECT_EQ(run("Array.from(document.querySelectorAll('#blocks-list td:not(.row-actions)')).every((c) => "
                      "c.checkVisibility() ? document.querySelector('#blocks-table thead').checkVisibility() && "
                      "document.querySelector('#blocks-table thead').getBoundingClientRect().width > 1 || "
                      "getComputedStyle(c, '::before').content.includes(c.dataset.label) : c.textContent === '')"),
                  true);

        // With a block open and a long word from the page, the bar and its buttons are in the
        // window, and the buttons leave its words uncovered.
        openBlock("Work");
        run("import('./js/dom.js').then((m) => { m.status('The countdown of \u201cWork\u201d runs: it is "
            "unlocked after 30 minutes, and the words go on until they fill the line and wrap.'); return true; })");
        EXPECT_EQ(run(outsideTheWindowScript(bar, false)), json::array());
        EXPECT_EQ(run(covered), json::array());
        EXPECT_EQ(run("document.documentElement.scrollWidth - document.documentElement.clientWidth"), 0)
            << "the editor, with an exception's note";
        run("document.getElementById('editor-close').click(), true");
        ASSERT_TRUE(settle("document.getElementById('editor').hidden"));
    }
}

TEST_F(PageListsTest, ControlSSavesTheOpenBlockFromAnyField) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    // Nothing to save: the key does nothing.
    press("s", "KeyS", 83, 2);
    openBlock("Work");
    press("s", "KeyS", 83, 2);
    EXPECT_TRUE(savedDocuments.empty());
    EXPECT_TRUE(browser->fill(session, "#web-input", "one.example"));
    EXPECT_TRUE(browser->submit(session, "#web-add"));
    run("document.getElementById('web-input').focus(), true");
    press("s", "KeyS", 83, 2);
    ASSERT_TRUE(pumpUntil([&] { return !savedDocuments.empty(); }));
    EXPECT_EQ(savedDocuments.back()["blocks"]["Work"]["web"], (json{"distraction.example", "one.example"}));
    EXPECT_EQ(savedDocuments.size(), 1U);
}

TEST_F(PageListsTest, AfterAddBlockTheNewBlocksFirstFieldHasTheFocusAndSaveIsAFewTabsOn) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    EXPECT_TRUE(browser->fill(session, "#block-name", "Evening"));
    EXPECT_TRUE(browser->submit(session, "#block-add"));
    ASSERT_TRUE(settle("document.getElementById('editor-heading').textContent === 'Block \u201cEvening\u201d'"));
    ASSERT_TRUE(settle("document.activeElement.id === 'web-input'"));
    // Save is there once there is something to save.
    EXPECT_TRUE(browser->fill(session, "#web-input", "one.example"));
    EXPECT_TRUE(browser->submit(session, "#web-add"));
    ASSERT_TRUE(settle("!document.getElementById('editor-save').disabled"));
    ASSERT_EQ(focused(), "web-input");
    int tabs = 0;
    while (focused() != "editor-save" && tabs < 30) {
        press("Tab", "Tab", 9);
        ++tabs;
    }
    // The website field, its Add button, the list's import and export, then Save.
    EXPECT_LE(tabs, 4);
}

// However the block list's columns are squeezed, a date and a time of day each keep to one line
// where a lock's end or a period is said: the lock's column, the time left and when it runs.
TEST_F(PageListsTest, ALocksEndKeepsItsDateAndItsTimeEachOnOneLineInTheBlockList) {
    json periods = json::array();
    for (int day = 1; day <= 5; ++day) {
        const auto d = std::to_string(day);
        periods.push_back({{"id", d}, {"startTime", d + ",20,0"}, {"endTime", d + ",23,0"}, {"break", "none"}});
    }
    document["blocks"]["Work"] = block({{"enabled", "true"},
                                        {"lock", "2999,12,14,23,27"},
                                        {"break", "allowance,120,m,day,0,0,0"},
                                        {"web", sites(12)},
                                        {"apps", {"app:Game.app:com.example.game"}}});
    document["blocks"]["Frostlock,Night shift for the whole family"] =
        block({{"enabled", "true"}, {"lock", "password"}, {"timer", "2999,12,14,23,27"}, {"apps", {"frostlock:lock"}}});
    document["blocks"]["Supercalifragilisticexpialidociousblocknameforlateeveningsandweekends"] =
        block({{"type", "scheduled"},
               {"autostart", "window,21,30,12345"},
               {"lock", "window"},
               {"window", "lock@9,0@17,0@12345"},
               {"schedule", periods}});
    document["blocks"]["Games"] = block({{"enabled", "true"}, {"break", "allowance,120,m,day,0,0,0"}});
    document["settings"]["show24hour"] = "false";
    document["additional"]["scheduleShowAll"] = "true";
    allowances = {{"Games", "5400"}, {"Work", "5400"}};
    ASSERT_NO_FATAL_FAILURE(openPage());
    // Each date and time of day the two columns say, with the lines it takes.
    const std::string lines =
        "(() => { const found = []; for (const cell of document.querySelectorAll('#blocks-list "
        "td[data-label=\"Lock\"], #blocks-list td[data-label=\"Time left\"], #blocks-list td[data-label=\"Runs\"]')) { "
        "const walker = "
        "document.createTreeWalker(cell, NodeFilter.SHOW_TEXT); "
        "for (let node = walker.nextNode(); node; node = walker.nextNode()) { for (const match of "
        "node.data.matchAll(/[0-9]{4}-[0-9]{2}-[0-9]{2}|[0-9]{1,2}:[0-9]{2}(?: [AP]M)?/g)) { const range = "
        "document.createRange(); range.setStart(node, match.index); range.setEnd(node, match.index + "
        "match[0].length); found.push([match[0], new Set(Array.from(range.getClientRects(), (r) => "
        "Math.round(r.top))).size]); } } } return found; })()";
    for (const int width : {1280, 1000}) {
        SCOPED_TRACE(width);
        resize(width, 800);
        ASSERT_TRUE(settle("innerWidth === " + std::to_string(width)));
        const auto found = run(lines);
        // Two ends in the lock's column (the time left counts down to them), a time window's hours,
        // and in what runs: five periods' hours and the time the window's autostart starts at.
        EXPECT_EQ(found.size(), 17u) << found;
        for (const auto& piece : found) EXPECT_EQ(piece[1], 1) << piece[0];
    }
    EXPECT_TRUE(
        browser->screenshot(session, std::filesystem::path(STILLMOOR_BINARY_DIR) / "artifacts/blocks-lock-end.png"));
}

}  // namespace
}  // namespace stillmoor::testing
