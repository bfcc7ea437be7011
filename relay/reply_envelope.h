#pragma once

#include <string>
#include <string_view>

#include "shared/settings.h"

// The block-list reply's outer object: its members in a fixed order, written "{", members joined
// by ", ", each as key, ": " and value. Text values are JSON strings, the block map is inserted as
// the JSON text it already is.
namespace stillmoor::relay {

inline constexpr std::string_view kReplyVersion = "5";
// The block map when nothing can be sent.
inline constexpr std::string_view kEmptyBlockMap = "{}";

// The reply of a loaded settings document.
std::string writeReply(const shared::Settings& settings, std::string_view blockListText,
                       std::string_view ignoreIncognito);

// The reply while no settings are loaded: every flag "false" and no block.
std::string noSettingsReply(std::string_view ignoreIncognito);

// A text as a JSON string; bytes that are not UTF-8 are replaced rather than failing.
std::string jsonText(std::string_view text);

}  // namespace stillmoor::relay
