#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/linux/late_notices.h"
#include "platform/linux/served_bus.h"

namespace stillmoor::platform {

// Questions for a person, asked through the desktop's notification service as a notice with a
// button per answer. A service that offers no buttons, or none at all, is not asked, and the
// console says so. A button pressed answers; a notice the person closes answers with its last
// button; one that goes away otherwise is not answered.
//
// A question belongs to the service that showed it (its unique bus name): only that service's
// signals answer it, and when the service goes away, or the bus connection is lost, its waiting
// questions go with it. A question not answered within `kQuestionLifetime` is closed on the
// service and answers nothing. Whatever drops a question says why on the console. A question the
// service did not take in time is not asked; should the service show it later all the same, it is
// closed then.
class NotificationQuestions {
public:
    static constexpr double kQuestionLifetime = 120;  // seconds

    // Watches the service's answers on `bus`, which must outlive this; answers are handed to `main`.
    // Null, with the reason, when the watch cannot be set up.
    static std::unique_ptr<NotificationQuestions> attach(ServedBus& bus, SerialQueue& main, const Clock& clock,
                                                         std::string& error);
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
        Date asked;
        std::string sender;    // the unique name of the service that took the notice
        std::uint32_t id = 0;  // the service's number for the notice, once it has taken it
        SlotPtr call;          // the call under way
    };
    using Questions = std::list<Question>;

    NotificationQuestions(ServedBus& bus, SerialQueue& main, const Clock& clock)
        : bus_(bus), main_(main), clock_(clock) {}

    int watch(sd_bus* bus, bool waitForTheBus);
    void dropAll(const std::string& reason);
    void expire(sd_bus* bus);

    static int onCapabilities(sd_bus_message* reply, void* self, sd_bus_error* error);
    static int onNotified(sd_bus_message* reply, void* self, sd_bus_error* error);
    static int onActionInvoked(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onClosed(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onOwnerChanged(sd_bus_message* message, void* self, sd_bus_error* error);
    Questions::iterator questionOfCall(sd_bus* bus);
    // The shown question that `message` (a signal) names by its notice number and sender; none when
    // the notice is not one of ours or the sender not the service that showed it, and none when it
    // has expired (it is dropped then).
    Questions::iterator questionOfSignal(sd_bus_message* message, std::uint32_t id);
    bool expired(const Question& question) const;
    void closeNotice(sd_bus* bus, const Question& question);
    void answer(Questions::iterator question, int button);
    void drop(Questions::iterator question, const std::string& reason);
    void dropUnasked(Questions::iterator question, const std::string& reason);

    // Constant after construction.
    ServedBus& bus_;
    SerialQueue& main_;
    const Clock& clock_;
    ServedBus::ListenerId listener_ = 0;

    // Held with the connection.
    Questions questions_;
    LateNotices late_;
    SlotPtr actionInvoked_;
    SlotPtr closed_;
    SlotPtr ownerChanged_;
};

}  // namespace stillmoor::platform
