#pragma once

#include <string_view>

namespace stillmoor::platform {

enum class ActivationPolicy {
    accessory,  // no Dock icon and no menu bar of its own: the agent's usual state
    regular,    // a Dock icon and the application's menu bar, while a window or panel needs them
};

// How the application presents itself to the user besides its windows.
class AppPresence {
public:
    virtual ~AppPresence() = default;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    // Makes the application the active one, ahead of every other.
    virtual void activate() = 0;
    // Brings the standard About panel to the front.
    virtual void orderFrontAboutPanel(std::string_view applicationName, std::string_view version) = 0;
};

// On Linux there is no Dock to change: the About panel is printed as one line, the rest does nothing.
AppPresence& consoleAppPresence();

}  // namespace stillmoor::platform
