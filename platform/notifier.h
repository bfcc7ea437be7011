#pragma once

#include <string>

namespace stillmoor::platform {

// User notifications. The Linux stand-in prints one line to the console.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void post(const std::string& title, const std::string& body) = 0;
};

Notifier& consoleNotifier();

}  // namespace stillmoor::platform
