#pragma once

namespace stillmoor::platform {

// Whether a call that can fail did what it was asked. A type of its own, marked, so that no caller
// can drop it unread: not every compiler reads the mark on a virtual function itself. It reads as
// the bool it stands for.
class [[nodiscard]] Done {
public:
    constexpr Done(bool done) : done_(done) {}
    constexpr operator bool() const { return done_; }

private:
    bool done_;
};

}  // namespace stillmoor::platform
