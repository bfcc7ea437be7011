#include "platform/fake/scoped_time_zone.h"

// Built into every target: readers that build dates go through the local calendar, and a fixed
// zone, the one the tests use, keeps runs repeatable.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static stillmoor::platform::ScopedTimeZone zone("Europe/Berlin");
    return 0;
}
