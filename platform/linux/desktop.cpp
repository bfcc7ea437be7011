/*
 * Gives the computer name from the host name, and offers theme observation that never reports
 * anything.
 */
#include <unistd.h>

#include <climits>

#include "platform/desktop.h"

namespace stillmoor::platform {
namespace {

class NoObservation final : public Desktop::Observation {};

class LinuxDesktop final : public Desktop {
public:
    std::optional<std::string> localizedComputerName() const override {
        char name[HOST_NAME_MAX + 1] = {};
        // One byte is held back so the name stays NUL-terminated even if gethostname truncates it.
        // An empty name counts as none.
        if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
        return std::string(name);
    }

    // No desktop appearance setting to follow here.
    std::unique_ptr<Observation> observeThemeChanges(std::function<void()>) override {
        return std::make_unique<NoObservation>();
    }
};

}  // namespace

Desktop& realDesktop() {
    static LinuxDesktop desktop;
    return desktop;
}

}  // namespace stillmoor::platform
