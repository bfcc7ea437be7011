#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/lock_guard.h"
#include "platform/date.h"
#include "shared/settings.h"

// The rule families the lock guard judges a locked block's fields and the options by, each in a
// file of its own; the guard itself (lock_guard.cpp) reads the classifications and asks them.
namespace stillmoor::engine::guard_rules {

// Why a change is refused; nothing when it is not.
using Verdict = std::optional<std::string>;

// The start of every refusal for a locked block.
std::string lockedBlock(const std::string& name);

// ---------------------------------------------------------------- breaks and budgets

// Fields 4 to 10 of a random-text or delay record: its state and the end of what runs.
std::vector<std::string_view> stateFields(std::string_view spec);

// Whether `after` makes the break or budget `before` more generous. "none" is the strongest rule;
// an unreadable rule may only stay as it is or become "none".
bool breakWeakened(std::string_view before, std::string_view after, ChangeAuthority authority);

// ---------------------------------------------------------------- schedule periods

// The periods of a list by their times, each time in list order.
class PeriodsByTimes {
public:
    explicit PeriodsByTimes(const std::vector<shared::Schedule>& periods);
    // The first period of these times not taken yet.
    std::optional<std::size_t> take(const shared::Schedule& period);

private:
    std::map<std::string, std::deque<std::size_t>> places_;
};

Verdict scheduleVerdict(const std::string& name, const shared::Block& before, const shared::Block& after,
                        ChangeAuthority authority);

// ---------------------------------------------------------------- the lock

Verdict lockVerdict(const std::string& name, const shared::Block& before, const shared::Block& after, Date now);
Verdict randomTextVerdict(const std::string& name, const shared::Block& before, const shared::Block& after);

// ---------------------------------------------------------------- the options

// While a block is locked: a pause, and every option moved toward its laxer value.
Verdict documentVerdict(const shared::Settings& before, const shared::Settings& after, ChangeAuthority authority);

}  // namespace stillmoor::engine::guard_rules
