#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Strict readers for records whose members are texts and lists of texts, as the agent publishes
// them: any other value, null included, is refused. Work with ordered and plain JSON alike.
namespace stillmoor {

template <class Json>
bool readJsonField(const Json& value, std::string& into) {
    if (!value.is_string()) return false;
    into = value.template get<std::string>();
    return true;
}

// `into` is replaced; left unfinished when an element is not a text.
template <class Json>
bool readJsonField(const Json& value, std::vector<std::string>& into) {
    if (!value.is_array()) return false;
    into.clear();
    for (const auto& item : value) {
        if (!item.is_string()) return false;
        into.push_back(item.template get<std::string>());
    }
    return true;
}

}  // namespace stillmoor
