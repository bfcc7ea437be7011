#include "shared/usage_minute_stamp.h"

#include <cmath>

#include "platform/local_calendar.h"

namespace stillmoor::shared {

double minuteStamp(Date date) {
    const auto local = platform::local_calendar::components(date);
    // Taken from the instant itself rather than rebuilt from the clock time, so the repeated hour
    // when summer time ends keeps its own offset.
    const double minuteStart = date.secondsSince1970() - local.second - local.fraction;
    return minuteStart + static_cast<double>(local.gmtOffset);
}

double usageBound(Date date, Date now) {
    return std::nearbyint(date.secondsSince1970() + static_cast<double>(platform::local_calendar::gmtOffset(now)));
}

double localSeconds(Date now) {
    return now.secondsSince1970() + static_cast<double>(platform::local_calendar::gmtOffset(now));
}

}  // namespace stillmoor::shared
