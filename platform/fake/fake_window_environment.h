#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/window_environment.h"

namespace stillmoor::platform {

// Surroundings whose computer name the test sets and whose theme it changes.
class FakeWindowEnvironment final : public WindowEnvironment {
public:
    std::optional<std::string> localizedComputerName() const override { return computerName_; }
    std::unique_ptr<Observation> observeThemeChanges(std::function<void()> handler) override;

    void setComputerName(std::optional<std::string> name) { computerName_ = std::move(name); }
    // Calls every live theme observer.
    void changeTheme();

private:
    struct Observers;
    class ThemeObservation;
    std::optional<std::string> computerName_;
    std::shared_ptr<Observers> observers_;
};

}  // namespace stillmoor::platform
