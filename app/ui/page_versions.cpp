#include "app/ui/page_versions.h"

#include "platform/bounded_json.h"

namespace stillmoor::ui {

std::optional<std::uint64_t> PageVersions::send(PageJson document) {
    if (last_ && *last_ == document) return lastVersion_;
    std::string text;
    try {
        text = document.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    keptBytes_ += text.size();
    kept_.push_back({++lastVersion_, std::move(text)});
    last_ = std::move(document);
    while (kept_.size() > 1 && (kept_.size() > limits_.count || keptBytes_ > limits_.bytes)) {
        keptBytes_ -= kept_.front().text.size();
        kept_.pop_front();
    }
    return lastVersion_;
}

std::optional<PageJson> PageVersions::document(std::uint64_t version) const {
    if (last_ && version == lastVersion_) return *last_;
    for (const auto& kept : kept_) {
        // Written here, so it reads; bounded all the same, as every document read back is.
        if (kept.version == version) return platform::parseBoundedOrderedJson(kept.text, {kept.text.size()});
    }
    return std::nullopt;
}

}  // namespace stillmoor::ui
