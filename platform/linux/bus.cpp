/*
 * Thin helpers over sd-bus. openBus builds a client connection step by step and returns it owned
 * by a BusPtr. busWait turns the connection's own descriptor, events and deadline into a WatchWait
 * for a serving thread. Each property reader makes one blocking call and frees the reply memory
 * before returning. Failures come back as an empty optional or as error text, never as an
 * exception, and the BusError made for each call is freed when it goes out of scope.
 */
#include "platform/linux/bus.h"

#include <time.h>
#include <unicode/utf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/utf8.h"

namespace stillmoor::platform {
namespace {

// Five seconds, set on every connection opened here as its method-call timeout.
constexpr std::uint64_t kCallTimeoutMicroseconds = 5'000'000;

}  // namespace

std::string busText(std::string_view text) {
    // The predicate picks NUL and the noncharacters; bytes that are no UTF-8 are not tested here,
    // so validUtf8Without handles them.
    return validUtf8Without(text, [](char32_t c) { return c == 0 || U_IS_UNICODE_NONCHAR(c); });
}

std::string BusError::text(int result) const {
    if (sd_bus_error_is_set(&error_) && error_.message) return error_.message;
    // sd-bus calls return negative errno values, so the sign is dropped before strerror; a
    // positive value is used as it is.
    return std::strerror(result < 0 ? -result : result);
}

OpenedBus openBus(const std::string& address, const char* description) {
    OpenedBus opened;
    if (address.empty()) {
        opened.error = "no bus address";
        return opened;
    }
    sd_bus* raw = nullptr;
    int r = sd_bus_new(&raw);
    if (r < 0) {
        opened.error = std::strerror(-r);
        return opened;
    }
    BusPtr bus(raw);
    // Each step runs only if the one before it succeeded, and r keeps the failing step's negative
    // errno. On an early return the BusPtr closes and frees the half-built connection.
    if ((r = sd_bus_set_address(bus.get(), address.c_str())) < 0 || (r = sd_bus_set_bus_client(bus.get(), 1)) < 0 ||
        (r = sd_bus_set_description(bus.get(), description)) < 0 ||
        (r = sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutMicroseconds)) < 0 ||
        (r = sd_bus_start(bus.get())) < 0) {
        opened.error = std::strerror(-r);
        return opened;
    }
    opened.bus = std::move(bus);
    return opened;
}

WatchWait busWait(sd_bus* bus) {
    // The timeout stays -1 (wait without limit) unless the bus reports a finite deadline below.
    WatchWait wait{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), -1};
    std::uint64_t until = 0;
    if (sd_bus_get_timeout(bus, &until) > 0 && until != std::numeric_limits<std::uint64_t>::max()) {
        // `until` is absolute, in microseconds of the monotonic clock.
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const std::uint64_t nowMicroseconds =
            static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
        // Rounded up to whole milliseconds so the wait never ends just short of the deadline: 1500
        // µs left gives 2 ms, and a passed deadline gives 0. The one-minute cap keeps the value
        // within an int.
        const std::uint64_t left = until > nowMicroseconds ? (until - nowMicroseconds + 999) / 1000 : 0;
        wait.timeoutMilliseconds = static_cast<int>(std::min<std::uint64_t>(left, 60'000));
    }
    return wait;
}

std::optional<std::vector<std::string>> readStrings(sd_bus_message* message) {
    char** names = nullptr;
    // sd-bus hands over a malloc'd array of malloc'd strings, so each one is copied and then
    // freed, and the array last. A null array yields an empty list.
    if (sd_bus_message_read_strv(message, &names) < 0) return std::nullopt;
    std::vector<std::string> strings;
    for (char** name = names; name && *name; ++name) {
        strings.emplace_back(*name);
        std::free(*name);
    }
    std::free(names);
    return strings;
}

std::optional<bool> boolProperty(sd_bus* bus, const char* destination, const std::string& path, const char* interface,
                                 const char* name) {
    BusError error;
    int value = 0;
    if (sd_bus_get_property_trivial(bus, destination, path.c_str(), interface, name, error.get(), 'b', &value) < 0)
        return std::nullopt;
    return value != 0;
}

std::optional<std::string> stringProperty(sd_bus* bus, const char* destination, const std::string& path,
                                          const char* interface, const char* name) {
    BusError error;
    char* value = nullptr;
    if (sd_bus_get_property_string(bus, destination, path.c_str(), interface, name, error.get(), &value) < 0)
        return std::nullopt;
    // A null value comes back as an empty string, not as a failure.
    std::string text(value ? value : "");
    std::free(value);
    return text;
}

std::optional<NamedObject> namedObjectProperty(sd_bus* bus, const char* destination, const std::string& path,
                                               const char* interface, const char* name) {
    BusError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_get_property(bus, destination, path.c_str(), interface, name, error.get(), &raw, "(so)") < 0)
        return std::nullopt;
    // The strings read below belong to the reply, so they are copied into NamedObject before reply
    // is unreferenced on return.
    MessagePtr reply(raw);
    const char* objectName = nullptr;
    const char* objectPath = nullptr;
    if (sd_bus_message_read(reply.get(), "(so)", &objectName, &objectPath) < 0) return std::nullopt;
    return NamedObject{objectName, objectPath};
}

}  // namespace stillmoor::platform
