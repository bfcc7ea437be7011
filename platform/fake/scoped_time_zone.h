#pragma once

#include <optional>
#include <string>

namespace stillmoor::platform {

// Sets TZ for the life of the object and restores the previous zone. Not for use while other
// threads read the calendar.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> previous_;
};

}  // namespace stillmoor::platform
