#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "platform/alerts.h"
#include "platform/dispatch.h"
#include "platform/linux/served_bus.h"

namespace stillmoor::platform {

// Questions for a person, asked through the desktop's notification service as a notice with a
// button per answer. A service that offers no buttons, or none at all, is not asked, and the
// console says so. A button pressed answers; a notice the person closes answers with its last
// button; one that goes away otherwise is not answered.
class NotificationQuestions {
public:
    // Watches the service's answers on `bus`, which must outlive this; answers are handed to `main`.
    // Null, with the reason, when the watch cannot be set up.
    static std::unique_ptr<NotificationQuestions> attach(ServedBus& bus, SerialQueue& main, std::string& error);
    ~NotificationQuestions();
    NotificationQuestions(const NotificationQuestions&) = delete;
    NotificationQuestions& operator=(const NotificationQuestions&) = delete;

    // Any thread.
    void ask(const Alert& alert, std::function<void(int button)> answered);
    // How many questions are being asked or wait for their answer. Any thread.
    std::size_t waiting();

private:
    struct Question {
        Alert alert;
        std::function<void(int)> answered;
        std::uint32_t id = 0;  // the service's number for the notice, once it has taken it
        SlotPtr call;          // the call under way
    };

    NotificationQuestions(ServedBus& bus, SerialQueue& main) : bus_(bus), main_(main) {}

    static int onCapabilities(sd_bus_message* reply, void* self, sd_bus_error* error);
    static int onNotified(sd_bus_message* reply, void* self, sd_bus_error* error);
    static int onActionInvoked(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onClosed(sd_bus_message* message, void* self, sd_bus_error* error);
    std::list<Question>::iterator questionOfCall(sd_bus* bus);
    std::list<Question>::iterator questionOfNotice(std::uint32_t id);
    void answer(std::list<Question>::iterator question, int button);
    void dropUnasked(std::list<Question>::iterator question, const std::string& reason);

    // Constant after construction.
    ServedBus& bus_;
    SerialQueue& main_;

    // Held with the connection.
    std::list<Question> questions_;
    SlotPtr actionInvoked_;
    SlotPtr closed_;
};

}  // namespace stillmoor::platform
