#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/date.h"

// lockSpec, the text of a block's `lock` (and, for the timed form, of its `timer`).
namespace stillmoor::shared {

inline constexpr std::string_view kNoLock = "none";
inline constexpr std::string_view kSettingsPasswordLock = "spassword";

enum class LockKind {
    none,              // "none" and any text that matches nothing below
    password,          // "password"
    settingsPassword,  // "spassword": held like "password", behind the settings-wide password
    randomText,        // "randomText"
    restart,           // "restart"
    window,            // "window": the block's `window` gives the times
    schedule,          // begins with "schedule", optionally ",n" lead minutes
    delay,             // begins with "delay": the delay lock record
    timed,             // any other text with ",": a dateStamp, the minute the lock ends
};

// The first matching kind, in the order listed; the words are exact and case-sensitive.
LockKind lockKind(std::string_view lock);

// The end a `timer`, or a `lock` of the timed kind, holds as the engine reads it: the dateStamp of a
// text with ",", its components carried over as the calendar carries them ("2026,2,28,36,10" is
// 12:10 on 1 March). Absent for a text without "," and for one that does not read as a date,
// which the engine passes over.
std::optional<Date> readTimedEnd(std::string_view text);

// Lead time of a schedule lock: field 1 as an integer; 0 when missing, empty or not an integer.
std::int64_t scheduleLockLeadMinutes(std::string_view lock);

// Delay lock record: "delay", two parameters, the switch-off flag, the state and the six fields
// of the countdown's end.
struct DelayLock {
    enum class State {
        armed,         // "none": locked, countdown not started
        countingDown,  // "delay": locked until `countdownEnd`
        unlocked,      // any other word ("unlocked" in practice): not locked
    };
    State state = State::armed;
    // Field 3 is "true": the block is switched off when the countdown is over.
    bool switchOffWhenOver = false;
    // While counting down: the end, when fields 5 to 10 are six integers forming a date.
    std::optional<Date> countdownEnd;
    // Field 10 as written, with `countdownEnd`: the second the engine asks to run again at.
    std::int64_t endSecond = 0;
};

// Absent unless the text begins with "delay" and has a state field (at least five fields).
std::optional<DelayLock> readDelayLock(std::string_view lock);

// The record once its countdown is over: "delay", fields 1 to 3 as they stand, then
// ",unlocked,0,0,0,0,0,0". Absent for a text with fewer than four fields.
std::optional<std::string> unlockedDelayLock(std::string_view lock);

// The countdown of a delay lock in seconds: fields 1 and 2 read as a delay break reads its own
// (a whole number or 0, then "m" for minutes, "h" for hours, anything else for seconds).
std::int64_t delayLockCountdownSeconds(std::string_view lock);

// The record with its countdown started at `now`: "delay", fields 1 to 3 as they stand, "delay"
// and the seconds stamp of now plus the countdown; fields after the end are dropped, as the
// engine drops them when the countdown is over. Absent unless the text begins with "delay" and
// has at least four fields, or when the calendar cannot form the end.
std::optional<std::string> startedDelayLock(std::string_view lock, Date now);

// Starting a block arms an unlocked delay lock again: every "unlocked" in a text that begins
// with "delay," becomes "none"; any other text comes back unchanged.
std::string rearmedDelayLock(std::string_view lock);

}  // namespace stillmoor::shared
