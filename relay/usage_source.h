#pragma once

#include <cstdint>
#include <string_view>

#include "platform/date.h"

namespace stillmoor::relay {

// The recorded use the reply builder needs for allowances, rewards and sessions, in the same
// figures the agent computes.
class UsageSource {
public:
    virtual ~UsageSource() = default;
    // Seconds of use of the named block's entries from `from` to `to`; `users` is the block's own
    // users text. The device block's name gives all application use.
    virtual std::int64_t blockUsage(std::string_view blockName, std::string_view users, Date from, Date to) = 0;
    // Completed sessions of use of the named block's entries from `from` to `to`.
    virtual std::int64_t continuousBlockUsage(std::string_view blockName, Date from, Date to,
                                              std::int64_t maximumSessionMinutes) = 0;
};

}  // namespace stillmoor::relay
