/*
 * Maps each break request to a break kind and a rewrite of its text, finds that text in the named
 * block under the block mutex and the lock guard, and stores the rewritten text. The entry points
 * go through requestBreakAt, which builds the action with actionOf and hands it to rewriteBreak.
 * The change callback records a refusal sentence when no text of the kind is found or the rewrite
 * yields nothing, and returning false leaves the block untouched. Only a change actually made
 * leads to saveRunAndRefresh. The SaveResult entry points drop refusals through madeOrNothing.
 */
#include "app/engine/break_operations.h"

#include <functional>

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
    // A text counts only when breakKind reads it as the requested kind, so a break of the other
    // kind is treated as not found.
    auto holdsKind = [kind](const std::string& spec) { return shared::breakKind(spec) == kind; };
    // With an entry id the time is not consulted: that entry is used even when no longer current.
    // An id matching no entry, or an entry holding the other kind, finds nothing rather than
    // falling back to the search by time.
    if (scheduleEntryId) {
        for (auto& entry : block.schedule) {
            if (entry.id == *scheduleEntryId) return holdsKind(entry.breaks) ? &entry.breaks : nullptr;
        }
        return nullptr;
    }
    // A continuous block has one break text of its own, and its schedule entries are not looked
    // at.
    if (shared::isContinuousType(block.type)) return holdsKind(block.breaks) ? &block.breaks : nullptr;
    for (auto& entry : block.schedule) {
        // The first entry placed today whose span contains now and holds the kind wins. A current
        // entry with the other kind is skipped, so a later overlapping entry can still match.
        auto today = placeTodaysEntry(entry, now);
        if (today && today->contains(now) && holdsKind(entry.breaks)) return &entry.breaks;
    }
    return nullptr;
}

std::string_view kindName(shared::BreakKind kind) {
    // Any kind other than randomText is named as a delay break in the user's sentence.
    return kind == shared::BreakKind::randomText ? "random-text break" : "delay break";
}

OperationOutcome rewriteBreak(const OperationContext& context, const std::string& name, shared::BreakKind kind,
                              const std::optional<std::string>& scheduleEntryId, const BreakRewrite& rewrite) {
    // Held until the function returns, including the save, engine run and refresh at its end.
    platform::MutexLock lock(context.blockMutex);
    // One clock reading serves both the search for a current entry and the rewrite, so they agree
    // on now.
    const Date now = context.clock.now();
    std::optional<std::string> refusal;
    auto change = changeBlockUnderGuard(context, ChangeAuthority::breaks, name, [&](shared::Block& block) {
        auto* text = findBreakText(block, kind, now, scheduleEntryId);
        if (!text) {
            // Set inside the callback so the outcome can say why the callback declined.
            refusal = shared::quotedBlockName(name) + " has no " + std::string(kindName(kind)) + " now.";
            return false;
        }
        auto rewritten = rewrite(*text, now);
        if (!rewritten) {
            refusal = "The " + std::string(kindName(kind)) + " of " + shared::quotedBlockName(name) +
                      " can't be read, so it was left as it is.";
            return false;
        }
        *text = std::move(*rewritten);
        return true;
    });
    // A refusal by the lock guard takes precedence over any sentence the callback set.
    if (change.refused()) return OperationOutcome::refused(std::move(change.refusal));
    if (!change.changed()) {
        if (refusal) return OperationOutcome::refused(std::move(*refusal));
        // Neither refused nor changed, and no sentence from the callback: reported as the block
        // being absent.
        return OperationOutcome::refused("There is no block by that name.");
    }
    return OperationOutcome::ofSave(saveRunAndRefresh(context));
}

// The kind of break a request acts on and what it writes.
struct BreakAction {
    shared::BreakKind kind;
    BreakRewrite rewrite;
};

// Start actions pass the shared start functions, which take the time, directly. Stop actions wrap
// their text-only functions in lambdas that ignore the date.
BreakAction actionOf(BreakRequest request) {
    switch (request) {
        case BreakRequest::startRandomText:
            return {shared::BreakKind::randomText, shared::startedRandomTextBreak};
        case BreakRequest::stopRandomText:
            return {shared::BreakKind::randomText,
                    [](std::string_view spec, Date) { return shared::stoppedRandomTextBreak(spec); }};
        case BreakRequest::startDelay:
            return {shared::BreakKind::delay, shared::startedDelayBreak};
        case BreakRequest::stopDelay:
            break;
    }
    // stopDelay, and any value outside the four cases, falls through the switch to the delay stop.
    return {shared::BreakKind::delay, [](std::string_view spec, Date) { return shared::stoppedDelayBreak(spec); }};
}

OperationOutcome requestBreakAt(const OperationContext& context, const std::string& name, BreakRequest request,
                                const std::optional<std::string>& scheduleEntryId) {
    auto action = actionOf(request);
    return rewriteBreak(context, name, action.kind, scheduleEntryId, action.rewrite);
}

// As the command line and the engine call them: nothing is said of a change that was not made.
storage::SaveResult madeOrNothing(const OperationOutcome& outcome) {
    // A refused request becomes a default SaveResult, answered as success with nothing saved.
    if (outcome.carriedOut()) return outcome.save();
    return {};
}

}  // namespace

storage::SaveResult startRandomTextUnblock(const OperationContext& context, const std::string& name) {
    // The start functions pass no entry id, so they act on the entry current now.
    return madeOrNothing(requestBreak(context, name, BreakRequest::startRandomText));
}

storage::SaveResult stopRandomTextBreak(const OperationContext& context, const std::string& name,
                                        const std::optional<std::string>& scheduleEntryId) {
    return madeOrNothing(requestBreakAt(context, name, BreakRequest::stopRandomText, scheduleEntryId));
}

storage::SaveResult startDelayBreak(const OperationContext& context, const std::string& name) {
    return madeOrNothing(requestBreak(context, name, BreakRequest::startDelay));
}

storage::SaveResult stopDelayBreak(const OperationContext& context, const std::string& name,
                                   const std::optional<std::string>& scheduleEntryId) {
    return madeOrNothing(requestBreakAt(context, name, BreakRequest::stopDelay, scheduleEntryId));
}

OperationOutcome requestBreak(const OperationContext& context, const std::string& name, BreakRequest request) {
    return requestBreakAt(context, name, request, std::nullopt);
}

}  // namespace stillmoor::engine
