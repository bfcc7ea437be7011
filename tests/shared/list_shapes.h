#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Lists of a block and changes of them, made at random from a seed, for the tests that hold what
// is found of a list's change to what sets of its entries say. Entries that differ only in form (a
// capital, a trailing slash, "www.") are different texts, and some are listed twice.
namespace stillmoor::testing {

// The ways a list is changed: the first few as the page and the merge make lists (entries removed,
// entries added at the end), the others as no walk along both lists follows.
enum class ListShape {
    copied,       // the same entries
    tailChange,   // some removed, some added at the end
    reAdded,      // one removed and added again at the end
    emptied,      // every entry removed
    replaced,     // another list altogether
    shuffled,     // the same entries in another order, some added
    addedMidway,  // an entry put in the middle
    reversed,     // turned round, one removed
};
inline constexpr ListShape kListShapes[] = {ListShape::copied,      ListShape::tailChange, ListShape::reAdded,
                                            ListShape::emptied,     ListShape::replaced,   ListShape::shuffled,
                                            ListShape::addedMidway, ListShape::reversed};

// The shapes a walk along both lists follows, whatever their length.
inline bool followsTheList(ListShape shape) {
    return shape == ListShape::copied || shape == ListShape::tailChange || shape == ListShape::reAdded;
}

class ListShapes {
public:
    explicit ListShapes(std::uint32_t seed) : random_(seed) {}

    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

    // One of `sites` sites in one of its forms.
    std::string entry(int sites) {
        std::string text = "site" + std::to_string(pick(sites)) + ".example";
        switch (pick(6)) {
            case 0:
                return "www." + text;
            case 1:
                text[0] = 'S';
                return text;
            case 2:
                return text + "/";
            default:
                return text;
        }
    }

    std::vector<std::string> list(std::size_t size, int sites) {
        std::vector<std::string> list;
        for (std::size_t i = 0; i < size; ++i) list.push_back(entry(sites));
        return list;
    }

    // Up to three entries removed (each copy of one, or one copy alone) and up to three added at
    // the end: new ones, ones just removed, ones listed already.
    std::vector<std::string> changed(std::vector<std::string> list, int sites) {
        std::vector<std::string> removed;
        for (int n = pick(4); n > 0 && !list.empty(); --n) {
            const auto at = list.begin() + pick(static_cast<int>(list.size()));
            removed.push_back(*at);
            if (pick(2) == 0) {
                std::erase(list, std::string(*at));
            } else {
                list.erase(at);
            }
        }
        for (int n = pick(4); n > 0; --n) {
            const int kind = pick(3);
            if (kind == 0 && !removed.empty()) {
                list.push_back(removed[static_cast<std::size_t>(pick(static_cast<int>(removed.size())))]);
            } else if (kind == 1 && !list.empty()) {
                list.push_back(list[static_cast<std::size_t>(pick(static_cast<int>(list.size())))]);
            } else {
                list.push_back(entry(sites * 2));
            }
        }
        return list;
    }

    std::vector<std::string> shaped(const std::vector<std::string>& list, ListShape shape, int sites) {
        std::vector<std::string> result = list;
        switch (shape) {
            case ListShape::copied:
                break;
            case ListShape::tailChange:
                result = changed(list, sites);
                break;
            case ListShape::reAdded:
                if (!result.empty()) {
                    const auto at = result.begin() + pick(static_cast<int>(result.size()));
                    const std::string entry = *at;
                    result.erase(at);
                    result.push_back(entry);
                }
                break;
            case ListShape::emptied:
                result.clear();
                break;
            case ListShape::replaced:
                result = this->list(list.size(), sites);
                break;
            case ListShape::shuffled:
                std::shuffle(result.begin(), result.end(), random_);
                result = changed(result, sites);
                break;
            case ListShape::addedMidway:
                result.insert(result.begin() + static_cast<std::ptrdiff_t>(result.size() / 2), entry(sites * 2));
                break;
            case ListShape::reversed:
                std::reverse(result.begin(), result.end());
                if (!result.empty()) result.erase(result.begin() + pick(static_cast<int>(result.size())));
                break;
        }
        return result;
    }

    std::mt19937& random() { return random_; }

private:
    std::mt19937 random_;
};

// What sets of their entries say: the entries of `list` that `other` lacks, in order, each copy.
inline std::vector<std::string> entriesLackedBy(const std::vector<std::string>& other,
                                                const std::vector<std::string>& list) {
    const std::set<std::string> held(other.begin(), other.end());
    std::vector<std::string> lacked;
    for (const auto& entry : list) {
        if (!held.contains(entry)) lacked.push_back(entry);
    }
    return lacked;
}

inline std::vector<std::string> texts(const std::vector<std::string_view>& views) {
    return {views.begin(), views.end()};
}

}  // namespace stillmoor::testing
