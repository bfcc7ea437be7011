#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "shared/settings.h"
#include "tests/support/settings_readers.h"

namespace stillmoor::testing {

// The document `json` holds, or none when it cannot be read; for comparing with what a test expects.
// Every document read so is read by the tree's reader too, and one they read differently ends the
// program at once: the benchmarks share this without the test library.
inline std::optional<shared::Settings> decodedSettings(std::string_view json) {
    if (const auto difference = settingsReadersDiffer(json)) {
        std::fprintf(stderr, "The settings readers differ: %s\n", difference->c_str());
        std::abort();
    }
    auto settings = shared::decodeSettings(json);
    if (!settings) return std::nullopt;
    return std::move(*settings);
}

}  // namespace stillmoor::testing
