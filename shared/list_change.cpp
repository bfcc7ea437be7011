#include "shared/list_change.h"

#include <cstdint>
#include <span>

#include "shared/text_view_set.h"

namespace stillmoor::shared {
namespace {

// Past this many entries that did not match, looking each up costs about what the general way does.
std::size_t mostUnmatched(std::size_t before, std::size_t after) { return 64 + (before + after) / 16; }

// A few entries looked for in a long list: an entry of it is hashed only where one of them has its
// length (modulo 64), so most are passed over at the cost of a comparison.
class FewEntries {
public:
    template <class Entries>
    explicit FewEntries(const Entries& entries) : entries_(entries.size()) {
        for (std::string_view entry : entries) {
            entries_.insert(entry);
            lengths_ |= lengthBit(entry);
        }
    }

    bool contains(std::string_view entry) const {
        return (lengths_ & lengthBit(entry)) != 0 && entries_.contains(entry);
    }

private:
    static std::uint64_t lengthBit(std::string_view entry) { return std::uint64_t{1} << (entry.size() % 64); }

    TextViewSet entries_;
    std::uint64_t lengths_ = 0;
};

// The entries of `candidates` that `other` lacks, in order, each copy.
template <class Entries>
std::vector<std::string_view> lackedBy(const std::vector<std::string>& other, const Entries& candidates) {
    std::vector<std::string_view> lacked;
    if (candidates.empty()) return lacked;
    const FewEntries few(candidates);
    TextViewSet held(candidates.size());
    for (const auto& entry : other) {
        if (few.contains(entry)) held.insert(entry);
    }
    for (std::string_view entry : candidates) {
        if (!held.contains(entry)) lacked.push_back(entry);
    }
    return lacked;
}

}  // namespace

std::optional<ListChange> findListChange(const std::vector<std::string>& before,
                                         const std::vector<std::string>& after) {
    ListChange change;
    if (before.empty()) {
        change.added.assign(after.begin(), after.end());
        return change;
    }
    // Every entry `before` has and `after` lacks is passed over here, and every entry `after` adds
    // stops the walk, so the two sets of candidates hold the whole change.
    const std::size_t most = mostUnmatched(before.size(), after.size());
    std::vector<std::string_view> passedOver;
    std::size_t matched = 0;
    for (const auto& entry : before) {
        if (matched < after.size() && entry == after[matched]) {
            ++matched;
            continue;
        }
        if (passedOver.size() == most) return std::nullopt;
        passedOver.push_back(entry);
    }
    const auto rest = std::span(after).subspan(matched);
    if (passedOver.size() + rest.size() > most) return std::nullopt;
    change.removed = lackedBy(after, passedOver);
    change.added = lackedBy(before, rest);
    return change;
}

std::optional<ListChange> findListChange(const TextList& before, const TextList& after) {
    if (before.sharesWith(after)) return ListChange{};
    return findListChange(before.items(), after.items());
}

std::vector<std::size_t> placesOf(const std::vector<std::string_view>& entries, const std::vector<std::string>& list) {
    std::vector<std::size_t> places;
    if (entries.empty()) return places;
    const FewEntries few(entries);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (few.contains(list[i])) places.push_back(i);
    }
    return places;
}

std::vector<std::string_view> entriesNotIn(const std::vector<std::string>& list,
                                           const std::vector<std::string>& other) {
    if (other.empty()) return {list.begin(), list.end()};
    std::vector<std::string_view> lacked;
    if (list.empty()) return lacked;
    TextViewSet held(other.size());
    held.insertEach(other, [](std::size_t) {});
    for (const auto& entry : list) {
        if (!held.contains(entry)) lacked.push_back(entry);
    }
    return lacked;
}

ListChange listChange(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    if (auto found = findListChange(before, after)) return std::move(*found);
    return {entriesNotIn(before, after), entriesNotIn(after, before)};
}

ListChange listChange(const TextList& before, const TextList& after) {
    if (before.sharesWith(after)) return {};
    return listChange(before.items(), after.items());
}

}  // namespace stillmoor::shared
