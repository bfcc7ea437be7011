#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/date.h"
#include "shared/settings.h"

// What holds a block and what opens it, read as the block engine reads its locks, so that whatever
// else must respect a lock (the guard on changes to the document, the settings page, the status
// item) agrees with it.
namespace stillmoor::shared {

// The ways a person can open a held lock before it ends by itself.
enum class Opening : std::uint8_t {
    blockPassword = 1,     // the block's own password
    settingsPassword = 2,  // the settings password
    randomText = 4,        // typing a random text of the block's length
    countdown = 8,         // starting the countdown of a delay lock and waiting it out
    restart = 16,          // restarting the computer
};

// A set of openings.
class Openings {
public:
    constexpr Openings() = default;
    constexpr Openings(Opening opening) : bits_(static_cast<std::uint8_t>(opening)) {}

    constexpr bool has(Opening opening) const { return (bits_ & static_cast<std::uint8_t>(opening)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr bool within(Openings other) const { return (bits_ & ~other.bits_) == 0; }
    constexpr bool meets(Openings other) const { return (bits_ & other.bits_) != 0; }
    constexpr Openings operator|(Openings other) const { return Openings(bits_ | other.bits_); }
    constexpr bool operator==(const Openings&) const = default;

private:
    constexpr explicit Openings(int bits) : bits_(static_cast<std::uint8_t>(bits)) {}
    std::uint8_t bits_ = 0;
};

// The word of each opening, as the settings page reads it.
std::string_view openingWord(Opening opening);
inline constexpr Opening kEveryOpening[] = {Opening::blockPassword, Opening::settingsPassword, Opening::randomText,
                                            Opening::countdown, Opening::restart};

// What a running block's lock does at one moment.
struct LockHold {
    bool held = false;
    // When it stops holding by itself (a timed end, the end of a countdown, a time window or a
    // scheduled period); absent while held when only an opening ends it.
    std::optional<Date> until;
    // How a person may open it before then; none while not held.
    Openings opens;

    bool operator==(const LockHold&) const = default;
};

// Everything that holds a block at one moment.
struct LockReading {
    // The block's own lock, as the engine leaves it after a run at that moment: a running block's,
    // or that of a switched-off block whose dated autostart has come and which the engine starts.
    LockHold lock;
    // The date of a dated autostart still ahead with its lock flag, which holds the block (all but
    // switching it off, when it runs) until then.
    std::optional<Date> autostart;

    bool held() const { return lock.held || autostart.has_value(); }
    // When nothing holds the block any more by itself: the later of its lock's end and its
    // autostart's date. Absent where an opening alone ends its lock, or nothing holds it.
    std::optional<Date> lockedUntil() const;
    bool operator==(const LockReading&) const = default;
};

// A running block is held by a timed end in `timer` still ahead (whose end clears the lock as
// well), or by its `lock`: a password, the settings password, a random text or a restart until
// opened; a time window or a scheduled period while it lasts; a delay until its countdown has run
// out; a timed end until then. A timed end or a countdown that has run out holds nothing, since the
// engine ends it in that run. A dated autostart whose lock flag is set holds the block, running or
// not, while its date is ahead; a switched-off block whose dated autostart has come counts as the
// engine starts it (its `timer` emptied, a device block's period too). Every kind of block is read
// alike; `key` is the name it is stored under.
LockReading readLock(std::string_view key, const Block& block, Date now);

// Whether the block counts as held at `now`: `readLock(key, block, now).held()`.
bool lockHolds(std::string_view key, const Block& block, Date now);

}  // namespace stillmoor::shared
