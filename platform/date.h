#pragma once

#include <compare>
#include <cstdint>

namespace stillmoor {

// An absolute instant, seconds since 1970-01-01T00:00:00Z with fractions.
// A distinct type so an instant never passes for a count or a number of minutes.
class Date {
public:
    constexpr Date() = default;
    static constexpr Date fromSecondsSince1970(double seconds) {
        Date d;
        d.seconds_ = seconds;
        return d;
    }
    constexpr double secondsSince1970() const { return seconds_; }
    constexpr double secondsSince(Date other) const { return seconds_ - other.seconds_; }
    constexpr Date plusSeconds(double seconds) const { return fromSecondsSince1970(seconds_ + seconds); }

    constexpr auto operator<=>(const Date&) const = default;
    constexpr bool operator==(const Date&) const = default;

private:
    double seconds_ = 0;
};

// Units of calendar arithmetic. Day and larger units keep the local clock time;
// hour and smaller move by exact seconds.
enum class CalendarUnit { second, minute, hour, day, month, year };

}  // namespace stillmoor
