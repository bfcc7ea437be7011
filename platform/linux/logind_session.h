#pragma once

#include <atomic>
#include <chrono>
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
//
// logind is looked for in the background, so nothing waits for it: at the start, whenever its name
// gets an owner on the bus, after the bus connection comes back, and, while it does not answer,
// again at growing intervals. Each time it is found, the session is taken anew and the sleep delay
// lock taken again. Until then the console stands in: the user is at the console, and a device
// action fails (one asked while logind is being asked waits for its answer).
class LogindSession final : public Session {
public:
    struct Connected {
        std::unique_ptr<LogindSession> session;  // null when the system bus does not answer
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

    // Whether logind answered when it was last asked, and has not gone since.
    bool found() const;
    // The user's login session; empty when the user has none, or logind is not found.
    std::string sessionId() const;

    // The failure a device action is told while logind is not found.
    static constexpr const char* kNotFound = "logind does not answer";

private:
    LogindSession(const LogindOptions& options, const Clock& clock, SystemEventPoster post, BusPtr queries);

    // What a device action asks of logind.
    struct DeviceCall {
        const char* line;  // what the console is told
        bool onSession;    // asked of the user's session, else of the manager
        const char* interface;
        const char* method;
        bool interactiveArgument;
    };
    static const DeviceCall kLockCall;
    static const DeviceCall kLogOutCall;
    static const DeviceCall kShutDownCall;
    // A device action asked of logind whose answer has not come; those who asked for it meanwhile
    // hear with the first.
    struct PendingAction {
        std::string method;
        std::string line;
        SlotPtr call;
        std::vector<DeviceActionDone> waiting;
    };
    // A device action asked for while logind was being looked for.
    struct WaitingAction {
        const DeviceCall* call;
        DeviceActionDone done;
    };
    struct IdleHints {
        std::optional<bool> idle;
        std::optional<std::uint64_t> since;  // wall-clock microseconds
    };
    // Properties of a session (or, for the idle hints, of the manager) as logind told them.
    struct Properties {
        std::optional<bool> active;
        std::optional<bool> locked;
        IdleHints idle;
        std::optional<NamedObject> seat;
    };
    // The session taken when logind was last found.
    struct Found {
        std::string sessionId;
        std::string sessionPath;  // empty without a session
        std::string seatPath;     // empty for a session without a seat (a remote login)
    };
    // One look for logind: its sessions listed, then the properties of those of this user.
    struct Candidate {
        std::string id;
        std::string path;
        bool atSeat = false;
        SlotPtr call;
        bool answered = false;
        Properties properties;
    };
    struct Look {
        SlotPtr listing;
        std::vector<Candidate> candidates;
    };

    bool watchSignals(const std::string& address, std::string& error);
    int addMatches(sd_bus* bus, bool waitForTheBus);

    // With the connection held (the serving thread's, or before it serves).
    void lookForLogind(sd_bus* bus);
    void chooseSession(sd_bus* bus);
    void lookFailed(const std::string& reason);
    void logindGone(const std::string& line);
    void askDelayLock(sd_bus* bus);
    // Sends `call`, or joins the one of its kind under way; the failure to send is returned.
    std::optional<std::string> sendDeviceCall(sd_bus* bus, const DeviceCall& call, DeviceActionDone& done);
    void releaseWaitingActions(sd_bus* bus);
    // With the connection held: the idle hints asked for, unless an answer is awaited already.
    void askIdleHints(sd_bus* bus) const;

    void deviceAction(const DeviceCall& call, DeviceActionDone done);
    std::optional<Found> currentFound() const;

    static int onOwnerChanged(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onSessions(sd_bus_message* reply, void* self, sd_bus_error* error);
    static int onCandidate(sd_bus_message* reply, void* self, sd_bus_error* error);
    static int onDelayLock(sd_bus_message* reply, void* self, sd_bus_error* error);
    static int onPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onPrepareForShutdown(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onLock(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onUnlock(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onPropertiesChanged(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onDeviceActionAnswer(sd_bus_message* reply, void* self, sd_bus_error* error);
    static int onIdleHints(sd_bus_message* reply, void* self, sd_bus_error* error);
    // The properties in `message`'s next "a{sv}" argument.
    static Properties readProperties(sd_bus_message* message);
    // Whether `message` comes from the user's session.
    bool fromSession(sd_bus_message* message) const;
    void noteIdleHints(const IdleHints& hints);
    void noteLocked(bool locked);
    void noteActive(bool active);

    // Constant after construction.
    const Clock& clock_;
    const SystemEventPoster post_;
    const bool realDeviceActions_;
    const std::string loginName_;
    const std::string preferredSessionId_;

    // Calls from any thread, one at a time.
    mutable Mutex queryMutex_;
    BusPtr queries_ GUARDED_BY(queryMutex_);

    // Read by any thread; written with the connection held.
    mutable Mutex foundMutex_;
    std::optional<Found> found_ GUARDED_BY(foundMutex_);

    // Read by any thread; written by the watch thread (and before it starts).
    std::atomic<bool> locked_{false};
    mutable Mutex idleMutex_;
    IdleHints idleHints_ GUARDED_BY(idleMutex_);

    // The watch thread's own, once it has started, or held with its connection.
    std::vector<SlotPtr> matches_;
    bool active_ = true;
    bool busLost_ = false;
    bool everFound_ = false;
    bool toldAbsent_ = false;
    std::optional<Look> look_;
    std::chrono::steady_clock::time_point nextLook_;
    std::chrono::milliseconds lookInterval_{0};
    std::shared_ptr<Descriptor> delayLock_;
    SlotPtr delayLockCall_;
    bool preparing_ = false;  // for sleep or power-off: no delay lock is taken meanwhile
    std::vector<PendingAction> pendingActions_;
    std::vector<WaitingAction> waitingActions_;
    mutable SlotPtr idleQuestion_;
    ServedBus::ListenerId listener_ = 0;

    // Last, so that its thread stops before anything it uses goes away.
    std::unique_ptr<ServedBus> signals_;
};

}  // namespace stillmoor::platform
