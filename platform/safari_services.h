#pragma once

#include <functional>
#include <optional>
#include <string>

namespace stillmoor::platform {

// What Safari reports of an app extension.
struct SafariExtensionState {
    bool isEnabled = false;
};

// Safari's services for app extensions.
class SafariServices {
public:
    using StateCompletion =
        std::function<void(std::optional<SafariExtensionState> state, std::optional<std::string> error)>;

    virtual ~SafariServices() = default;

    // Asks for the state of the extension with `identifier`. Returns at once; the completion runs
    // later, on a thread of the system's choosing.
    virtual void getStateOfExtension(const std::string& identifier, StateCompletion completion) = 0;

    // Opens Safari's settings at the extension with `identifier`; nothing is reported back.
    virtual void showPreferencesForExtension(const std::string& identifier) = 0;
};

// The Linux stand-in: there is no Safari, so a state query is answered with an error and opening
// the settings prints one line.
SafariServices& consoleSafariServices();

}  // namespace stillmoor::platform
