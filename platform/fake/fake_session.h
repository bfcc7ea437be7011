/*
 * Stands in for the login session. Every query returns a field the test set, read under one mutex.
 * The defaults are the user "tester" at the console, an unlocked screen, no idle time and system
 * version 14.0.0. The three device actions share record, which logs the action and then at once
 * calls the callback with the scripted failure, or with none.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "platform/session.h"

namespace stillmoor::platform {

// A login session whose answers the test sets; records the device actions asked for and answers
// them at once, carried out unless the test says they fail.
class FakeSession final : public Session {
public:
    // actions() follows the order of the calls, with one entry per call whether the action was
    // scripted to fail or not.
    enum class Action { lockScreen, logOut, shutDown };

    std::string loginName() const override {
        MutexLock lock(mutex_);
        return loginName_;
    }
    std::string consoleUser() const override {
        MutexLock lock(mutex_);
        return consoleUser_;
    }
    std::optional<unsigned> consoleUserId() const override {
        MutexLock lock(mutex_);
        return consoleUserId_;
    }
    bool screenLocked() const override {
        MutexLock lock(mutex_);
        return screenLocked_;
    }
    double idleSeconds() const override {
        MutexLock lock(mutex_);
        return idleSeconds_;
    }
    SystemVersion systemVersion() const override {
        MutexLock lock(mutex_);
        return version_;
    }
    std::optional<Date> bootTime() const override {
        MutexLock lock(mutex_);
        return bootTime_;
    }
    std::optional<std::string> computerName() const override {
        MutexLock lock(mutex_);
        return computerName_;
    }

    // done is called inside record, before this returns; an empty callback still leaves the action
    // recorded.
    void lockScreen(DeviceActionDone done) override { record(Action::lockScreen, done); }
    void logOut(DeviceActionDone done) override { record(Action::logOut, done); }
    void shutDown(DeviceActionDone done) override { record(Action::shutDown, done); }

    void setLoginName(std::string name) {
        MutexLock lock(mutex_);
        loginName_ = std::move(name);
    }
    void setConsoleUser(std::string name) {
        MutexLock lock(mutex_);
        consoleUser_ = std::move(name);
    }
    void setConsoleUserId(std::optional<unsigned> id) {
        MutexLock lock(mutex_);
        consoleUserId_ = id;
    }
    void setScreenLocked(bool value) {
        MutexLock lock(mutex_);
        screenLocked_ = value;
    }
    void setIdleSeconds(double value) {
        MutexLock lock(mutex_);
        idleSeconds_ = value;
    }
    void setSystemVersion(SystemVersion value) {
        MutexLock lock(mutex_);
        version_ = value;
    }
    void setBootTime(std::optional<Date> value) {
        MutexLock lock(mutex_);
        bootTime_ = value;
    }
    // Why the device actions fail from now on; none: they are carried out.
    void setDeviceActionFailure(std::optional<std::string> failure) {
        MutexLock lock(mutex_);
        failure_ = std::move(failure);
    }
    void setComputerName(std::optional<std::string> name) {
        MutexLock lock(mutex_);
        computerName_ = std::move(name);
    }

    std::vector<Action> actions() const {
        MutexLock lock(mutex_);
        return actions_;
    }

private:
    // The failure is copied under the lock and the callback runs after the lock is released, so a
    // callback that queries the session or asks for another action does not block on the session's
    // mutex.
    void record(Action action, const DeviceActionDone& done) {
        std::optional<std::string> failure;
        {
            MutexLock lock(mutex_);
            actions_.push_back(action);
            failure = failure_;
        }
        // With no failure set, done gets nullopt, meaning the action was carried out; a reason
        // that is set goes to every later action until it is cleared.
        if (done) done(failure);
    }

    mutable Mutex mutex_;
    std::string loginName_ GUARDED_BY(mutex_) = "tester";
    std::string consoleUser_ GUARDED_BY(mutex_) = "tester";
    std::optional<unsigned> consoleUserId_ GUARDED_BY(mutex_) = 501;
    bool screenLocked_ GUARDED_BY(mutex_) = false;
    double idleSeconds_ GUARDED_BY(mutex_) = 0;
    SystemVersion version_ GUARDED_BY(mutex_){14, 0, 0};
    // Long before any clock a test sets.
    std::optional<Date> bootTime_ GUARDED_BY(mutex_) = Date::fromSecondsSince1970(1'000'000'000);
    std::optional<std::string> computerName_ GUARDED_BY(mutex_) = "Test Mac";
    std::vector<Action> actions_ GUARDED_BY(mutex_);
    std::optional<std::string> failure_ GUARDED_BY(mutex_);
};

}  // namespace stillmoor::platform
