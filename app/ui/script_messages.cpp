#include "app/ui/script_messages.h"

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"
#include "platform/read_limits.h"

namespace stillmoor::ui {

std::optional<std::map<std::string, std::string, std::less<>>> bodyTexts(std::string_view body) {
    const auto parsed = platform::parseBoundedJson(body, {platform::read_limits::kPageMessage});
    if (!parsed || !parsed->is_object()) return std::nullopt;
    std::map<std::string, std::string, std::less<>> texts;
    for (const auto& [key, value] : parsed->items()) {
        if (!value.is_string()) return std::nullopt;
        texts.emplace(key, value.get<std::string>());
    }
    return texts;
}

}  // namespace stillmoor::ui
