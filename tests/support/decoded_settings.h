#pragma once

#include <optional>
#include <string_view>

#include "shared/settings.h"

namespace stillmoor::testing {

// The document `json` holds, or none when it cannot be read; for comparing with what a test expects.
inline std::optional<shared::Settings> decodedSettings(std::string_view json) {
    auto settings = shared::decodeSettings(json);
    if (!settings) return std::nullopt;
    return std::move(*settings);
}

}  // namespace stillmoor::testing
