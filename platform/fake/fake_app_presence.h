/*
 * Records each presence call the code makes as one line of text, in order. Every override funnels
 * through record, which appends under the mutex, and calls() returns a copy taken under it.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/app_presence.h"
#include "platform/mutex.h"

namespace stillmoor::platform {

// Records what was asked of the application's presence, in order.
class FakeAppPresence final : public AppPresence {
public:
    void setActivationPolicy(ActivationPolicy policy) override {
        // Any policy other than regular is written as accessory.
        record(policy == ActivationPolicy::regular ? "policy regular" : "policy accessory");
    }
    void activate() override { record("activate"); }
    void orderFrontAboutPanel(std::string_view applicationName, std::string_view version) override {
        record("about " + std::string(applicationName) + " " + std::string(version));
    }

    std::vector<std::string> calls() const {
        MutexLock lock(mutex_);
        return calls_;
    }

private:
    void record(std::string call) {
        MutexLock lock(mutex_);
        calls_.push_back(std::move(call));
    }

    mutable Mutex mutex_;
    std::vector<std::string> calls_ GUARDED_BY(mutex_);
};

}  // namespace stillmoor::platform
