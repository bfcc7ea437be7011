#include "app/storage/settings_merge.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "shared/block_text.h"
#include "shared/block_text_break.h"
#include "shared/block_text_names.h"
#include "shared/list_change.h"
#include "shared/text_view_set.h"

namespace stillmoor::storage {
namespace {

// The writer's value where it changed one, else the stored one; false when both changed it apart.
template <class T>
bool mergeValue(const T& base, const T& edited, const T& stored, T& merged) {
    if (edited == base) {
        merged = stored;
    } else if (stored == base || stored == edited) {
        merged = edited;
    } else {
        return false;
    }
    return true;
}

// A lock or break text compared by its setting, whatever its running state; the state comes
// from the stored text.
bool mergeRecord(const std::string& base, const std::string& edited, const std::string& stored, std::string& merged) {
    const auto setting = [](const std::string& text) { return shared::resetBreakStateIfTimed(text); };
    if (setting(edited) == setting(base)) {
        merged = stored;
    } else if (setting(stored) == setting(base) || setting(stored) == setting(edited)) {
        merged = shared::withBreakStateOf(edited, stored);
    } else {
        return false;
    }
    return true;
}

// What a merge makes of a stored list: its entries but those at `dropped` (ascending), then `added`.
struct MergedList {
    std::vector<std::size_t> dropped;
    std::vector<std::string_view> added;
};

// The stored list without what the writer removed, then with what it added, in its order; an entry
// listed twice stays where it came first. One hashed pass over the stored list.
MergedList mergeList(const shared::ListChange& change, const std::vector<std::string>& stored) {
    shared::TextViewSet present(stored.size() + change.added.size());
    std::vector<std::size_t> repeated;
    // A removed entry taken into the set hides none of the additions, which `base` lacked.
    present.insertEach(stored, [&](std::size_t at) { repeated.push_back(at); });
    const auto removed = shared::placesOf(change.removed, stored);
    MergedList merged;
    std::set_union(repeated.begin(), repeated.end(), removed.begin(), removed.end(),
                   std::back_inserter(merged.dropped));
    for (const std::string_view entry : change.added) {
        if (present.insert(entry)) merged.added.push_back(entry);
    }
    return merged;
}

// The same where `stored` is known to list no entry twice: nothing of it is dropped as repeated, so
// it is looked through for the few entries the change names alone, and none of it is hashed.
MergedList mergeDistinctList(const shared::ListChange& change, const std::vector<std::string>& stored) {
    MergedList merged;
    merged.dropped = shared::placesOf(change.removed, stored);
    const auto held = shared::placesOf(change.added, stored);
    shared::TextViewSet present(held.size() + change.added.size());
    for (const std::size_t at : held) present.insert(stored[at]);
    for (const std::string_view entry : change.added) {
        if (present.insert(entry)) merged.added.push_back(entry);
    }
    return merged;
}

// Calls `visit` with each entry of the merged list in order while it returns true; whether it did
// to the end.
template <class Visit>
bool visitEntries(const MergedList& merged, const std::vector<std::string>& stored, Visit visit) {
    auto dropped = merged.dropped.begin();
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (dropped != merged.dropped.end() && *dropped == i) {
            ++dropped;
        } else if (!visit(std::string_view(stored[i]))) {
            return false;
        }
    }
    for (const std::string_view entry : merged.added) {
        if (!visit(entry)) return false;
    }
    return true;
}

std::vector<std::string> entriesOf(const MergedList& merged, const std::vector<std::string>& stored) {
    std::vector<std::string> entries;
    entries.reserve(stored.size() - merged.dropped.size() + merged.added.size());
    visitEntries(merged, stored, [&](std::string_view entry) {
        entries.emplace_back(entry);
        return true;
    });
    return entries;
}

bool holdsJust(const std::vector<std::string>& list, const MergedList& merged, const std::vector<std::string>& stored) {
    if (list.size() != stored.size() - merged.dropped.size() + merged.added.size()) return false;
    std::size_t at = 0;
    return visitEntries(merged, stored, [&](std::string_view entry) { return list[at++] == entry; });
}

// The merged list as the writer's own or the stored one where it holds just what that holds, so
// that whoever compares it with either (the page's answer, its versions) finds it the same at once.
// A merged list lists no entry twice, and is noted so: the next save's merge of it, a list of a
// million as the page keeps saving into it, need not hash it whole again.
shared::TextList mergeList(const shared::TextList& base, const shared::TextList& edited,
                           const shared::TextList& stored) {
    const auto change = shared::listChange(base, edited);
    const MergedList merged = stored.knownDistinct() ? mergeDistinctList(change, stored) : mergeList(change, stored);
    shared::TextList list = holdsJust(edited, merged, stored) ? edited
                            : merged.dropped.empty() && merged.added.empty()
                                ? stored
                                : shared::TextList(entriesOf(merged, stored));
    list.noteDistinct();
    return list;
}

// A schedule period: its times and its break setting. Ids are only positions; the page
// renumbers them.
using PeriodKey = std::tuple<std::string, std::string, std::string>;
PeriodKey keyOf(const shared::Schedule& entry) {
    return {entry.startTime, entry.endTime, shared::resetBreakStateIfTimed(entry.breaks)};
}

std::vector<shared::Schedule> mergeSchedule(const std::vector<shared::Schedule>& base,
                                            const std::vector<shared::Schedule>& edited,
                                            const std::vector<shared::Schedule>& stored) {
    auto keys = [](const std::vector<shared::Schedule>& entries) {
        std::vector<PeriodKey> all;
        for (const auto& entry : entries) all.push_back(keyOf(entry));
        return all;
    };
    if (keys(edited) == keys(base)) return stored;
    const auto baseKeys = keys(base);
    const auto editedKeys = keys(edited);
    const std::set<PeriodKey> inBase(baseKeys.begin(), baseKeys.end());
    const std::set<PeriodKey> inEdited(editedKeys.begin(), editedKeys.end());
    std::vector<shared::Schedule> merged;
    std::set<PeriodKey> present;
    for (const auto& entry : stored) {
        const auto key = keyOf(entry);
        if (inBase.contains(key) && !inEdited.contains(key)) continue;
        if (present.insert(key).second) merged.push_back(entry);
    }
    for (const auto& entry : edited) {
        const auto key = keyOf(entry);
        if (!inBase.contains(key) && present.insert(key).second) merged.push_back(entry);
    }
    for (std::size_t i = 0; i < merged.size(); ++i) merged[i].id = shared::plainDecimal(static_cast<std::int64_t>(i));
    return merged;
}

// One field by the way the codec's table says it merges; false when both sides changed it apart.
bool mergeField(shared::BlockFieldMerge how, const std::string& base, const std::string& edited,
                const std::string& stored, std::string& merged) {
    if (how == shared::BlockFieldMerge::engineKept) return true;
    if (how == shared::BlockFieldMerge::setting) return mergeRecord(base, edited, stored, merged);
    return mergeValue(base, edited, stored, merged);
}

bool mergeField(shared::BlockFieldMerge how, const std::optional<std::string>& base,
                const std::optional<std::string>& edited, const std::optional<std::string>& stored,
                std::optional<std::string>& merged) {
    return how == shared::BlockFieldMerge::engineKept || mergeValue(base, edited, stored, merged);
}

// A list the writer left as it was stays as stored, shared, without a look at its entries.
bool mergeField(shared::BlockFieldMerge, const shared::TextList& base, const shared::TextList& edited,
                const shared::TextList& stored, shared::TextList& merged) {
    if (edited == base) {
        merged = stored;
    } else {
        merged = mergeList(base, edited, stored);
    }
    return true;
}

bool mergeField(shared::BlockFieldMerge, const std::vector<shared::Schedule>& base,
                const std::vector<shared::Schedule>& edited, const std::vector<shared::Schedule>& stored,
                std::vector<shared::Schedule>& merged) {
    merged = mergeSchedule(base, edited, stored);
    return true;
}

// A field without what the engine keeps of it.
void forgetEngineState(shared::BlockFieldMerge how, std::string& value) {
    if (how == shared::BlockFieldMerge::engineKept) value.clear();
    if (how == shared::BlockFieldMerge::setting) value = shared::resetBreakStateIfTimed(value);
}

void forgetEngineState(shared::BlockFieldMerge how, std::optional<std::string>& value) {
    if (how == shared::BlockFieldMerge::engineKept) value.reset();
}

void forgetEngineState(shared::BlockFieldMerge, shared::TextList&) {}

void forgetEngineState(shared::BlockFieldMerge, std::vector<shared::Schedule>& schedule) {
    for (auto& entry : schedule) {
        entry.id.clear();
        entry.breaks = shared::resetBreakStateIfTimed(entry.breaks);
    }
}

// What the user set in a block, leaving out what the engine keeps.
bool sameSettings(const shared::Block& a, const shared::Block& b) {
    auto setting = [](shared::Block block) {
        for (const auto& field : shared::blockFields())
            std::visit([&](auto member) { forgetEngineState(field.merge, block.*member); }, field.member);
        return block;
    };
    return setting(a) == setting(b);
}

// The fields of one block; the words for the first that clashes, or nothing.
std::optional<std::string> mergeBlock(const shared::Block& base, const shared::Block& edited,
                                      const shared::Block& stored, shared::Block& merged) {
    merged = stored;
    for (const auto& field : shared::blockFields()) {
        const bool merges = std::visit(
            [&](auto member) {
                return mergeField(field.merge, base.*member, edited.*member, stored.*member, merged.*member);
            },
            field.member);
        if (!merges) return std::string(field.words);
    }
    return std::nullopt;
}

// One block by its presence in the three documents; a sentence when it clashes.
std::optional<std::string> mergeNamedBlock(const std::string& name, const shared::Settings& base,
                                           const shared::Settings& edited, const shared::Settings& stored,
                                           const MergeRenames& renames, shared::Settings& merged) {
    auto find = [&](const shared::Settings& settings) -> const shared::Block* {
        auto it = settings.blocks.find(name);
        return it == settings.blocks.end() ? nullptr : &it->second;
    };
    const shared::Block* was = find(base);
    const shared::Block* wanted = find(edited);
    const shared::Block* now = find(stored);
    const std::string shown = shared::quotedBlockName(name);
    const bool renamedByWriter = renames.byWriter.contains(name);
    // What became of a block `stored` no longer holds, while the writer did `what` to it.
    auto goneWhile = [&](std::string_view what) {
        auto elsewhere = renames.elsewhere.find(name);
        const std::string became = elsewhere == renames.elsewhere.end()
                                       ? std::string(" was deleted")
                                       : " was renamed to " + shared::quotedBlockName(elsewhere->second);
        return shown + became + " elsewhere while you " + std::string(what) + " it.";
    };
    if (wanted && now && was) {
        shared::Block block;
        if (auto field = mergeBlock(*was, *wanted, *now, block)) {
            return shown + " was changed elsewhere while you edited it: " + *field + ".";
        }
        merged.blocks[name] = std::move(block);
    } else if (wanted && now) {
        if (!sameSettings(*wanted, *now)) return "A block named " + shown + " was added elsewhere meanwhile.";
        merged.blocks[name] = *now;
    } else if (wanted && was) {
        if (!sameSettings(*wanted, *was)) return goneWhile("edited");
    } else if (wanted) {
        merged.blocks[name] = *wanted;
    } else if (now && was) {
        if (!sameSettings(*now, *was)) {
            return shown + " was changed elsewhere while you " + (renamedByWriter ? "renamed" : "deleted") + " it.";
        }
    } else if (now) {
        merged.blocks[name] = *now;
    } else if (was && renamedByWriter) {
        return goneWhile("renamed");
    }
    return std::nullopt;
}

}  // namespace

MergeOutcome mergeSettings(const shared::Settings& base, const shared::Settings& edited, const shared::Settings& stored,
                           const MergeRenames& renames) {
    shared::Settings merged;
    merged.settings = stored.settings;
    merged.additional = stored.additional;

    std::set<std::string> names;
    for (const auto* settings : {&base, &edited, &stored}) {
        for (const auto& [name, block] : settings->blocks) names.insert(name);
    }
    for (const auto& name : names) {
        if (auto clash = mergeNamedBlock(name, base, edited, stored, renames, merged))
            return {std::nullopt, std::move(*clash)};
    }

    for (const auto& option : shared::subSettingsOptions()) {
        const bool merges = std::visit(
            [&](auto member) {
                return mergeValue(base.settings.*member, edited.settings.*member, stored.settings.*member,
                                  merged.settings.*member);
            },
            option.member);
        if (!merges) {
            return {std::nullopt,
                    "The option " + shared::inCurlyQuotes(option.key) + " was changed elsewhere while you edited it."};
        }
    }

    const auto& a = base.additional;
    const auto& b = edited.additional;
    const auto& s = stored.additional;
    auto& m = merged.additional;
    if (!mergeValue(a.paused, b.paused, s.paused, m.paused)) {
        return {std::nullopt, "Blocking was paused or resumed elsewhere while you edited the settings."};
    }
    if (!mergeValue(a.browserList, b.browserList, s.browserList, m.browserList) ||
        !mergeValue(a.forceExtensionInstall, b.forceExtensionInstall, s.forceExtensionInstall,
                    m.forceExtensionInstall) ||
        !mergeValue(a.scheduleShowAll, b.scheduleShowAll, s.scheduleShowAll, m.scheduleShowAll) ||
        !mergeValue(a.blocksOrder, b.blocksOrder, s.blocksOrder, m.blocksOrder)) {
        return {std::nullopt, "The page's own settings were changed elsewhere while you edited them."};
    }
    m.win10 = entriesOf(mergeList(shared::listChange(a.win10, b.win10), s.win10), s.win10);
    return {std::move(merged), {}};
}

}  // namespace stillmoor::storage
