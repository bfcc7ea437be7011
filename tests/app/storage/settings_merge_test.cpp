#include "app/storage/settings_merge.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace stillmoor::storage {
namespace {

shared::Schedule period(std::string id, std::string start, std::string end, std::string breaks = "none") {
    return shared::Schedule{std::move(id), std::move(start), std::move(end), std::move(breaks)};
}

// The document both sides started from.
shared::Settings base() {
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

shared::Block& work(shared::Settings& s) { return s.blocks.at("Work"); }

using Edit = std::function<void(shared::Settings&)>;

struct Case {
    std::string what;
    Edit edited;  // what the writer changed
    Edit stored;  // what others changed meanwhile
    Edit merged;  // the expected result, from the base; nothing expected on a clash
    std::string conflict;
};

TEST(SettingsMerge, TheWritersChangesMeetThoseMadeMeanwhile) {
    const Edit none = [](shared::Settings&) {};
    const std::vector<Case> cases = {
        {"nothing changed", none, none, none, ""},
        {"a website added on each side", [](shared::Settings& s) { work(s).web.push_back("page.example"); },
         [](shared::Settings& s) { work(s).web.push_back("cli.example"); },
         [](shared::Settings& s) {
             work(s).web = {"a.example", "b.example", "cli.example", "page.example"};
         },
         ""},
        {"removed by the writer, added elsewhere", [](shared::Settings& s) { work(s).web = {"b.example"}; },
         [](shared::Settings& s) { work(s).web.push_back("cli.example"); },
         [](shared::Settings& s) {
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
             work(s).type = "continuous";
             work(s).lock = "2026,3,4,13,0";
             work(s).breaks = "none";
             s.blocks.at("Free").enabled = "true";
         },
         [](shared::Settings& s) {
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
             s.settings.theme = "dark";
             s.settings.notifyDone = "false";
         },
         ""},
        {"paused elsewhere", none, [](shared::Settings& s) { s.additional.paused = "2026,3,4,12,10,0"; },
         [](shared::Settings& s) { s.additional.paused = "2026,3,4,12,10,0"; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shared::Settings edited = base();
        c.edited(edited);
        shared::Settings stored = base();
        c.stored(stored);
        const auto outcome = mergeSettings(base(), edited, stored);
        EXPECT_EQ(outcome.conflict, c.conflict);
        ASSERT_EQ(outcome.merged.has_value(), c.merged != nullptr);
        if (!c.merged) continue;
        shared::Settings expected = base();
        c.merged(expected);
        EXPECT_EQ(*outcome.merged, expected);
    }
}

// The engine's own fields and the running state of locks and breaks always come from the document
// in force, and a change of them alone is no change of the writer's.
TEST(SettingsMerge, TheEnginesFieldsComeFromTheDocumentInForce) {
    shared::Settings start = base();
    work(start).lock = "delay,10,m,false,none,0,0,0,0,0,0";
    work(start).schedule[0].breaks = "randomText,a,5,b,none,0,0,0,0,0,0,c,d,e";

    shared::Settings stored = start;
    work(stored).startTime = "2026,3,4,12,0";
    work(stored).timer = "2026,3,4,13,0";
    work(stored).lock = "delay,10,m,false,delay,2026,3,4,12,10,0";
    work(stored).schedule[0].breaks = "randomText,a,5,b,break,2026,3,4,12,5,0,c,d,e";
    stored.additional.users = {"tester", "guest"};

    shared::Settings edited = start;
    work(edited).startTime = "";
    work(edited).lock = "delay,20,m,false,none,0,0,0,0,0,0";
    work(edited).schedule[0].breaks = "randomText,a,3,b,none,0,0,0,0,0,0,c,d,e";
    edited.additional.users = {};

    const auto outcome = mergeSettings(start, edited, stored);
    ASSERT_TRUE(outcome.merged) << outcome.conflict;
    shared::Settings expected = stored;
    work(expected).lock = "delay,20,m,false,delay,2026,3,4,12,10,0";
    // A period whose break setting changed is another period; its state starts afresh.
    work(expected).schedule = {work(stored).schedule[1],
                               period("1", "1,9,0", "1,17,0", "randomText,a,3,b,none,0,0,0,0,0,0,c,d,e")};
    work(expected).schedule[0].id = "0";
    EXPECT_EQ(*outcome.merged, expected);
}

// A value for a field that neither side had: `mark` as its text, or one more entry or period.
void changeField(std::string& value, const std::string& mark) { value = mark; }
void changeField(std::optional<std::string>& value, const std::string& mark) { value = mark; }
void changeField(std::vector<std::string>& value, const std::string& mark) { value.push_back(mark); }
void changeField(std::vector<shared::Schedule>& value, const std::string& mark) {
    value.push_back(period(std::to_string(value.size()), mark + " start", mark + " end"));
}

void changeField(shared::Block& block, const shared::BlockField& field, const std::string& mark) {
    std::visit([&](auto member) { changeField(block.*member, mark); }, field.member);
}

// Every field of the codec's table, changed by the writer, elsewhere, or by both: the writer's change
// is kept unless the engine keeps the field, a change made elsewhere is kept always, and a change on
// both sides merges where the field merges by entries and clashes, in the field's words, where not.
TEST(SettingsMerge, EveryFieldOfABlockMergesAsTheCodecsTableSays) {
    for (const auto& field : shared::blockFields()) {
        SCOPED_TRACE(std::string(field.key));
        const bool engineKept = field.merge == shared::BlockFieldMerge::engineKept;
        const bool entries =
            field.merge == shared::BlockFieldMerge::entrySet || field.merge == shared::BlockFieldMerge::schedulePeriods;

        shared::Settings edited = base();
        changeField(work(edited), field, "page");
        auto outcome = mergeSettings(base(), edited, base());
        ASSERT_TRUE(outcome.merged) << outcome.conflict;
        EXPECT_EQ(*outcome.merged, engineKept ? base() : edited);

        shared::Settings stored = base();
        changeField(work(stored), field, "elsewhere");
        outcome = mergeSettings(base(), base(), stored);
        ASSERT_TRUE(outcome.merged) << outcome.conflict;
        EXPECT_EQ(*outcome.merged, stored);

        outcome = mergeSettings(base(), edited, stored);
        if (engineKept) {
            ASSERT_TRUE(outcome.merged) << outcome.conflict;
            EXPECT_EQ(*outcome.merged, stored);
        } else if (entries) {
            ASSERT_TRUE(outcome.merged) << outcome.conflict;
            shared::Settings both = stored;
            changeField(work(both), field, "page");
            EXPECT_EQ(*outcome.merged, both);
        } else {
            EXPECT_FALSE(outcome.merged);
            EXPECT_EQ(outcome.conflict,
                      "\u201cWork\u201d was changed elsewhere while you edited it: " + std::string(field.words) + ".");
        }
    }
}

}  // namespace
}  // namespace stillmoor::storage
