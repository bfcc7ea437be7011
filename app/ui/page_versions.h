#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "app/ui/page_change.h"
#include "shared/stored_settings_value.h"

// The documents the agent sent the settings page, numbered, so that the page can send what it
// changed from one of them instead of a whole document, and be sent what changed since the last.
// Answers and pushes reach the page in the order they were sent, so the last document sent is the
// one the page holds when the next arrives; the few before it are kept for a save the page sent
// before those after it arrived. One page is the window at a time; a later one starts from a
// document it asks for whole. Main queue only.
namespace stillmoor::ui {

class PageVersions {
public:
    struct Limits {
        std::size_t count = 8;
        // The documents' JSON together; the last sent is kept whatever its size.
        std::size_t bytes = 2 * shared::kLargestSettingsDocument;
    };

    PageVersions() = default;
    explicit PageVersions(Limits limits) : limits_(limits) {}

    // Numbers `document` (as the page is given it) and keeps it as the last sent; the last sent's
    // number when it is the same document. Absent when it does not write as JSON (a text that is
    // not UTF-8), when nothing is kept.
    std::optional<std::uint64_t> send(PageJson document);

    // The last document sent and its number; null before any.
    const PageJson* lastSent() const { return last_ ? &*last_ : nullptr; }
    std::uint64_t lastSentVersion() const { return lastVersion_; }

    // The document sent as `version`; absent when it is no longer kept.
    std::optional<PageJson> document(std::uint64_t version) const;

private:
    struct Kept {
        std::uint64_t version;
        std::string text;
    };

    Limits limits_;
    std::deque<Kept> kept_;  // oldest first, the last sent at the back
    std::size_t keptBytes_ = 0;
    std::optional<PageJson> last_;  // the last sent as values, to tell what changed since
    std::uint64_t lastVersion_ = 0;
};

}  // namespace stillmoor::ui
