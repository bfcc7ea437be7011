#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/date.h"
#include "shared/settings.h"

// What the settings page is given of the document. Passwords stay in the agent: in every document
// the page receives, each block's password and the settings password are empty texts (the page
// sends what the user types, and the agent checks it). Beside the document the page gets the
// agent's reading of what holds each block, so that it keeps no copy of the lock rules.
namespace stillmoor::ui {

// The document's JSON with every password empty; absent when it does not encode.
std::optional<std::string> pageSettingsJson(const shared::Settings& settings);

// "GetValue" "locks" as JSON: {"settingsPassword": whether one is set, "blocks": {name: {"held",
// "until" (when its lock ends by itself, in milliseconds since 1970, or null), "opens" (the words
// of what opens its lock), "autostart" (the date a locking dated autostart holds it until, or
// null), "hasPassword", "lockKinds" and "holds" (what of its lock the guard lets change, and why
// the rest stays)}}}, read at `now`.
std::string locksValue(const shared::Settings& settings, Date now);

// "GetValue" "rules" as JSON, read from the codec's tables so that the page keeps no copy of them:
// {"options": {key: the rule the lock guard judges the option by}, "blockFields": {key: the rule
// for the block field}, "blockFieldMerges": {key: how a save merges the field with changes made
// meanwhile: "engineKept", "value", "setting", "entrySet" or "schedulePeriods"}, "defaults":
// {"settings": every option's value when the document lacks it, "additional": the same for the
// application state}, "newBlock": the block the page adds}.
std::string rulesValue();

// The answer to a request of the page that changes something, as JSON: {"result": what became of
// it, "reason": the sentence to show, "settings": the document in force afterwards as the page
// gets it, "locks": the reading of it at `now`}; the last two left out while no document is loaded.
std::string changeAnswer(std::string_view result, std::string_view reason,
                         const std::optional<shared::Settings>& settings, Date now);

}  // namespace stillmoor::ui
