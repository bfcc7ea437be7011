#include "app/ui/page_versions.h"

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace stillmoor::ui {
namespace {

// What malloc gives for a request of `bytes`: the request and a word of its own, in steps of 16
// bytes, 32 at least (64-bit glibc). A text of 16 characters takes a block of 32.
std::size_t allocatedBytes(std::size_t bytes) {
    if (bytes == 0) return 0;
    constexpr std::size_t kStep = 16;
    constexpr std::size_t kSmallest = 32;
    return std::max(kSmallest, (bytes + sizeof(std::size_t) + kStep - 1) / kStep * kStep);
}

// A short text lies inside the string itself, which its place counts; a longer one takes a block
// of its capacity and the closing zero.
std::size_t textBytes(const std::string& text) {
    static const std::size_t inPlace = std::string().capacity();
    return text.capacity() > inPlace ? allocatedBytes(text.capacity() + 1) : 0;
}

std::size_t textBytes(const std::optional<std::string>& text) { return text ? textBytes(*text) : 0; }

std::size_t textsBytes(const std::vector<std::string>& texts) {
    std::size_t bytes = allocatedBytes(texts.capacity() * sizeof(std::string));
    for (const auto& text : texts) bytes += textBytes(text);
    return bytes;
}

std::size_t scheduleBytes(const std::vector<shared::Schedule>& schedule) {
    std::size_t bytes = allocatedBytes(schedule.capacity() * sizeof(shared::Schedule));
    for (const auto& entry : schedule) {
        for (const auto* text : {&entry.id, &entry.startTime, &entry.endTime, &entry.breaks}) bytes += textBytes(*text);
    }
    return bytes;
}

// A list, with the block the documents share it through: its vector and the count of its holders.
std::size_t listBytes(const shared::TextList& list) {
    constexpr std::size_t kCount = 2 * sizeof(int);
    return allocatedBytes(sizeof(std::vector<std::string>) + kCount + sizeof(void*)) + textsBytes(list.items());
}

}  // namespace

PageVersions::Held PageVersions::measured(const shared::Settings& document) const {
    // A list a kept document holds too is the same list, alive as long as that one holds it.
    std::unordered_map<const std::vector<std::string>*, std::size_t> known;
    for (const auto& kept : kept_) {
        for (const auto& [list, bytes] : kept.held.lists) known.emplace(list, bytes);
    }
    Held held;
    std::unordered_set<const std::vector<std::string>*> counted;
    auto addList = [&](const shared::TextList& list) {
        const auto* items = &list.items();
        if (list.empty() || !counted.insert(items).second) return;
        const auto found = known.find(items);
        held.lists.emplace_back(items, found != known.end() ? found->second : listBytes(list));
    };
    auto addText = [&](const auto& text) { held.ownBytes += textBytes(text); };
    constexpr std::size_t kMapNode = 4 * sizeof(void*);
    held.ownBytes = sizeof(shared::Settings);
    for (const auto& named : document.blocks) {
        const shared::Block& block = named.second;
        held.ownBytes +=
            allocatedBytes(kMapNode + sizeof(std::string) + sizeof(shared::Block)) + textBytes(named.first);
        for (const auto& field : shared::blockFields()) {
            std::visit(
                [&](auto member) {
                    const auto& value = block.*member;
                    using Value = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<Value, shared::TextList>) {
                        addList(value);
                    } else if constexpr (std::is_same_v<Value, std::vector<shared::Schedule>>) {
                        held.ownBytes += scheduleBytes(value);
                    } else {
                        addText(value);
                    }
                },
                field.member);
        }
    }
    for (const auto& option : shared::subSettingsOptions()) {
        std::visit([&](auto member) { addText(document.settings.*member); }, option.member);
    }
    const auto& additional = document.additional;
    for (const auto* text :
         {&additional.paused, &additional.updateAvailable, &additional.browserList, &additional.forceExtensionInstall})
        addText(*text);
    for (const auto* text : {&additional.scheduleShowAll, &additional.blocksOrder}) addText(*text);
    for (const auto* texts : {&additional.win10, &additional.users}) held.ownBytes += textsBytes(*texts);
    return held;
}

std::uint64_t PageVersions::send(shared::Settings document) {
    if (!kept_.empty() && kept_.back().document == document) return lastVersion_;
    auto bytes = measured(document);
    kept_.push_back({++lastVersion_, std::move(document), std::move(bytes)});
    while (kept_.size() > 1 && (kept_.size() > limits_.count || keptBytes() > limits_.bytes)) kept_.pop_front();
    return lastVersion_;
}

std::optional<shared::Settings> PageVersions::document(std::uint64_t version) const {
    for (const auto& kept : kept_) {
        if (kept.version == version) return kept.document;
    }
    return std::nullopt;
}

std::size_t PageVersions::keptBytes() const {
    std::unordered_set<const std::vector<std::string>*> counted;
    std::size_t bytes = 0;
    for (const auto& kept : kept_) {
        bytes += kept.held.ownBytes;
        for (const auto& [list, held] : kept.held.lists) {
            if (counted.insert(list).second) bytes += held;
        }
    }
    return bytes;
}

}  // namespace stillmoor::ui
