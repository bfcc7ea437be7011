#include "platform/linux/freedesktop_notifier.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/linux/console.h"

namespace stillmoor::platform {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kApplicationName = "Stillmoor Blocker";

// The service's capabilities; none when it does not answer.
std::optional<std::vector<std::string>> capabilities(sd_bus* bus, std::string& error) {
    BusError busError;
    sd_bus_message* raw = nullptr;
    int r = sd_bus_call_method(bus, kService, kPath, kService, "GetCapabilities", busError.get(), &raw, "");
    if (r < 0) {
        error = busError.text(r);
        return std::nullopt;
    }
    MessagePtr reply(raw);
    return readStrings(reply.get()).value_or(std::vector<std::string>{});
}

std::string askServerName(sd_bus* bus) {
    BusError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(bus, kService, kPath, kService, "GetServerInformation", error.get(), &raw, "") < 0)
        return {};
    MessagePtr reply(raw);
    const char* name = nullptr;
    const char* vendor = nullptr;
    const char* version = nullptr;
    const char* protocolVersion = nullptr;
    if (sd_bus_message_read(reply.get(), "ssss", &name, &vendor, &version, &protocolVersion) < 0) return {};
    return name;
}

}  // namespace

std::string escapedMarkup(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

FreedesktopNotifier::Connected FreedesktopNotifier::connect(const std::string& sessionBusAddress) {
    Connected connected;
    auto opened = openBus(sessionBusAddress, "stillmoor-notifications");
    if (!opened.bus) {
        connected.error = "no session bus: " + opened.error;
        return connected;
    }
    std::string error;
    auto names = capabilities(opened.bus.get(), error);
    if (!names) {
        connected.error = "no notification service: " + error;
        return connected;
    }
    bool markup = false;
    for (const auto& name : *names) markup = markup || name == "body-markup";
    auto name = askServerName(opened.bus.get());
    connected.notifier.reset(new FreedesktopNotifier(std::move(opened.bus), std::move(name), markup));
    return connected;
}

FreedesktopNotifier::FreedesktopNotifier(BusPtr bus, std::string serverName, bool bodyMarkup)
    : serverName_(std::move(serverName)), bodyMarkup_(bodyMarkup), bus_(std::move(bus)) {}

void FreedesktopNotifier::post(const std::string& title, const std::string& body) {
    const std::string shownBody = bodyMarkup_ ? escapedMarkup(body) : body;
    int r = 0;
    BusError error;
    {
        MutexLock lock(mutex_);
        // No replaced notice, no icon, no actions, no hints; the service's own display time.
        r = sd_bus_call_method(bus_.get(), kService, kPath, kService, "Notify", error.get(), nullptr, "susssasa{sv}i",
                               kApplicationName, std::uint32_t{0}, "", title.c_str(), shownBody.c_str(), 0, 0,
                               std::int32_t{-1});
    }
    if (r >= 0) return;
    printConsoleLine("Notifications: the notification service did not take a notice: " + error.text(r));
    consoleNotifier().post(title, body);
}

}  // namespace stillmoor::platform
