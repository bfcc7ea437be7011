#include "platform/linux/logind_session.h"

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/accounts.h"
#include "platform/linux/console.h"

namespace stillmoor::platform {
namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
constexpr const char* kSeat = "org.freedesktop.login1.Seat";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

struct ListedSession {
    std::string id;
    unsigned uid = 0;
    std::string seat;
    std::string path;
};

std::vector<ListedSession> listSessions(sd_bus* bus, std::string& error) {
    BusError busError;
    sd_bus_message* raw = nullptr;
    int r = sd_bus_call_method(bus, kLogind, kManagerPath, kManager, "ListSessions", busError.get(), &raw, "");
    if (r < 0) {
        error = busError.text(r);
        return {};
    }
    MessagePtr reply(raw);
    std::vector<ListedSession> sessions;
    if (sd_bus_message_enter_container(reply.get(), 'a', "(susso)") < 0) return {};
    const char* id = nullptr;
    std::uint32_t uid = 0;
    const char* user = nullptr;
    const char* seat = nullptr;
    const char* path = nullptr;
    while (sd_bus_message_read(reply.get(), "(susso)", &id, &uid, &user, &seat, &path) > 0) {
        sessions.push_back({id, uid, seat, path});
    }
    return sessions;
}

// Reads a message's single Boolean argument; false when it has none.
bool booleanArgument(sd_bus_message* message) {
    int value = 0;
    return sd_bus_message_read(message, "b", &value) >= 0 && value != 0;
}

LogindSession& sessionOf(void* self) { return *static_cast<LogindSession*>(self); }

}  // namespace

LogindSession::Connected LogindSession::connect(const LogindOptions& options, const Clock& clock,
                                                SystemEventPoster post) {
    Connected connected;
    auto opened = openBus(options.systemBusAddress, "stillmoor-logind");
    if (!opened.bus) {
        connected.error = "no system bus: " + opened.error;
        return connected;
    }
    std::unique_ptr<LogindSession> session(new LogindSession(options, clock, std::move(post), std::move(opened.bus)));
    if (!session->chooseSession(options.sessionId, connected.error) ||
        !session->watchSignals(options.systemBusAddress, connected.error)) {
        return connected;
    }
    connected.session = std::move(session);
    return connected;
}

LogindSession::LogindSession(const LogindOptions& options, const Clock& clock, SystemEventPoster post, BusPtr queries)
    : clock_(clock),
      post_(std::move(post)),
      realDeviceActions_(options.realDeviceActions),
      loginName_(currentLoginName()),
      managerPath_(kManagerPath),
      queries_(std::move(queries)) {}

LogindSession::~LogindSession() {
    if (!signals_) return;
    signals_->unlisten(listener_);
    signals_->use([&](sd_bus*) {
        pendingActions_.clear();
        idleQuestion_.reset();
        matches_.clear();
    });
    signals_.reset();
}

bool LogindSession::chooseSession(const std::string& preferredId, std::string& error) {
    MutexLock lock(queryMutex_);  // taken by nobody else yet: the session is still being made
    sd_bus* bus = queries_.get();
    std::string listError;
    auto sessions = listSessions(bus, listError);
    if (!listError.empty()) {
        error = "logind does not answer: " + listError;
        return false;
    }
    const unsigned uid = currentUserId();
    const ListedSession* chosen = nullptr;
    // The named session first; then one at a seat, the active one before the others; then any.
    auto rank = [&](const ListedSession& listed) {
        if (!preferredId.empty() && listed.id == preferredId) return 0;
        if (listed.seat.empty()) return 3;
        return boolProperty(bus, kLogind, listed.path, kSession, "Active").value_or(false) ? 1 : 2;
    };
    int best = 4;
    for (const auto& listed : sessions) {
        if (listed.uid != uid) continue;
        if (int r = rank(listed); r < best) {
            best = r;
            chosen = &listed;
        }
    }
    if (!chosen) return true;
    sessionId_ = chosen->id;
    sessionPath_ = chosen->path;
    if (auto seat = namedObjectProperty(bus, kLogind, sessionPath_, kSession, "Seat"); seat && !seat->name.empty()) {
        seatPath_ = seat->path;
    }
    return true;
}

bool LogindSession::watchSignals(const std::string& address, std::string& error) {
    auto opened = ServedBus::open(address, "stillmoor-logind-signals", "System bus");
    if (!opened.bus) {
        error = "no system bus: " + opened.error;
        return false;
    }
    signals_ = std::move(opened.bus);
    int r = signals_->use([&](sd_bus* bus) { return addMatches(bus, true); });
    if (r < 0) {
        error = "cannot watch logind: " + BusError().text(r);
        return false;
    }
    // Read after the matches are in place, so a change in between arrives as a signal.
    {
        MutexLock lock(queryMutex_);
        if (!sessionPath_.empty()) {
            locked_ = boolProperty(queries_.get(), kLogind, sessionPath_, kSession, "LockedHint").value_or(false);
            active_ = boolProperty(queries_.get(), kLogind, sessionPath_, kSession, "Active").value_or(true);
        }
        IdleHints hints;
        hints.idle = boolProperty(queries_.get(), kLogind, idlePath(), idleInterface(), "IdleHint");
        hints.since = uint64Property(queries_.get(), kLogind, idlePath(), idleInterface(), "IdleSinceHint");
        MutexLock idleLock(idleMutex_);
        idleHints_ = hints;
    }
    delayLock_ = takeDelayLock();
    listener_ = signals_->listen({
        .lost =
            [this] {
                matches_.clear();
                idleQuestion_.reset();
                // Nothing sent on the lost connection will be answered.
                for (auto& action : std::exchange(pendingActions_, {})) {
                    printConsoleLine(action.line + " failed: the system bus connection was lost");
                    for (auto& done : action.waiting) {
                        if (done) done("the system bus connection was lost");
                    }
                }
            },
        .reconnected =
            [this](sd_bus* bus) {
                if (int result = addMatches(bus, false); result < 0)
                    printConsoleLine("logind: cannot watch logind again: " + BusError().text(result));
            },
        .tick = {},
    });
    if (!signals_->serve()) {
        error = "cannot start the thread that watches logind";
        return false;
    }
    return true;
}

int LogindSession::addMatches(sd_bus* bus, bool waitForTheBus) {
    struct Match {
        const char* path;
        const char* interface;
        const char* member;
        sd_bus_message_handler_t handler;
    };
    std::vector<Match> matches = {{kManagerPath, kManager, "PrepareForSleep", onPrepareForSleep},
                                  {kManagerPath, kManager, "PrepareForShutdown", onPrepareForShutdown}};
    if (!sessionPath_.empty()) {
        matches.push_back({sessionPath_.c_str(), kSession, "Lock", onLock});
        matches.push_back({sessionPath_.c_str(), kSession, "Unlock", onUnlock});
        matches.push_back({sessionPath_.c_str(), kProperties, "PropertiesChanged", onSessionPropertiesChanged});
    } else {
        matches.push_back({kManagerPath, kProperties, "PropertiesChanged", onManagerPropertiesChanged});
    }
    // Only what logind itself sends: the bus tells senders apart, and takes this name for its owner.
    for (const auto& match : matches) {
        sd_bus_slot* slot = nullptr;
        int r = waitForTheBus ? sd_bus_match_signal(bus, &slot, kLogind, match.path, match.interface, match.member,
                                                    match.handler, this)
                              : sd_bus_match_signal_async(bus, &slot, kLogind, match.path, match.interface,
                                                          match.member, match.handler, nullptr, this);
        if (r < 0) return r;
        matches_.emplace_back(slot);
    }
    return 0;
}

std::shared_ptr<Descriptor> LogindSession::takeDelayLock() {
    MutexLock lock(queryMutex_);
    BusError error;
    sd_bus_message* raw = nullptr;
    int r = sd_bus_call_method(queries_.get(), kLogind, kManagerPath, kManager, "Inhibit", error.get(), &raw, "ssss",
                               "shutdown:sleep", "Stillmoor Blocker",
                               "Stops its timers and leaves the restart marker first", "delay");
    if (r < 0) {
        // Without it the events still come, only perhaps after the machine has gone to sleep.
        printConsoleLine("logind: no delay lock: " + error.text(r));
        return nullptr;
    }
    MessagePtr reply(raw);
    int fd = -1;
    if (sd_bus_message_read(reply.get(), "h", &fd) < 0) return nullptr;
    // The descriptor belongs to the message: keep a copy of our own.
    int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    return own >= 0 ? std::make_shared<Descriptor>(own) : nullptr;
}

int LogindSession::onPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& session = sessionOf(self);
    if (booleanArgument(message)) {
        session.post_({SystemEvent::willSleep, std::nullopt}, std::exchange(session.delayLock_, nullptr));
    } else {
        session.post_({SystemEvent::didWake, std::nullopt}, nullptr);
        if (!session.delayLock_) session.delayLock_ = session.takeDelayLock();
    }
    return 0;
}

int LogindSession::onPrepareForShutdown(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& session = sessionOf(self);
    if (booleanArgument(message)) {
        session.post_({SystemEvent::willPowerOff, std::nullopt}, std::exchange(session.delayLock_, nullptr));
    } else if (!session.delayLock_) {
        // The power-off was called off.
        session.delayLock_ = session.takeDelayLock();
    }
    return 0;
}

int LogindSession::onLock(sd_bus_message*, void* self, sd_bus_error*) {
    sessionOf(self).noteLocked(true);
    return 0;
}

int LogindSession::onUnlock(sd_bus_message*, void* self, sd_bus_error*) {
    sessionOf(self).noteLocked(false);
    return 0;
}

int LogindSession::onSessionPropertiesChanged(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& session = sessionOf(self);
    const char* interface = nullptr;
    if (sd_bus_message_read(message, "s", &interface) < 0 || std::string_view(interface) != kSession) return 0;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return 0;
    IdleHints hints;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0) return 0;
        std::string_view property(name);
        if (property == "Active" || property == "LockedHint" || property == "IdleHint") {
            int value = 0;
            if (sd_bus_message_read(message, "v", "b", &value) < 0) return 0;
            if (property == "Active")
                session.noteActive(value != 0);
            else if (property == "LockedHint")
                session.noteLocked(value != 0);
            else
                hints.idle = value != 0;
        } else if (property == "IdleSinceHint") {
            std::uint64_t value = 0;
            if (sd_bus_message_read(message, "v", "t", &value) < 0) return 0;
            hints.since = value;
        } else if (sd_bus_message_skip(message, "v") < 0) {
            return 0;
        }
        if (sd_bus_message_exit_container(message) < 0) return 0;
    }
    if (sd_bus_message_exit_container(message) < 0) return 0;
    session.noteIdleHints(hints);
    // Properties announced without their values are read back.
    if (sd_bus_message_enter_container(message, 'a', "s") < 0) return 0;
    const char* invalidated = nullptr;
    while (sd_bus_message_read(message, "s", &invalidated) > 0) {
        std::string_view property(invalidated);
        if (property != "Active" && property != "LockedHint") continue;
        auto value =
            boolProperty(sd_bus_message_get_bus(message), kLogind, session.sessionPath_, kSession, invalidated);
        if (!value) continue;
        if (property == "Active")
            session.noteActive(*value);
        else
            session.noteLocked(*value);
    }
    return 0;
}

void LogindSession::noteLocked(bool locked) {
    // A locker answers logind's "Lock" by setting the hint: one change, one event.
    if (locked_.exchange(locked) == locked) return;
    post_({locked ? SystemEvent::screenLocked : SystemEvent::screenUnlocked, std::nullopt}, nullptr);
}

void LogindSession::noteActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    post_({active ? SystemEvent::sessionDidBecomeActive : SystemEvent::sessionDidResignActive, std::nullopt}, nullptr);
}

std::string LogindSession::loginName() const { return loginName_; }

std::string LogindSession::consoleUser() const {
    // A login without a seat (a remote one) is its own console.
    if (seatPath_.empty()) return loginName_;
    MutexLock lock(queryMutex_);
    auto active = namedObjectProperty(queries_.get(), kLogind, seatPath_, kSeat, "ActiveSession");
    if (!active) return loginName_;  // logind went quiet: better resume than stay stopped for good
    if (active->name.empty()) return {};
    return stringProperty(queries_.get(), kLogind, active->path, kSession, "Name").value_or(std::string());
}

std::optional<unsigned> LogindSession::consoleUserId() const {
    auto name = consoleUser();
    if (name.empty()) return std::nullopt;
    if (name == loginName_) return currentUserId();
    return userIdOf(name);
}

std::optional<std::string> LogindSession::computerName() const { return hostComputerName(); }

bool LogindSession::screenLocked() const { return locked_; }

const std::string& LogindSession::idlePath() const { return sessionPath_.empty() ? managerPath_ : sessionPath_; }

const char* LogindSession::idleInterface() const { return sessionPath_.empty() ? kManager : kSession; }

double LogindSession::idleSeconds() const {
    // The answer comes for the next reading: this one never waits for logind.
    signals_->use([&](sd_bus* bus) { askIdleHints(bus); });
    IdleHints hints;
    {
        MutexLock lock(idleMutex_);
        hints = idleHints_;
    }
    constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
    if (!hints.idle) return kUnknown;
    if (!*hints.idle) return 0;
    if (!hints.since || *hints.since == 0) return kUnknown;
    // The hint is wall-clock time in microseconds.
    double seconds = clock_.now().secondsSince(Date::fromSecondsSince1970(static_cast<double>(*hints.since) / 1e6));
    return seconds > 0 ? seconds : 0;
}

void LogindSession::askIdleHints(sd_bus* bus) const {
    if (idleQuestion_) return;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_call_method_async(bus, &slot, kLogind, idlePath().c_str(), kProperties, "GetAll", onIdleHints,
                                 const_cast<LogindSession*>(this), "s", idleInterface()) >= 0)
        idleQuestion_.reset(slot);
}

int LogindSession::onIdleHints(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& session = sessionOf(self);
    session.idleQuestion_.reset();
    // Unanswered: the hints stay as they were last told.
    if (!sd_bus_message_is_method_error(reply, nullptr)) session.noteIdleHints(readIdleHints(reply));
    return 0;
}

int LogindSession::onManagerPropertiesChanged(sd_bus_message* message, void* self, sd_bus_error*) {
    const char* interface = nullptr;
    if (sd_bus_message_read(message, "s", &interface) < 0 || std::string_view(interface) != kManager) return 0;
    sessionOf(self).noteIdleHints(readIdleHints(message));
    return 0;
}

LogindSession::IdleHints LogindSession::readIdleHints(sd_bus_message* message) {
    IdleHints hints;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return hints;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0) return hints;
        std::string_view property(name);
        if (property == "IdleHint") {
            int value = 0;
            if (sd_bus_message_read(message, "v", "b", &value) < 0) return hints;
            hints.idle = value != 0;
        } else if (property == "IdleSinceHint") {
            std::uint64_t value = 0;
            if (sd_bus_message_read(message, "v", "t", &value) < 0) return hints;
            hints.since = value;
        } else if (sd_bus_message_skip(message, "v") < 0) {
            return hints;
        }
        if (sd_bus_message_exit_container(message) < 0) return hints;
    }
    return hints;
}

void LogindSession::noteIdleHints(const IdleHints& hints) {
    MutexLock lock(idleMutex_);
    if (hints.idle) idleHints_.idle = hints.idle;
    if (hints.since) idleHints_.since = hints.since;
}

SystemVersion LogindSession::systemVersion() const { return {14, 0, 0}; }

void LogindSession::lockScreen(DeviceActionDone done) {
    deviceAction("Session: lock screen", sessionPath_, kSession, "Lock", false, std::move(done));
}

void LogindSession::logOut(DeviceActionDone done) {
    deviceAction("Session: log out", sessionPath_, kSession, "Terminate", false, std::move(done));
}

void LogindSession::shutDown(DeviceActionDone done) {
    deviceAction("Session: shut down", kManagerPath, kManager, "PowerOff", true, std::move(done));
}

void LogindSession::deviceAction(const char* line, const std::string& path, const char* interface, const char* method,
                                 bool interactiveArgument, DeviceActionDone done) {
    printConsoleLine(line);
    auto tell = [&](const std::optional<std::string>& failure) {
        if (failure) printConsoleLine(std::string(line) + " failed: " + *failure);
        if (done) done(failure);
    };
    if (!realDeviceActions_) {
        tell(std::nullopt);
        return;
    }
    if (path.empty()) {
        tell("the user has no login session");
        return;
    }
    std::optional<std::string> refused;
    signals_->use([&](sd_bus* bus) {
        for (auto& pending : pendingActions_) {
            if (pending.method != method) continue;
            pending.waiting.push_back(std::exchange(done, nullptr));
            return;
        }
        sd_bus_slot* slot = nullptr;
        // PowerOff takes "interactive": false, so that it never waits for a password prompt.
        int r = interactiveArgument ? sd_bus_call_method_async(bus, &slot, kLogind, path.c_str(), interface, method,
                                                               onDeviceActionAnswer, this, "b", 0)
                                    : sd_bus_call_method_async(bus, &slot, kLogind, path.c_str(), interface, method,
                                                               onDeviceActionAnswer, this, "");
        if (r < 0) {
            refused = BusError().text(r);
            return;
        }
        PendingAction action{method, line, SlotPtr(slot), {}};
        action.waiting.push_back(std::exchange(done, nullptr));
        pendingActions_.push_back(std::move(action));
    });
    if (refused) tell(refused);
}

int LogindSession::onDeviceActionAnswer(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& session = sessionOf(self);
    sd_bus_slot* slot = sd_bus_get_current_slot(sd_bus_message_get_bus(reply));
    auto pending = std::find_if(session.pendingActions_.begin(), session.pendingActions_.end(),
                                [slot](const PendingAction& action) { return slot && action.call.get() == slot; });
    if (pending == session.pendingActions_.end()) return 0;
    PendingAction action = std::move(*pending);
    session.pendingActions_.erase(pending);
    std::optional<std::string> failure;
    if (const sd_bus_error* error = sd_bus_message_get_error(reply))
        failure = error->message ? error->message : (error->name ? error->name : "no answer");
    if (failure) printConsoleLine(action.line + " failed: " + *failure);
    for (auto& done : action.waiting) {
        if (done) done(failure);
    }
    return 0;
}

}  // namespace stillmoor::platform
