#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/read_limits.h"
#include "shared/browsing_reports.h"
#include "shared/stored_settings_value.h"
#include "shared/text_list.h"

// The block state the agent publishes for the Safari extension under the app-group key
// "blockListInfo", and the one way both sides write and read its text.
namespace stillmoor::shared {

// One block that blocks now. The agent always writes lock "none" and the two empty texts; the
// members stay in the text for the extension. The agent's lists share the block's own where they
// are the block's list as it stands: a hosts list of a million websites is held once, and records
// of two engine runs compare by identity.
struct BlockInfo {
    std::string lock = "none";
    std::string password;
    std::string randomTextLength;
    TextList blockList;
    TextList exceptionList;
    TextList allowanceList;
    TextList titleList;

    bool operator==(const BlockInfo&) const = default;
};

// Records by block name; the text holds them as the member "blocks".
using BlockListInfo = std::map<std::string, BlockInfo>;

// The most the text takes in the app-group suite, from the largest settings document the agent
// stores: each byte of the document at most three ("/" is written "\/", and the suite escapes that
// backslash again), a record's own members less than its block takes in the document.
inline constexpr std::size_t kLargestStoredBlockListInfo = 3 * kLargestSettingsDocument;
// The suite's readers take it beside the most counts Safari's extension hands over, the published
// flags and the suite's own form: the counts never take the block list's room.
static_assert(kLargestStoredBlockListInfo + kMostUnwrittenBrowsing + platform::read_limits::kMebibyte <=
              platform::read_limits::kUserDefaults);

// Compact JSON, every member of every record present, "/" written as "\/", other characters beyond
// ASCII as UTF-8. Absent when a name or entry is not valid UTF-8, so no text can be written. Built
// to its size: a text of tens of MiB takes no room beyond its own.
std::optional<std::string> encodeBlockListInfo(const BlockListInfo& blocks);

// The size of that text, absent when there is none; nothing is built.
std::optional<std::size_t> blockListInfoSize(const BlockListInfo& blocks);

// Whether `text` is exactly that text, told without building it: false also when there is none.
bool isBlockListInfoText(std::string_view text, const BlockListInfo& blocks);

// The records of a text, or absent when any of them is incomplete: every block needs all seven
// members, the first three texts and the other four arrays of texts. Unknown members are ignored.
// "{}", which the agent stores when it has nothing to say, has no "blocks" and so decodes to absent.
std::optional<BlockListInfo> decodeBlockListInfo(std::string_view text);

}  // namespace stillmoor::shared
