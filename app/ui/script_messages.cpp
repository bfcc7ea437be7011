#include "app/ui/script_messages.h"

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"
#include "platform/read_limits.h"

namespace stillmoor::ui {

std::optional<std::vector<std::string>> bodyValues(std::string_view body, const std::vector<std::string_view>& keys) {
    const auto parsed = platform::parseBoundedJson(body, {platform::read_limits::kPageMessage});
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto& object = *parsed;
    for (const auto& [key, value] : object.items()) {
        if (!value.is_string()) return std::nullopt;
    }
    std::vector<std::string> values;
    for (auto key : keys) {
        auto found = object.find(key);
        if (found == object.end()) return std::nullopt;
        values.push_back(found->get<std::string>());
    }
    return values;
}

}  // namespace stillmoor::ui
