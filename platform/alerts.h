#pragma once

#include <string>
#include <vector>

namespace stillmoor::platform {

enum class AlertStyle {
    informational,  // notices and failures
    warning,        // questions whose answer changes something
};

struct Alert {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;  // first is the default; empty means one "OK"
    AlertStyle style = AlertStyle::informational;
    bool operator==(const Alert&) const = default;
};

// Modal alerts. The Linux stand-in prints the alert and answers the default button.
class Alerts {
public:
    virtual ~Alerts() = default;
    // Index of the button chosen.
    virtual int runModal(const Alert& alert) = 0;
};

Alerts& consoleAlerts();

}  // namespace stillmoor::platform
