#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace stillmoor::platform {

// What the settings window learns of the system around it. Main queue only.
class WindowEnvironment {
public:
    class Observation {
    public:
        virtual ~Observation() = default;
    };

    virtual ~WindowEnvironment() = default;
    // The computer's name as the user knows it; absent when the system does not tell.
    virtual std::optional<std::string> localizedComputerName() const = 0;
    // Calls `handler` on the main queue after each change of the light or dark appearance, until
    // the observation is destroyed.
    virtual std::unique_ptr<Observation> observeThemeChanges(std::function<void()> handler) = 0;
};

// On Linux the name is the host name, and no appearance change is ever reported.
WindowEnvironment& realWindowEnvironment();

}  // namespace stillmoor::platform
