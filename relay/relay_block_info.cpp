#include "relay/relay_block_info.h"

#include "platform/sha256.h"
#include "shared/json_texts.h"

namespace stillmoor::relay {
namespace {

using Json = nlohmann::ordered_json;

// Every field with its key, in field order; `Record` is RelayBlockInfo, const or not.
template <class Record, class Visit>
void eachField(Record& record, Visit visit) {
    visit("allowance", record.allowance);
    visit("allowanceRemaining", record.allowanceRemaining);
    visit("pomodoroPeriodRemaining", record.pomodoroPeriodRemaining);
    visit("pomodoroPeriodState", record.pomodoroPeriodState);
    visit("lock", record.lock);
    visit("password", record.password);
    visit("randomTextLength", record.randomTextLength);
    visit("lockTimeLeft", record.lockTimeLeft);
    visit("blockList", record.blockList);
    visit("exceptionList", record.exceptionList);
    visit("titleList", record.titleList);
    visit("allowanceUrlList", record.allowanceUrlList);
    visit("allowanceTitleList", record.allowanceTitleList);
}

}  // namespace

RelayBlockInfo makeDefaultRelayBlockInfo() { return RelayBlockInfo{}; }

Json toJson(const RelayBlockInfo& record) {
    Json json = Json::object();
    eachField(record, [&](const char* key, const auto& value) { json[key] = value; });
    return json;
}

std::optional<RelayBlockInfo> relayBlockInfoFromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    RelayBlockInfo record;
    bool complete = true;
    eachField(record, [&](const char* key, auto& value) {
        auto member = json.find(key);
        if (member == json.end() || !readJsonField(*member, value)) complete = false;
    });
    if (!complete) return std::nullopt;
    return record;
}

Json toJson(const RelayBlockListInfo& list) {
    Json blocks = Json::object();
    for (const auto& [name, record] : list.blocks) blocks[name] = toJson(record);
    return Json{{"blocks", std::move(blocks)}};
}

std::optional<RelayBlockListInfo> relayBlockListInfoFromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    auto blocks = json.find("blocks");
    if (blocks == json.end() || !blocks->is_object()) return std::nullopt;
    RelayBlockListInfo list;
    for (const auto& [name, value] : blocks->items()) {
        auto record = relayBlockInfoFromJson(value);
        if (!record) return std::nullopt;
        list.blocks.emplace_back(name, std::move(*record));
    }
    return list;
}

std::string passwordHash(std::string_view password) { return "SHA256-" + platform::sha256Hex(password); }

}  // namespace stillmoor::relay
