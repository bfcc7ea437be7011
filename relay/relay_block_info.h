#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The per-block record of the block-list reply and its map by block name.
namespace stillmoor::relay {

struct RelayBlockInfo {
    std::string allowance;
    std::string allowanceRemaining;
    std::string pomodoroPeriodRemaining;
    std::string pomodoroPeriodState;
    std::string lock = "none";
    std::string password;
    std::string randomTextLength;
    std::string lockTimeLeft;
    std::vector<std::string> blockList;
    std::vector<std::string> exceptionList;
    std::vector<std::string> titleList;
    std::vector<std::string> allowanceUrlList;
    std::vector<std::string> allowanceTitleList;

    bool operator==(const RelayBlockInfo&) const = default;
};

RelayBlockInfo makeDefaultRelayBlockInfo();

// The thirteen members in field order.
nlohmann::ordered_json toJson(const RelayBlockInfo& record);
// Every member required, with its type; absent otherwise.
std::optional<RelayBlockInfo> relayBlockInfoFromJson(const nlohmann::ordered_json& json);

// Block name to record, in the order the records were added.
struct RelayBlockListInfo {
    std::vector<std::pair<std::string, RelayBlockInfo>> blocks;

    bool operator==(const RelayBlockListInfo&) const = default;
};

// {"blocks": {name: record, ...}}.
nlohmann::ordered_json toJson(const RelayBlockListInfo& list);

// The form in which a password reaches the extension: "SHA256-" and the lower-case hexadecimal
// SHA-256 digest of its UTF-8 bytes.
std::string passwordHash(std::string_view password);

}  // namespace stillmoor::relay
