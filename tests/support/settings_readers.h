#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"
#include "shared/settings.h"

// The settings document read as the system read it before its reader took the text itself: parsed
// whole into a tree of JSON values, then read from the tree. The reference the reader is held to.
namespace stillmoor::testing {

inline shared::Result<shared::Settings> decodeSettingsThroughTree(std::string_view json) {
    auto document = platform::parseBoundedOrderedJson(json, {std::numeric_limits<std::size_t>::max()});
    if (!document) return shared::failed("not a JSON document");
    return shared::decodeSettingsValue(*document);
}

// How what the reader read differs from what the reference read; none when they give the same
// settings or the same refusal.
inline std::optional<std::string> readingsDiffer(const shared::Result<shared::Settings>& read,
                                                 const shared::Result<shared::Settings>& reference) {
    if (read.ok() != reference.ok() || (!read.ok() && read.reason() != reference.reason())) {
        return "the reader gives \"" + (read.ok() ? std::string("settings") : read.reason()) + "\", the tree \"" +
               (reference.ok() ? std::string("settings") : reference.reason()) + "\"";
    }
    if (!read.ok() || *read == *reference) return std::nullopt;
    if (read->settings != reference->settings) return std::string("the options differ");
    if (read->additional != reference->additional) return std::string("the application state differs");
    for (const auto& [name, block] : read->blocks) {
        const auto other = reference->blocks.find(name);
        if (other == reference->blocks.end()) return "block \"" + name + "\" is the reader's alone";
        if (other->second != block) return "block \"" + name + "\" differs";
    }
    return std::string("the tree has blocks the reader has not");
}

// The same for the two readings of `json`.
inline std::optional<std::string> settingsReadersDiffer(std::string_view json) {
    return readingsDiffer(shared::decodeSettings(json), decodeSettingsThroughTree(json));
}

}  // namespace stillmoor::testing
