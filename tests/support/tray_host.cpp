#include "tests/support/tray_host.h"

#include "tests/support/poll.h"

namespace stillmoor::testing {
namespace {

// One string serves as both the script's bus name and its interface; the object lives at
// kControlPath.
constexpr const char* kControl = "org.example.TrayHost";
constexpr const char* kControlPath = "/TrayHost";
// The host waits for the agent's answers, which come once the agent's main queue has run.
constexpr std::uint64_t kCallMicroseconds = 150'000'000;

// Asks the bus daemon whether the watcher name has an owner; a failed call or an unreadable reply
// counts as no.
bool watcherAnswers(sd_bus* bus) {
    platform::BusError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           error.get(), &raw, "s", "org.kde.StatusNotifierWatcher") < 0)
        return false;
    platform::MessagePtr reply(raw);
    int owned = 0;
    return sd_bus_message_read(reply.get(), "b", &owned) >= 0 && owned != 0;
}

}  // namespace

TrayHost::TrayHost(const std::filesystem::path& folder, const std::string& address) {
    const auto script = std::filesystem::path(STILLMOOR_SOURCE_DIR) / "tests/support/tray_host.py";
    process_ = std::make_unique<ChildProcess>("/usr/bin/python3", std::vector<std::string>{script.string()},
                                              std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", address}},
                                              folder / "tray-host.log");
    auto opened = platform::openBus(address, "test-tray");
    // Without the child or a connection, bus_ stays null, so call() returns null and started() is
    // false.
    if (!process_->started() || !opened.bus) return;
    // The connection is kept only if the watcher appears before pollUntil gives up.
    if (pollUntil([&] { return watcherAnswers(opened.bus.get()); })) bus_ = std::move(opened.bus);
}

TrayHost::~TrayHost() {
    bus_.reset();
    process_.reset();
}

platform::MessagePtr TrayHost::call(const char* method, const std::vector<std::string>& strings,
                                    std::optional<bool> flag, std::optional<std::uint32_t> times) {
    if (!bus_) return nullptr;
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus_.get(), &raw, kControl, kControlPath, kControl, method) < 0) return nullptr;
    platform::MessagePtr message(raw);
    if (flag && sd_bus_message_append(message.get(), "b", int{*flag}) < 0) return nullptr;
    // Methods whose names start with "Click" always get the string array, even when it is empty;
    // others get it only when strings are given, so Outline sends just its boolean.
    if (!strings.empty() || std::string_view(method).starts_with("Click")) {
        if (sd_bus_message_open_container(message.get(), 'a', "s") < 0) return nullptr;
        for (const auto& text : strings) {
            if (sd_bus_message_append(message.get(), "s", text.c_str()) < 0) return nullptr;
        }
        if (sd_bus_message_close_container(message.get()) < 0) return nullptr;
    }
    if (times && sd_bus_message_append(message.get(), "u", *times) < 0) return nullptr;
    platform::BusError error;
    sd_bus_message* reply = nullptr;
    // Each call may wait up to 150 seconds for the script's answer.
    if (sd_bus_call(bus_.get(), message.get(), kCallMicroseconds, error.get(), &reply) < 0) return nullptr;
    return platform::MessagePtr(reply);
}

std::vector<std::string> TrayHost::registrations() {
    auto reply = call("Registered");
    if (!reply) return {};
    return platform::readStrings(reply.get()).value_or(std::vector<std::string>{});
}

std::optional<std::string> TrayHost::outline(bool opening) {
    auto reply = call("Outline", {}, opening);
    const char* text = nullptr;
    // The read string points into the reply, so it is copied before the reply is freed.
    if (!reply || sd_bus_message_read(reply.get(), "s", &text) < 0) return std::nullopt;
    return std::string(text);
}

bool TrayHost::click(const std::vector<std::string>& titles) {
    auto reply = call("Click", titles);
    int clicked = 0;
    return reply && sd_bus_message_read(reply.get(), "b", &clicked) >= 0 && clicked != 0;
}

bool TrayHost::clickInOneGroup(const std::vector<std::string>& titles, std::uint32_t times) {
    // The titles go first and the count after them, as the arguments "as" and "u".
    auto reply = call("ClickTimes", titles, std::nullopt, times);
    int clicked = 0;
    return reply && sd_bus_message_read(reply.get(), "b", &clicked) >= 0 && clicked != 0;
}

bool TrayHost::clickKept(const std::vector<std::string>& titles) {
    auto reply = call("ClickKept", titles);
    int clicked = 0;
    return reply && sd_bus_message_read(reply.get(), "b", &clicked) >= 0 && clicked != 0;
}

std::optional<TrayHost::Appearance> TrayHost::appearance() {
    auto reply = call("Appearance");
    const char* icon = nullptr;
    const char* pixmap = nullptr;
    const char* toolTip = nullptr;
    // All three strings are read in one call and copied into Appearance while the reply still
    // holds them.
    if (!reply || sd_bus_message_read(reply.get(), "sss", &icon, &pixmap, &toolTip) < 0) return std::nullopt;
    return Appearance{icon, pixmap, toolTip};
}

}  // namespace stillmoor::testing
