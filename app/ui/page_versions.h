#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/settings.h"
#include "shared/stored_settings_value.h"

// The documents the agent sent the settings page, numbered, so that the page can send what it
// changed from one of them instead of a whole document, and be sent what changed since the last.
// Answers and pushes reach the page in the order they were sent, so the last document sent is the
// one the page holds when the next arrives; the few before it are kept for a save the page sent
// before those after it arrived. One page is the window at a time; a later one starts from a
// document it asks for whole. Main queue only.
//
// Each is kept as the page is given it (every password empty). They share with one another, and
// with the document in force, every list that did not change between them, so what they cost in
// memory is what differs between them, and that is what their limit counts.
namespace stillmoor::ui {

class PageVersions {
public:
    struct Limits {
        std::size_t count = 8;
        // What the documents take in memory together, a list several share counted once; the last
        // sent is kept whatever it takes.
        std::size_t bytes = 2 * shared::kLargestSettingsDocument;
    };

    PageVersions() = default;
    explicit PageVersions(Limits limits) : limits_(limits) {}

    // Numbers `document` and keeps it as the last sent; the last sent's number when it is the same
    // document.
    std::uint64_t send(shared::Settings document);

    // The last document sent and its number; null before any.
    const shared::Settings* lastSent() const { return kept_.empty() ? nullptr : &kept_.back().document; }
    std::uint64_t lastSentVersion() const { return lastVersion_; }

    // The document sent as `version`; absent when it is no longer kept.
    std::optional<shared::Settings> document(std::uint64_t version) const;

    // What the kept documents take in memory, as their limit counts it: each text as it is stored,
    // a list several share once.
    std::size_t keptBytes() const;

private:
    // What a document holds in memory: its lists, each once with what it takes (a list is alive, and
    // the same, as long as a document holds it), and the rest.
    struct Held {
        std::size_t ownBytes = 0;
        std::vector<std::pair<const std::vector<std::string>*, std::size_t>> lists;
    };
    struct Kept {
        std::uint64_t version;
        shared::Settings document;
        Held held;
    };

    // Counted once, as it is sent; a list a kept document holds too is not counted again.
    Held measured(const shared::Settings& document) const;

    Limits limits_;
    std::deque<Kept> kept_;  // oldest first, the last sent at the back
    std::uint64_t lastVersion_ = 0;
};

}  // namespace stillmoor::ui
