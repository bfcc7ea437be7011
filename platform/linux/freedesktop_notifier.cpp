/*
 * Posts desktop notices through the notification service on a session bus that its own thread
 * serves, and prints them on the console when the service cannot take them. connect asks for the
 * service's capabilities and name on the calling thread, before serving starts. It then sets the
 * owner watch, the late-answer filter and a listener that drops per-connection state when the
 * connection is lost and sets it up again on reconnect. post sends "Notify" without waiting and
 * keeps one Notice per call in notices_ until onNotified removes it. notices_, late_ and both
 * slots are touched only with the connection held.
 */
#include "platform/linux/freedesktop_notifier.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/linux/console.h"
#include "platform/linux/notification_service.h"

namespace stillmoor::platform {
namespace {

using notification_service::kApplicationName;
using notification_service::kOwnerMatch;
using notification_service::kPath;
using notification_service::kService;
// Notices waiting for a service that does not answer go to the console beyond this.
constexpr std::size_t kMostPending = 64;

// Exact string match: {"body", "body-markup"} gives true, {"body"} gives false.
bool offersMarkup(const std::vector<std::string>& capabilities) {
    return std::find(capabilities.begin(), capabilities.end(), "body-markup") != capabilities.end();
}

// The reason line comes first, then the notice itself through the console notifier, so a refused
// notice still reaches the user.
void printUntaken(const std::string& title, const std::string& body, const std::string& reason) {
    printConsoleLine("Notifications: the notification service did not take a notice: " + reason);
    consoleNotifier().post(title, body);
}

// The bus's answer that no service has the name: the console stands in, as without a service at all.
bool noServiceThere(const sd_bus_error* error) {
    // Any other error name takes the printUntaken path in onNotified instead.
    return sd_bus_error_has_name(error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
           sd_bus_error_has_name(error, SD_BUS_ERROR_NAME_HAS_NO_OWNER);
}

// The service's capabilities; none when it does not answer.
std::optional<std::vector<std::string>> capabilities(sd_bus* bus, std::string& error) {
    BusError busError;
    sd_bus_message* raw = nullptr;
    // Blocking call with the bus's default timeout; it is used only before the bus is served.
    int r = sd_bus_call_method(bus, kService, kPath, kService, "GetCapabilities", busError.get(), &raw, "");
    if (r < 0) {
        error = busError.text(r);
        return std::nullopt;
    }
    MessagePtr reply(raw);
    // A reply whose strings cannot be read counts as a service with no capabilities: it is there,
    // but gets no markup.
    return readStrings(reply.get()).value_or(std::vector<std::string>{});
}

// Gives an empty name on any failure; of the four fields only the first is kept.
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

// Only these three characters change; quotes pass unchanged. "a<b & c" becomes "a&lt;b &amp; c".
// The reserve is only a lower bound, since each entity grows the text.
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

FreedesktopNotifier::Connected FreedesktopNotifier::connect(const std::string& sessionBusAddress,
                                                            std::chrono::microseconds answerTime) {
    Connected connected;
    auto opened = ServedBus::open(sessionBusAddress, "stillmoor-notifications", "Notifications");
    // A null bus is the only case, besides a failed serve, that returns no notifier.
    if (!opened.bus) {
        connected.error = "no session bus: " + opened.error;
        return connected;
    }
    std::string error;
    std::optional<std::vector<std::string>> names;
    std::string name;
    // Asked before the thread serves: at the start, on the calling thread alone.
    opened.bus->use([&](sd_bus* bus) {
        names = capabilities(bus, error);
        if (names) name = askServerName(bus);
    });
    // Notices wait for no service: until one comes they are printed.
    if (!names) connected.error = "no notification service: " + error;
    // Plain new, because std::make_unique cannot reach the private constructor.
    std::unique_ptr<FreedesktopNotifier> notifier(
        new FreedesktopNotifier(std::move(opened.bus), std::move(name), names && offersMarkup(*names), answerTime));
    // The raw pointer captured by the listener's lambdas stays valid because the destructor
    // unlistens before anything else goes.
    auto* self = notifier.get();
    self->bus_->use([&](sd_bus* bus) {
        self->watchOwner(bus);
        // Without it a notice shown late is shown twice: nothing is lost, so it goes on without.
        self->late_.watch(bus);
        // A service that came between the first question and the watch is asked after it.
        if (!names) self->askCapabilities(bus);
    });
    // On loss, the notices and slots belong to the dead connection and are dropped. On reconnect
    // the watches are added again and the capabilities are always asked, since the owner may
    // differ.
    self->listener_ = self->bus_->listen({
        .lost =
            [self] {
                self->notices_.clear();
                self->late_.forget();
                self->capabilitiesCall_.reset();
                self->ownerMatch_.reset();
            },
        .reconnected =
            [self](sd_bus* bus) {
                self->watchOwner(bus);
                self->late_.watch(bus);
                self->askCapabilities(bus);
            },
        .tick = {},
    });
    // Returning here destroys the notifier, so Connected.notifier stays null and this error
    // replaces any earlier one.
    if (!self->bus_->serve()) {
        connected.error = "the session bus cannot be served";
        return connected;
    }
    connected.notifier = std::move(notifier);
    return connected;
}

FreedesktopNotifier::FreedesktopNotifier(std::unique_ptr<ServedBus> bus, std::string serverName, bool bodyMarkup,
                                         std::chrono::microseconds answerTime)
    : bus_(std::move(bus)), serverName_(std::move(serverName)), answerTime_(answerTime), bodyMarkup_(bodyMarkup) {}

FreedesktopNotifier::~FreedesktopNotifier() {
    // Unlistened first, so that no lost or reconnected lambda runs on a half-destroyed object.
    // Then the slots are released with the connection held, so no callback can run between them.
    bus_->unlisten(listener_);
    bus_->use([&](sd_bus*) {
        notices_.clear();
        late_.forget();
        capabilitiesCall_.reset();
        ownerMatch_.reset();
    });
}

void FreedesktopNotifier::post(const std::string& title, const std::string& body) {
    const std::string shownTitle = busText(title);
    // Only bodies are escaped, and only when markup is on at the moment of posting; titles go as
    // they are.
    const std::string shownBody = bodyMarkup_ ? escapedMarkup(busText(body)) : busText(body);
    std::string refusal;
    bus_->use([&](sd_bus* bus) {
        // The 65th notice still waiting is printed at once instead of sent.
        if (notices_.size() >= kMostPending) {
            refusal = "too many notices wait for its answer";
            return;
        }
        // Inserted before the call is made; a std::list iterator stays valid while other notices
        // come and go, and the entry is erased again if any step below fails.
        auto notice = notices_.insert(notices_.end(), Notice{title, body, nullptr});
        sd_bus_message* raw = nullptr;
        sd_bus_slot* slot = nullptr;
        int r = sd_bus_message_new_method_call(bus, &raw, kService, kPath, kService, "Notify");
        MessagePtr call(raw);
        // No replaced notice, no icon, no actions, no hints; the service's own display time.
        if (r >= 0)
            r = sd_bus_message_append(call.get(), "susssasa{sv}i", kApplicationName, std::uint32_t{0}, "",
                                      shownTitle.c_str(), shownBody.c_str(), 0, 0, std::int32_t{-1});
        if (r >= 0)
            r = sd_bus_call_async(bus, &slot, call.get(), onNotified, this,
                                  static_cast<std::uint64_t>(answerTime_.count()));
        if (r < 0) {
            notices_.erase(notice);
            refusal = BusError().text(r);
            return;
        }
        // From here the notice owns the call's slot, which onNotified matches against.
        notice->call.reset(slot);
    });
    // The console line is printed after the connection is released.
    if (!refusal.empty()) printUntaken(title, body, refusal);
}

std::size_t FreedesktopNotifier::pending() {
    return bus_->use([&](sd_bus*) { return notices_.size(); });
}

int FreedesktopNotifier::onNotified(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& notifier = *static_cast<FreedesktopNotifier*>(self);
    // Matched by the slot now running; a reply with no matching notice is ignored.
    sd_bus_slot* slot = sd_bus_get_current_slot(sd_bus_message_get_bus(reply));
    auto notice = std::find_if(notifier.notices_.begin(), notifier.notices_.end(),
                               [slot](const Notice& candidate) { return slot && candidate.call.get() == slot; });
    if (notice == notifier.notices_.end()) return 0;
    // A successful reply only erases the notice.
    if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
        if (noServiceThere(error)) {
            consoleNotifier().post(notice->title, notice->body);
        } else {
            // late_ remembers only calls that timed out; for any other error it does nothing.
            notifier.late_.lookOutFor(reply, "Notification: " + notice->title);
            printUntaken(notice->title, notice->body,
                         error->message ? error->message : (error->name ? error->name : "no answer"));
        }
    }
    notifier.notices_.erase(notice);
    return 0;
}

void FreedesktopNotifier::askCapabilities(sd_bus* bus) {
    sd_bus_slot* slot = nullptr;
    // A new slot replaces any earlier one still in capabilitiesCall_, so only the newest question
    // is kept.
    if (sd_bus_call_method_async(bus, &slot, kService, kPath, kService, "GetCapabilities", onCapabilities, this, "") >=
        0)
        capabilitiesCall_.reset(slot);
}

int FreedesktopNotifier::onCapabilities(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& notifier = *static_cast<FreedesktopNotifier*>(self);
    // A service that does not answer keeps the last answer; the next owner is asked again.
    if (!sd_bus_message_is_method_error(reply, nullptr)) {
        // An atomic store, because post reads the flag from any thread.
        if (auto names = readStrings(reply)) notifier.bodyMarkup_ = offersMarkup(*names);
    }
    notifier.capabilitiesCall_.reset();
    return 0;
}

int FreedesktopNotifier::onOwnerChanged(sd_bus_message* message, void* self, sd_bus_error*) {
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    // NameOwnerChanged carries name, old owner and new owner. An empty new owner means the service
    // left, so nothing is asked and the last capabilities stay.
    if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0 || !after || !*after) return 0;
    static_cast<FreedesktopNotifier*>(self)->askCapabilities(sd_bus_message_get_bus(message));
    return 0;
}

void FreedesktopNotifier::watchOwner(sd_bus* bus) {
    sd_bus_slot* slot = nullptr;
    // Not waited for: a match that cannot be added leaves the capabilities as they were.
    if (sd_bus_add_match_async(bus, &slot, kOwnerMatch, onOwnerChanged, nullptr, this) >= 0) ownerMatch_.reset(slot);
}

}  // namespace stillmoor::platform
