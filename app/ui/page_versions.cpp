#include "app/ui/page_versions.h"

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace stillmoor::ui {
namespace {

using Counted = std::set<const std::vector<std::string>*>;

// What each member holds beyond its own place in the document.
std::size_t heldBytes(const std::string& text, Counted&) { return text.capacity(); }

std::size_t heldBytes(const std::optional<std::string>& text, Counted& counted) {
    return text ? heldBytes(*text, counted) : 0;
}

std::size_t heldBytes(const std::vector<std::string>& texts, Counted& counted) {
    std::size_t bytes = texts.capacity() * sizeof(std::string);
    for (const auto& text : texts) bytes += heldBytes(text, counted);
    return bytes;
}

// A list the documents share is counted once.
std::size_t heldBytes(const shared::TextList& list, Counted& counted) {
    if (list.empty() || !counted.insert(&list.items()).second) return 0;
    return sizeof(std::vector<std::string>) + heldBytes(list.items(), counted);
}

std::size_t heldBytes(const std::vector<shared::Schedule>& schedule, Counted& counted) {
    std::size_t bytes = schedule.capacity() * sizeof(shared::Schedule);
    for (const auto& entry : schedule) {
        for (const auto* text : {&entry.id, &entry.startTime, &entry.endTime, &entry.breaks})
            bytes += heldBytes(*text, counted);
    }
    return bytes;
}

// Every member by what it holds, whichever member holds much.
std::size_t documentBytes(const shared::Settings& document, Counted& counted) {
    constexpr std::size_t kMapNode = 4 * sizeof(void*);
    std::size_t bytes = sizeof(shared::Settings);
    for (const auto& named : document.blocks) {
        const shared::Block& block = named.second;
        bytes += kMapNode + sizeof(std::string) + heldBytes(named.first, counted) + sizeof(shared::Block);
        for (const auto& field : shared::blockFields())
            bytes += std::visit([&](auto member) { return heldBytes(block.*member, counted); }, field.member);
    }
    for (const auto& option : shared::subSettingsOptions()) {
        bytes += std::visit([&](auto member) { return heldBytes(document.settings.*member, counted); }, option.member);
    }
    const auto& additional = document.additional;
    for (const auto* text :
         {&additional.paused, &additional.updateAvailable, &additional.browserList, &additional.forceExtensionInstall})
        bytes += heldBytes(*text, counted);
    for (const auto* text : {&additional.scheduleShowAll, &additional.blocksOrder}) bytes += heldBytes(*text, counted);
    for (const auto* texts : {&additional.win10, &additional.users}) bytes += heldBytes(*texts, counted);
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
    Counted counted;
    std::size_t bytes = 0;
    for (const auto& kept : kept_) bytes += documentBytes(kept.document, counted);
    return bytes;
}

}  // namespace stillmoor::ui
