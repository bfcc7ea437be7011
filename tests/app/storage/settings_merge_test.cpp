#include "app/storage/settings_merge.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace stillmoor::storage {
namespace {

Schedule period(std::string id, std::string start, std::string end, std::string breaks = "none") {
    return Schedule{std::move(id), std::move(start), std::move(end), std::move(breaks)};
}

// The document both sides started from.
Settings base() {
    Block block = makeDefaultBlock();
    block.enabled = "true";
    block.startTime = "2026,3,4,8,0";
    block.web = {"a.example", "b.example"};
    block.exceptions = {"a.example/ok"};
    block.apps = {"title:Inbox"};
    block.type = "scheduled";
    block.schedule = {period("0", "1,9,0", "1,17,0"), period("1", "2,9,0", "2,17,0")};
    Settings settings;
    settings.blocks["Work"] = block;
    settings.blocks["Free"] = makeDefaultBlock();
    settings.additional.users = {"tester"};
    return settings;
}

Block& work(Settings& s) { return s.blocks.at("Work"); }

using Edit = std::function<void(Settings&)>;

struct Case {
    std::string what;
    Edit edited;   // what the writer changed
    Edit stored;   // what others changed meanwhile
    Edit merged;   // the expected result, from the base; nothing expected on a clash
    std::string conflict;
};

TEST(SettingsMerge, TheWritersChangesMeetThoseMadeMeanwhile) {
    const Edit none = [](Settings&) {};
    const std::vector<Case> cases = {
        {"nothing changed", none, none, none, ""},
        {"a website added on each side",
         [](Settings& s) { work(s).web.push_back("page.example"); },
         [](Settings& s) { work(s).web.push_back("cli.example"); },
         [](Settings& s) { work(s).web = {"a.example", "b.example", "cli.example", "page.example"}; }, ""},
        {"removed by the writer, added elsewhere",
         [](Settings& s) { work(s).web = {"b.example"}; },
         [](Settings& s) { work(s).web.push_back("cli.example"); },
         [](Settings& s) { work(s).web = {"b.example", "cli.example"}; }, ""},
        {"removed on both sides", [](Settings& s) { work(s).exceptions.clear(); },
         [](Settings& s) { work(s).exceptions.clear(); }, [](Settings& s) { work(s).exceptions.clear(); }, ""},
        {"the same entry added on both sides", [](Settings& s) { work(s).apps.push_back("title:Mail"); },
         [](Settings& s) { work(s).apps.push_back("title:Mail"); },
         [](Settings& s) { work(s).apps.push_back("title:Mail"); }, ""},
        {"started and locked elsewhere while a website was added",
         [](Settings& s) { work(s).web.push_back("page.example"); },
         [](Settings& s) {
             work(s).type = "continuous";
             work(s).lock = "2026,3,4,13,0";
             work(s).breaks = "none";
             s.blocks.at("Free").enabled = "true";
         },
         [](Settings& s) {
             work(s).web.push_back("page.example");
             work(s).type = "continuous";
             work(s).lock = "2026,3,4,13,0";
             s.blocks.at("Free").enabled = "true";
         },
         ""},
        {"a field the writer changed, left alone elsewhere", [](Settings& s) { work(s).type = "continuous"; }, none,
         [](Settings& s) { work(s).type = "continuous"; }, ""},
        {"a field changed alike on both sides", [](Settings& s) { work(s).lock = "password"; },
         [](Settings& s) { work(s).lock = "password"; }, [](Settings& s) { work(s).lock = "password"; }, ""},
        {"a field changed apart", [](Settings& s) { work(s).breaks = "allowance,30,m,day,0,0,0"; },
         [](Settings& s) { work(s).breaks = "allowance,20,m,day,0,0,0"; }, nullptr,
         "\u201cWork\u201d was changed elsewhere while you edited it: its break or time budget."},
        {"a period added while another was added elsewhere",
         [](Settings& s) { work(s).schedule.push_back(period("2", "3,9,0", "3,17,0")); },
         [](Settings& s) { work(s).schedule.push_back(period("2", "4,9,0", "4,17,0")); },
         [](Settings& s) {
             work(s).schedule.push_back(period("2", "4,9,0", "4,17,0"));
             work(s).schedule.push_back(period("3", "3,9,0", "3,17,0"));
         },
         ""},
        {"a period removed and the rest renumbered",
         [](Settings& s) { work(s).schedule = {period("0", "2,9,0", "2,17,0")}; }, none,
         [](Settings& s) { work(s).schedule = {period("0", "2,9,0", "2,17,0")}; }, ""},
        {"a block added by the writer", [](Settings& s) { s.blocks["New"] = makeDefaultBlock(); }, none,
         [](Settings& s) { s.blocks["New"] = makeDefaultBlock(); }, ""},
        {"a block added elsewhere", none, [](Settings& s) { s.blocks["Cli"] = makeDefaultBlock(); },
         [](Settings& s) { s.blocks["Cli"] = makeDefaultBlock(); }, ""},
        {"a block deleted by the writer", [](Settings& s) { s.blocks.erase("Free"); }, none,
         [](Settings& s) { s.blocks.erase("Free"); }, ""},
        {"a block deleted by the writer and changed elsewhere", [](Settings& s) { s.blocks.erase("Free"); },
         [](Settings& s) { s.blocks.at("Free").web = {"x.example"}; }, nullptr,
         "\u201cFree\u201d was changed elsewhere while you deleted it."},
        {"a block edited by the writer and deleted elsewhere",
         [](Settings& s) { s.blocks.at("Free").web = {"x.example"}; }, [](Settings& s) { s.blocks.erase("Free"); },
         nullptr, "\u201cFree\u201d was deleted elsewhere while you edited it."},
        {"a block left alone by the writer and deleted elsewhere", none, [](Settings& s) { s.blocks.erase("Free"); },
         [](Settings& s) { s.blocks.erase("Free"); }, ""},
        {"the same name added on both sides, differently",
         [](Settings& s) { s.blocks["New"] = makeDefaultBlock(); },
         [](Settings& s) {
             s.blocks["New"] = makeDefaultBlock();
             s.blocks["New"].web = {"x.example"};
         },
         nullptr, "A block named \u201cNew\u201d was added elsewhere meanwhile."},
        {"an option changed apart", [](Settings& s) { s.settings.theme = "dark"; },
         [](Settings& s) { s.settings.theme = "system"; }, nullptr,
         "The option \u201ctheme\u201d was changed elsewhere while you edited it."},
        {"options changed on each side", [](Settings& s) { s.settings.theme = "dark"; },
         [](Settings& s) { s.settings.notifyDone = "false"; },
         [](Settings& s) {
             s.settings.theme = "dark";
             s.settings.notifyDone = "false";
         },
         ""},
        {"paused elsewhere", none, [](Settings& s) { s.additional.paused = "2026,3,4,12,10,0"; },
         [](Settings& s) { s.additional.paused = "2026,3,4,12,10,0"; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Settings edited = base();
        c.edited(edited);
        Settings stored = base();
        c.stored(stored);
        const auto outcome = mergeSettings(base(), edited, stored);
        EXPECT_EQ(outcome.conflict, c.conflict);
        ASSERT_EQ(outcome.merged.has_value(), c.merged != nullptr);
        if (!c.merged) continue;
        Settings expected = base();
        c.merged(expected);
        EXPECT_EQ(*outcome.merged, expected);
    }
}

// The engine's own fields and the running state of locks and breaks always come from the document
// in force, and a change of them alone is no change of the writer's.
TEST(SettingsMerge, TheEnginesFieldsComeFromTheDocumentInForce) {
    Settings start = base();
    work(start).lock = "delay,10,m,false,none,0,0,0,0,0,0";
    work(start).schedule[0].breaks = "randomText,a,5,b,none,0,0,0,0,0,0,c,d,e";

    Settings stored = start;
    work(stored).startTime = "2026,3,4,12,0";
    work(stored).timer = "2026,3,4,13,0";
    work(stored).lock = "delay,10,m,false,delay,2026,3,4,12,10,0";
    work(stored).schedule[0].breaks = "randomText,a,5,b,break,2026,3,4,12,5,0,c,d,e";
    stored.additional.users = {"tester", "guest"};

    Settings edited = start;
    work(edited).startTime = "";
    work(edited).lock = "delay,20,m,false,none,0,0,0,0,0,0";
    work(edited).schedule[0].breaks = "randomText,a,3,b,none,0,0,0,0,0,0,c,d,e";
    edited.additional.users = {};

    const auto outcome = mergeSettings(start, edited, stored);
    ASSERT_TRUE(outcome.merged) << outcome.conflict;
    Settings expected = stored;
    work(expected).lock = "delay,20,m,false,delay,2026,3,4,12,10,0";
    // A period whose break setting changed is another period; its state starts afresh.
    work(expected).schedule = {work(stored).schedule[1],
                               period("1", "1,9,0", "1,17,0", "randomText,a,3,b,none,0,0,0,0,0,0,c,d,e")};
    work(expected).schedule[0].id = "0";
    EXPECT_EQ(*outcome.merged, expected);
}

}  // namespace
}  // namespace stillmoor::storage
