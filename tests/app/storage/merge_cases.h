/*
 * Supplies one shared table of three-way merge cases over a small settings document. Each Case
 * holds three edits as functions: one for the writer, one for what changed elsewhere meanwhile,
 * and one for the expected result, each applied to a fresh copy of base(). A Case whose `merged`
 * is nullptr expects a clash, with `conflict` as the exact message; otherwise `conflict` is empty.
 * cases() builds the table once as a function-local static and returns it by reference, so every
 * caller sees the same vector. period() and work() only shorten the edits.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shared/settings.h"

// The merge's table of cases: a document both sides started from, what the writer changed, what
// was changed meanwhile elsewhere, and what the merge makes of them or the clash it tells. The
// merge's own tests judge them, and the settings page's saves are run through them both ways a save
// comes.
namespace stillmoor::testing::merge_cases {

// `breaks` defaults to "none", so most periods in the table are built from an id, a start and an
// end alone.
inline shared::Schedule period(std::string id, std::string start, std::string end, std::string breaks = "none") {
    return shared::Schedule{std::move(id), std::move(start), std::move(end), std::move(breaks)};
}

// The document both sides started from.
inline shared::Settings base() {
    // Work gets two websites, one exception, one app and two periods; every list-merging case
    // starts from these entries. Free stays at the defaults and serves the block-deletion cases.
    shared::Block block = shared::makeDefaultBlock();
    block.enabled = "true";
    block.startTime = "2026,3,4,8,0";
    block.web = {"a.example", "b.example"};
    block.exceptions = {"a.example/ok"};
    block.apps = {"title:Inbox"};
    block.type = "scheduled";
    block.schedule = {period("0", "1,9,0", "1,17,0"), period("1", "2,9,0", "2,17,0")};
    shared::Settings settings;
    settings.blocks["Work"] = block;
    settings.blocks["Free"] = shared::makeDefaultBlock();
    settings.additional.users = {"tester"};
    return settings;
}

// Uses at(), so an edit on a document without a "Work" block throws std::out_of_range instead of
// adding an empty block.
inline shared::Block& work(shared::Settings& s) { return s.blocks.at("Work"); }

using Edit = std::function<void(shared::Settings&)>;

// One row of the table; the three edits are applied separately to copies of base(), never to one
// another's results.
struct Case {
    std::string what;
    Edit edited;  // what the writer changed
    Edit stored;  // what others changed meanwhile
    Edit merged;  // the expected result, from the base; nothing expected on a clash
    std::string conflict;
};

// `none` is a new local on every call, but only the first call copies it into the static table.
inline const std::vector<Case>& cases() {
    const Edit none = [](shared::Settings&) {};
    static const std::vector<Case> all = {
        {"nothing changed", none, none, none, ""},
        {"a website added on each side", [](shared::Settings& s) { work(s).web.push_back("page.example"); },
         [](shared::Settings& s) { work(s).web.push_back("cli.example"); },
         [](shared::Settings& s) {
             // Shows how lists merge: the stored list stays in its order and the writer's addition
             // is appended. For example, {a, b} plus cli.example elsewhere and page.example from
             // the writer gives {a, b, cli, page}.
             work(s).web = {"a.example", "b.example", "cli.example", "page.example"};
         },
         ""},
        {"removed by the writer, added elsewhere", [](shared::Settings& s) { work(s).web = {"b.example"}; },
         [](shared::Settings& s) { work(s).web.push_back("cli.example"); },
         [](shared::Settings& s) {
             // The writer's removal of a.example is applied to the list as changed elsewhere, so
             // cli.example, added there, survives.
             work(s).web = {"b.example", "cli.example"};
         },
         ""},
        {"removed on both sides", [](shared::Settings& s) { work(s).exceptions.clear(); },
         [](shared::Settings& s) { work(s).exceptions.clear(); },
         [](shared::Settings& s) { work(s).exceptions.clear(); }, ""},
        {"the same entry added on both sides", [](shared::Settings& s) { work(s).apps.push_back("title:Mail"); },
         [](shared::Settings& s) { work(s).apps.push_back("title:Mail"); },
         [](shared::Settings& s) { work(s).apps.push_back("title:Mail"); }, ""},
        {"started and locked elsewhere while a website was added",
         [](shared::Settings& s) { work(s).web.push_back("page.example"); },
         [](shared::Settings& s) {
             // Changes several fields of Work and another block at once, all of them fields the
             // writer did not touch.
             work(s).type = "continuous";
             work(s).lock = "2026,3,4,13,0";
             work(s).breaks = "none";
             s.blocks.at("Free").enabled = "true";
         },
         [](shared::Settings& s) {
             // The expected result does not assign `breaks`, so it expects Work's breaks as base()
             // leaves them, even though the stored side wrote "none".
             work(s).web.push_back("page.example");
             work(s).type = "continuous";
             work(s).lock = "2026,3,4,13,0";
             s.blocks.at("Free").enabled = "true";
         },
         ""},
        {"a field the writer changed, left alone elsewhere", [](shared::Settings& s) { work(s).type = "continuous"; },
         none, [](shared::Settings& s) { work(s).type = "continuous"; }, ""},
        {"a field changed alike on both sides", [](shared::Settings& s) { work(s).lock = "password"; },
         [](shared::Settings& s) { work(s).lock = "password"; }, [](shared::Settings& s) { work(s).lock = "password"; },
         ""},
        {"a field changed apart", [](shared::Settings& s) { work(s).breaks = "allowance,30,m,day,0,0,0"; },
         [](shared::Settings& s) { work(s).breaks = "allowance,20,m,day,0,0,0"; }, nullptr,
         "\u201cWork\u201d was changed elsewhere while you edited it: its break or time budget."},
        {"a period added while another was added elsewhere",
         [](shared::Settings& s) { work(s).schedule.push_back(period("2", "3,9,0", "3,17,0")); },
         [](shared::Settings& s) { work(s).schedule.push_back(period("2", "4,9,0", "4,17,0")); },
         [](shared::Settings& s) {
             // Both sides added a period with id "2". The stored one keeps that id, and the
             // writer's period is appended after it, renumbered to "3".
             work(s).schedule.push_back(period("2", "4,9,0", "4,17,0"));
             work(s).schedule.push_back(period("3", "3,9,0", "3,17,0"));
         },
         ""},
        {"a period removed and the rest renumbered",
         [](shared::Settings& s) { work(s).schedule = {period("0", "2,9,0", "2,17,0")}; }, none,
         [](shared::Settings& s) { work(s).schedule = {period("0", "2,9,0", "2,17,0")}; }, ""},
        {"a block added by the writer", [](shared::Settings& s) { s.blocks["New"] = shared::makeDefaultBlock(); }, none,
         [](shared::Settings& s) { s.blocks["New"] = shared::makeDefaultBlock(); }, ""},
        {"a block added elsewhere", none, [](shared::Settings& s) { s.blocks["Cli"] = shared::makeDefaultBlock(); },
         [](shared::Settings& s) { s.blocks["Cli"] = shared::makeDefaultBlock(); }, ""},
        {"a block deleted by the writer", [](shared::Settings& s) { s.blocks.erase("Free"); }, none,
         [](shared::Settings& s) { s.blocks.erase("Free"); }, ""},
        {"a block deleted by the writer and changed elsewhere", [](shared::Settings& s) { s.blocks.erase("Free"); },
         [](shared::Settings& s) { s.blocks.at("Free").web = {"x.example"}; }, nullptr,
         "\u201cFree\u201d was changed elsewhere while you deleted it."},
        {"a block edited by the writer and deleted elsewhere",
         [](shared::Settings& s) { s.blocks.at("Free").web = {"x.example"}; },
         [](shared::Settings& s) { s.blocks.erase("Free"); }, nullptr,
         "\u201cFree\u201d was deleted elsewhere while you edited it."},
        {"a block left alone by the writer and deleted elsewhere", none,
         [](shared::Settings& s) { s.blocks.erase("Free"); }, [](shared::Settings& s) { s.blocks.erase("Free"); }, ""},
        {"the same name added on both sides, differently",
         [](shared::Settings& s) { s.blocks["New"] = shared::makeDefaultBlock(); },
         [](shared::Settings& s) {
             // Both sides created "New", but the stored one also lists a website, so the two new
             // blocks differ and the merge must clash.
             s.blocks["New"] = shared::makeDefaultBlock();
             s.blocks["New"].web = {"x.example"};
         },
         nullptr, "A block named \u201cNew\u201d was added elsewhere meanwhile."},
        {"an option changed apart", [](shared::Settings& s) { s.settings.theme = "dark"; },
         [](shared::Settings& s) { s.settings.theme = "system"; }, nullptr,
         "The option \u201ctheme\u201d was changed elsewhere while you edited it."},
        {"options changed on each side", [](shared::Settings& s) { s.settings.theme = "dark"; },
         [](shared::Settings& s) { s.settings.notifyDone = "false"; },
         [](shared::Settings& s) {
             // Different options changed on each side merge without a clash. The same option set
             // to different values clashes, as the case above shows.
             s.settings.theme = "dark";
             s.settings.notifyDone = "false";
         },
         ""},
        {"paused elsewhere", none, [](shared::Settings& s) { s.additional.paused = "2026,3,4,12,10,0"; },
         [](shared::Settings& s) { s.additional.paused = "2026,3,4,12,10,0"; }, ""},
    };
    // Callers hold a reference to this static table; it lives until the program ends.
    return all;
}

}  // namespace stillmoor::testing::merge_cases
