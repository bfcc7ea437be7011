#pragma once

#include <set>
#include <string>
#include <vector>

// The earlier merge of a list, kept as it was as the reference the merge of today is held to: three
// ordered sets of every entry, whatever the change. A list the writer left as it was is not merged
// at all (`referenceMergeField`), as the merge of a block's field has it.
namespace stillmoor::testing {

// The stored list without what the writer removed, then with what it added, in its order.
inline std::vector<std::string> referenceMergeList(const std::vector<std::string>& base,
                                                   const std::vector<std::string>& edited,
                                                   const std::vector<std::string>& stored) {
    const std::set<std::string> inBase(base.begin(), base.end());
    const std::set<std::string> inEdited(edited.begin(), edited.end());
    std::vector<std::string> merged;
    std::set<std::string> present;
    for (const auto& entry : stored) {
        if (inBase.contains(entry) && !inEdited.contains(entry)) continue;
        if (present.insert(entry).second) merged.push_back(entry);
    }
    for (const auto& entry : edited) {
        if (!inBase.contains(entry) && present.insert(entry).second) merged.push_back(entry);
    }
    return merged;
}

// A block's list field: as stored where the writer left it as it was.
inline std::vector<std::string> referenceMergeField(const std::vector<std::string>& base,
                                                    const std::vector<std::string>& edited,
                                                    const std::vector<std::string>& stored) {
    return edited == base ? stored : referenceMergeList(base, edited, stored);
}

}  // namespace stillmoor::testing
