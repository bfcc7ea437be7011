/*
 * Saves TZ if it was set and sets the given zone; tzset makes the C library reread it. The
 * destructor restores TZ, or unsets it, and rereads it.
 */
#include "platform/fake/scoped_time_zone.h"

#include <cstdlib>
#include <ctime>

namespace stillmoor::platform {

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
    if (const char* tz = std::getenv("TZ")) previous_ = tz;
    setenv("TZ", zone.c_str(), 1);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (previous_)
        setenv("TZ", previous_->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace stillmoor::platform
