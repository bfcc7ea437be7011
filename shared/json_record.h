#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "shared/result.h"
#include "shared/text_list.h"

// Records kept as JSON objects (the settings document, the agent's records for the Safari
// extension, the relays' replies), written and read through one list of their members:
// `eachMember(record, visit)` calls `visit(key, member)` for every member in order, for a record
// const or not. `Json` is nlohmann::json or nlohmann::ordered_json.
//
// What a member is decides how it is written and read:
// - a text or a list of texts: always written; missing, null or of another type fails the record;
// - an optional text: written only when present; missing or null reads as absent, so an empty
//   text stays apart from none;
// - `withDefault(member)`: missing or null leaves the value the record already holds;
// - `nested(member, eachMember)`: a record, a list of records, or records by name, each through
//   its own `eachMember`; required like a text.
namespace stillmoor::shared {

template <class T>
struct WithDefault {
    T& value;
};

template <class T>
WithDefault<T> withDefault(T& value) {
    return {value};
}

template <class T, class EachMember>
struct Nested {
    T& value;
    EachMember eachMember;
};

template <class T, class EachMember>
Nested<T, EachMember> nested(T& value, EachMember eachMember) {
    return {value, eachMember};
}

template <class Json, class Record, class EachMember>
Json membersToJson(const Record& record, EachMember eachMember);
template <class Json, class Record, class EachMember>
Status readJsonMembers(const Json& json, Record& record, EachMember eachMember);

// --- writing ------------------------------------------------------------------------------------

template <class Json, class Record, class EachMember>
Json nestedToJson(const Record& record, EachMember eachMember) {
    return membersToJson<Json>(record, eachMember);
}

template <class Json, class Record, class EachMember>
Json nestedToJson(const std::vector<Record>& records, EachMember eachMember) {
    Json list = Json::array();
    for (const auto& record : records) list.push_back(membersToJson<Json>(record, eachMember));
    return list;
}

template <class Json, class Record, class EachMember>
Json nestedToJson(const std::map<std::string, Record>& records, EachMember eachMember) {
    Json object = Json::object();
    for (const auto& [name, record] : records) object[name] = membersToJson<Json>(record, eachMember);
    return object;
}

template <class Json>
void writeJsonMember(Json& object, std::string_view key, const std::string& value) {
    object[std::string(key)] = value;
}

template <class Json>
void writeJsonMember(Json& object, std::string_view key, const std::vector<std::string>& value) {
    object[std::string(key)] = value;
}

template <class Json>
void writeJsonMember(Json& object, std::string_view key, const TextList& value) {
    writeJsonMember(object, key, value.items());
}

template <class Json>
void writeJsonMember(Json& object, std::string_view key, const std::optional<std::string>& value) {
    if (value) object[std::string(key)] = *value;
}

template <class Json, class T>
void writeJsonMember(Json& object, std::string_view key, const WithDefault<T>& member) {
    writeJsonMember(object, key, member.value);
}

template <class Json, class T, class EachMember>
void writeJsonMember(Json& object, std::string_view key, const Nested<T, EachMember>& member) {
    object[std::string(key)] = nestedToJson<Json>(member.value, member.eachMember);
}

// Every member under its key, in the order `eachMember` names them.
template <class Json, class Record, class EachMember>
Json membersToJson(const Record& record, EachMember eachMember) {
    Json json = Json::object();
    eachMember(record, [&](std::string_view key, const auto& member) { writeJsonMember(json, key, member); });
    return json;
}

template <class T>
inline constexpr bool isOptionalText = false;
template <>
inline constexpr bool isOptionalText<std::optional<std::string>> = true;

// --- writing as text ----------------------------------------------------------------------------

// The same records written straight as compact JSON text, byte for byte as membersToJson(...).dump()
// writes them, without the tree of values in between: a month's settings document is megabytes of
// texts, each written once where the tree would copy it twice.

// How a JSON string writes "/": as itself, as nlohmann's dump does, or as "\/", as the text the agent
// publishes for the Safari extension has always written it.
enum class Slash { plain, escaped };

// `text` as a JSON string, escaped as nlohmann's dump escapes it (no escape above U+001F), "/" as
// `slash` says; false, with part of it appended, when it is not valid UTF-8.
bool appendJsonString(std::string& out, std::string_view text, Slash slash = Slash::plain);

template <class Record, class EachMember>
bool appendMembersText(std::string& out, const Record& record, EachMember eachMember);

inline bool appendJsonValueText(std::string& out, const std::string& value) { return appendJsonString(out, value); }

inline bool appendJsonValueText(std::string& out, const std::vector<std::string>& values) {
    out += '[';
    bool first = true;
    for (const auto& value : values) {
        if (!first) out += ',';
        first = false;
        if (!appendJsonString(out, value)) return false;
    }
    out += ']';
    return true;
}

inline bool appendJsonValueText(std::string& out, const TextList& values) {
    return appendJsonValueText(out, values.items());
}

template <class Record, class EachMember>
bool appendNestedText(std::string& out, const Record& record, EachMember eachMember) {
    return appendMembersText(out, record, eachMember);
}

template <class Record, class EachMember>
bool appendNestedText(std::string& out, const std::vector<Record>& records, EachMember eachMember) {
    out += '[';
    bool first = true;
    for (const auto& record : records) {
        if (!first) out += ',';
        first = false;
        if (!appendMembersText(out, record, eachMember)) return false;
    }
    out += ']';
    return true;
}

template <class Record, class EachMember>
bool appendNestedText(std::string& out, const std::map<std::string, Record>& records, EachMember eachMember) {
    out += '{';
    bool first = true;
    for (const auto& [name, record] : records) {
        if (!first) out += ',';
        first = false;
        if (!appendJsonString(out, name)) return false;
        out += ':';
        if (!appendMembersText(out, record, eachMember)) return false;
    }
    out += '}';
    return true;
}

// One member, with its key; an absent optional text writes nothing. `first` says whether a comma
// goes before it, and is cleared once one is written.
template <class Member>
bool appendJsonMemberText(std::string& out, bool& first, std::string_view key, const Member& member) {
    if constexpr (isOptionalText<Member>) {
        if (!member) return true;
        return appendJsonMemberText(out, first, key, *member);
    } else {
        if (!first) out += ',';
        first = false;
        if (!appendJsonString(out, key)) return false;
        out += ':';
        return appendJsonValueText(out, member);
    }
}

template <class T>
bool appendJsonMemberText(std::string& out, bool& first, std::string_view key, const WithDefault<T>& member) {
    return appendJsonMemberText(out, first, key, member.value);
}

template <class T, class EachMember>
bool appendJsonMemberText(std::string& out, bool& first, std::string_view key, const Nested<T, EachMember>& member) {
    if (!first) out += ',';
    first = false;
    if (!appendJsonString(out, key)) return false;
    out += ':';
    return appendNestedText(out, member.value, member.eachMember);
}

// Every member under its key as one JSON object, appended to `out`; false when a text is not UTF-8.
template <class Record, class EachMember>
bool appendMembersText(std::string& out, const Record& record, EachMember eachMember) {
    out += '{';
    bool first = true;
    bool written = true;
    eachMember(record, [&](std::string_view key, const auto& member) {
        if (written) written = appendJsonMemberText(out, first, key, member);
    });
    out += '}';
    return written;
}

// --- reading ------------------------------------------------------------------------------------

// One value read strictly: a text, or a list of texts; any other value, null included, is refused.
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

template <class Json>
bool readJsonField(const Json& value, TextList& into) {
    std::vector<std::string> items;
    if (!readJsonField(value, items)) return false;
    into = std::move(items);
    return true;
}

template <class Json>
bool readJsonField(const Json& value, std::optional<std::string>& into) {
    std::string text;
    if (!readJsonField(value, text)) return false;
    into = std::move(text);
    return true;
}

// Read in place, so that what the record holds stays for the members it does not read.
template <class Json, class Record, class EachMember>
bool readNested(const Json& value, Record& record, EachMember eachMember) {
    return readJsonMembers(value, record, eachMember).ok();
}

template <class Json, class Record, class EachMember>
bool readNested(const Json& value, std::vector<Record>& records, EachMember eachMember) {
    if (!value.is_array()) return false;
    records.clear();
    for (const auto& item : value) {
        Record record;
        if (!readJsonMembers(item, record, eachMember)) return false;
        records.push_back(std::move(record));
    }
    return true;
}

template <class Json, class Record, class EachMember>
bool readNested(const Json& value, std::map<std::string, Record>& records, EachMember eachMember) {
    if (!value.is_object()) return false;
    records.clear();
    for (const auto& [name, item] : value.items()) {
        Record record;
        if (!readJsonMembers(item, record, eachMember)) return false;
        records.emplace(name, std::move(record));
    }
    return true;
}

template <class T>
inline constexpr bool isOptionalMember = false;
template <class T>
inline constexpr bool isOptionalMember<std::optional<T>> = true;

// `value` is null when the member is missing or null.
template <class Json, class Member>
bool readJsonMember(const Json* value, Member& member) {
    if (value) return readJsonField(*value, member);
    if constexpr (isOptionalMember<Member>) member.reset();
    return isOptionalMember<Member>;
}

template <class Json, class T>
bool readJsonMember(const Json* value, WithDefault<T>& member) {
    return !value || readJsonField(*value, member.value);
}

template <class Json, class T, class EachMember>
bool readJsonMember(const Json* value, Nested<T, EachMember>& member) {
    return value && readNested(*value, member.value, member.eachMember);
}

// Fills every member from the object; fails, naming the first member that could not be read, when
// `json` is no object or a member is not what its kind above allows. Other members of the object
// are ignored.
template <class Json, class Record, class EachMember>
Status readJsonMembers(const Json& json, Record& record, EachMember eachMember) {
    if (!json.is_object()) return failed("not an object");
    std::optional<std::string> unread;
    eachMember(record, [&](std::string_view key, auto&& member) {
        if (unread) return;
        auto found = json.find(std::string(key));
        const Json* value = found == json.end() || found->is_null() ? nullptr : &*found;
        if (!readJsonMember(value, member)) unread = std::string(key);
    });
    if (unread) return failed("\"" + *unread + "\" is missing or of the wrong kind");
    return {};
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

}  // namespace stillmoor::shared
