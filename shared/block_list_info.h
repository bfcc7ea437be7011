#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The block state the agent publishes for the Safari extension under the app-group key
// "blockListInfo", and the one way both sides write and read its text.
namespace stillmoor::shared {

// One block that blocks now. The agent always writes lock "none" and the two empty texts; the
// members stay in the text for the extension.
struct BlockInfo {
    std::string lock = "none";
    std::string password;
    std::string randomTextLength;
    std::vector<std::string> blockList;
    std::vector<std::string> exceptionList;
    std::vector<std::string> allowanceList;
    std::vector<std::string> titleList;

    bool operator==(const BlockInfo&) const = default;
};

// Records by block name; the text holds them as the member "blocks".
using BlockListInfo = std::map<std::string, BlockInfo>;

// Compact JSON, every member of every record present, "/" written as "\/", other characters beyond
// ASCII as UTF-8. Absent when a name or entry is not valid UTF-8, so no text can be written.
std::optional<std::string> encodeBlockListInfo(const BlockListInfo& blocks);

// The records of a text, or absent when any of them is incomplete: every block needs all seven
// members, the first three texts and the other four arrays of texts. Unknown members are ignored.
// "{}", which the agent stores when it has nothing to say, has no "blocks" and so decodes to absent.
std::optional<BlockListInfo> decodeBlockListInfo(std::string_view text);

}  // namespace stillmoor::shared
