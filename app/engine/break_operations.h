#pragma once

#include <optional>
#include <string>

#include "app/engine/operation_context.h"
#include "app/engine/operation_outcome.h"
#include "app/storage/settings_store.h"

// Random-text and delay breaks started and ended on request. The break text is the block's own
// for a continuous block, otherwise that of the first schedule entry current now (today's weekday,
// from its start until its end, an end of 0:00 meaning the next midnight) that holds a break of the
// kind. When a text is found the operation stores the new text, saves, runs the engine and
// refreshes the settings page; otherwise nothing happens. No notification is posted. Each answers
// what became of its save, success when there was nothing to save.
namespace stillmoor::engine {

// A break of the text's length in minutes from now, replacing one under way.
storage::SaveResult startRandomTextUnblock(const OperationContext& context, const std::string& name);

// The countdown, then the break, from now, replacing one under way.
storage::SaveResult startDelayBreak(const OperationContext& context, const std::string& name);

// The break back to idle. The engine, having found a break over in the schedule entry with id
// `scheduleEntryId`, passes that id so that exactly the text it read is ended, whatever time it
// is; without it the text is found as above.
storage::SaveResult stopRandomTextBreak(const OperationContext& context, const std::string& name,
                                        const std::optional<std::string>& scheduleEntryId = std::nullopt);
storage::SaveResult stopDelayBreak(const OperationContext& context, const std::string& name,
                                   const std::optional<std::string>& scheduleEntryId = std::nullopt);

// The same four asked for by a person who is told what became of it.
enum class BreakRequest { startRandomText, stopRandomText, startDelay, stopDelay };
// Carried out as the operation above; refused, with one sentence for the user, when the block
// has no break of that kind where the operation acts now, when its text cannot be rewritten, or
// when the lock guard refuses.
OperationOutcome requestBreak(const OperationContext& context, const std::string& name, BreakRequest request);

}  // namespace stillmoor::engine
