/*
 * Converts the relay's per-block record to and from ordered JSON, and hashes passwords for it. A
 * single field table drives both directions, so the keys and their order stay the same for writing
 * and reading. The list form nests each record under its block name inside "blocks".
 */
#include "relay/relay_block_info.h"

#include <nlohmann/json.hpp>

#include "platform/sha256.h"
#include "shared/json_record.h"

namespace stillmoor::relay {
namespace {

using Json = nlohmann::ordered_json;

// Every field with its key, in field order; for a RelayBlockInfo, const or not.
constexpr auto eachField = [](auto& record, auto visit) {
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
};

}  // namespace

RelayBlockInfo makeDefaultRelayBlockInfo() { return RelayBlockInfo{}; }

Json toJson(const RelayBlockInfo& record) { return shared::membersToJson<Json>(record, eachField); }

std::optional<RelayBlockInfo> relayBlockInfoFromJson(const Json& json) {
    RelayBlockInfo record;
    if (!shared::readJsonMembers(json, record, eachField)) return std::nullopt;
    return record;
}

Json toJson(const RelayBlockListInfo& list) {
    Json blocks = Json::object();
    // A repeated name replaces the earlier record at the first one's position, so the later record
    // wins.
    for (const auto& [name, record] : list.blocks) blocks[name] = toJson(record);
    return Json{{"blocks", std::move(blocks)}};
}

// Whatever the password's length, the digest is 64 hex digits after the prefix.
std::string passwordHash(std::string_view password) { return "SHA256-" + platform::sha256Hex(password); }

}  // namespace stillmoor::relay
