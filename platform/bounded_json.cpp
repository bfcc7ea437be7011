#include "platform/bounded_json.h"

#include <nlohmann/json.hpp>

namespace stillmoor::platform {
namespace {

// Thrown from the parser's callback: returning false there would only drop the value and read on.
struct TooDeep {};

template <class Json>
std::optional<Json> parseBounded(std::string_view text, JsonBounds bounds) {
    if (text.size() > bounds.maxBytes) return std::nullopt;
    using Event = typename Json::parse_event_t;
    // The callback's depth counts the containers around the one that starts: 0 for the outermost.
    const typename Json::parser_callback_t refuseDeep = [bounds](int depth, Event event, Json&) {
        if ((event == Event::object_start || event == Event::array_start) &&
            static_cast<std::size_t>(depth) >= bounds.maxNesting) {
            throw TooDeep{};
        }
        return true;
    };
    try {
        auto value = Json::parse(text, refuseDeep, /*allow_exceptions=*/false);
        if (value.is_discarded()) return std::nullopt;
        return value;
    } catch (const TooDeep&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<nlohmann::json> parseBoundedJson(std::string_view text, JsonBounds bounds) {
    return parseBounded<nlohmann::json>(text, bounds);
}

std::optional<nlohmann::ordered_json> parseBoundedOrderedJson(std::string_view text, JsonBounds bounds) {
    return parseBounded<nlohmann::ordered_json>(text, bounds);
}

}  // namespace stillmoor::platform
