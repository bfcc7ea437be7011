#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date.h"
#include "relay/record_sizes.h"
#include "relay/usage_source.h"
#include "shared/settings.h"

// Turns the stored settings into the block-list reply: which blocks the browser blocks now, what
// is left of their allowances and breaks, and how long their locks still run.
namespace stillmoor::relay {

// A block's record is left out when the encoded block map with the record's entry (its name and
// record) would pass this.
inline constexpr std::size_t kBlockMapLimit = 999'000;

struct ReplyInputs {
    const std::optional<shared::Settings>& settings;
    std::string_view ignoreIncognito;  // "true" or "false"
    std::string_view loginName;        // the account the relay runs for
    Date now;
    UsageSource& usage;
    // Measured for `settings` as they are held; absent, or measured for other settings, the build
    // measures each block as it goes.
    const RecordSizes* recordSizes = nullptr;
};

struct BuiltReply {
    std::string browserString;
    // Seconds of the minute at which the reply must be built again (a break begins or ends).
    std::vector<std::int64_t> magicSeconds;
};

BuiltReply buildBrowserString(const ReplyInputs& inputs);

}  // namespace stillmoor::relay
