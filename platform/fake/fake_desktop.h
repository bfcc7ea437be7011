#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace stillmoor::platform {

// Records the application's presence; the test sets the computer name and changes the theme.
class FakeDesktop final : public Desktop {
public:
    void setActivationPolicy(ActivationPolicy policy) override { policies_.push_back(policy); }
    void activateIgnoringOtherApps() override { ++activations_; }
    void showAboutPanel() override { ++aboutPanels_; }
    std::optional<std::string> localizedComputerName() const override { return computerName_; }
    std::unique_ptr<Observation> observeThemeChanges(std::function<void()> handler) override;

    // Every policy set, in order.
    const std::vector<ActivationPolicy>& policies() const { return policies_; }
    std::optional<ActivationPolicy> policy() const;
    int activations() const { return activations_; }
    int aboutPanels() const { return aboutPanels_; }
    void setComputerName(std::optional<std::string> name) { computerName_ = std::move(name); }
    // Calls every live theme observer.
    void changeTheme();

private:
    struct Observers;
    class ThemeObservation;
    std::vector<ActivationPolicy> policies_;
    int activations_ = 0;
    int aboutPanels_ = 0;
    std::optional<std::string> computerName_;
    std::shared_ptr<Observers> observers_;
};

}  // namespace stillmoor::platform
