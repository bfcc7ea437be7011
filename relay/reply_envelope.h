#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shared/settings.h"

// The block-list reply's outer object: its members in a fixed order, written "{", members joined
// by ", ", each as key, ": " and value. Text values are JSON strings; the block map is JSON text
// its builder writes in its place.
namespace stillmoor::relay {

inline constexpr std::string_view kReplyVersion = "5";
// The block map when nothing can be sent.
inline constexpr std::string_view kEmptyBlockMap = "{}";

// Appends the block map's JSON text to the reply, in its place.
using BlockMapWriter = std::function<void(std::string& reply)>;

// The reply of a loaded settings document. Its block map is written straight into it: a map near
// the browsers' limit is a megabyte, which each copy would write into fresh memory again.
std::string writeReply(const shared::Settings& settings, std::string_view ignoreIncognito,
                       const BlockMapWriter& writeBlockMap);

// The reply while no settings are loaded: every flag "false" and no block.
std::string noSettingsReply(std::string_view ignoreIncognito);

// A text as a JSON string; bytes that are not UTF-8 are replaced rather than failing.
std::string jsonText(std::string_view text);

}  // namespace stillmoor::relay
