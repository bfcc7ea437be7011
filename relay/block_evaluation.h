#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date.h"
#include "relay/relay_block_info.h"
#include "relay/usage_source.h"
#include "shared/block_text_break.h"
#include "shared/settings.h"

// The steps of one block's evaluation inside a reply build, in the order they run.
namespace stillmoor::relay {

// The instants of one build, the same for every block.
struct BuildClock {
    Date now;
    Date nowMinute;  // now with second and fraction 0

    static BuildClock at(Date now);
};

// What the selection learns of a block and the breaks step works with.
struct BlockState {
    RelayBlockInfo record;
    std::optional<Date> blockStart;     // absent when `startTime` is unreadable
    std::optional<Date> pomodoroStart;  // absent when `pomodoroTime` is absent, empty or unreadable
    bool activeNow = false;             // applies to the user and blocks now
    std::string activeBreaks{shared::kNoBreak};
    std::optional<Date> scheduleStart;  // of the entry in force
    std::optional<Date> scheduleEnd;
};

// Dates, user, schedule and the lock countdowns of an enabled block.
BlockState selectBlock(const shared::Block& block, std::string_view loginName, const BuildClock& clock);

enum class Outcome {
    blocking,       // the block's websites are blocked
    allowanceOpen,  // time or sessions are left: the websites are allowed and counted
    breakRunning,   // a random-text or delay break runs: nothing is listed
    pomodoroBreak,  // the break phase of a pomodoro by the clock: nothing is listed
};

struct BreakResult {
    Outcome outcome = Outcome::blocking;
    // An allowance is open and the settings make the block unchangeable while it is.
    bool breakUsage = false;
    // The break text that replaces the record's lock (random-text and delay breaks).
    std::optional<std::string> breakLockText;
};

// Allowances, rewards, sessions, breaks and pomodoro of a block that blocks now. May fill the
// record's allowance and pomodoro fields and append to `magicSeconds`.
BreakResult runBreakStep(std::string_view name, const shared::Block& block, const shared::SubSettings& options,
                         BlockState& state, const BuildClock& clock, UsageSource& usage,
                         std::vector<std::int64_t>& magicSeconds);

// The lock fields of a block that blocks now. Its lists are filled apart (fillLists): only once the
// record is known to fit in the reply, as they can be megabytes.
void fillRecord(const shared::Block& block, const shared::SubSettings& options, const BreakResult& result,
                RelayBlockInfo& record);

// Whether the record of a block with this outcome carries the block's websites, exceptions and
// titles.
bool sendsLists(Outcome outcome);
// Appends the block's lists to the record's, which are empty, where the outcome sends them.
void fillLists(const shared::Block& block, Outcome outcome, RelayBlockInfo& record);
// Each text of the block's "title:" entries, in order: what the record's titleList carries.
void forEachTitle(const shared::Block& block, const std::function<void(std::string_view title)>& visit);

// A minute count as the record carries it: whole minutes between the two instants, unsigned.
std::string minutesText(Date from, Date to);

}  // namespace stillmoor::relay
