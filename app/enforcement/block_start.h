#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/enforcement/device_block.h"
#include "app/engine/operation_context.h"
#include "app/engine/operation_outcome.h"
#include "platform/date.h"
#include "platform/notifier.h"
#include "shared/lock_holds.h"
#include "shared/settings.h"

namespace stillmoor::agent {
class AgentState;
}

namespace stillmoor::enforcement {

// Where a start was asked for; a start from the status menu is confirmed with a notification.
enum class StartSource { command, menu, page };

// The title of the notice that tells why a start chosen in the menu did not happen.
inline constexpr std::string_view kNotStartedTitle = "Your block did not start";

// Minutes of a start: no lock, as the block stands, or any other value for a timed start.
inline constexpr std::int64_t kStartWithNoLock = 0;
inline constexpr std::int64_t kStartAsIs = -1;

// What a start works with: the change itself, and what confirms a start from the menu.
struct StartContext {
    engine::OperationContext operation;
    platform::Notifier& notifier;
    // A device block started from the menu carries out its action at once.
    DeviceActionContext deviceActions;
};
StartContext startContext(agent::AgentState& state);

// The stamp a timed start writes for `end`. A stamp holds no seconds, so it names the first whole
// minute at or after `end`: a lock holds at least as long as asked, and less than a minute more.
std::string timedEndStamp(Date end);

// What `startBlock` (`device` false) or `startDeviceBlock` (`device` true) writes into the block at
// `now`, a timed start's end as `endStamp`: false where it leaves the block as it is.
bool writeStart(shared::Block& block, bool device, Date now, std::int64_t minutes, std::string_view endStamp);

// Starts the website and application block `name`: switched on, its breaks idle, and with no lock
// (minutes 0, the block becomes continuous), as it stands (-1, a spent delay lock armed again) or
// locked until `end` (any other minutes, the block becomes continuous; the end written as
// `timedEndStamp` writes it). Saves, runs the engine,
// refreshes the settings page, then confirms a start from the menu. The caller has checked that
// the block may be started; nothing happens for a name no block has. A start that would weaken a
// locked block is refused by the lock guard: nothing changes and the reason is returned (and, from
// the menu, shown in a notification). A dated autostart that locks the block until a date still
// ahead is kept. A start made answers what became of its save. The guard judges it with what the
// requester has `proven` (the settings password, which lets a start change its lock).
engine::OperationOutcome startBlock(const StartContext& context, StartSource source, const std::string& name, Date end,
                                    std::int64_t minutes, shared::Openings proven = {});

// Starts the device block `name` (its full stored name): with no lock only a scheduled block is
// switched on; as-is it is switched on with a spent delay lock armed again; timed it becomes
// continuous and active until `end` (its `timer`, as `timedEndStamp` writes it). Breaks are left alone. Saves, runs the
// engine and refreshes the settings page; a start from the menu carries out the device action at once and is confirmed
// once it has been carried out (a failed one is told instead). Refused by the lock guard as `startBlock` is.
engine::OperationOutcome startDeviceBlock(const StartContext& context, StartSource source, const std::string& name,
                                          Date end, std::int64_t minutes, shared::Openings proven = {});

}  // namespace stillmoor::enforcement
