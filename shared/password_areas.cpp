/*
 * Decides whether the settings password guards one named area.
 */
#include "shared/password_areas.h"

#include "shared/block_text.h"
#include "shared/text_switches.h"

namespace stillmoor::shared {

bool isAreaProtected(const SubSettings& settings, std::string_view word) {
    // An empty password protects nothing, even when strict is set.
    if (settings.password.empty()) return false;
    if (isExactlyTrue(settings.passwordStrict)) return true;
    for (auto part : splitBlockText(settings.passwordStrict)) {
        if (part == word) return true;
    }
    return false;
}

}  // namespace stillmoor::shared
