#pragma once

#include <cstdio>
#include <cstdlib>

#include "shared/database.h"

namespace stillmoor::bench {

// A statement setting up a benchmark's files: a figure over files it failed to fill would mislead.
inline void check(const shared::SqlResult& result, const char* what) {
    if (!result.ok()) {
        std::fprintf(stderr, "%s: %s\n", what, result.reason().message.c_str());
        std::abort();
    }
}

// A statement of the work measured: a figure over work that failed would mislead.
inline void check(const shared::SqlStatus& status) {
    if (!status.ok()) {
        std::fprintf(stderr, "%s\n", status.reason().message.c_str());
        std::abort();
    }
}

}  // namespace stillmoor::bench
