#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace stillmoor::platform {

enum class ActivationPolicy {
    regular,    // a Dock icon and the menu bar
    accessory,  // only the status item
};

// The application's presence on the desktop and what it learns of the desktop. Main queue only.
class Desktop {
public:
    class Observation {
    public:
        virtual ~Observation() = default;
    };

    virtual ~Desktop() = default;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    // Brings the application in front of the others.
    virtual void activateIgnoringOtherApps() = 0;
    virtual void showAboutPanel() = 0;
    // The computer's name as the user knows it; absent when the system does not tell.
    virtual std::optional<std::string> localizedComputerName() const = 0;
    // Calls `handler` on the main queue after each change of the light or dark appearance, until
    // the observation is destroyed.
    virtual std::unique_ptr<Observation> observeThemeChanges(std::function<void()> handler) = 0;
};

// On Linux there is no Dock and no appearance to follow: the policy and activation are kept in
// memory only, the About panel prints a line, the name is the host name, and no theme change comes.
Desktop& realDesktop();

}  // namespace stillmoor::platform
