#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/clock.h"
#include "platform/done.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/read_limits.h"

namespace stillmoor::platform {

// Suite names the system uses.
inline constexpr std::string_view kStandardSuite = "com.stillmoorhq.blocker";
inline constexpr std::string_view kAppGroupSuite = "group.stillmoorhq.blocker-shared-data";

// A named suite of property-list-like values (strings, numbers, booleans, arrays, dictionaries,
// held as JSON), shared between processes of the same user.
class UserDefaults {
public:
    using Value = nlohmann::json;
    using Observer = std::function<void(const std::optional<Value>& newValue)>;

    // Whether an observation first reports the value the key holds when it starts.
    enum class InitialValue { notReported, reported };

    // Keeps an observation alive; observation stops when it is destroyed. Once destroyed, its
    // observer is not running and is never called again (unless destroyed from the observer itself).
    class Observation {
    public:
        virtual ~Observation() = default;
    };

    virtual ~UserDefaults() = default;

    virtual std::optional<Value> value(std::string_view key) const = 0;
    // The values of several keys, in their order (each absent when missing), from one reading of
    // the suite.
    virtual std::vector<std::optional<Value>> values(std::span<const std::string_view> keys) const = 0;
    // Each write changes only its own key: a write of another key by another process at the same
    // moment is kept. False, with the reason, when the suite could not be written.
    Done set(std::string_view key, Value value);
    // Removing a missing key writes nothing.
    Done remove(std::string_view key);

    // The outcome of `exchange`: whether the suite was written (or why not), and what the key held
    // before (absent when it was missing). Nothing is taken when the write fails. A template only so
    // that this header needs no more of the JSON type than its name.
    template <class V = Value>
    struct BasicExchange {
        Done written;
        std::optional<V> previous;
    };
    using Exchange = BasicExchange<>;
    // Stores `replacement` under `key` and returns the value it replaces, in one write: a write of
    // the key by another process lands either before (and is returned) or after (and is kept).
    [[nodiscard]] Exchange exchange(std::string_view key, Value replacement);

    // What `update` makes of the value a key holds (absent when missing): the new value, or absent
    // to remove the key.
    using Change = std::function<std::optional<Value>(const std::optional<Value>& current)>;
    // Replaces the key's value with what `change` makes of it, in one write: a write of the key by
    // another process lands either before (and `change` sees it) or after (and sees this one's).
    // When `change` leaves the value as it was, nothing is written. False, with the reason, when the
    // suite could not be written. `change` runs while the suite is locked and must not use it.
    Done update(std::string_view key, const Change& change);

    // What `updateKeys` makes of the values several keys hold, in place: given in the order of the
    // keys, each absent when missing, and absent removes its key. False writes nothing, and is
    // given only when the values were left as given: the suite may keep them as what it holds.
    using KeysChange = std::function<bool(std::span<std::optional<Value>> values)>;
    // Replaces the values of the distinct `keys` with what `change` makes of them, in one write: a
    // write of any of them by another process lands either before (and `change` sees it) or after.
    // Every key present before or after is written. False, with the reason, when the suite could not
    // be written. `change` runs while the suite is locked and must not use it.
    Done updateKeys(std::span<const std::string_view> keys, const KeysChange& change) {
        return writeKeys(keys, nullptr, [&](std::span<std::optional<Value>> values, bool) { return change(values); });
    }

    // Names what a suite object held of some keys when it last gave them to a change or stored
    // them: given again, the same mark means the keys hold the very values they held then, nobody
    // having written them since. Zero names nothing.
    using HeldMark = std::uint64_t;
    // The change of a marked `updateKeys`: also told whether the keys hold what they held at the
    // mark, so that a change that knows what it made of them then need not look at them again.
    using MarkedKeysChange = std::function<bool(std::span<std::optional<Value>> values, bool asMarked)>;
    // `updateKeys` for a caller that comes with the same large values again and again: `mark` is
    // what an earlier call left in it, and names what the keys hold once this one is done (zero
    // when it failed).
    Done updateKeys(std::span<const std::string_view> keys, HeldMark& mark, const MarkedKeysChange& change) {
        return writeKeys(keys, &mark, change);
    }

    // Calls `observer` after every write of `key` (a set, even of an equal value, or the removal of
    // a present one), made in this process or in another one (within about a second). Calls come
    // from a background thread, one at a time; writes close together may be reported once, with
    // the latest value. With InitialValue::reported the observer is first called at once, on the
    // calling thread, with the current value (absent included).
    std::unique_ptr<Observation> observe(std::string_view key, Observer observer,
                                         InitialValue initial = InitialValue::notReported) {
        return startObserving(key, std::move(observer), initial);
    }

    // A string value; absent when missing or not a string.
    std::optional<std::string> string(std::string_view key) const;

private:
    // Whether a write that leaves the value as it was still counts as a write, for observers too.
    enum class EqualValue { written, skipped };
    // One key's write: removing a missing key writes nothing.
    Done writeKey(std::string_view key, const Change& change, EqualValue equal);

protected:
    // The one write of every kind: under the suite's lock, reads the keys, runs `change` once, stores
    // what it made of them and tells whether the suite was written, or why not. With a mark, as the
    // marked `updateKeys` says.
    virtual Done writeKeys(std::span<const std::string_view> keys, HeldMark* mark, const MarkedKeysChange& change) = 0;

    virtual std::unique_ptr<Observation> startObserving(std::string_view key, Observer observer,
                                                        InitialValue initial) = 0;
};

// The file-backed suite <home>/Library/Preferences/<suite>.json (folder 0700, file 0600), written
// atomically under a lock file. It notes the file's version (FileVersion) with each read
// and write, and what the keys it read or wrote held then. A write within the same tick of the
// file system's clock may keep the version, so a version counts as settled only once it has been
// seen at two looks at least two seconds apart on `clock`, with a read at the later one; the
// file's own times, which may lie ahead of the clock, count for nothing. While the file stays a
// settled version, the keys noted are answered and an unchanged `updateKeys` done without reading
// the file again. It holds only those keys' values, never the
// whole suite, and only what a read found or a write that landed stored. A file that is no suite (not JSON, larger or
// deeper than a suite ever is, a named pipe, a folder) reads as an empty suite, and the next write moves it aside as
// "<suite>.json.unreadable-<n>" (the newest few are kept) and starts afresh. A write that would
// make a file its reader refuses (larger than is read of it, `largestFile`, for a test smaller than
// a suite's; or a value nested deeper than is read) is refused, the file left as it was. Why the
// suite cannot be opened (a name that is not a plain file name, a folder or lock file that cannot
// be made), in the system's words, otherwise.
Result<std::unique_ptr<UserDefaults>> tryOpenUserDefaults(const Paths& paths, std::string_view suiteName,
                                                          FileSystem& fileSystem = realFileSystem(),
                                                          const MonotonicClock& clock = monotonicClock(),
                                                          std::uint64_t largestFile = read_limits::kUserDefaults);
// The same, null when the suite cannot be opened, for a caller to whom the reason means nothing.
std::unique_ptr<UserDefaults> openUserDefaults(const Paths& paths, std::string_view suiteName,
                                               FileSystem& fileSystem = realFileSystem(),
                                               const MonotonicClock& clock = monotonicClock());

}  // namespace stillmoor::platform
