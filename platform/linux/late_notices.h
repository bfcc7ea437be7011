#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/linux/bus.h"

namespace stillmoor::platform {

// Notices the agent gave up on because the notification service did not answer "Notify" in time.
// The service may still show such a notice, and by then nothing stands behind it: a question's
// buttons answer nothing, a notice was printed on the console instead. Its late answer names the
// notice, which is closed then, so that nothing is shown twice or stays on screen doing nothing.
//
// Belongs to one bus connection: every member is called with that connection held.
class LateNotices {
public:
    // At most this many given-up calls are remembered; the oldest is forgotten first.
    static constexpr std::size_t kMostRemembered = 64;

    LateNotices() = default;
    LateNotices(const LateNotices&) = delete;
    LateNotices& operator=(const LateNotices&) = delete;

    // Looks out for late answers on `bus`; again on each new connection. A negative errno when it
    // cannot.
    int watch(sd_bus* bus);
    // The connection has gone, and every answer still to come with it.
    void forget();
    // `reply` ended a "Notify" call in failure. When the service merely did not answer in time, the
    // notice may still come: it is closed once its answer arrives, and the console line begins with
    // `what`. True when it is looked out for.
    bool lookOutFor(sd_bus_message* reply, std::string what);
    // Given-up calls whose answer has not come.
    std::size_t remembered() const { return late_.size(); }

private:
    struct Late {
        std::uint64_t cookie = 0;  // of the call the answer replies to
        std::string what;
    };
    static int onMessage(sd_bus_message* message, void* self, sd_bus_error* error);

    std::deque<Late> late_;
    SlotPtr filter_;
};

}  // namespace stillmoor::platform
