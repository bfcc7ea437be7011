#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/descriptor_watch.h"

namespace stillmoor::platform {

struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotUnref>;

// A bus error filled by a failed call, freed with it.
class BusError {
public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;

    sd_bus_error* get() { return &error_; }
    // The error's own message when the peer sent one, else the text of `result` (a negative errno).
    std::string text(int result) const;

private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

struct OpenedBus {
    BusPtr bus;  // null when nothing answered
    std::string error;
};

// A client connection to the message bus at `address` (as "unix:path=/run/dbus/system_bus_socket").
// Calls on it give up after a few seconds, so a peer that hangs never holds up a timer queue for long.
// An sd-bus connection is not safe for concurrent use: each user keeps one, or locks around it.
OpenedBus openBus(const std::string& address, const char* description);

// `text` as a string on the bus: what sd-bus refuses to send (bytes that are no UTF-8, a surrogate,
// a noncharacter: U+FDD0..U+FDEF and the last two code points of every plane) and a NUL, where a
// string would end, each replaced by U+FFFD. Names are sent so, and kept as they are.
std::string busText(std::string_view text);

// What a thread serving `bus` waits for next.
WatchWait busWait(sd_bus* bus);

// The strings of a message's next argument of type "as"; none when it is not one.
std::optional<std::vector<std::string>> readStrings(sd_bus_message* message);

// One property of an object, read with a method call on `bus`; none when the call fails.
std::optional<bool> boolProperty(sd_bus* bus, const char* destination, const std::string& path, const char* interface,
                                 const char* name);
std::optional<std::string> stringProperty(sd_bus* bus, const char* destination, const std::string& path,
                                          const char* interface, const char* name);
// A property of type "(so)" (a name and an object path), as logind names a session, seat or user.
struct NamedObject {
    std::string name;
    std::string path;
};
std::optional<NamedObject> namedObjectProperty(sd_bus* bus, const char* destination, const std::string& path,
                                               const char* interface, const char* name);

}  // namespace stillmoor::platform
