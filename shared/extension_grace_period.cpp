/*
 * Parses the setting with parseBlockInteger, keeping whole tens by dividing then multiplying by
 * ten; unparsable text yields 60.
 */
#include "shared/extension_grace_period.h"

#include "shared/block_text.h"

namespace stillmoor::shared {

std::int64_t extensionGracePeriod(std::string_view setting) {
    constexpr std::int64_t kDefaultGracePeriod = 60;
    auto seconds = parseBlockInteger(setting);
    if (!seconds) return kDefaultGracePeriod;
    return *seconds / 10 * 10;
}

}  // namespace stillmoor::shared
