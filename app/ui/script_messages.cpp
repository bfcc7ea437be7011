/*
 * Reads a page message body, within the page-message size limit, as a JSON object of strings,
 * except for keys the caller lists.
 */
#include "app/ui/script_messages.h"

#include <algorithm>

#include "platform/bounded_json.h"
#include "platform/read_limits.h"

namespace stillmoor::ui {

std::optional<nlohmann::ordered_json> bodyMembers(std::string_view body,
                                                  const std::vector<std::string_view>& jsonKeys) {
    auto parsed = platform::parseBoundedOrderedJson(body, {platform::read_limits::kPageMessage});
    if (!parsed || !parsed->is_object()) return std::nullopt;
    for (const auto& [key, value] : parsed->items()) {
        // One non-string value under an unlisted key rejects the whole body, not just that member.
        if (!value.is_string() && std::find(jsonKeys.begin(), jsonKeys.end(), key) == jsonKeys.end())
            return std::nullopt;
    }
    return parsed;
}

}  // namespace stillmoor::ui
