#pragma once

#include "platform/date.h"

// The time line of the usage rows: local wall-clock time written as seconds since 1970, that is UTC
// seconds plus the local offset from GMT. On it a local calendar day starts at a multiple of 86400.
namespace stillmoor::shared {

// The `date` of a usage row counted at `date`: the start of its local minute (second 0) plus the
// offset from GMT in force at `date`.
double minuteStamp(Date date);

// `date` moved onto the usage time line with the offset in force at `now` (not at `date`), to the
// nearest whole second (halves to even): one bound of a usage query.
double usageBound(Date date, Date now);

// `now` on the usage time line with its own offset, fractions kept.
double localSeconds(Date now);

}  // namespace stillmoor::shared
