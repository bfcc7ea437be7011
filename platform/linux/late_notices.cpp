#include "platform/linux/late_notices.h"

#include <algorithm>
#include <utility>

#include "platform/linux/console.h"
#include "platform/linux/notification_service.h"

namespace stillmoor::platform {
namespace {

using notification_service::kPath;
using notification_service::kService;

}  // namespace

int LateNotices::watch(sd_bus* bus) {
    sd_bus_slot* slot = nullptr;
    // A filter, because the bus hands an answer that no call waits for any more only to filters.
    int r = sd_bus_add_filter(bus, &slot, onMessage, this);
    if (r < 0) return r;
    filter_.reset(slot);
    return 0;
}

void LateNotices::forget() {
    late_.clear();
    filter_.reset();
}

bool LateNotices::lookOutFor(sd_bus_message* reply, std::string what) {
    std::uint64_t cookie = 0;
    // Only a call that timed out may still be answered; any other failure is the service's answer.
    if (!sd_bus_message_is_method_error(reply, SD_BUS_ERROR_NO_REPLY) ||
        sd_bus_message_get_reply_cookie(reply, &cookie) < 0 || !filter_)
        return false;
    if (late_.size() >= kMostRemembered) late_.pop_front();
    late_.push_back({cookie, std::move(what)});
    return true;
}

int LateNotices::onMessage(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& notices = *static_cast<LateNotices*>(self);
    std::uint8_t type = 0;
    std::uint64_t cookie = 0;
    if (notices.late_.empty() || sd_bus_message_get_type(message, &type) < 0 ||
        (type != SD_BUS_MESSAGE_METHOD_RETURN && type != SD_BUS_MESSAGE_METHOD_ERROR) ||
        sd_bus_message_get_reply_cookie(message, &cookie) < 0)
        return 0;
    auto late = std::find_if(notices.late_.begin(), notices.late_.end(),
                             [cookie](const Late& candidate) { return candidate.cookie == cookie; });
    if (late == notices.late_.end()) return 0;
    const std::string what = std::move(late->what);
    notices.late_.erase(late);
    std::uint32_t id = 0;
    const char* sender = sd_bus_message_get_sender(message);
    // A refusal that came late shows nothing.
    if (type != SD_BUS_MESSAGE_METHOD_RETURN || sd_bus_message_read(message, "u", &id) < 0 || id == 0 || !sender)
        return 1;
    // Nothing waits for the answer: a service that has gone took its notice with it.
    int r = sd_bus_call_method_async(sd_bus_message_get_bus(message), nullptr, sender, kPath, kService,
                                     "CloseNotification", nullptr, nullptr, "u", id);
    printConsoleLine(what + (r < 0 ? ": shown by the notification service after it was given up, and it could not "
                                     "be closed: " +
                                         BusError().text(r)
                                   : ": shown by the notification service after it was given up, so it was closed"));
    return 1;
}

}  // namespace stillmoor::platform
