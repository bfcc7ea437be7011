#pragma once

#include <string_view>

// The app-group shared defaults between the agent and the Safari extension: the agent publishes the
// block state there, the extension hands its counts back through it. Both sides name the keys from
// here.
namespace stillmoor::shared::shared_defaults {

// Published by the agent, each a text.
inline constexpr std::string_view kBlockListInfoKey = "blockListInfo";  // the JSON of the blocking blocks
inline constexpr std::string_view kPausedKey = "paused";                // "true" while a pause is stored
inline constexpr std::string_view kStatsEnabledKey = "statsEnabled";
inline constexpr std::string_view kStatsEnabledIncognitoKey = "statsEnabledIncognito";
inline constexpr std::string_view kStatsEnabledStrictKey = "statsEnabledStrict";  // the setting `statsStrict`
inline constexpr std::string_view kBlockEmbeddedKey = "blockEmbedded";
inline constexpr std::string_view kBlockCharityKey = "blockCharity";
inline constexpr std::string_view kBlockInactiveKey = "blockInactive";

// Handed back by the extension, taken and emptied by the agent's import.
// Per normalized address, the times of its blocked visits (seconds since 1970, whole seconds).
inline constexpr std::string_view kSafariBlockedKey = "safariBlocked";
// Per page key, seconds of use since the extension's last hand-over.
inline constexpr std::string_view kSafariStatsKey = "safariStats";
// The same under the strict rule.
inline constexpr std::string_view kSafariStatsStrictKey = "safariStatsStrict";

// Members of the "blockListInfo" JSON: an object with "blocks", block name to a record of seven
// members, every one of them always present.
inline constexpr std::string_view kBlocksMember = "blocks";
inline constexpr std::string_view kLockMember = "lock";
inline constexpr std::string_view kPasswordMember = "password";
inline constexpr std::string_view kRandomTextLengthMember = "randomTextLength";
inline constexpr std::string_view kBlockListMember = "blockList";
inline constexpr std::string_view kExceptionListMember = "exceptionList";
inline constexpr std::string_view kAllowanceListMember = "allowanceList";
inline constexpr std::string_view kTitleListMember = "titleList";

}  // namespace stillmoor::shared::shared_defaults
