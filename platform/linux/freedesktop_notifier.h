#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <string>

#include "platform/linux/bus.h"
#include "platform/linux/late_notices.h"
#include "platform/linux/served_bus.h"
#include "platform/notifier.h"

namespace stillmoor::platform {

// Notifications shown by the desktop's notification service ("org.freedesktop.Notifications" on
// the session bus), over a connection of their own that is opened again when lost. A notice is
// sent without waiting for the service; one the service does not take, or does not answer for
// within `answerTime`, is printed as the console stand-in does, and closed should the service show
// it later all the same. While no service is on the bus, notices are printed as the console does;
// each goes to whichever service is there when it is posted.
class FreedesktopNotifier final : public Notifier {
public:
    // Nothing waits for the answer, so a busy service is given a while before a notice is printed.
    static constexpr std::chrono::seconds kAnswerTime{30};

    struct Connected {
        std::unique_ptr<FreedesktopNotifier> notifier;  // null without a session bus
        // Why no service was there at the start; empty when one answered.
        std::string error;
    };
    static Connected connect(const std::string& sessionBusAddress, std::chrono::microseconds answerTime = kAnswerTime);
    ~FreedesktopNotifier() override;

    // Any thread.
    void post(const std::string& title, const std::string& body) override;

    // The service's name as it gave it at the start; empty when none answered then.
    const std::string& serverName() const { return serverName_; }
    // Notices sent whose answer has not come yet. Any thread.
    std::size_t pending();

private:
    struct Notice {
        std::string title;
        std::string body;
        SlotPtr call;
    };

    FreedesktopNotifier(std::unique_ptr<ServedBus> bus, std::string serverName, bool bodyMarkup,
                        std::chrono::microseconds answerTime);
    static int onNotified(sd_bus_message* reply, void* self, sd_bus_error* error);
    static int onCapabilities(sd_bus_message* reply, void* self, sd_bus_error* error);
    static int onOwnerChanged(sd_bus_message* message, void* self, sd_bus_error* error);
    // With the connection held: the service's capabilities asked again, for whichever answers now.
    void askCapabilities(sd_bus* bus);
    void watchOwner(sd_bus* bus);

    // First, so that it goes last: its thread stops before anything it serves goes.
    const std::unique_ptr<ServedBus> bus_;
    // Constant after construction.
    const std::string serverName_;
    const std::chrono::microseconds answerTime_;
    ServedBus::ListenerId listener_ = 0;

    // The service reads "<", ">" and "&" in a body as markup; asked again when its owner changes.
    std::atomic<bool> bodyMarkup_;

    // Held with the connection.
    std::list<Notice> notices_;
    LateNotices late_;
    SlotPtr capabilitiesCall_;
    SlotPtr ownerMatch_;
};

// `text` with "&", "<" and ">" written as entities, so that a body reads as plain text.
std::string escapedMarkup(const std::string& text);

}  // namespace stillmoor::platform
