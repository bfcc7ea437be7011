/*
 * Gives the single-key writes of UserDefaults. set, remove, exchange and update each reduce to
 * writeKey, which wraps its change as the one-key call of writeKeys that every suite implements.
 * string reads through value.
 */
#include "platform/user_defaults.h"

#include <utility>

#include <nlohmann/json.hpp>

namespace stillmoor::platform {

Done UserDefaults::set(std::string_view key, Value value) {
    // A write runs its change once: the value is moved in, not copied.
    return writeKey(
        key, [&](const std::optional<Value>&) { return std::optional<Value>(std::move(value)); }, EqualValue::written);
}

Done UserDefaults::remove(std::string_view key) {
    return writeKey(
        key, [](const std::optional<Value>&) { return std::optional<Value>(); }, EqualValue::written);
}

UserDefaults::Exchange UserDefaults::exchange(std::string_view key, Value replacement) {
    std::optional<Value> previous;
    Exchange result;
    result.written = writeKey(
        key,
        [&](const std::optional<Value>& current) {
            // Copied inside the locked read, so it is the very value this write replaces.
            previous = current;
            return std::optional<Value>(std::move(replacement));
        },
        EqualValue::written);
    // Nothing is taken when the write fails.
    if (result.written) result.previous = std::move(previous);
    return result;
}

Done UserDefaults::update(std::string_view key, const Change& change) {
    return writeKey(key, change, EqualValue::skipped);
}

Done UserDefaults::writeKey(std::string_view key, const Change& change, EqualValue equal) {
    const std::string_view keys[] = {key};
    return writeKeys(keys, nullptr, [&](std::span<std::optional<Value>> values, bool) {
        auto next = change(values[0]);
        // Removing a key that is missing reports no change, so writeKeys writes nothing.
        if (!next && !values[0]) return false;
        // Only update skips an equal value: with update, 5 changed to 5 writes nothing. A set of
        // an equal value still writes, so observers are told.
        if (equal == EqualValue::skipped && next == values[0]) return false;
        values[0] = std::move(next);
        return true;
    });
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    auto found = value(key);
    if (!found || !found->is_string()) return std::nullopt;
    // is_string was checked, so the conversion cannot fail.
    return found->get<std::string>();
}

}  // namespace stillmoor::platform
