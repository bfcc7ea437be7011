#include "app/ui/page_change.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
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

bool applyListChange(PageJson& list, const PageJson& change) {
    if (!change.is_object() || !list.is_array()) return false;
    static const PageJson kNone = PageJson::array();
    const auto removedAt = change.find("removed");
    const auto addedAt = change.find("added");
    if (change.size() != static_cast<std::size_t>(removedAt != change.end()) + (addedAt != change.end())) return false;
    const auto& removed = removedAt != change.end() ? *removedAt : kNone;
    const auto& added = addedAt != change.end() ? *addedAt : kNone;
    if (!isTextList(list) || !isTextList(removed) || !isTextList(added)) return false;
    Entries gone;
    for (const auto& entry : removed) {
        if (!gone.insert(entry.get_ref<const std::string&>()).second) return false;
    }
    // Every entry removed was listed, and every one added was not.
    Entries found;
    Entries kept;
    PageJson result = PageJson::array();
    for (auto& entry : list) {
        const auto& text = entry.get_ref<const std::string&>();
        if (gone.contains(text)) {
            found.insert(text);
            continue;
        }
        kept.insert(text);
        result.push_back(std::move(entry));
    }
    if (found.size() != gone.size()) return false;
    for (const auto& entry : added) {
        if (!kept.insert(entry.get_ref<const std::string&>()).second) return false;
        result.push_back(entry);
    }
    list = std::move(result);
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

bool applyPageChange(PageJson& document, const PageJson& change) {
    if (!document.is_object() || !change.is_object()) return false;
    for (const auto& [part, members] : change.items()) {
        if (part == "remove") {
            if (!members.is_array()) return false;
            for (const auto& key : members) {
                if (!key.is_string() || document.erase(key.get_ref<const std::string&>()) == 0) return false;
            }
        } else if (part == "set") {
            if (!members.is_object()) return false;
            for (const auto& [key, value] : members.items()) document[key] = value;
        } else if (part == "change" || part == "lists") {
            if (!members.is_object()) return false;
            for (const auto& [key, inner] : members.items()) {
                const auto at = document.find(key);
                if (at == document.end()) return false;
                if (!(part == "change" ? applyPageChange(*at, inner) : applyListChange(*at, inner))) return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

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
    return pageChange(shared::encodeSettingsValue(withBlocks(from, differ)),
                      shared::encodeSettingsValue(withBlocks(to, differ)));
}

shared::Result<PageSaveDocuments, PageChangeRefusal> pageSaveDocuments(const shared::Settings& sent,
                                                                       const PageJson* baseChange,
                                                                       const PageJson& change) {
    std::optional<Names> named = Names{};
    for (const auto* part : {baseChange, &change}) {
        if (part && named && !addNamedBlocks(*part, *named)) named.reset();
    }
    PageJson base = shared::encodeSettingsValue(withBlocks(sent, named));
    if (baseChange && !applyPageChange(base, *baseChange)) return shared::Failed{PageChangeRefusal::unfit};
    PageJson edited = base;
    if (!applyPageChange(edited, change)) return shared::Failed{PageChangeRefusal::unfit};
    auto decodedBase = shared::decodeSettingsValue(base);
    if (!decodedBase) return shared::Failed{PageChangeRefusal::baseUnreadable};
    auto decodedEdited = shared::decodeSettingsValue(edited);
    if (!decodedEdited) return shared::Failed{PageChangeRefusal::unreadable};
    return PageSaveDocuments{joined(sent, named, std::move(*decodedBase)),
                             joined(sent, named, std::move(*decodedEdited))};
}

}  // namespace stillmoor::ui
