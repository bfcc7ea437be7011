/*
 * Declares a count as guarded by the mutex beside it, for sources that include this header.
 */
#pragma once

#include "platform/mutex.h"

struct Tally {
    stillmoor::platform::Mutex mutex;
    int count GUARDED_BY(mutex) = 0;
};
