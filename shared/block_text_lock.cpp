/*
 * Reads and rewrites the text of a block's lock. lockKind sorts a lock text into its kind, and the
 * delay-lock functions read and rebuild the comma-separated delay record. The record moves between
 * its states by being rewritten: startedDelayLock writes the "delay" state with the countdown's
 * end, unlockedDelayLock writes "unlocked" with a cleared stamp, and rearmedDelayLock turns
 * "unlocked" back into "none". readDelayLock reads all three states back. Dates are read and
 * written through the stamp helpers.
 */
#include "shared/block_text_lock.h"

#include "platform/local_calendar.h"
#include "shared/block_text.h"
#include "shared/block_text_break.h"
#include "shared/block_text_stamps.h"
#include "shared/text_switches.h"

namespace stillmoor::shared {

LockKind lockKind(std::string_view lock) {
    if (lock == "password") return LockKind::password;
    if (lock == "spassword") return LockKind::settingsPassword;
    if (lock == "randomText") return LockKind::randomText;
    if (lock == "restart") return LockKind::restart;
    if (lock == "window") return LockKind::window;
    // Order matters here: schedule and delay texts may hold commas, so they must be caught before
    // the comma test below, or "delay,5,m,true,none" would read as timed.
    if (lock.starts_with("schedule")) return LockKind::schedule;
    if (lock.starts_with("delay")) return LockKind::delay;
    if (lock.find(',') != std::string_view::npos) return LockKind::timed;
    return LockKind::none;
}

std::optional<Date> readTimedEnd(std::string_view text) {
    // Keeps to lockKind's timed rule, so a text with no comma never yields an end.
    if (text.find(',') == std::string_view::npos) return std::nullopt;
    return readDateStamp(text);
}

std::int64_t scheduleLockLeadMinutes(std::string_view lock) {
    // "schedule,15" gives 15; a bare "schedule" gives 0.
    return blockIntegerOrZero(fieldAt(splitBlockText(lock), 1));
}

std::optional<DelayLock> readDelayLock(std::string_view lock) {
    if (!lock.starts_with("delay")) return std::nullopt;
    auto fields = splitBlockText(lock);
    // Index 4, the state word, must exist; the countdown fields after it may be missing.
    if (fields.size() < 5) return std::nullopt;
    DelayLock record;
    record.switchOffWhenOver = isExactlyTrue(fields[3]);
    if (fields[4] == "none") {
        record.state = DelayLock::State::armed;
    } else if (fields[4] == "delay") {
        record.state = DelayLock::State::countingDown;
        // Fields 5 to 10 must all be integers forming a date, or countdownEnd stays empty and
        // endSecond stays 0.
        record.countdownEnd = secondsStampFromFields(fields, 5, false);
        // Runs only once the stamp has read, which required field 10 to parse as an integer.
        if (record.countdownEnd) record.endSecond = *parseBlockInteger(fields[10]);
    } else {
        record.state = DelayLock::State::unlocked;
    }
    return record;
}

std::optional<std::string> unlockedDelayLock(std::string_view lock) {
    auto fields = splitBlockText(lock);
    if (fields.size() < 4) return std::nullopt;
    // "delay,5,m,true,delay,2026,3,7,9,5,30" becomes "delay,5,m,true,unlocked,0,0,0,0,0,0".
    return "delay," + joinBlockText({fields[1], fields[2], fields[3]}) + ",unlocked," +
           std::string(kClearedSecondsStamp);
}

std::int64_t delayLockCountdownSeconds(std::string_view lock) {
    auto fields = splitBlockText(lock);
    DelayBreak countdown;
    // Field 1 is the count and field 2 the unit. DelayBreak's own conversion turns them into
    // seconds.
    countdown.countdown = blockIntegerOrZero(fieldAt(fields, 1));
    countdown.countdownUnit = std::string(fieldAt(fields, 2));
    return countdown.countdownSeconds();
}

std::optional<std::string> startedDelayLock(std::string_view lock, Date now) {
    if (!lock.starts_with("delay")) return std::nullopt;
    auto fields = splitBlockText(lock);
    if (fields.size() < 4) return std::nullopt;
    // "delay,5,m,false,none" started at 9:00:00 ends at 9:05:00, written as
    // "delay,5,m,false,delay," followed by that seconds stamp.
    auto end = platform::local_calendar::adding(now, delayLockCountdownSeconds(lock), CalendarUnit::second);
    if (!end) return std::nullopt;
    return "delay," + joinBlockText({fields[1], fields[2], fields[3]}) + ",delay," + secondsStampOf(*end);
}

std::string rearmedDelayLock(std::string_view lock) {
    std::string text(lock);
    if (!lock.starts_with("delay,")) return text;
    static constexpr std::string_view kUnlocked = "unlocked";
    static constexpr std::string_view kArmed = "none";
    // The search resumes just past the inserted "none", so replaced text is not searched again.
    // Every "unlocked" in the text is replaced, whatever field it sits in.
    for (auto at = text.find(kUnlocked); at != std::string::npos; at = text.find(kUnlocked, at + kArmed.size())) {
        text.replace(at, kUnlocked.size(), kArmed);
    }
    return text;
}

}  // namespace stillmoor::shared
