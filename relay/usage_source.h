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

    // The questions of one reply build come between these two calls and may share what they read
    // of the statistics; a later build reads afresh.
    virtual void beginBuild() {}
    virtual void endBuild() {}
};

// Begins a build for as long as it lives.
class UsageBuild {
public:
    explicit UsageBuild(UsageSource& usage) : usage_(usage) { usage_.beginBuild(); }
    ~UsageBuild() { usage_.endBuild(); }
    UsageBuild(const UsageBuild&) = delete;
    UsageBuild& operator=(const UsageBuild&) = delete;

private:
    UsageSource& usage_;
};

}  // namespace stillmoor::relay
