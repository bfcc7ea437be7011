/*
 * Keeps the engine's announcement memory between runs. evaluateAllowance stores each block's last
 * time left, notes the blocks it finds used up, and records each low-time warning it posts as a
 * key built by warningKey. The forget methods drop a block's entries once it stops counting. Keys
 * and noted names sit in vectors that are searched linearly, and each removal keeps the remaining
 * entries in order.
 */
#include "app/agent/engine_memory.h"

#include <algorithm>

#include "shared/block_text.h"
#include "shared/text_helpers.h"

namespace stillmoor::agent {
namespace {

bool contains(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

std::string_view allowanceKindText(AllowanceKind kind) {
    return kind == AllowanceKind::reward ? "reward" : "allowance";
}

std::string warningKey(std::string_view name, AllowanceKind kind, std::int64_t minutes) {
    std::string key(name);
    // The backslash after the name lets removeAllWithPrefix take one block's keys without taking
    // those of a block whose name merely extends it.
    key += '\\';
    key += allowanceKindText(kind);
    key += '\\';
    key += shared::plainDecimal(minutes);
    return key;
}

std::int64_t roundedMinutes(std::int64_t seconds) {
    // Floor division keeps the remainder in 0...59 for negative times left too.
    std::int64_t minutes = seconds / 60;
    std::int64_t remainder = seconds % 60;
    // C++ division truncates toward zero, so a negative time needs correcting. Example: -90 s
    // gives -1 minutes and -30 seconds, corrected here to -2 and 30. The half then stays at the
    // even -2.
    if (remainder < 0) {
        minutes -= 1;
        remainder += 60;
    }
    // A half rounds up only from an odd minute: 90 s (1 minute, 30 seconds) gives 2.
    if (remainder > 30 || (remainder == 30 && minutes % 2 != 0)) minutes += 1;
    return minutes;
}

void EngineMemory::removeAllStartingWith(std::string_view name) {
    std::erase_if(warnedKeys_, [&](const std::string& key) { return shared::startsWith(key, shared::Prefix{name}); });
}

void EngineMemory::removeAllWithPrefix(std::string_view name) {
    std::erase_if(warnedKeys_, [&](const std::string& key) {
        // The length test makes sure key[name.size()] is in range before it is read.
        return key.size() > name.size() && key.starts_with(name) && key[name.size()] == '\\';
    });
}

void EngineMemory::removeAllCounted(std::string_view name, AllowanceKind kind, std::int64_t minutes) {
    std::erase(warnedKeys_, warningKey(name, kind, minutes));
}

void EngineMemory::removeAllEqual(std::string_view name) {
    std::erase_if(notedEvents_, [&](const std::string& noted) { return noted == name; });
}

std::optional<std::int64_t> EngineMemory::removeAllowanceMemoryEntry(std::string_view name) {
    auto entry = allowanceMemory_.find(name);
    if (entry == allowanceMemory_.end()) return std::nullopt;
    std::int64_t old = entry->second;
    allowanceMemory_.erase(entry);
    return old;
}

void EngineMemory::forgetBlock(std::string_view name) {
    removeAllWithPrefix(name);
    removeAllEqual(name);
    removeAllowanceMemoryEntry(name);
}

void EngineMemory::forgetSwitchedOffBlock(std::string_view name) {
    removeAllStartingWith(name);
    removeAllEqual(name);
    removeAllowanceMemoryEntry(name);
}

AllowanceNotices EngineMemory::evaluateAllowance(std::string_view name, AllowanceKind kind, std::int64_t secondsLeft,
                                                 const AllowanceNoticeOptions& options, bool minuteChanged) {
    AllowanceNotices notices;

    // Turning used-up notices off clears every block's noted state, not just this one's, so
    // turning them back on starts from nothing.
    if (!options.notifyAllowance) {
        notedEvents_.clear();
    } else if (secondsLeft > 0) {
        // The block has time again, so it is un-noted and its next running out is announced.
        removeAllEqual(name);
    } else if (!contains(notedEvents_, name)) {
        // Noted even when not posted, so a run between minutes keeps the next minute quiet too.
        notices.usedUp = minuteChanged;
        notedEvents_.emplace_back(name);
    }

    if (!options.notifyWarningAllowance) {
        // Turning warnings off wipes every block's keys and remembered times. The first evaluation
        // after they come back has no previous value, so it posts nothing.
        warnedKeys_.clear();
        allowanceMemory_.clear();
        return notices;
    }
    // The new time is stored before the comparison, so the next run compares against this one.
    auto entry = allowanceMemory_.find(name);
    std::optional<std::int64_t> previous;
    if (entry != allowanceMemory_.end()) {
        previous = entry->second;
        entry->second = secondsLeft;
    } else {
        allowanceMemory_.emplace(std::string(name), secondsLeft);
    }
    if (!previous || secondsLeft >= *previous) {
        // Time is not being used up: the block's warnings may fire again.
        removeAllWithPrefix(name);
        return notices;
    }
    // Example for block Work with thresholds "10,5", previously 400 s and now 300 s: minutesLeft
    // is 5. The key for 10 is removed, and "Work\allowance\5" is posted once, on a run with
    // minuteChanged.
    std::int64_t minutesLeft = roundedMinutes(secondsLeft);
    for (std::int64_t threshold : shared::readPositiveMinuteList(options.notifyAllowancePeriod)) {
        if (threshold != minutesLeft) {
            removeAllCounted(name, kind, threshold);
            continue;
        }
        std::string key = warningKey(name, kind, threshold);
        // Without minuteChanged no key is recorded, so the warning can still post at the next
        // new-minute run while the rounded minutes stay the same.
        if (minuteChanged && !contains(warnedKeys_, key)) {
            notices.lowWarnings.push_back(threshold);
            warnedKeys_.push_back(std::move(key));
        }
    }
    return notices;
}

}  // namespace stillmoor::agent
