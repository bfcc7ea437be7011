#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace stillmoor::agent {

// The two budgets whose running out the engine announces.
enum class AllowanceKind { allowance, reward };

// "allowance" or "reward": the word shown in the notifications and kept in warning keys.
std::string_view allowanceKindText(AllowanceKind kind);

// The key of a posted low-time warning: name, "\", kind, "\", minutes ("Work\allowance\5").
std::string warningKey(std::string_view name, AllowanceKind kind, std::int64_t minutes);

// Seconds as whole minutes, to the nearest, a half going to the even neighbour (150 s give 2,
// 210 s give 4).
std::int64_t roundedMinutes(std::int64_t seconds);

// The settings that govern the announcements; all off while no settings are loaded.
struct AllowanceNoticeOptions {
    bool notifyAllowance = false;            // `notifyAllowance` is exactly "true"
    bool notifyWarningAllowance = false;     // `notifyWarningAllowance` is exactly "true"
    std::string_view notifyAllowancePeriod;  // the warning thresholds, minutes separated by ","
};

// What one evaluation asks its caller to post, in this order.
struct AllowanceNotices {
    bool usedUp = false;                    // the used-up notification
    std::vector<std::int64_t> lowWarnings;  // a low-time notification for each of these minutes
};

// The breaks a chain of nested engine runs has handed to their stop operation. Stopping a break
// runs the engine again inside the run that found it over, so one chain can stop several breaks,
// one per level; a break found over again in the same chain (its stop did not take) is not handed
// on a second time, which bounds the chain by the number of breaks. Emptied when the outermost run
// of the chain ends.
class BreakEndChain {
public:
    void enterRun() { ++depth_; }
    void leaveRun() {
        if (--depth_ == 0) handedOver_.clear();
    }
    // Records the break of `name` (of its schedule entry `scheduleEntryId`, or its own when absent);
    // false when this chain has handed it on already.
    bool handOver(std::string_view name, const std::optional<std::string>& scheduleEntryId) {
        return handedOver_.emplace(std::string(name), scheduleEntryId).second;
    }

private:
    int depth_ = 0;
    std::set<std::pair<std::string, std::optional<std::string>>> handedOver_;
};

// What the engine remembers between its runs so that a budget running low or out is announced
// once, not at every run. It lives as long as the agent and is never saved. It has no lock of its
// own: only engine runs touch it, and they never overlap.
class EngineMemory {
public:
    // Low-time warnings already posted, one key each, no duplicates.
    const std::vector<std::string>& warnedKeys() const { return warnedKeys_; }
    // Blocks found used up and not yet found with time again.
    const std::vector<std::string>& notedEvents() const { return notedEvents_; }
    // The time left, in seconds, at each block's previous evaluation.
    const std::map<std::string, std::int64_t, std::less<>>& allowanceMemory() const { return allowanceMemory_; }

    // Removals keep the order of what remains.
    // Warning keys that begin with `name` itself, so "Work" also takes the keys of "Work2".
    void removeAllStartingWith(std::string_view name);
    // Warning keys that begin with `name` and a backslash.
    void removeAllWithPrefix(std::string_view name);
    // The warning key for exactly these name, kind and minutes.
    void removeAllCounted(std::string_view name, AllowanceKind kind, std::int64_t minutes);
    // Noted names equal to `name`.
    void removeAllEqual(std::string_view name);
    // The block's remembered time left, which is returned.
    std::optional<std::int64_t> removeAllowanceMemoryEntry(std::string_view name);

    // A block that is not blocking, or whose rule is a break or none.
    void forgetBlock(std::string_view name);
    // A block that is switched off or gone: also clears the warnings of every block whose name
    // begins with this one's.
    void forgetSwitchedOffBlock(std::string_view name);

    // One evaluation of a block's allowance or reward with `secondsLeft` (0 or less: used up),
    // after the caller has computed it. Updates the memory and tells which notifications to post;
    // only a run started for a new minute posts, but every run updates the memory.
    AllowanceNotices evaluateAllowance(std::string_view name, AllowanceKind kind, std::int64_t secondsLeft,
                                       const AllowanceNoticeOptions& options, bool minuteChanged);

    BreakEndChain& breakEndChain() { return breakEndChain_; }

private:
    BreakEndChain breakEndChain_;
    std::vector<std::string> warnedKeys_;
    std::vector<std::string> notedEvents_;
    std::map<std::string, std::int64_t, std::less<>> allowanceMemory_;
};

}  // namespace stillmoor::agent
