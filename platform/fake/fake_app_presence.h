#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_presence.h"

namespace stillmoor::platform {

// Records what was asked of the application's presence, in order.
class FakeAppPresence final : public AppPresence {
public:
    void setActivationPolicy(ActivationPolicy policy) override {
        record(policy == ActivationPolicy::regular ? "policy regular" : "policy accessory");
    }
    void activate() override { record("activate"); }
    void orderFrontAboutPanel(std::string_view applicationName, std::string_view version) override {
        record("about " + std::string(applicationName) + " " + std::string(version));
    }

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace stillmoor::platform
