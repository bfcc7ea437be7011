#include "app/ui/script_messages.h"

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"
#include "platform/read_limits.h"

namespace stillmoor::ui {

std::optional<BodyValues> readBody(std::string_view body, const std::vector<std::string_view>& keys,
                                   const std::vector<std::string_view>& optionalKeys) {
    const auto parsed = platform::parseBoundedJson(body, {platform::read_limits::kPageMessage});
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto& object = *parsed;
    for (const auto& [key, value] : object.items()) {
        if (!value.is_string()) return std::nullopt;
    }
    BodyValues values;
    for (auto key : keys) {
        auto found = object.find(key);
        if (found == object.end()) return std::nullopt;
        values.required.push_back(found->get<std::string>());
    }
    for (auto key : optionalKeys) {
        auto found = object.find(key);
        values.optional.push_back(found == object.end() ? std::nullopt : std::optional(found->get<std::string>()));
    }
    return values;
}

std::optional<std::vector<std::string>> bodyValues(std::string_view body, const std::vector<std::string_view>& keys) {
    auto values = readBody(body, keys, {});
    if (!values) return std::nullopt;
    return std::move(values->required);
}

}  // namespace stillmoor::ui
