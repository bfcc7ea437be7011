/*
 * Checks that the page's script (changes.js) and the agent's C++ (ui::pageChange,
 * ui::applyPageChange) agree on what changed between two documents. Both sides must build the same
 * change object, and each must turn the first document into the second from that change. A change
 * nests by member: "change" descends into a member, and "set", "remove", "rename" and "lists"
 * (with "added"/"removed") say what happened there. Further tests count reads of list entries
 * through getters, to hold that lists edited with listWith/listWithout are diffed without being
 * read, and that a change that does not fit is refused by both sides.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/ui/page_change.h"
#include "tests/web/page_fixture.h"

namespace stillmoor::testing {
namespace {

using nlohmann::json;

// Adds nothing to PageFixture; the alias only groups these tests under their own name.
class PageChangeTest : public PageFixture {};

// The page builds what changed between two documents as the agent does, and each side makes of the
// first document what the other changed it to.
TEST_F(PageChangeTest, ThePageSaysWhatChangedAsTheAgentReadsIt) {
    // Every script below imports the page's modules, so the page must be open before the first
    // run.
    ASSERT_NO_FATAL_FAILURE(openPage());
    // Holds two lists and a text value, so the cases can touch list entries, a whole list, a
    // removed key and a changed value in one block.
    const json work = {{"web", {"a.example", "b.example", "c.example"}}, {"customUsers", {"tester"}}, {"lock", "none"}};
    const json other = {{"web", json::array()}};
    // Gives both sides the same settings, so a case's change lies only under "blocks" unless the
    // case changes settings itself.
    const auto withBlocks = [](json blocks) {
        return json{{"blocks", std::move(blocks)}, {"settings", {{"theme", "light"}}}};
    };
    // 2000 entries plus one appended: the expected change names only "new.example", not the whole
    // list, however long the list is.
    json thousands = json::array();
    for (int i = 0; i < 2000; ++i) thousands.push_back("site" + std::to_string(i) + ".example");
    json oneMore = thousands;
    oneMore.push_back("new.example");
    struct Case {
        std::string name;
        json from;
        json to;
        json change;
    };
    // Wraps a block-level change at change.blocks.change.Work, the path for edits inside a block
    // both documents hold.
    const auto inWork = [](json change) { return json{{"change", {{"blocks", {{"change", {{"Work", change}}}}}}}}; };
    // The expected shapes: no difference gives an empty object; a reordered list, or one naming an
    // entry twice, goes as "set" of the whole list rather than "lists"; an emptied list goes as
    // "set" of []; two independently built documents show a rename as "set" of the new name plus
    // "remove" of the old, unlike the moveMember edits of the next test.
    const std::vector<Case> cases = {
        {"nothing", withBlocks({{"Work", work}}), withBlocks({{"Work", work}}), json::object()},
        {"entries removed and added", withBlocks({{"Work", work}}),
         withBlocks(
             {{"Work",
               {{"web", {"a.example", "c.example", "d.example"}}, {"customUsers", {"tester"}}, {"lock", "none"}}}}),
         inWork({{"lists", {{"web", {{"removed", {"b.example"}}, {"added", {"d.example"}}}}}}})},
        {"one entry added to thousands", withBlocks({{"Work", {{"web", thousands}}}}),
         withBlocks({{"Work", {{"web", oneMore}}}}), inWork({{"lists", {{"web", {{"added", {"new.example"}}}}}}})},
        {"a field emptied", withBlocks({{"Work", work}}),
         withBlocks({{"Work", {{"web", json::array()}, {"customUsers", {"tester"}}, {"lock", "none"}}}}),
         inWork({{"set", {{"web", json::array()}}}})},
        {"a key removed", withBlocks({{"Work", work}}),
         withBlocks({{"Work", {{"web", work["web"]}, {"lock", "none"}}}}), inWork({{"remove", {"customUsers"}}})},
        {"a value changed", withBlocks({{"Work", work}}),
         withBlocks({{"Work", {{"web", work["web"]}, {"customUsers", {"tester"}}, {"lock", "password"}}}}),
         inWork({{"set", {{"lock", "password"}}}})},
        {"a list in another order", withBlocks({{"Work", work}}),
         withBlocks(
             {{"Work",
               {{"web", {"c.example", "a.example", "b.example"}}, {"customUsers", {"tester"}}, {"lock", "none"}}}}),
         inWork({{"set", {{"web", {"c.example", "a.example", "b.example"}}}}})},
        {"an entry listed twice", withBlocks({{"Work", work}}),
         withBlocks({{"Work",
                      {{"web", {"a.example", "b.example", "c.example", "a.example"}},
                       {"customUsers", {"tester"}},
                       {"lock", "none"}}}}),
         inWork({{"set", {{"web", {"a.example", "b.example", "c.example", "a.example"}}}}})},
        {"a block renamed",
         withBlocks({{"Work", work}, {"Other", other}}),
         withBlocks({{"Deep Work", work}, {"Other", other}}),
         {{"change", {{"blocks", {{"set", {{"Deep Work", work}}}, {"remove", {"Work"}}}}}}}},
        {"a block deleted",
         withBlocks({{"Work", work}, {"Other", other}}),
         withBlocks({{"Other", other}}),
         {{"change", {{"blocks", {{"remove", {"Work"}}}}}}}},
        {"a block named as the object prototype",
         withBlocks({{"Work", work}}),
         withBlocks({{"Work", work}, {"__proto__", other}}),
         {{"change", {{"blocks", {{"set", {{"__proto__", other}}}}}}}}},
        {"an option added",
         withBlocks({{"Work", work}}),
         {{"blocks", {{"Work", work}}}, {"settings", {{"theme", "light"}, {"show24hour", "true"}}}},
         {{"change", {{"settings", {{"set", {{"show24hour", "true"}}}}}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each document travels as a JavaScript string literal of its JSON text and is read with
        // JSON.parse, which makes "__proto__" an ordinary own key where an object literal would
        // set the prototype instead.
        const auto from = javaScriptLiteral(c.from.dump());
        const auto to = javaScriptLiteral(c.to.dump());
        // The page's change, built from the two parsed documents, must equal the expected one, and
        // so must the agent's below.
        const auto built = run("import('./js/changes.js').then((m) => m.documentChange(JSON.parse(" + from +
                               "), JSON.parse(" + to + ")))");
        EXPECT_EQ(built, c.change);
        EXPECT_EQ(
            json::parse(ui::pageChange(ui::PageJson::parse(c.from.dump()), ui::PageJson::parse(c.to.dump())).dump()),
            c.change);
        // The agent makes the page's change of the first document, and the page the agent's.
        auto made = ui::PageJson::parse(c.from.dump());
        // The agent applies the page's change, not the expected one, so a page change that merely
        // looked right still has to make the second document.
        ASSERT_TRUE(ui::applyPageChange(made, ui::PageJson::parse(built.dump())));
        EXPECT_EQ(json::parse(made.dump()), c.to);
        // The page applies the expected change; the result is stringified in the page and parsed
        // here before it is compared.
        const auto madeByThePage =
            run("import('./js/changes.js').then((m) => JSON.stringify(m.changedDocument(JSON.parse(" + from +
                "), JSON.parse(" + javaScriptLiteral(c.change.dump()) + "))))");
        ASSERT_TRUE(madeByThePage.is_string());
        EXPECT_EQ(json::parse(madeByThePage.get<std::string>()), c.to);
    }
}

// A block renamed on the page travels as the old and the new name, with what else changed in it
// under the new one, and either side makes the same document of it.
TEST_F(PageChangeTest, ARenameIsSentAsTheOldAndTheNewNameAndEachSideMakesIt) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    const json work = {{"web", {"a.example", "b.example"}}, {"lock", "none"}};
    const json from = {{"blocks", {{"Work", work}, {"Other", {{"web", json::array()}}}}}};
    struct Case {
        std::string name;
        // An edit that is a no-op would leave `from` and `edited` equal and expect an empty
        // change, as the "renamed and back" case does.
        std::string edit;  // made to `edited`, an editable copy of the document
        json change;
        json to;
    };
    // moveMember edits are sent as "rename" keyed by the new name with the old as value; two
    // renames in a row collapse to one from the original name ("B" from "Work"), and renaming back
    // gives an empty change and the first document again.
    const std::vector<Case> cases = {
        {"renamed",
         "m.moveMember(edited.blocks, 'Work', 'Deep Work')",
         {{"change", {{"blocks", {{"rename", {{"Deep Work", "Work"}}}}}}}},
         {{"blocks", {{"Other", {{"web", json::array()}}}, {"Deep Work", work}}}}},
        {"renamed and changed",
         "m.moveMember(edited.blocks, 'Work', 'Deep Work'); edited.blocks['Deep Work'] = { ...work, lock: 'password', "
         "web: work.web.concat(['c.example']) }",
         {{"change",
           {{"blocks",
             {{"rename", {{"Deep Work", "Work"}}},
              {"change",
               {{"Deep Work",
                 {{"set", {{"lock", "password"}}}, {"lists", {{"web", {{"added", {"c.example"}}}}}}}}}}}}}}},
         {{"blocks",
           {{"Other", {{"web", json::array()}}},
            {"Deep Work", {{"web", {"a.example", "b.example", "c.example"}}, {"lock", "password"}}}}}}},
        {"renamed twice",
         "m.moveMember(edited.blocks, 'Work', 'A'); m.moveMember(edited.blocks, 'A', 'B')",
         {{"change", {{"blocks", {{"rename", {{"B", "Work"}}}}}}}},
         {{"blocks", {{"Other", {{"web", json::array()}}}, {"B", work}}}}},
        {"renamed and back", "m.moveMember(edited.blocks, 'Work', 'A'); m.moveMember(edited.blocks, 'A', 'Work')",
         json::object(), from},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // `edited` copies `from` with its own blocks object, so moveMember leaves from.blocks as
        // it was; `work` is the original Work block, spread by the edits that change it.
        const auto built =
            run("import('./js/changes.js').then((m) => { const from = JSON.parse(" + javaScriptLiteral(from.dump()) +
                "); const work = from.blocks.Work; const edited = { ...from, blocks: { ...from.blocks } "
                "}; " +
                c.edit + "; return m.documentChange(from, edited); })");
        EXPECT_EQ(built, c.change);
        auto made = ui::PageJson::parse(from.dump());
        // The agent applies the expected change, with a rename and a nested change under the new
        // name, and must reach `to`.
        ASSERT_TRUE(ui::applyPageChange(made, ui::PageJson::parse(c.change.dump())));
        EXPECT_EQ(json::parse(made.dump()), c.to);
        // The page applies the same change to a fresh parse of `from`, so both sides are checked
        // on one input.
        const auto madeByThePage =
            run("import('./js/changes.js').then((m) => JSON.stringify(m.changedDocument(JSON.parse(" +
                javaScriptLiteral(from.dump()) + "), JSON.parse(" + javaScriptLiteral(c.change.dump()) + "))))");
        ASSERT_TRUE(madeByThePage.is_string());
        EXPECT_EQ(json::parse(madeByThePage.get<std::string>()), c.to);
    }
}

// Counts the reads of a list's entries in `window.reads`: each entry is read through a getter, so
// that the list stays the object it was.
constexpr const char* kWatch =
    "window.reads = 0; const watch = (list) => list.forEach((entry, at) => Object.defineProperty(list, at, "
    "{ get: () => { window.reads += 1; return entry; }, enumerable: true, configurable: true })); ";

// A list the page edits tells what changed from the edits that made it, with the same change that
// reading both lists tells, and the agent reads: one entry added to a list of a million, or
// removed, reads none of its entries. Where the edits do not tell (an entry removed and added
// again, a list naming an entry twice), the lists are read.
TEST_F(PageChangeTest, AnEditedListTellsItsChangeFromItsEditsAsReadingItWould) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    // Six distinct entries, so the indices in the edits below name one entry each: index 0 is
    // "a.example", index 2 is "c.example".
    const json letters = {"a.example", "b.example", "c.example", "d.example", "e.example", "f.example"};
    // Wraps a list change for Work's web list, the form told from edits.
    const auto web = [](json change) {
        return json{{"change", {{"blocks", {{"change", {{"Work", {{"lists", {{"web", std::move(change)}}}}}}}}}}}};
    };
    // Wraps a "set" of Work's whole web list, the form used where the edits cannot tell the
    // change.
    const auto whole = [](json list) {
        return json{{"change", {{"blocks", {{"change", {{"Work", {{"set", {{"web", std::move(list)}}}}}}}}}}}};
    };
    struct Case {
        std::string name;
        json from;
        std::string edit;  // makes `to` of `from` with the module `m`
        json change;
        // True only where the change must be told with no entry read; the other cases check the
        // change alone.
        bool readsNone;
    };
    // Traced: listWith adds g, h, i at indices 6, 7, 8, then listWithout [6, 0] drops g and a,
    // leaving removed a, added h and i. Removing index 4 (e) and then index 1 (b) is said as
    // removed b, e, in the list's order. Adding c to [a, b] and removing indices 0 and 1 leaves
    // [c], sent whole.
    const std::vector<Case> cases = {
        {"one added", letters, "m.listWith(from, ['g.example'])", web({{"added", {"g.example"}}}), true},
        {"one removed", letters, "m.listWithout(from, [2])", web({{"removed", {"c.example"}}}), true},
        {"one of three added removed again, and one listed", letters,
         "m.listWithout(m.listWith(from, ['g.example', 'h.example', 'i.example']), [6, 0])",
         web({{"removed", {"a.example"}}, {"added", {"h.example", "i.example"}}}), true},
        {"two removed one after the other, said in the list's order", letters,
         "m.listWithout(m.listWithout(from, [4]), [1])", web({{"removed", {"b.example", "e.example"}}}), false},
        {"one added then removed", letters, "m.listWithout(m.listWith(from, ['g.example']), [6])", json::object(),
         false},
        {"one removed and added again", letters, "m.listWith(m.listWithout(from, [0]), ['a.example'])",
         whole({"b.example", "c.example", "d.example", "e.example", "f.example", "a.example"}), false},
        {"one added to a list that names an entry twice",
         {"a.example", "a.example", "b.example"},
         "m.listWith(from, ['c.example'])",
         whole({"a.example", "a.example", "b.example", "c.example"}),
         false},
        {"more changed than the list holds", json::array({"a.example", "b.example"}),
         "m.listWithout(m.listWith(from, ['c.example']), [0, 1])", whole(json::array({"c.example"})), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // noteDistinct is called only when `from` names no entry twice: for [a, a, b] the list
        // holds 3 entries but its set 2, so that case goes without it.
        const bool distinct = c.from.size() == std::set<std::string>(c.from.begin(), c.from.end()).size();
        // watch runs after noteDistinct and before the edit; reads is reset after the edit, so
        // only reads made by documentChange are counted. `to` is copied through JSON so plain
        // entries come back.
        const auto told = run(std::string("import('./js/changes.js').then((m) => { ") + kWatch +
                              "const from = JSON.parse(" + javaScriptLiteral(c.from.dump()) + "); " +
                              (distinct ? "m.noteDistinct(from); " : "") + "watch(from); const to = " + c.edit +
                              "; window.reads = 0; const document = (web) => ({ blocks: { Work: { web: web, lock: "
                              "'none' } } }); const change = m.documentChange(document(from), document(to)); "
                              "return { change: change, reads: window.reads, to: JSON.parse(JSON.stringify(to)) }; })");
        ASSERT_TRUE(told.is_object());
        EXPECT_EQ(told["change"], c.change);
        if (c.readsNone) {
            // Only the cases marked readsNone hold the count to zero; the others may read the
            // lists.
            EXPECT_EQ(told["reads"], 0);
        }
        // Reading both lists tells the same, on either side, and the agent makes `to` of it.
        const json from = {{"blocks", {{"Work", {{"web", c.from}, {"lock", "none"}}}}}};
        const json to = {{"blocks", {{"Work", {{"web", told["to"]}, {"lock", "none"}}}}}};
        EXPECT_EQ(run("import('./js/changes.js').then((m) => m.documentChange(JSON.parse(" +
                      javaScriptLiteral(from.dump()) + "), JSON.parse(" + javaScriptLiteral(to.dump()) + ")))"),
                  c.change);
        // The agent, diffing the same two documents, must also tell the expected change.
        EXPECT_EQ(json::parse(ui::pageChange(ui::PageJson::parse(from.dump()), ui::PageJson::parse(to.dump())).dump()),
                  c.change);
        auto made = ui::PageJson::parse(from.dump());
        // Applying the expected change to a fresh `from` must give the list the page's edits made.
        ASSERT_TRUE(ui::applyPageChange(made, ui::PageJson::parse(c.change.dump())));
        EXPECT_EQ(json::parse(made.dump()), to);
    }
}

// The agent's answer is a change of the page's edited document: a list it changes is read once,
// the lists it leaves alone are the edited document's own, and the next edit of the list it made
// is told from that edit.
TEST_F(PageChangeTest, TheAnswersChangeReadsAListOnceAndTheNextEditIsToldFromIt) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    // Work's list is the one the answer changes; Rest's is left alone, to be checked as shared
    // below.
    const json edited = {{"blocks",
                          {{"Work", {{"web", {"a.example", "b.example", "c.example"}}, {"lock", "none"}}},
                           {"Rest", {{"web", {"x.example"}}}}}}};
    // The agent's answer removes b.example and adds cli.example, which lands at the end of the
    // list.
    const json answer = {
        {"change",
         {{"blocks",
           {{"change",
             {{"Work", {{"lists", {{"web", {{"removed", {"b.example"}}, {"added", {"cli.example"}}}}}}}}}}}}}}};
    // `applied` is the read count while the answer is applied. The answered list is then watched
    // and extended with d.example, and reads is reset so that `nextReads` counts only the diff of
    // that next edit.
    const auto made = run(std::string("import('./js/changes.js').then((m) => { ") + kWatch +
                          "const edited = JSON.parse(" + javaScriptLiteral(edited.dump()) +
                          "); m.noteDistinct(edited.blocks.Work.web); watch(edited.blocks.Work.web); "
                          "const answered = m.changedDocument(edited, JSON.parse(" +
                          javaScriptLiteral(answer.dump()) +
                          ")); const applied = window.reads; const list = answered.blocks.Work.web; watch(list); "
                          "const next = { blocks: { ...answered.blocks, Work: { ...answered.blocks.Work, web: "
                          "m.listWith(list, ['d.example']) } } }; window.reads = 0; return { answered: answered, "
                          "applied: applied, shared: answered.blocks.Rest === edited.blocks.Rest, next: "
                          "m.documentChange(answered, next), nextReads: window.reads }; })");
    ASSERT_TRUE(made.is_object());
    EXPECT_EQ(made["answered"]["blocks"]["Work"]["web"], (json{"a.example", "c.example", "cli.example"}));
    // Three, one for each entry of Work's list, so applying the answer reads that list once.
    EXPECT_EQ(made["applied"], 3);
    // Rest comes out as the same object as in `edited`, held by identity, not just by equal
    // content.
    EXPECT_EQ(made["shared"], true);
    EXPECT_EQ(
        made["next"],
        (json{{"change", {{"blocks", {{"change", {{"Work", {{"lists", {{"web", {{"added", {"d.example"}}}}}}}}}}}}}}}));
    // The next edit is told from listWith on the answered list without reading any of its entries.
    EXPECT_EQ(made["nextReads"], 0);
}

// A change that does not fit the document it is made to is refused whole, by either side.
TEST_F(PageChangeTest, AChangeThatDoesNotFitItsDocumentIsRefused) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    // Work has a one-entry list and Rest is present, so each case below breaks against something
    // this document holds or lacks.
    const json document = {{"blocks", {{"Work", {{"web", {"a.example"}}}}, {"Rest", json::object()}}}};
    // Each of these must make applyPageChange return false and changedDocument return null:
    // entries that conflict with the list, members that are missing, a rename onto an existing
    // member or two renames from one member, renames that are not an object of texts, and a part
    // the change does not know.
    const std::vector<std::pair<std::string, json>> cases = {
        {"an entry removed that is not listed",
         {{"change", {{"blocks", {{"change", {{"Work", {{"lists", {{"web", {{"removed", {"z.example"}}}}}}}}}}}}}}}},
        {"an entry added that is listed",
         {{"change", {{"blocks", {{"change", {{"Work", {{"lists", {{"web", {{"added", {"a.example"}}}}}}}}}}}}}}}},
        {"an entry removed twice",
         {{"change",
           {{"blocks", {{"change", {{"Work", {{"lists", {{"web", {{"removed", {"a.example", "a.example"}}}}}}}}}}}}}}}},
        {"an entry added twice",
         {{"change",
           {{"blocks", {{"change", {{"Work", {{"lists", {{"web", {{"added", {"z.example", "z.example"}}}}}}}}}}}}}}}},
        {"a member changed that is missing",
         {{"change", {{"blocks", {{"change", {{"Home", {{"set", {{"lock", "none"}}}}}}}}}}}}},
        {"a member removed that is missing", {{"change", {{"blocks", {{"remove", {"Home"}}}}}}}},
        {"a text changed as an object",
         {{"change", {{"blocks", {{"change", {{"Work", {{"change", {{"web", json::object()}}}}}}}}}}}}},
        {"a part it does not know", {{"replace", json::object()}}},
        {"a member moved that is missing", {{"change", {{"blocks", {{"rename", {{"Deep Work", "Home"}}}}}}}}},
        {"a member moved onto one that is there", {{"change", {{"blocks", {{"rename", {{"Rest", "Work"}}}}}}}}},
        {"a member moved twice", {{"change", {{"blocks", {{"rename", {{"A", "Work"}, {"B", "Work"}}}}}}}}},
        {"a move that names no text", {{"change", {{"blocks", {{"rename", {{"A", 1}}}}}}}}},
        {"moves that are no object", {{"change", {{"blocks", {{"rename", {"Work"}}}}}}}},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        auto made = ui::PageJson::parse(document.dump());
        // A fresh parse for each case, so no refused change can carry over to the next one.
        EXPECT_FALSE(ui::applyPageChange(made, ui::PageJson::parse(change.dump())));
        EXPECT_EQ(run("import('./js/changes.js').then((m) => m.changedDocument(JSON.parse(" +
                      javaScriptLiteral(document.dump()) + "), JSON.parse(" + javaScriptLiteral(change.dump()) + ")))"),
                  nullptr);
    }
}

}  // namespace
}  // namespace stillmoor::testing
