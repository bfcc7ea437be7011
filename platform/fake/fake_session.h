#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/session.h"

namespace stillmoor::platform {

// A login session whose answers the test sets; records the device actions asked for.
class FakeSession final : public Session {
public:
    enum class Action { lockScreen, logOut, shutDown };

    std::string loginName() const override {
        std::lock_guard lock(mutex_);
        return loginName_;
    }
    std::string consoleUser() const override {
        std::lock_guard lock(mutex_);
        return consoleUser_;
    }
    std::optional<unsigned> consoleUserId() const override {
        std::lock_guard lock(mutex_);
        return consoleUserId_;
    }
    bool screenLocked() const override {
        std::lock_guard lock(mutex_);
        return screenLocked_;
    }
    double idleSeconds() const override {
        std::lock_guard lock(mutex_);
        return idleSeconds_;
    }
    SystemVersion systemVersion() const override {
        std::lock_guard lock(mutex_);
        return version_;
    }
    std::optional<Date> bootTime() const override {
        std::lock_guard lock(mutex_);
        return bootTime_;
    }
    std::optional<std::string> computerName() const override {
        std::lock_guard lock(mutex_);
        return computerName_;
    }

    void lockScreen() override { record(Action::lockScreen); }
    void logOut() override { record(Action::logOut); }
    void shutDown() override { record(Action::shutDown); }

    void setLoginName(std::string name) {
        std::lock_guard lock(mutex_);
        loginName_ = std::move(name);
    }
    void setConsoleUser(std::string name) {
        std::lock_guard lock(mutex_);
        consoleUser_ = std::move(name);
    }
    void setConsoleUserId(std::optional<unsigned> id) {
        std::lock_guard lock(mutex_);
        consoleUserId_ = id;
    }
    void setScreenLocked(bool value) {
        std::lock_guard lock(mutex_);
        screenLocked_ = value;
    }
    void setIdleSeconds(double value) {
        std::lock_guard lock(mutex_);
        idleSeconds_ = value;
    }
    void setSystemVersion(SystemVersion value) {
        std::lock_guard lock(mutex_);
        version_ = value;
    }
    void setBootTime(std::optional<Date> value) {
        std::lock_guard lock(mutex_);
        bootTime_ = value;
    }
    void setComputerName(std::optional<std::string> name) {
        std::lock_guard lock(mutex_);
        computerName_ = std::move(name);
    }

    std::vector<Action> actions() const {
        std::lock_guard lock(mutex_);
        return actions_;
    }

private:
    void record(Action action) {
        std::lock_guard lock(mutex_);
        actions_.push_back(action);
    }

    mutable std::mutex mutex_;
    std::string loginName_ = "tester";
    std::string consoleUser_ = "tester";
    std::optional<unsigned> consoleUserId_ = 501;
    bool screenLocked_ = false;
    double idleSeconds_ = 0;
    SystemVersion version_{14, 0, 0};
    // Long before any clock a test sets.
    std::optional<Date> bootTime_ = Date::fromSecondsSince1970(1'000'000'000);
    std::optional<std::string> computerName_ = "Test Mac";
    std::vector<Action> actions_;
};

}  // namespace stillmoor::platform
