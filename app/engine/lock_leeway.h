#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date.h"
#include "shared/settings.h"

// What the lock guard lets change of a held block's lock, found by asking the guard itself, so
// that what the settings page offers follows the guard's own rules.
namespace stillmoor::engine {

struct LockLeeway {
    // The lock words the block's lock may become ("none", "window", "schedule", "delay",
    // "password", "spassword", "randomText", "restart"), its own kind among them.
    std::vector<std::string_view> kinds;
    // Why each part stays as it is; empty where it may change (within the guard's rules): the kind
    // and its lead time or delay, the time window, the password, the length of the random text,
    // and what happens when the lock ends.
    std::string lock;
    std::string window;
    std::string password;
    std::string randomTextLength;
    std::string ends;
    // The shortest random text the guard takes, the block's length as the stop reads it, where it
    // may not get shorter under the block's own lock or under the random-text lock a start or the
    // page's form puts in its place; absent where any length may be set.
    std::optional<std::int64_t> shortestRandomText;
};

// For the block `name` of `document` at `now`, as the page would change it; everything may change
// of a block that is not held.
LockLeeway lockLeeway(const shared::Settings& document, const std::string& name, Date now);

}  // namespace stillmoor::engine
