#pragma once

#include <functional>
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

    // Asks a question that only a person may answer, as one that starts a device block or removes
    // the product: `answered` runs on the main queue with the index of the button the person chose.
    // A person who closes the question without choosing chose its last button. Nobody answers for
    // the person: where nobody can be asked, or the question goes away unanswered, `answered` never
    // runs. Here nobody can be asked.
    virtual void ask(const Alert& alert, std::function<void(int button)> answered) {
        (void)alert;
        (void)answered;
    }
};

Alerts& consoleAlerts();

}  // namespace stillmoor::platform
