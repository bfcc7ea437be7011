#include "app/engine/break_operations.h"

#include <functional>

#include "app/agent/agent_state.h"
#include "app/engine/change_steps.h"
#include "app/engine/guarded_change.h"
#include "platform/mutex.h"
#include "shared/block_text_break.h"
#include "shared/block_text_names.h"
#include "shared/schedule_entry_times.h"

namespace stillmoor::engine {
namespace {

// The new break text for the text found, absent when it cannot be rewritten.
using BreakRewrite = std::function<std::optional<std::string>(std::string_view spec, Date now)>;

// The break text the operation acts on, as a pointer into `block`.
std::string* findBreakText(shared::Block& block, shared::BreakKind kind, Date now,
                           const std::optional<std::string>& scheduleEntryId) {
    auto holdsKind = [kind](const std::string& spec) { return shared::breakKind(spec) == kind; };
    if (scheduleEntryId) {
        for (auto& entry : block.schedule) {
            if (entry.id == *scheduleEntryId) return holdsKind(entry.breaks) ? &entry.breaks : nullptr;
        }
        return nullptr;
    }
    if (shared::isContinuousType(block.type)) return holdsKind(block.breaks) ? &block.breaks : nullptr;
    for (auto& entry : block.schedule) {
        auto today = placeTodaysEntry(entry, now);
        if (today && today->contains(now) && holdsKind(entry.breaks)) return &entry.breaks;
    }
    return nullptr;
}

storage::SaveResult rewriteBreak(agent::AgentState& state, const std::string& name, shared::BreakKind kind,
                                 const std::optional<std::string>& scheduleEntryId, const BreakRewrite& rewrite) {
    platform::MutexLock lock(state.blockMutex);
    const Date now = state.platform.clock.now();
    auto change = changeBlockUnderGuard(state, ChangeAuthority::breaks, name, [&](shared::Block& block) {
        auto* text = findBreakText(block, kind, now, scheduleEntryId);
        if (!text) return false;
        auto rewritten = rewrite(*text, now);
        if (!rewritten) return false;
        *text = std::move(*rewritten);
        return true;
    });
    if (!change.changed()) return {};
    return saveRunAndRefresh(state);
}

}  // namespace

storage::SaveResult startRandomTextUnblock(agent::AgentState& state, const std::string& name) {
    return rewriteBreak(state, name, shared::BreakKind::randomText, std::nullopt, shared::startedRandomTextBreak);
}

storage::SaveResult stopRandomTextBreak(agent::AgentState& state, const std::string& name,
                                        const std::optional<std::string>& scheduleEntryId) {
    return rewriteBreak(state, name, shared::BreakKind::randomText, scheduleEntryId,
                        [](std::string_view spec, Date) { return shared::stoppedRandomTextBreak(spec); });
}

storage::SaveResult startDelayBreak(agent::AgentState& state, const std::string& name) {
    return rewriteBreak(state, name, shared::BreakKind::delay, std::nullopt, shared::startedDelayBreak);
}

storage::SaveResult stopDelayBreak(agent::AgentState& state, const std::string& name,
                                   const std::optional<std::string>& scheduleEntryId) {
    return rewriteBreak(state, name, shared::BreakKind::delay, scheduleEntryId,
                        [](std::string_view spec, Date) { return shared::stoppedDelayBreak(spec); });
}

}  // namespace stillmoor::engine
