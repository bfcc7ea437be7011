#include "app/ui/page_change.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace stillmoor::ui {
namespace {

using Entries = std::unordered_set<std::string_view>;

bool isTextList(const PageJson& value) {
    if (!value.is_array()) return false;
    for (const auto& entry : value) {
        if (!entry.is_string()) return false;
    }
    return true;
}

// The entries of a list of texts, each once; absent when one is listed twice.
std::optional<Entries> entriesOf(const PageJson& list) {
    Entries entries;
    entries.reserve(list.size());
    for (const auto& entry : list) {
        if (!entries.insert(entry.get_ref<const std::string&>()).second) return std::nullopt;
    }
    return entries;
}

// About the bytes `entries` take as JSON.
std::size_t sizeOf(const PageJson& entries) {
    std::size_t size = 0;
    for (const auto& entry : entries) size += entry.get_ref<const std::string&>().size() + 3;
    return size;
}

// The removed and added entries that make `to` of `from`, both lists of texts; absent when they
// cannot, or say no less than `to` itself.
std::optional<PageJson> listChange(const PageJson& from, const PageJson& to) {
    const auto before = entriesOf(from);
    const auto after = entriesOf(to);
    if (!before || !after) return std::nullopt;
    PageJson removed = PageJson::array();
    PageJson added = PageJson::array();
    // What stays keeps its order, and what is added comes after it.
    std::size_t at = 0;
    for (const auto& entry : from) {
        if (!after->contains(entry.get_ref<const std::string&>())) {
            removed.push_back(entry);
        } else if (at >= to.size() || to[at] != entry) {
            return std::nullopt;
        } else {
            ++at;
        }
    }
    for (; at < to.size(); ++at) {
        if (before->contains(to[at].get_ref<const std::string&>())) return std::nullopt;
        added.push_back(to[at]);
    }
    if (sizeOf(removed) + sizeOf(added) >= sizeOf(to)) return std::nullopt;
    PageJson change = PageJson::object();
    if (!removed.empty()) change["removed"] = std::move(removed);
    if (!added.empty()) change["added"] = std::move(added);
    return change;
}

// The entries a list's change removes and adds; absent when it is no such change.
struct ListEdit {
    const PageJson& removed;
    const PageJson& added;
};
std::optional<ListEdit> listEditOf(const PageJson& change) {
    if (!change.is_object()) return std::nullopt;
    static const PageJson kNone = PageJson::array();
    const auto removedAt = change.find("removed");
    const auto addedAt = change.find("added");
    if (change.size() != static_cast<std::size_t>(removedAt != change.end()) + (addedAt != change.end()))
        return std::nullopt;
    const auto& removed = removedAt != change.end() ? *removedAt : kNone;
    const auto& added = addedAt != change.end() ? *addedAt : kNone;
    if (!isTextList(removed) || !isTextList(added)) return std::nullopt;
    return ListEdit{removed, added};
}

bool applyListChange(PageJson& list, const PageJson& change) {
    if (!list.is_array() || !isTextList(list)) return false;
    const auto edit = listEditOf(change);
    const auto gone = edit ? entriesOf(edit->removed) : std::nullopt;
    if (!gone) return false;
    // Every entry removed was listed, and every one added was not.
    Entries found;
    Entries kept;
    PageJson result = PageJson::array();
    for (auto& entry : list) {
        const auto& text = entry.get_ref<const std::string&>();
        if (gone->contains(text)) {
            found.insert(text);
            continue;
        }
        kept.insert(text);
        result.push_back(std::move(entry));
    }
    if (found.size() != gone->size()) return false;
    for (const auto& entry : edit->added) {
        if (!kept.insert(entry.get_ref<const std::string&>()).second) return false;
        result.push_back(entry);
    }
    list = std::move(result);
    return true;
}

// The same made to a list held as the document holds it: one pass over it, looking up its entries
// among the few the change names, and the list copied once; left shared where nothing changes.
bool applyListChange(shared::TextList& list, const PageJson& change) {
    const auto edit = listEditOf(change);
    const auto gone = edit ? entriesOf(edit->removed) : std::nullopt;
    const auto adding = edit ? entriesOf(edit->added) : std::nullopt;
    if (!gone || !adding) return false;
    if (gone->empty() && adding->empty()) return true;
    Entries found;
    std::vector<std::string> result;
    result.reserve(list.size() + adding->size());
    for (const auto& entry : list) {
        if (gone->contains(entry)) {
            found.insert(entry);
        } else if (adding->contains(entry)) {
            return false;
        } else {
            result.push_back(entry);
        }
    }
    if (found.size() != gone->size()) return false;
    for (const auto& entry : edit->added) result.push_back(entry.get_ref<const std::string&>());
    list = std::move(result);
    return true;
}

// Moves the members of `document` that `renames` names, one after the other.
bool applyRenames(PageJson& document, const PageJson& renames) {
    if (!renames.is_object()) return false;
    std::unordered_set<std::string> moved;
    for (const auto& [name, was] : renames.items()) {
        if (!was.is_string()) return false;
        const auto& old = was.get_ref<const std::string&>();
        if (!moved.insert(old).second || document.contains(name)) return false;
        const auto at = document.find(old);
        if (at == document.end()) return false;
        auto value = std::move(*at);
        document.erase(at);
        document[name] = std::move(value);
    }
    return true;
}

// A list of a block a save names, as that block's JSON holds it while the save's changes are made:
// a binary value, which no JSON the page sends can hold, numbered by its place among the lists held
// apart. A change of its entries is made to the list itself, and any other change of it to the
// stand-in as it would be to the list's JSON, with the same outcome: it is no object, no text and
// no object's member, and only an empty list reads as something else, which never stands in.
using HeldLists = std::vector<shared::TextList>;

PageJson standIn(std::size_t index) { return PageJson::binary(PageJson::binary_t::container_type{}, index); }

std::size_t standInIndex(const PageJson& value) { return static_cast<std::size_t>(value.get_binary().subtype()); }

// Makes `change` of `document`, as applyPageChange does; the lists that stand in it are `lists`.
bool applyChange(PageJson& document, const PageJson& change, HeldLists* lists) {
    if (!document.is_object() || !change.is_object()) return false;
    if (const auto renames = change.find("rename"); renames != change.end() && !applyRenames(document, *renames))
        return false;
    for (const auto& [part, members] : change.items()) {
        if (part == "rename") continue;
        if (part == "remove") {
            if (!members.is_array()) return false;
            for (const auto& key : members) {
                if (!key.is_string() || document.erase(key.get_ref<const std::string&>()) == 0) return false;
            }
        } else if (part == "set") {
            if (!members.is_object()) return false;
            for (const auto& [key, value] : members.items()) document[key] = value;
        } else if (part == "change") {
            if (!members.is_object()) return false;
            for (const auto& [key, inner] : members.items()) {
                const auto at = document.find(key);
                if (at == document.end() || !applyChange(*at, inner, lists)) return false;
            }
        } else if (part == "lists") {
            if (!members.is_object()) return false;
            for (const auto& [key, inner] : members.items()) {
                const auto at = document.find(key);
                if (at == document.end()) return false;
                const bool held = lists && at->is_binary();
                if (!(held ? applyListChange(lists->at(standInIndex(*at)), inner) : applyListChange(*at, inner)))
                    return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

PageJson pageChange(const PageJson& from, const PageJson& to) {
    PageJson set = PageJson::object();
    PageJson remove = PageJson::array();
    PageJson changes = PageJson::object();
    PageJson lists = PageJson::object();
    for (const auto& [key, value] : from.items()) {
        if (!to.contains(key)) remove.push_back(key);
    }
    for (const auto& [key, value] : to.items()) {
        const auto was = from.find(key);
        if (was == from.end()) {
            set[key] = value;
        } else if (*was == value) {
            continue;
        } else if (was->is_object() && value.is_object()) {
            // Members in another order are no change.
            if (auto inner = pageChange(*was, value); !inner.empty()) changes[key] = std::move(inner);
        } else if (auto list = isTextList(*was) && isTextList(value) ? listChange(*was, value) : std::nullopt) {
            lists[key] = std::move(*list);
        } else {
            set[key] = value;
        }
    }
    PageJson change = PageJson::object();
    if (!set.empty()) change["set"] = std::move(set);
    if (!remove.empty()) change["remove"] = std::move(remove);
    if (!changes.empty()) change["change"] = std::move(changes);
    if (!lists.empty()) change["lists"] = std::move(lists);
    return change;
}

bool isNoChange(const PageJson& change) { return change.is_object() && change.empty(); }

bool applyPageChange(PageJson& document, const PageJson& change) { return applyChange(document, change, nullptr); }

namespace {

using Names = std::set<std::string, std::less<>>;

// The names of the blocks `change` names (added, removed, changed or renamed), into `names`; false
// when it replaces or removes the blocks whole, when every block is named. A change of another
// shape names what it can: it fits no document, whichever blocks that holds.
bool addNamedBlocks(const PageJson& change, Names& names) {
    if (!change.is_object()) return true;
    for (const auto& [part, members] : change.items()) {
        if (part != "change") {
            if (members.is_object() && members.contains("blocks")) return false;
            if (members.is_array() && std::find(members.begin(), members.end(), PageJson("blocks")) != members.end())
                return false;
            continue;
        }
        if (!members.is_object()) continue;
        const auto blocks = members.find("blocks");
        if (blocks == members.end() || !blocks->is_object()) continue;
        for (const auto& [blockPart, named] : blocks->items()) {
            if (named.is_object()) {
                for (const auto& [name, value] : named.items()) {
                    names.insert(name);
                    // A rename names the block it takes its name from too.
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

// `document` with only the blocks of `names` it holds, every block where `names` is absent.
shared::Settings withBlocks(const shared::Settings& document, const std::optional<Names>& names) {
    if (!names) return document;
    shared::Settings part;
    part.settings = document.settings;
    part.additional = document.additional;
    for (const auto& name : *names) {
        if (auto block = document.blocks.find(name); block != document.blocks.end()) part.blocks.insert(*block);
    }
    return part;
}

// `document` with the blocks of `names` as `part` has them (absent where it has none), and the
// options and application state of `part`; `part` itself where `names` is absent.
shared::Settings joined(const shared::Settings& document, const std::optional<Names>& names, shared::Settings part) {
    if (!names) return part;
    shared::Settings whole = document;
    for (const auto& name : *names) whole.blocks.erase(name);
    whole.blocks.merge(part.blocks);
    whole.settings = std::move(part.settings);
    whole.additional = std::move(part.additional);
    return whole;
}

// The fields of a block that are lists, by their keys.
using ListField = std::pair<std::string_view, shared::TextList shared::Block::*>;
const std::vector<ListField>& listFields() {
    static const auto fields = [] {
        std::vector<ListField> lists;
        for (const auto& field : shared::blockFields()) {
            if (const auto* list = std::get_if<shared::TextList shared::Block::*>(&field.member))
                lists.emplace_back(field.key, *list);
        }
        return lists;
    }();
    return fields;
}

// The member of a block that holds the list of the field `key`; null for a field of another kind.
shared::TextList shared::Block::*listMember(std::string_view key) {
    for (const auto& [field, member] : listFields()) {
        if (field == key) return member;
    }
    return nullptr;
}

// A document as a save's changes are made to it: its JSON, in which its blocks' lists stand in.
struct HeldDocument {
    PageJson json;
    HeldLists lists;
};

// `part` as its JSON, each of its blocks' lists but the empty ones held apart, shared with it.
HeldDocument held(shared::Settings part) {
    struct Place {
        std::string block;
        std::string_view key;
    };
    std::vector<Place> places;
    HeldDocument document;
    for (auto& [name, block] : part.blocks) {
        for (const auto& [key, member] : listFields()) {
            auto& list = block.*member;
            if (list.empty()) continue;
            places.push_back({name, key});
            document.lists.push_back(std::move(list));
            list.clear();
        }
    }
    document.json = shared::encodeSettingsValue(part);
    auto& blocks = document.json["blocks"];
    for (std::size_t index = 0; index < places.size(); ++index)
        blocks[places[index].block][std::string(places[index].key)] = standIn(index);
    return document;
}

// The settings `document` holds, each list where it stands in. A stand-in the reading would take
// for a list is put there after it; anywhere else it fails the document as the list itself would.
shared::Result<shared::Settings> readHeld(HeldDocument& document) {
    struct Placed {
        std::string block;
        shared::TextList shared::Block::*member;
        std::size_t index;
    };
    std::vector<Placed> placed;
    if (const auto blocks = document.json.find("blocks"); blocks != document.json.end() && blocks->is_object()) {
        for (auto& [name, block] : blocks->items()) {
            if (!block.is_object()) continue;
            for (auto& [key, value] : block.items()) {
                const auto member = value.is_binary() ? listMember(key) : nullptr;
                if (!member) continue;
                placed.push_back({name, member, standInIndex(value)});
                value = PageJson::array();
            }
        }
    }
    auto settings = shared::decodeSettingsValue(document.json);
    if (!settings) return settings;
    for (const auto& place : placed) settings->blocks.at(place.block).*place.member = document.lists.at(place.index);
    return settings;
}

}  // namespace

PageJson pageChange(const shared::Settings& from, const shared::Settings& to) {
    Names differ;
    for (const auto& [name, block] : from.blocks) {
        auto other = to.blocks.find(name);
        if (other == to.blocks.end() || other->second != block) differ.insert(name);
    }
    for (const auto& [name, block] : to.blocks) {
        if (!from.blocks.contains(name)) differ.insert(name);
    }
    auto fromPart = withBlocks(from, differ);
    auto toPart = withBlocks(to, differ);
    // A list both hold the same is no change, however long: left out of both, unread.
    for (auto& [name, block] : fromPart.blocks) {
        const auto other = toPart.blocks.find(name);
        if (other == toPart.blocks.end()) continue;
        for (const auto& [key, member] : listFields()) {
            if (!(block.*member).sharesWith(other->second.*member)) continue;
            (block.*member).clear();
            (other->second.*member).clear();
        }
    }
    return pageChange(shared::encodeSettingsValue(fromPart), shared::encodeSettingsValue(toPart));
}

shared::Result<PageSaveDocuments, PageChangeRefusal> pageSaveDocuments(const shared::Settings& sent,
                                                                       const PageJson* baseChange,
                                                                       const PageJson& change) {
    std::optional<Names> named = Names{};
    for (const auto* part : {baseChange, &change}) {
        if (part && named && !addNamedBlocks(*part, *named)) named.reset();
    }
    HeldDocument base = held(withBlocks(sent, named));
    if (baseChange && !applyChange(base.json, *baseChange, &base.lists))
        return shared::Failed{PageChangeRefusal::unfit};
    // Its own lists: one the change edits is copied, and the base's stays as it was.
    HeldDocument edited = base;
    if (!applyChange(edited.json, change, &edited.lists)) return shared::Failed{PageChangeRefusal::unfit};
    auto decodedBase = readHeld(base);
    if (!decodedBase) return shared::Failed{PageChangeRefusal::baseUnreadable};
    auto decodedEdited = readHeld(edited);
    if (!decodedEdited) return shared::Failed{PageChangeRefusal::unreadable};
    return PageSaveDocuments{joined(sent, named, std::move(*decodedBase)),
                             joined(sent, named, std::move(*decodedEdited))};
}

}  // namespace stillmoor::ui
