#pragma once

#include <cstdint>
#include <string_view>

namespace stillmoor::shared {

// The option `extensionGracePeriod`: the seconds a browser may run with its extension unusable,
// in whole tens of seconds, truncated toward zero ("65" gives 60, "-15" gives -10); the default 60
// for a text that is not a whole number.
std::int64_t extensionGracePeriod(std::string_view setting);

}  // namespace stillmoor::shared
