/*
 * Reports the host name as the computer name and hands out a theme observation whose callback is
 * dropped and never called; one shared instance, built on first use, serves every caller.
 */
#include <unistd.h>

#include <climits>

#include "platform/dispatch.h"
#include "platform/window_environment.h"

namespace stillmoor::platform {
namespace {

class NoObservation final : public WindowEnvironment::Observation {};

class LinuxWindowEnvironment final : public WindowEnvironment {
public:
    std::optional<std::string> localizedComputerName() const override {
        assertOnMainQueue();
        char name[HOST_NAME_MAX + 1] = {};
        // One byte is held back so the buffer stays zero-terminated even when the name is cut
        // short; a failed call or an empty name gives no name.
        if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
        return std::string(name);
    }

    // No desktop appearance setting to follow here.
    std::unique_ptr<Observation> observeThemeChanges(std::function<void()>) override {
        assertOnMainQueue();
        return std::make_unique<NoObservation>();
    }
};

}  // namespace

WindowEnvironment& realWindowEnvironment() {
    static LinuxWindowEnvironment environment;
    return environment;
}

}  // namespace stillmoor::platform
