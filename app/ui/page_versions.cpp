#include "app/ui/page_versions.h"

#include <set>
#include <string>
#include <vector>

namespace stillmoor::ui {
namespace {

std::size_t textBytes(const std::string& text) { return sizeof(std::string) + text.capacity(); }

// What `list` takes, unless it was counted already.
std::size_t listBytes(const shared::TextList& list, std::set<const std::vector<std::string>*>& counted) {
    if (list.empty() || !counted.insert(&list.items()).second) return 0;
    std::size_t bytes = sizeof(std::vector<std::string>);
    for (const auto& entry : list) bytes += textBytes(entry);
    return bytes;
}

std::size_t documentBytes(const shared::Settings& document, std::set<const std::vector<std::string>*>& counted) {
    // The options, the application state and a block's texts are small beside its lists.
    constexpr std::size_t kFixed = sizeof(shared::Settings) + 4096;
    constexpr std::size_t kPerBlock = sizeof(shared::Block) + 512;
    std::size_t bytes = kFixed;
    for (const auto& [name, block] : document.blocks) {
        bytes += kPerBlock + textBytes(name);
        for (const auto* list : {&block.web, &block.exceptions, &block.apps, &block.customUsers})
            bytes += listBytes(*list, counted);
    }
    return bytes;
}

}  // namespace

std::uint64_t PageVersions::send(shared::Settings document) {
    if (!kept_.empty() && kept_.back().document == document) return lastVersion_;
    kept_.push_back({++lastVersion_, std::move(document)});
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
    std::set<const std::vector<std::string>*> counted;
    std::size_t bytes = 0;
    for (const auto& kept : kept_) bytes += documentBytes(kept.document, counted);
    return bytes;
}

}  // namespace stillmoor::ui
