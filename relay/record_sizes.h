#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "shared/settings.h"

// What the large parts of each block's record take in the reply, measured once for the settings
// held: a reply build then knows a record's size before it copies the block's lists into it, and a
// block too large to send costs it nothing in proportion to its lists.
namespace stillmoor::relay {

// The length of a text as the JSON encoder writes it in a record, quotes and escapes included;
// absent when the text is not UTF-8, which the encoder refuses.
std::optional<std::size_t> encodedTextSize(std::string_view text);

struct BlockRecordSizes {
    // The block's name as the map's key writes it (never refused: bytes that are not UTF-8 are
    // replaced).
    std::size_t quotedName = 0;
    // What the record's lists hold between their brackets when it carries the block's websites,
    // exceptions and titles: the texts and the commas between them. Absent when a text cannot be
    // encoded.
    std::optional<std::size_t> listsInside = 0;
};

BlockRecordSizes measureBlockRecord(std::string_view name, const shared::Block& block);

// One for each block of the settings, in their order.
class RecordSizes {
public:
    RecordSizes() = default;
    explicit RecordSizes(const shared::Settings& settings);

    // Whether these can be those of `settings`: as many blocks. A build of other settings measures
    // its own.
    bool match(const shared::Settings& settings) const { return blocks_.size() == settings.blocks.size(); }
    const BlockRecordSizes& operator[](std::size_t block) const { return blocks_[block]; }

private:
    std::vector<BlockRecordSizes> blocks_;
};

}  // namespace stillmoor::relay
