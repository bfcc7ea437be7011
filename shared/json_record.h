#pragma once

#include <string>
#include <string_view>
#include <vector>

// Records of texts and lists of texts kept as JSON objects (the agent's records for the Safari
// extension, the relays' replies), written and read through one list of their members:
// `eachMember(record, visit)` calls `visit(key, member)` for every member in order. `Json` is
// nlohmann::json or nlohmann::ordered_json.
namespace stillmoor {

// One member read strictly: a text, or a list of texts; any other value, null included, is refused.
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

// Every member under its key, in the order `eachMember` names them.
template <class Json, class Record, class EachMember>
Json membersToJson(const Record& record, EachMember eachMember) {
    Json json = Json::object();
    eachMember(record, [&](std::string_view key, const auto& value) { json[std::string(key)] = value; });
    return json;
}

// Fills every member from the object; false when `json` is no object or a member is missing, null
// or not of its member's type. Other members of the object are ignored.
template <class Json, class Record, class EachMember>
bool readJsonMembers(const Json& json, Record& record, EachMember eachMember) {
    if (!json.is_object()) return false;
    bool complete = true;
    eachMember(record, [&](std::string_view key, auto& value) {
        auto member = json.find(std::string(key));
        if (member == json.end() || !readJsonField(*member, value)) complete = false;
    });
    return complete;
}

// Calls `visit(name, value)` for each member of the object under "blocks"; false when there is no
// such object or a visit returns false, which ends the walk.
template <class Json, class Visit>
bool forEachBlock(const Json& json, Visit visit) {
    if (!json.is_object()) return false;
    auto blocks = json.find("blocks");
    if (blocks == json.end() || !blocks->is_object()) return false;
    for (const auto& [name, value] : blocks->items()) {
        if (!visit(name, value)) return false;
    }
    return true;
}

}  // namespace stillmoor
