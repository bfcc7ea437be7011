#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// How the page session reads the page's small posts and writes its events.
namespace stillmoor::platform::page_session_json {

// Deeper than any post of the page: what lies below is dropped unbuilt.
inline constexpr int kDepth = 8;

inline std::string dumped(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline std::optional<nlohmann::json> parsedObject(const std::string& body) {
    auto value = nlohmann::json::parse(
        body, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) { return depth <= kDepth; }, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

inline std::optional<std::uint64_t> unsignedMember(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

inline std::optional<std::string> stringMember(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace stillmoor::platform::page_session_json
