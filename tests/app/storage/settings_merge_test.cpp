#include "app/storage/settings_merge.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/storage/merge_cases.h"

namespace stillmoor::storage {
namespace {

using stillmoor::testing::merge_cases::base;
using stillmoor::testing::merge_cases::Case;
using stillmoor::testing::merge_cases::Edit;
using stillmoor::testing::merge_cases::period;
using stillmoor::testing::merge_cases::work;

TEST(SettingsMerge, TheWritersChangesMeetThoseMadeMeanwhile) {
    for (const auto& c : stillmoor::testing::merge_cases::cases()) {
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
void changeField(shared::TextList& value, const std::string& mark) { value.push_back(mark); }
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

// A block renamed elsewhere was told as deleted to whoever edited it meanwhile, and a rename made
// meanwhile of a block renamed or deleted elsewhere brought it back beside it as a new block: each
// clashes, told by what became of the block, under the name it shows.
TEST(SettingsMerge, ABlockGoneMeanwhileIsToldAsRenamedOrDeleted) {
    struct Case {
        std::string what;
        std::string renamedElsewhere;  // the name it goes by now; "" for a block deleted elsewhere
        bool renamedByWriter = false;  // else edited by the writer
        std::string conflict;
    };
    const std::vector<Case> cases = {
        {"edited, renamed elsewhere", "Spare", false,
         "\u201cNight\u201d was renamed to \u201cSpare\u201d elsewhere while you edited it."},
        {"edited, deleted elsewhere", "", false, "\u201cNight\u201d was deleted elsewhere while you edited it."},
        {"renamed, renamed elsewhere", "Spare", true,
         "\u201cNight\u201d was renamed to \u201cSpare\u201d elsewhere while you renamed it."},
        {"renamed, deleted elsewhere", "", true, "\u201cNight\u201d was deleted elsewhere while you renamed it."},
    };
    // A device block shows its name without the prefix, in the messages too.
    const std::string device = "Frostlock,Night";
    shared::Settings start = base();
    start.blocks[device] = shared::makeDefaultBlock();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shared::Settings stored = start;
        stored.blocks.erase(device);
        MergeRenames renames;
        if (!c.renamedElsewhere.empty()) {
            stored.blocks["Frostlock," + c.renamedElsewhere] = start.blocks.at(device);
            renames.elsewhere[device] = "Frostlock," + c.renamedElsewhere;
        }
        shared::Settings edited = start;
        if (c.renamedByWriter) {
            edited.blocks["Frostlock,Mine"] = edited.blocks.at(device);
            edited.blocks.erase(device);
            renames.byWriter.insert(device);
        } else {
            edited.blocks.at(device).apps = {"frostlock:shutdown"};
        }
        const auto outcome = mergeSettings(start, edited, stored, renames);
        EXPECT_FALSE(outcome.merged);
        EXPECT_EQ(outcome.conflict, c.conflict);
    }
}

}  // namespace
}  // namespace stillmoor::storage
