/*
 * Checks ui::pageSaveDocuments against reference::pageSaveDocuments. The reference encodes the
 * sent settings to JSON, keeping only the blocks the changes name where it can. It applies the
 * base change and then the page's change, decodes both results, and joins them back into the sent
 * document. A seeded Changes generator draws 2000 change pairs of well-formed and malformed
 * shapes, and each pair must give the same success, the same refusal reason and equal documents
 * both ways. Hand-written list cases are compared the same way. A last test uses sharesWith to
 * check that the list fields a change leaves alone still share storage with the sent document.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/ui/page_change.h"

// A page's save made of the document it was sent: its changes made to the blocks' lists as the
// agent holds them, and to the rest as JSON, make what the earlier way made of the whole JSON, and
// refuse what it refused.
namespace stillmoor::ui {
namespace {

// The earlier way, kept as the reference: the blocks the changes name encoded whole as JSON, the
// changes made to that, and both documents read back.
namespace reference {

using Names = std::set<std::string, std::less<>>;

// Collects into names every block the change reaches through its "change" then "blocks" part.
// These are the keys of each object-valued sub-part, the string values of "rename" too, and the
// string entries of array-valued sub-parts such as "remove". Returns false when another top-level
// part has a member keyed "blocks", or is an array listing "blocks". Example:
// {"set":{"blocks":{}}} gives false, and {"change":{"blocks":{"rename":{"A":"B"}}}} adds A and B.
bool addNamedBlocks(const PageJson& change, Names& names) {
    // A change that is not an object names no block and still allows the subset.
    if (!change.is_object()) return true;
    for (const auto& [part, members] : change.items()) {
        if (part != "change") {
            if (members.is_object() && members.contains("blocks")) return false;
            if (members.is_array() && std::find(members.begin(), members.end(), PageJson("blocks")) != members.end())
                return false;
            continue;
        }
        // Non-object "change" parts, and ones without an object "blocks", add no names; what they
        // touch in settings or additional is copied whole into the subset anyway.
        if (!members.is_object()) continue;
        const auto blocks = members.find("blocks");
        if (blocks == members.end() || !blocks->is_object()) continue;
        for (const auto& [blockPart, named] : blocks->items()) {
            if (named.is_object()) {
                for (const auto& [name, value] : named.items()) {
                    names.insert(name);
                    // A rename's value is the name moved from, which must be in the subset for the
                    // rename to find that block.
                    if (blockPart == "rename" && value.is_string()) names.insert(value.get<std::string>());
                }
            } else if (named.is_array()) {
                for (const auto& name : named) {
                    if (name.is_string()) names.insert(name.get<std::string>());
                }
            }
        }
    }
    return true;
}

shared::Settings withBlocks(const shared::Settings& document, const std::optional<Names>& names) {
    // Without names, the whole document is used. Otherwise settings and additional are copied, and
    // only the named blocks that exist are kept. For example, names {"Work","New"} keep Work alone
    // and leave New for the change to create.
    if (!names) return document;
    shared::Settings part;
    part.settings = document.settings;
    part.additional = document.additional;
    for (const auto& name : *names) {
        if (auto block = document.blocks.find(name); block != document.blocks.end()) part.blocks.insert(*block);
    }
    return part;
}

// Puts a decoded subset back into the sent document. Every named block is erased first, so one the
// change removed or renamed away stays gone. Then the subset's blocks are merged in, and settings
// and additional are taken from it. With no names, the decoded document already is the whole.
shared::Settings joined(const shared::Settings& document, const std::optional<Names>& names, shared::Settings part) {
    if (!names) return part;
    shared::Settings whole = document;
    for (const auto& name : *names) whole.blocks.erase(name);
    // merge moves each block of part whose name whole now lacks, and after the erase that includes
    // every named block.
    whole.blocks.merge(part.blocks);
    whole.settings = std::move(part.settings);
    whole.additional = std::move(part.additional);
    return whole;
}

shared::Result<PageSaveDocuments, PageChangeRefusal> pageSaveDocuments(const shared::Settings& sent,
                                                                       const PageJson* baseChange,
                                                                       const PageJson& change) {
    // Starts from an empty set. The first change that refuses a subset resets it to nullopt, and
    // later changes are then skipped, so both documents come from the whole document.
    std::optional<Names> named = Names{};
    for (const auto* part : {baseChange, &change}) {
        if (part && named && !addNamedBlocks(*part, *named)) named.reset();
    }
    // The edited document starts as a copy of the base after the base change, so the page's change
    // applies on top of what the base change made.
    PageJson base = shared::encodeSettingsValue(withBlocks(sent, named));
    // Refusals come in this order: an unfit base change or page change, then an unreadable base,
    // then an unreadable edited document. The base is decoded only after both changes are applied,
    // so an unfit page change is reported before an unreadable base.
    if (baseChange && !applyPageChange(base, *baseChange)) return shared::Failed{PageChangeRefusal::unfit};
    PageJson edited = base;
    if (!applyPageChange(edited, change)) return shared::Failed{PageChangeRefusal::unfit};
    auto decodedBase = shared::decodeSettingsValue(base);
    if (!decodedBase) return shared::Failed{PageChangeRefusal::baseUnreadable};
    auto decodedEdited = shared::decodeSettingsValue(edited);
    if (!decodedEdited) return shared::Failed{PageChangeRefusal::unreadable};
    // Both decoded documents are joined into the same sent document with the same names.
    return PageSaveDocuments{joined(sent, named, std::move(*decodedBase)),
                             joined(sent, named, std::move(*decodedEdited))};
}

}  // namespace reference

using Json = PageJson;

// Four blocks: lists with an entry listed twice, empty lists, a schedule, and a longer list.
shared::Settings sentDocument() {
    shared::Settings sent;
    // Work lists a.example twice and holds one schedule row. Big holds site0.example through
    // site99.example. tester is both a Work custom user and an entry of additional.users.
    auto& work = sent.blocks["Work"] = shared::makeDefaultBlock();
    work.web = {"a.example", "b.example", "c.example", "a.example"};
    work.exceptions = {"file://*.*"};
    work.customUsers = {"tester"};
    work.schedule = {{"0", "1,9,0", "1,17,0", "none"}};
    auto& home = sent.blocks["Home"] = shared::makeDefaultBlock();
    home.web = {"x.example", "y.example"};
    home.apps = {"title:Inbox"};
    sent.blocks["Empty"] = shared::makeDefaultBlock();
    auto& big = sent.blocks["Big"] = shared::makeDefaultBlock();
    for (int i = 0; i < 100; ++i) big.web.push_back("site" + std::to_string(i) + ".example");
    sent.additional.users = {"tester"};
    return sent;
}

// Changes of every shape a page could send, and of shapes none sends, drawn from a fixed seed.
class Changes {
public:
    // Keeps a reference to sent, which must outlive the generator. The fixed seed makes mt19937
    // give the same draws, and so the same changes, on every run.
    Changes(const shared::Settings& sent, unsigned seed) : sent_(sent), random_(seed) {}

    Json change() {
        Json made = Json::object();
        // One part three times in four and two otherwise. Each goes through adding, so a part that
        // clashes with the first is dropped.
        for (int parts = chance(75) ? 1 : 2; parts > 0; --parts) adding([&] { addTopPart(made); });
        return made;
    }

private:
    // Adds a part drawn; none where an earlier one took its place with a value of another kind.
    template <class Add>
    static void adding(Add add) {
        // nlohmann::json throws when a key lookup with operator[] or a push_back meets a value of
        // another kind. An example is an earlier part that set "change" to 1 and a later one that
        // wants "change" then "settings". The catch drops that part.
        try {
            add();
        } catch (const Json::exception&) {}
    }

    // Inclusive at both ends: pick(0, 99) gives one of 100 values.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    // True for percent of the values 1 to 100, so chance(75) holds three times in four.
    bool chance(int percent) { return pick(1, 100) <= percent; }
    template <class T>
    const T& oneOf(const std::vector<T>& items) {
        // items must not be empty. Repeated items weight the draw.
        return items[static_cast<std::size_t>(pick(0, static_cast<int>(items.size()) - 1))];
    }

    std::string blockName() {
        // New, which the sent document lacks, comes up one time in twenty. Work and Big are listed
        // twice, so each is drawn twice as often as Home or Empty.
        return chance(5) ? "New" : oneOf<std::string>({"Work", "Home", "Empty", "Big", "Work", "Big"});
    }
    std::string listName() {
        // One time in ten this gives a member that is no list, or no member at all.
        return chance(10) ? oneOf<std::string>({"enabled", "schedule", "lock", "autostart", "nope"})
                          : oneOf<std::string>({"web", "web", "web", "exceptions", "apps", "customUsers"});
    }
    std::string memberName() {
        return oneOf<std::string>({"web", "web", "web", "exceptions", "apps", "customUsers", "enabled", "schedule",
                                   "lock", "autostart", "nope"});
    }
    std::string entry() {
        return oneOf<std::string>({"a.example", "b.example", "c.example", "x.example", "y.example", "z.example",
                                   "file://*.*", "tester", "title:Inbox", "site7.example", "site99.example",
                                   "new.example", "A.example"});
    }
    // The entries the document sent lists in `member` of `block`; none where it is no list of one.
    std::vector<std::string> listed(const std::string& block, const std::string& member) const {
        // A block the document lacks, such as New or the empty name used for additional.users,
        // lists nothing.
        const auto found = sent_.blocks.find(block);
        if (found == sent_.blocks.end()) return {};
        for (const auto& field : shared::blockFields()) {
            // A field is a list only when its member pointer is to a Block TextList. The first
            // list field whose key matches member gives the entries.
            const auto* list = std::get_if<shared::TextList shared::Block::*>(&field.member);
            if (list && field.key == member) return (found->second.*(*list)).items();
        }
        return {};
    }

    Json entries(int most) {
        Json list = Json::array();
        // Zero to most entries, from a pool that mixes listed, unlisted and differently cased
        // texts.
        for (int i = pick(0, most); i > 0; --i) list.push_back(entry());
        return list;
    }

    // A member's value as a page might set it, or as none would.
    Json value() {
        // Eight shapes, 0 to 7. Only the first two are lists; the rest are text, null, a number,
        // an object or a nested array, so a set may give a member a value of the wrong kind.
        switch (pick(0, 7)) {
            case 0:
                return entries(3);
            case 1:
                return Json::array();
            case 2:
                return "true";
            case 3:
                return nullptr;
            case 4:
                return 5;
            case 5:
                return Json{{"x", 1}};
            case 6:
                return Json::array({Json::array()});
            default:
                return "none";
        }
    }

    // Mostly entries the list holds removed and others added, and at times what does not fit.
    Json listChange(const std::string& block, const std::string& member) {
        // One time in 25 this gives a value that is no object of removed and added.
        if (chance(4)) return oneOf<Json>({Json::array(), "a.example", Json{{"moved", Json::array()}}, Json::object()});
        const auto there = listed(block, member);
        const auto drawn = [&](int listedPercent) {
            // For an empty list or an unknown block, every draw comes from entry().
            return !there.empty() && chance(listedPercent) ? oneOf(there) : entry();
        };
        Json change = Json::object();
        if (chance(60)) {
            change["removed"] = Json::array();
            // Zero to two removals, 85 in 100 of them entries the list holds, such as a.example,
            // which Work lists twice. Three times in 100 the array becomes a bare string.
            for (int i = pick(0, 2); i > 0; --i) change["removed"].push_back(drawn(85));
            if (chance(3)) change["removed"] = "a.example";
        }
        if (chance(60)) {
            change["added"] = Json::array();
            // Added entries come mostly from fresh(). The rest are as likely to be already listed
            // as not, so adding an entry that is already present is covered.
            for (int i = pick(0, 2); i > 0; --i) change["added"].push_back(chance(75) ? fresh() : drawn(50));
            if (chance(3)) change["added"] = Json::array({1});
        }
        return change;
    }
    std::string fresh() { return oneOf<std::string>({"new.example", "q.example", "r.example", "s.example"}); }

    Json blockChange(const std::string& block) {
        Json change = Json::object();
        for (int parts = chance(75) ? 1 : 2; parts > 0; --parts) adding([&] { addBlockPart(block, change); });
        return change;
    }

    void addBlockPart(const std::string& block, Json& change) {
        // Of the 100 draws, 60 change a list, 10 set the lock, 10 set any member, 5 remove, 7
        // rename, 4 nest a change, and 4 give replace or lists a non-object value.
        const int drawn = pick(0, 99);
        if (drawn < 60) {
            const auto member = listName();
            change["lists"][member] = listChange(block, member);
        } else if (drawn < 70) {
            change["set"]["lock"] = oneOf<Json>({"none", "timer@2026,3,4,9,0", Json(2)});
        } else if (drawn < 80) {
            change["set"][memberName()] = value();
        } else if (drawn < 85) {
            // A null "remove" becomes an array on its first push_back. One push in ten is a
            // number.
            change["remove"].push_back(chance(90) ? Json(memberName()) : Json(3));
        } else if (drawn < 92) {
            change["rename"][memberName()] = chance(90) ? Json(memberName()) : Json(1);
        } else if (drawn < 96) {
            change["change"][memberName()] = Json{{"set", {{"x", "1"}}}};
        } else {
            change[oneOf<std::string>({"replace", "lists"})] = oneOf<Json>({Json::array(), "x"});
        }
    }

    Json newBlock() {
        // The block comes from an encoded one-block Settings, so its members match what the
        // encoder writes. One time in five a member is dropped, and one time in five a member is
        // set to a drawn value.
        Json block = shared::encodeSettingsValue([] {
            shared::Settings one;
            one.blocks["b"] = shared::makeDefaultBlock();
            one.blocks["b"].web = {"n.example"};
            return one;
        }())["blocks"]["b"];
        if (chance(20)) block.erase(memberName());
        if (chance(20)) block[memberName()] = value();
        return block;
    }

    Json blocksChange() {
        Json change = Json::object();
        for (int parts = chance(75) ? 1 : 2; parts > 0; --parts) adding([&] { addBlocksPart(change); });
        return change;
    }

    void addBlocksPart(Json& change) {
        // Of the 100 draws, 70 change a block, 8 set one whole, 7 remove one, 10 rename one and 5
        // give a block name a list change.
        const int drawn = pick(0, 99);
        if (drawn < 70) {
            const auto block = blockName();
            change["change"][block] = blockChange(block);
        } else if (drawn < 78) {
            // Setting Work replaces a block the document holds, while New and Other add one.
            change["set"][oneOf<std::string>({"New", "Other", "Work"})] = newBlock();
        } else if (drawn < 85) {
            change["remove"].push_back(blockName());
        } else if (drawn < 95) {
            // The new names include Home and Work, so a rename can land on a block that already
            // exists.
            change["rename"][oneOf<std::string>({"Renamed", "Home", "Work", "Big 2"})] = blockName();
        } else {
            const auto block = blockName();
            change["lists"][block] = listChange(block, "web");
        }
    }

    void addTopPart(Json& made) {
        // Of the 100 draws, 65 change the blocks, 10 set a setting, 4 remove one, 5 change
        // additional.users, 3 set and 4 remove a top member, 5 rename one, and 4 give replace,
        // lists or change a non-object value.
        const int drawn = pick(0, 99);
        if (drawn < 65) {
            made["change"]["blocks"] = blocksChange();
        } else if (drawn < 75) {
            made["change"]["settings"]["set"][oneOf<std::string>({"show24hour", "theme", "weekStart"})] =
                oneOf<Json>({"true", "dark", Json(4), nullptr});
        } else if (drawn < 79) {
            made["change"]["settings"]["remove"] = Json::array({oneOf<std::string>({"theme", "nope"})});
        } else if (drawn < 84) {
            // The empty block name lists nothing, so this list change draws only from entry().
            made["change"]["additional"]["lists"]["users"] = listChange("", "");
        } else if (drawn < 87) {
            // Setting or removing "blocks" at the top, or renaming something to it, makes
            // reference::addNamedBlocks refuse a subset, so the reference then works on the whole
            // document.
            made["set"][oneOf<std::string>({"blocks", "other"})] = Json::object();
        } else if (drawn < 91) {
            made["remove"] = Json::array({oneOf<std::string>({"blocks", "additional", "nope"})});
        } else if (drawn < 96) {
            made["rename"][oneOf<std::string>({"blocks", "moved", "settings"})] =
                oneOf<std::string>({"blocks", "additional", "settings"});
        } else {
            made[oneOf<std::string>({"replace", "lists", "change"})] = oneOf<Json>({Json::array(), Json(1)});
        }
    }

    const shared::Settings& sent_;
    std::mt19937 random_;
};

TEST(PageSaveDocumentsTest, GeneratedChangesMakeWhatTheEarlierWayMadeAndRefuseWhatItRefused) {
    const shared::Settings sent = sentDocument();
    // The fixed seed makes the 2000 pairs the same on every run, so a failure replays with the
    // traced changes.
    Changes changes(sent, 20260304);
    int made = 0;
    int refused[3] = {0, 0, 0};
    for (int i = 0; i < 2000; ++i) {
        const Json change = changes.change();
        // The page's change is drawn first. Even rounds then draw a base change, so half the pairs
        // take the two-change path.
        const std::optional<Json> baseChange = i % 2 == 0 ? std::optional<Json>(changes.change()) : std::nullopt;
        SCOPED_TRACE((baseChange ? "base change " + baseChange->dump() + ", " : std::string()) + "change " +
                     change.dump());
        const auto* base = baseChange ? &*baseChange : nullptr;
        const auto expected = reference::pageSaveDocuments(sent, base, change);
        const auto actual = pageSaveDocuments(sent, base, change);
        // ASSERT stops the test at the first difference in success, since neither the reasons nor
        // the documents can be compared then.
        ASSERT_EQ(actual.ok(), expected.ok());
        if (!expected.ok()) {
            EXPECT_EQ(actual.reason(), expected.reason());
            // The reason's integer value indexes the three counters, so it must be 0, 1 or 2.
            ++refused[static_cast<int>(expected.reason())];
            continue;
        }
        ++made;
        EXPECT_EQ(actual->base, expected->base);
        EXPECT_EQ(actual->edited, expected->edited);
    }
    // The draw reaches every outcome, often.
    EXPECT_GT(made, 300);
    for (const int count : refused) EXPECT_GT(count, 20);
}

// Hand-picked changes of the lists: entries present, absent, listed twice, removed and added at
// once, a list set whole and changed, a list moved onto another field, and the same made first to
// the base.
TEST(PageSaveDocumentsTest, ListChangesMakeWhatTheEarlierWayMade) {
    const shared::Settings sent = sentDocument();
    // Wraps a block change as a change of the block Work, and web wraps a list change as one of
    // that block's web list.
    const auto inWork = [](Json blockChange) {
        return Json{{"change", {{"blocks", {{"change", {{"Work", std::move(blockChange)}}}}}}}};
    };
    const auto web = [](Json listChange) { return Json{{"lists", {{"web", std::move(listChange)}}}}; };
    struct Case {
        std::string what;
        std::optional<Json> baseChange;
        Json change;
    };
    // Renames blocks to old, sets blocks to an empty object, and removes Work's schedule under
    // old. Because set names "blocks" at the top, the reference works on the whole document for
    // both cases that use this.
    const Json scheduleRemovedAside = {{"rename", {{"old", "blocks"}}},
                                       {"set", {{"blocks", Json::object()}}},
                                       {"change", {{"old", {{"change", {{"Work", {{"remove", {"schedule"}}}}}}}}}}};
    const std::vector<Case> cases = {
        {"one added", std::nullopt, inWork(web({{"added", {"d.example"}}}))},
        {"one listed twice removed", std::nullopt, inWork(web({{"removed", {"a.example"}}}))},
        {"removed and added again", std::nullopt, inWork(web({{"removed", {"b.example"}}, {"added", {"b.example"}}}))},
        {"an entry absent removed", std::nullopt, inWork(web({{"removed", {"z.example"}}}))},
        {"an entry present added", std::nullopt, inWork(web({{"added", {"c.example"}}}))},
        {"an entry added twice", std::nullopt, inWork(web({{"added", {"d.example", "d.example"}}}))},
        {"an entry removed twice", std::nullopt, inWork(web({{"removed", {"b.example", "b.example"}}}))},
        {"every entry removed", std::nullopt, inWork(web({{"removed", {"a.example", "b.example", "c.example"}}}))},
        {"nothing said", std::nullopt, inWork(web(Json::object()))},
        {"another member in the change", std::nullopt,
         inWork(web({{"added", {"d.example"}}, {"moved", Json::array()}}))},
        {"set whole, then changed", std::nullopt,
         inWork({{"set", {{"web", {"q.example"}}}}, {"lists", {{"web", {{"added", {"r.example"}}}}}}})},
        {"changed, then set whole", std::nullopt,
         inWork({{"lists", {{"web", {{"added", {"r.example"}}}}}}, {"set", {{"web", {"q.example"}}}}})},
        {"changed as an object", std::nullopt, inWork({{"change", {{"web", {{"set", {{"x", "1"}}}}}}}})},
        {"removed", std::nullopt, inWork({{"remove", {"web"}}})},
        {"moved to a field whose list was removed first", Json(inWork({{"remove", {"exceptions"}}})),
         inWork({{"rename", {{"exceptions", "web"}}}, {"set", {{"web", Json::array()}}}})},
        // The base reads only while its blocks lie elsewhere, and the page's change moves them back.
        {"moved onto the schedule",
         scheduleRemovedAside,
         {{"rename", {{"aside", "blocks"}, {"blocks", "old"}}},
          {"change",
           {{"blocks",
             {{"change", {{"Work", {{"rename", {{"schedule", "web"}}}, {"set", {{"web", Json::array()}}}}}}}}}}}}},
        {"an empty list moved onto the schedule",
         scheduleRemovedAside,
         {{"rename", {{"aside", "blocks"}, {"blocks", "old"}}},
          {"change",
           {{"blocks",
             {{"change", {{"Work", {{"rename", {{"schedule", "apps"}}}, {"set", {{"apps", Json::array()}}}}}}}}}}}}},
        {"moved to a member of no field", std::nullopt, inWork({{"rename", {{"webs", "web"}}}})},
        {"changed in the base and again", Json(inWork(web({{"added", {"d.example"}}}))),
         inWork(web({{"removed", {"d.example", "b.example"}}}))},
        {"the block renamed and its list changed",
         std::nullopt,
         {{"change",
           {{"blocks",
             {{"rename", {{"Deep Work", "Work"}}}, {"change", {{"Deep Work", web({{"added", {"d.example"}}})}}}}}}}}},
        {"the block renamed and one of its lists changed under the old name",
         std::nullopt,
         {{"change",
           {{"blocks",
             {{"rename", {{"Deep Work", "Work"}}}, {"change", {{"Work", web({{"added", {"d.example"}}})}}}}}}}}},
        {"the blocks renamed as a whole", std::nullopt, {{"rename", {{"blocks2", "blocks"}}}}},
        {"the blocks' list changed as a list",
         std::nullopt,
         {{"change", {{"blocks", {{"lists", {{"Work", {{"added", {"d.example"}}}}}}}}}}}},
    };
    // Each case is compared as in the generated test: the same success, then the same reason or
    // equal documents.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* base = c.baseChange ? &*c.baseChange : nullptr;
        const auto expected = reference::pageSaveDocuments(sent, base, c.change);
        const auto actual = pageSaveDocuments(sent, base, c.change);
        ASSERT_EQ(actual.ok(), expected.ok());
        if (!expected.ok()) {
            EXPECT_EQ(actual.reason(), expected.reason());
            continue;
        }
        EXPECT_EQ(actual->base, expected->base);
        EXPECT_EQ(actual->edited, expected->edited);
    }
}

// The lists a save leaves alone are the ones the page was sent, shared, in the edited document and
// in the one it started from, under a block's new name too; a list it changes is the edited
// document's own, and the base keeps the one sent.
TEST(PageSaveDocumentsTest, ListsTheChangeLeavesAloneStaySharedWithTheDocumentSent) {
    const shared::Settings sent = sentDocument();
    // Wraps a block change for the named block, and listChange wraps a change of one of its lists.
    const auto inBlock = [](const std::string& name, Json blockChange) {
        return Json{{"change", {{"blocks", {{"change", {{name, std::move(blockChange)}}}}}}}};
    };
    const auto listChange = [&](const std::string& name, const std::string& field, Json change) {
        return inBlock(name, {{"lists", {{field, std::move(change)}}}});
    };
    struct Case {
        std::string what;
        std::optional<Json> baseChange;
        Json change;
        // This includes lists the base change altered, because the edited document starts from the
        // base.
        std::set<std::pair<std::string, std::string>> changed = {};  // block and field in the edited document
        std::map<std::string, std::string> renamed = {};             // new name: the name sent
    };
    const std::vector<Case> cases = {
        {"a website added", std::nullopt, listChange("Big", "web", {{"added", {"new.example"}}}), {{"Big", "web"}}},
        {"a website removed",
         std::nullopt,
         listChange("Big", "web", {{"removed", {"site7.example"}}}),
         {{"Big", "web"}}},
        {"an exception added",
         std::nullopt,
         listChange("Work", "exceptions", {{"added", {"ok.example"}}}),
         {{"Work", "exceptions"}}},
        {"nothing said of a list", std::nullopt, listChange("Big", "web", Json::object()), {}},
        {"an option and a field of a block",
         std::nullopt,
         {{"change",
           {{"settings", {{"set", {{"show24hour", "true"}}}}},
            {"blocks", {{"change", {{"Work", {{"set", {{"lock", "none"}}}}}}}}}}}},
         {}},
        {"a block renamed",
         std::nullopt,
         {{"change", {{"blocks", {{"rename", {{"Big 2", "Big"}}}}}}}},
         {},
         {{"Big 2", "Big"}}},
        {"a block added beside the others",
         std::nullopt,
         {{"change", {{"blocks", {{"set", {{"New", shared::encodeSettingsValue(sent)["blocks"]["Empty"]}}}}}}}},
         {}},
        {"the base's change and the page's",
         Json(listChange("Big", "web", {{"added", {"base.example"}}})),
         listChange("Home", "web", {{"added", {"new.example"}}}),
         {{"Big", "web"}, {"Home", "web"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto made = pageSaveDocuments(sent, c.baseChange ? &*c.baseChange : nullptr, c.change);
        ASSERT_TRUE(made);
        // Edited blocks are matched to sent ones by name, or through renamed when the name is new.
        // Blocks the sent document lacks, like New, are skipped.
        for (const auto& [name, block] : made->edited.blocks) {
            const auto renamed = c.renamed.find(name);
            const auto sentBlock = sent.blocks.find(renamed == c.renamed.end() ? name : renamed->second);
            if (sentBlock == sent.blocks.end()) continue;
            const auto& was = sentBlock->second;
            for (const auto& field : shared::blockFields()) {
                const auto* member = std::get_if<shared::TextList shared::Block::*>(&field.member);
                // Only lists that were sent non-empty are checked.
                if (!member || (was.*(*member)).empty()) continue;
                const bool changed = c.changed.contains({name, std::string(field.key)});
                // Sharing is expected exactly when the pair is not in changed. Big's web after
                // site7.example is removed must be its own list, while Work's web stays shared
                // when only its lock is set.
                EXPECT_NE((block.*(*member)).sharesWith(was.*(*member)), changed) << name << " " << field.key;
                // The base is checked only without a base change, since a base change gives the
                // base its own lists. Names the base lacks, such as a new name the page's change
                // gave, are skipped.
                if (!c.baseChange && made->base.blocks.contains(name)) {
                    EXPECT_TRUE((made->base.blocks.at(name).*(*member)).sharesWith(was.*(*member)))
                        << name << " " << field.key;
                }
            }
        }
    }
}

}  // namespace
}  // namespace stillmoor::ui
