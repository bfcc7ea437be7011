#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stillmoor::appex {

// One blocking block as the agent publishes it for Safari.
struct BlockInfo {
    std::string lock;
    std::string password;
    std::string randomTextLength;
    std::vector<std::string> blockList;      // website rules
    std::vector<std::string> exceptionList;  // website rules that unblock
    std::vector<std::string> allowanceList;  // websites of a running allowance
    std::vector<std::string> titleList;

    bool operator==(const BlockInfo&) const = default;
};

// By block name.
using BlockListInfo = std::map<std::string, BlockInfo>;

// The "blockListInfo" text. Absent when it is not JSON of the published form: a record lacking a
// member, or holding a null or a value of another type, makes the whole text unreadable.
std::optional<BlockListInfo> decodeBlockListInfo(std::string_view text);

}  // namespace stillmoor::appex
