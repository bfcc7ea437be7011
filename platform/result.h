#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace stillmoor::platform {

// The reason a step failed, tagged so that a Result whose value is also text cannot mistake one
// for the other.
template <class Reason = std::string>
struct Failed {
    Reason reason;
};

template <class Reason>
Failed(Reason) -> Failed<Reason>;

inline Failed<std::string> failed(std::string reason) { return {std::move(reason)}; }

// A value or the reason there is none. Marked so that a caller cannot drop it unread: where a
// step can fail, whoever asked has to look.
template <class T, class Reason = std::string>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failed<Reason> failure) : state_(std::in_place_index<1>, std::move(failure.reason)) {}
    template <class Other>
    requires(!std::is_same_v<Other, Reason> && std::is_constructible_v<Reason, Other>) Result(Failed<Other> failure)
        : state_(std::in_place_index<1>, std::move(failure.reason)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok(). Taken from a temporary, the value is moved out rather than referred to, so
    // that it outlives the result (as in a range-for over f().value()).
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T operator*() && { return std::move(*this).value(); }

    // Only when !ok().
    const Reason& reason() const { return std::get<1>(state_); }

private:
    std::variant<T, Reason> state_;
};

// A step with nothing to hand back but success or the reason it failed.
template <class Reason>
class [[nodiscard]] Result<void, Reason> {
public:
    Result() = default;
    Result(Failed<Reason> failure) : reason_(std::move(failure.reason)), ok_(false) {}
    template <class Other>
    requires(!std::is_same_v<Other, Reason> && std::is_constructible_v<Reason, Other>) Result(Failed<Other> failure)
        : reason_(std::move(failure.reason)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Reason& reason() const { return reason_; }

private:
    Reason reason_{};
    bool ok_ = true;
};

using Status = Result<void>;

}  // namespace stillmoor::platform
