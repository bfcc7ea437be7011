#include "platform/linux/logind_session.h"

#include <fcntl.h>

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
      queries_(std::move(queries)) {}

LogindSession::~LogindSession() { watch_.reset(); }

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
    auto opened = openBus(address, "stillmoor-logind-signals");
    if (!opened.bus) {
        error = "no system bus: " + opened.error;
        return false;
    }
    signals_ = std::move(opened.bus);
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
    }
    // Only what logind itself sends: the bus tells senders apart, and takes this name for its owner.
    for (const auto& match : matches) {
        sd_bus_slot* slot = nullptr;
        int r = sd_bus_match_signal(signals_.get(), &slot, kLogind, match.path, match.interface, match.member,
                                    match.handler, this);
        if (r < 0) {
            error = std::string("cannot watch logind's ") + match.member + ": " + BusError().text(r);
            return false;
        }
        matches_.emplace_back(slot);
    }
    // Read after the matches are in place, so a change in between arrives as a signal.
    if (!sessionPath_.empty()) {
        MutexLock lock(queryMutex_);
        locked_ = boolProperty(queries_.get(), kLogind, sessionPath_, kSession, "LockedHint").value_or(false);
        active_ = boolProperty(queries_.get(), kLogind, sessionPath_, kSession, "Active").value_or(true);
    }
    delayLock_ = takeDelayLock();
    watch_ = startDescriptorWatch([this] { return serveSignals(); }, [this] { return busWait(signals_.get()); });
    if (!watch_) {
        error = "cannot start the thread that watches logind";
        return false;
    }
    return true;
}

bool LogindSession::serveSignals() {
    int r = 0;
    while ((r = sd_bus_process(signals_.get(), nullptr)) > 0) {}
    if (r < 0) {
        printConsoleLine("logind: the system bus went away; no more sleep, wake or lock events");
        return false;
    }
    return true;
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
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0) return 0;
        std::string_view property(name);
        if (property == "Active" || property == "LockedHint") {
            int value = 0;
            if (sd_bus_message_read(message, "v", "b", &value) < 0) return 0;
            if (property == "Active")
                session.noteActive(value != 0);
            else
                session.noteLocked(value != 0);
        } else if (sd_bus_message_skip(message, "v") < 0) {
            return 0;
        }
        if (sd_bus_message_exit_container(message) < 0) return 0;
    }
    if (sd_bus_message_exit_container(message) < 0) return 0;
    // Properties announced without their values are read back.
    if (sd_bus_message_enter_container(message, 'a', "s") < 0) return 0;
    const char* invalidated = nullptr;
    while (sd_bus_message_read(message, "s", &invalidated) > 0) {
        std::string_view property(invalidated);
        if (property != "Active" && property != "LockedHint") continue;
        auto value = boolProperty(session.signals_.get(), kLogind, session.sessionPath_, kSession, invalidated);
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

double LogindSession::idleSeconds() const {
    const std::string& path = sessionPath_.empty() ? std::string(kManagerPath) : sessionPath_;
    const char* interface = sessionPath_.empty() ? kManager : kSession;
    std::optional<bool> idle;
    std::optional<std::uint64_t> since;
    {
        MutexLock lock(queryMutex_);
        idle = boolProperty(queries_.get(), kLogind, path, interface, "IdleHint");
        if (idle && *idle) since = uint64Property(queries_.get(), kLogind, path, interface, "IdleSinceHint");
    }
    constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
    if (!idle) return kUnknown;
    if (!*idle) return 0;
    if (!since || *since == 0) return kUnknown;
    // The hint is wall-clock time in microseconds.
    double seconds = clock_.now().secondsSince(Date::fromSecondsSince1970(static_cast<double>(*since) / 1e6));
    return seconds > 0 ? seconds : 0;
}

SystemVersion LogindSession::systemVersion() const { return {14, 0, 0}; }

void LogindSession::lockScreen() { deviceAction("Session: lock screen", sessionPath_, kSession, "Lock", false); }

void LogindSession::logOut() { deviceAction("Session: log out", sessionPath_, kSession, "Terminate", false); }

void LogindSession::shutDown() { deviceAction("Session: shut down", kManagerPath, kManager, "PowerOff", true); }

void LogindSession::deviceAction(const char* line, const std::string& path, const char* interface, const char* method,
                                 bool interactiveArgument) {
    printConsoleLine(line);
    if (!realDeviceActions_) return;
    if (path.empty()) {
        printConsoleLine(std::string(line) + " failed: the user has no login session");
        return;
    }
    MutexLock lock(queryMutex_);
    BusError error;
    // PowerOff takes "interactive": false, so that it never waits for a password prompt.
    int r =
        interactiveArgument
            ? sd_bus_call_method(queries_.get(), kLogind, path.c_str(), interface, method, error.get(), nullptr, "b", 0)
            : sd_bus_call_method(queries_.get(), kLogind, path.c_str(), interface, method, error.get(), nullptr, "");
    if (r < 0) printConsoleLine(std::string(line) + " failed: " + error.text(r));
}

}  // namespace stillmoor::platform
