#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/linux/bus.h"
#include "platform/linux/descriptor.h"
#include "platform/linux/served_bus.h"
#include "platform/mutex.h"
#include "platform/session.h"
#include "platform/workspace.h"

namespace stillmoor::platform {

// Hands a system event to the workspace's observers. `hold` is kept until they have run: while it
// lives, logind waits before it puts the machine to sleep or powers it off.
using SystemEventPoster = std::function<void(const SystemEventInfo& info, std::shared_ptr<void> hold)>;

struct LogindOptions {
    std::string systemBusAddress;
    // The login session to take when it is this user's (XDG_SESSION_ID); empty: any of the user's.
    std::string sessionId;
    // Off: the device actions only print what they would do.
    bool realDeviceActions = false;
};

// The user's login session as logind keeps it. Sleep, wake and power-off come from logind's
// manager; the screen lock (the "Lock" and "Unlock" requests and the locker's "LockedHint") and
// switches between sessions ("Active") from the user's session. They are reported through the
// poster, from a thread of this object. Idle time is the session's "IdleHint" and
// "IdleSinceHint" as logind last announced them or answered for them (each reading asks again, in
// the background). A user without a login session gets the manager's events and idle hint, the
// console user is then the user itself and the screen never counts as locked. The device actions
// are asked of logind in the background, one of each kind at a time; a failure is printed and told
// to `done`.
class LogindSession final : public Session {
public:
    struct Connected {
        std::unique_ptr<LogindSession> session;  // null when logind does not answer
        std::string error;
    };
    static Connected connect(const LogindOptions& options, const Clock& clock, SystemEventPoster post);
    ~LogindSession() override;

    std::string loginName() const override;
    std::string consoleUser() const override;
    std::optional<unsigned> consoleUserId() const override;
    bool screenLocked() const override;
    double idleSeconds() const override;
    SystemVersion systemVersion() const override;
    std::optional<std::string> computerName() const override;

    void lockScreen(DeviceActionDone done) override;
    void logOut(DeviceActionDone done) override;
    void shutDown(DeviceActionDone done) override;

    // The user's login session; empty when the user has none.
    const std::string& sessionId() const { return sessionId_; }

private:
    LogindSession(const LogindOptions& options, const Clock& clock, SystemEventPoster post, BusPtr queries);

    // A device action asked of logind whose answer has not come; those who asked for it meanwhile
    // hear with the first.
    struct PendingAction {
        std::string method;
        std::string line;
        SlotPtr call;
        std::vector<DeviceActionDone> waiting;
    };
    struct IdleHints {
        std::optional<bool> idle;
        std::optional<std::uint64_t> since;  // wall-clock microseconds
    };

    bool chooseSession(const std::string& preferredId, std::string& error);
    bool watchSignals(const std::string& address, std::string& error);
    int addMatches(sd_bus* bus, bool waitForTheBus);
    std::shared_ptr<Descriptor> takeDelayLock();
    void deviceAction(const char* line, const std::string& path, const char* interface, const char* method,
                      bool interactiveArgument, DeviceActionDone done);
    // With the connection held: the idle hints asked for, unless an answer is awaited already.
    void askIdleHints(sd_bus* bus) const;
    // Where the idle hints are read: the session's, or the manager's for a user without one.
    const std::string& idlePath() const;
    const char* idleInterface() const;

    static int onPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onPrepareForShutdown(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onLock(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onUnlock(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onSessionPropertiesChanged(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onManagerPropertiesChanged(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onDeviceActionAnswer(sd_bus_message* reply, void* self, sd_bus_error* error);
    static int onIdleHints(sd_bus_message* reply, void* self, sd_bus_error* error);
    // The idle hints among the properties of `message`'s next "a{sv}" argument.
    static IdleHints readIdleHints(sd_bus_message* message);
    void noteIdleHints(const IdleHints& hints);
    void noteLocked(bool locked);
    void noteActive(bool active);

    // Constant after construction.
    const Clock& clock_;
    const SystemEventPoster post_;
    const bool realDeviceActions_;
    const std::string loginName_;
    const std::string managerPath_;
    std::string sessionId_;
    std::string sessionPath_;  // empty without a session
    std::string seatPath_;     // empty for a session without a seat (a remote login)

    // Calls from any thread, one at a time.
    mutable Mutex queryMutex_;
    BusPtr queries_ GUARDED_BY(queryMutex_);

    // Read by any thread; written by the watch thread (and before it starts).
    std::atomic<bool> locked_{false};
    mutable Mutex idleMutex_;
    IdleHints idleHints_ GUARDED_BY(idleMutex_);

    // The watch thread's own, once it has started, or held with its connection.
    std::vector<SlotPtr> matches_;
    bool active_ = true;
    std::shared_ptr<Descriptor> delayLock_;
    std::vector<PendingAction> pendingActions_;
    mutable SlotPtr idleQuestion_;
    ServedBus::ListenerId listener_ = 0;

    // Last, so that its thread stops before anything it uses goes away.
    std::unique_ptr<ServedBus> signals_;
};

}  // namespace stillmoor::platform
