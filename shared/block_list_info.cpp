#include "shared/block_list_info.h"

#include <nlohmann/json.hpp>

namespace stillmoor {
namespace {

using Json = nlohmann::json;

// Every member with its key, in the order the text lists them; `Record` is BlockInfo, const or not.
template <class Record, class Visit>
void eachMember(Record& record, Visit visit) {
    visit("lock", record.lock);
    visit("password", record.password);
    visit("randomTextLength", record.randomTextLength);
    visit("blockList", record.blockList);
    visit("exceptionList", record.exceptionList);
    visit("allowanceList", record.allowanceList);
    visit("titleList", record.titleList);
}

bool read(const Json& value, std::string& into) {
    if (!value.is_string()) return false;
    into = value.get<std::string>();
    return true;
}

bool read(const Json& value, std::vector<std::string>& into) {
    if (!value.is_array()) return false;
    into.clear();
    for (const auto& item : value) {
        if (!item.is_string()) return false;
        into.push_back(item.get<std::string>());
    }
    return true;
}

std::optional<BlockInfo> readRecord(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    BlockInfo record;
    bool complete = true;
    eachMember(record, [&](const char* key, auto& value) {
        auto member = json.find(key);
        if (member == json.end() || !read(*member, value)) complete = false;
    });
    if (!complete) return std::nullopt;
    return record;
}

}  // namespace

std::optional<std::string> encodeBlockListInfo(const BlockListInfo& blocks) {
    // Members in field order, which readers need not rely on.
    using Ordered = nlohmann::ordered_json;
    Ordered records = Ordered::object();
    for (const auto& [name, record] : blocks) {
        Ordered json = Ordered::object();
        eachMember(record, [&](const char* key, const auto& value) { json[key] = value; });
        records[name] = std::move(json);
    }
    std::string text;
    try {
        Ordered document = Ordered::object();
        document["blocks"] = std::move(records);
        text = document.dump();
    } catch (const Ordered::type_error&) {
        return std::nullopt;  // a text that is not UTF-8
    }
    // A "/" can only stand inside a string, and no byte of a longer UTF-8 character is one.
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::optional<BlockListInfo> decodeBlockListInfo(std::string_view text) {
    auto json = Json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto blocks = json.find("blocks");
    if (blocks == json.end() || !blocks->is_object()) return std::nullopt;
    BlockListInfo result;
    for (const auto& [name, value] : blocks->items()) {
        auto record = readRecord(value);
        if (!record) return std::nullopt;
        result.emplace(name, std::move(*record));
    }
    return result;
}

}  // namespace stillmoor
