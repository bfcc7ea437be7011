#pragma once

#include <string>
#include <utility>

#include "platform/result.h"

namespace stillmoor::platform {

// Whether a call that can fail did what it was asked, and when not, why. A type of its own, marked,
// so that no caller can drop it unread: not every compiler reads the mark on a virtual function
// itself. It is tested as the bool it stands for but, as a Status, never turns into one unasked,
// where its reason would be lost; its reason is read as a Status's is.
class [[nodiscard]] Done {
public:
    Done() = default;
    Done(Failed<std::string> failure) : reason_(std::move(failure.reason)), done_(false) {}

    explicit operator bool() const { return done_; }

    // Only when false: one phrase for the console, such as the system's text for its error.
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
    bool done_ = true;
};

}  // namespace stillmoor::platform
