/*
 * Follows the current user's logind login session over the system bus and turns logind's signals
 * into posted system events: sleep, wake, power-off, screen lock and unlock, and session activity.
 * connect opens a query bus for blocking property reads and a served bus that carries every signal
 * match and asynchronous call. watchSignals adds the matches and starts a look, which runs
 * ListSessions, then GetAll on each of the user's sessions, then chooseSession, which publishes
 * found_ under foundMutex_. Logind stopping or restarting, a lost bus or a reconnect resets that
 * state and looks again; while logind does not answer, the retry interval doubles from one to
 * thirty seconds. Device actions wait for a look under way, share one call per method, and report
 * through their done callbacks.
 */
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

using std::chrono::milliseconds;

// Logind's bus name: the only sender the signal matches accept, and the name whose owner changes
// are watched.
constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
constexpr const char* kSeat = "org.freedesktop.login1.Seat";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// Match rule for the bus daemon's NameOwnerChanged, narrowed by arg0 to logind's name, so
// onOwnerChanged hears logind starting and stopping.
constexpr const char* kLogindOwnerMatch =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.freedesktop.login1'";

// A logind that restarts is back within a second or two; one that stays away or hangs is asked
// less often (its name appearing on the bus is heard at once anyway).
constexpr milliseconds kFirstLook{1000};
// Cap for lookFailed's doubling: 1, 2, 4, 8 and 16 seconds, then 30 from the sixth failure on,
// since 32 is clipped.
constexpr milliseconds kLongestLook{30'000};

// Reads a message's single Boolean argument; false when it has none.
bool booleanArgument(sd_bus_message* message) {
    // sd-bus reads a 'b' argument into an int.
    int value = 0;
    return sd_bus_message_read(message, "b", &value) >= 0 && value != 0;
}

// The error a reply carries, as the console and the user are told it; none for an answer.
std::optional<std::string> replyError(sd_bus_message* reply) {
    // Null when the reply is an ordinary answer rather than an error.
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    if (!error) return std::nullopt;
    // The human-readable message is preferred, then the error's name, then a fixed text.
    if (error->message) return std::string(error->message);
    return std::string(error->name ? error->name : "no answer");
}

// done may be empty; the console line is printed either way.
void tellFailure(const std::string& line, const std::string& failure, const DeviceActionDone& done) {
    printConsoleLine(line + " failed: " + failure);
    if (done) done(failure);
}

// Each registered callback gets the LogindSession itself as its userdata pointer, cast back here.
LogindSession& sessionOf(void* self) { return *static_cast<LogindSession*>(self); }

}  // namespace

// Returns either a session or an error text; if watchSignals fails, the half-built session is
// destroyed on return and only the error is kept.
LogindSession::Connected LogindSession::connect(const LogindOptions& options, const Clock& clock,
                                                SystemEventPoster post) {
    Connected connected;
    // This connection serves the blocking reads in consoleUser, under queryMutex_.
    auto opened = openBus(options.systemBusAddress, "stillmoor-logind");
    if (!opened.bus) {
        connected.error = "no system bus: " + opened.error;
        return connected;
    }
    std::unique_ptr<LogindSession> session(new LogindSession(options, clock, std::move(post), std::move(opened.bus)));
    if (!session->watchSignals(options.systemBusAddress, connected.error)) return connected;
    connected.session = std::move(session);
    return connected;
}

// The login name is read once, at construction.
LogindSession::LogindSession(const LogindOptions& options, const Clock& clock, SystemEventPoster post, BusPtr queries)
    : clock_(clock),
      post_(std::move(post)),
      realDeviceActions_(options.realDeviceActions),
      loginName_(currentLoginName()),
      preferredSessionId_(options.sessionId),
      queries_(std::move(queries)) {}

// Stops listening first so no lost, reconnected or tick callback runs during teardown; the slots
// and queued actions are then dropped inside use, without any done callback being called.
LogindSession::~LogindSession() {
    // Null when connect failed before the signal bus was opened.
    if (!signals_) return;
    signals_->unlisten(listener_);
    signals_->use([&](sd_bus*) {
        pendingActions_.clear();
        waitingActions_.clear();
        look_.reset();
        delayLockCall_.reset();
        idleQuestion_.reset();
        matches_.clear();
    });
    signals_.reset();
}

bool LogindSession::watchSignals(const std::string& address, std::string& error) {
    // A second, served connection: it carries all matches and asynchronous calls, so replies
    // arrive on its thread, apart from queries_.
    auto opened = ServedBus::open(address, "stillmoor-logind-signals", "System bus");
    if (!opened.bus) {
        error = "no system bus: " + opened.error;
        return false;
    }
    signals_ = std::move(opened.bus);
    // The matches first, so that logind appearing while it is asked for is heard.
    int r = signals_->use([&](sd_bus* bus) {
        int added = addMatches(bus, true);
        if (added >= 0) lookForLogind(bus);
        return added;
    });
    // r is addMatches' first failure; lookForLogind is not started in that case.
    if (r < 0) {
        error = "cannot watch logind: " + BusError().text(r);
        return false;
    }
    // lost, reconnected and tick all run with the signal bus's connection; lost drops everything
    // tied to the old connection, reconnected rebuilds it.
    listener_ = signals_->listen({
        .lost =
            [this] {
                // Keeps tick from looking until reconnected clears it.
                busLost_ = true;
                // The old connection's match slots are dropped here; reconnected adds them anew.
                matches_.clear();
                idleQuestion_.reset();
                delayLockCall_.reset();
                look_.reset();
                {
                    MutexLock lock(foundMutex_);
                    found_.reset();
                }
                // Cleared so that the next failure to reach logind is printed again.
                toldAbsent_ = false;
                // Nothing sent on the lost connection will be answered.
                for (auto& action : std::exchange(pendingActions_, {})) {
                    printConsoleLine(action.line + " failed: the system bus connection was lost");
                    for (auto& done : action.waiting) {
                        if (done) done("the system bus connection was lost");
                    }
                }
                for (auto& waiting : std::exchange(waitingActions_, {}))
                    tellFailure(waiting.call->line, kNotFound, waiting.done);
            },
        .reconnected =
            [this](sd_bus* bus) {
                busLost_ = false;
                // The asynchronous variants are used here, so the reconnect callback does not
                // block waiting for the bus daemon to confirm each match.
                if (int result = addMatches(bus, false); result < 0)
                    printConsoleLine("logind: cannot watch logind again: " + BusError().text(result));
                // A failure after the reconnect restarts the backoff at kFirstLook.
                lookInterval_ = milliseconds(0);
                lookForLogind(bus);
            },
        .tick =
            [this](sd_bus* bus) {
                // Without the bus there is nobody to ask; its return brings a look of its own.
                if (busLost_ || look_ || std::chrono::steady_clock::now() < nextLook_) return;
                {
                    MutexLock lock(foundMutex_);
                    if (found_) return;
                }
                // Reached only with the bus up, no look under way, nothing found and the backoff
                // time passed.
                lookForLogind(bus);
            },
    });
    if (!signals_->serve()) {
        error = "cannot start the thread that watches logind";
        return false;
    }
    return true;
}

// Adds the owner-change match, then the five signal matches, keeping each slot in matches_ so
// clearing it removes them all. With waitForTheBus the calls block until the daemon accepts, so a
// failure at start becomes connect's error. Returns the first negative sd-bus result; slots added
// before it stay in matches_.
int LogindSession::addMatches(sd_bus* bus, bool waitForTheBus) {
    sd_bus_slot* owner = nullptr;
    int r = waitForTheBus ? sd_bus_add_match(bus, &owner, kLogindOwnerMatch, onOwnerChanged, this)
                          : sd_bus_add_match_async(bus, &owner, kLogindOwnerMatch, onOwnerChanged, nullptr, this);
    if (r < 0) return r;
    matches_.emplace_back(owner);

    struct Match {
        const char* path;  // null: any of logind's objects; the handler picks the user's session
        const char* interface;
        const char* member;
        sd_bus_message_handler_t handler;
    };
    // Whichever session logind gives this user, now or once it is back, is heard without asking
    // the bus again.
    const Match matches[] = {{kManagerPath, kManager, "PrepareForSleep", onPrepareForSleep},
                             {kManagerPath, kManager, "PrepareForShutdown", onPrepareForShutdown},
                             {nullptr, kSession, "Lock", onLock},
                             {nullptr, kSession, "Unlock", onUnlock},
                             {nullptr, kProperties, "PropertiesChanged", onPropertiesChanged}};
    // Only what logind itself sends: the bus tells senders apart, and takes this name for its owner.
    for (const auto& match : matches) {
        // Each slot is kept; dropping it removes the match.
        sd_bus_slot* slot = nullptr;
        r = waitForTheBus ? sd_bus_match_signal(bus, &slot, kLogind, match.path, match.interface, match.member,
                                                match.handler, this)
                          : sd_bus_match_signal_async(bus, &slot, kLogind, match.path, match.interface, match.member,
                                                      match.handler, nullptr, this);
        if (r < 0) return r;
        matches_.emplace_back(slot);
    }
    return 0;
}

// Clearing found_ first makes device actions queue into waitingActions_ and makes fromSession
// ignore the old session's signals until chooseSession publishes a new choice.
void LogindSession::lookForLogind(sd_bus* bus) {
    {
        MutexLock lock(foundMutex_);
        found_.reset();
    }
    look_.emplace();         // a look under way is given up
    delayLockCall_.reset();  // asked again of whichever logind is found
    sd_bus_slot* slot = nullptr;
    // ListSessions answers a(susso): session id, user id, user name, seat name and object path.
    int r = sd_bus_call_method_async(bus, &slot, kLogind, kManagerPath, kManager, "ListSessions", onSessions, this, "");
    if (r < 0) {
        // look_ is reset before lookFailed, so tick, which does nothing while a look exists, can
        // schedule the retry.
        look_.reset();
        lookFailed(BusError().text(r));
        return;
    }
    // The slot is owned by the Look, so replacing or resetting look_ drops the call with it.
    look_->listing.reset(slot);
}

// Replies that arrive after their look was given up are ignored. Only sessions owned by this
// process's user id are kept; a session counts as at a seat when its seat name is not empty.
int LogindSession::onSessions(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& session = sessionOf(self);
    if (!session.look_) return 0;
    session.look_->listing.reset();
    if (auto error = replyError(reply)) {
        session.look_.reset();
        session.lookFailed(*error);
        return 0;
    }
    const unsigned uid = currentUserId();
    auto& candidates = session.look_->candidates;
    // A reply without the array leaves no candidates, and the choice below then finds no session.
    if (sd_bus_message_enter_container(reply, 'a', "(susso)") >= 0) {
        const char* id = nullptr;
        std::uint32_t owner = 0;
        const char* user = nullptr;
        const char* seat = nullptr;
        const char* path = nullptr;
        while (sd_bus_message_read(reply, "(susso)", &id, &owner, &user, &seat, &path) > 0) {
            if (owner == uid) candidates.push_back({id, path, seat[0] != '\0', nullptr, false, {}});
        }
    }
    // Each of the user's sessions is asked for what it is; the choice waits for every answer.
    sd_bus* bus = sd_bus_message_get_bus(reply);
    for (auto& candidate : candidates) {
        sd_bus_slot* slot = nullptr;
        // A call that cannot be sent counts as answered with empty properties, so the choice never
        // waits for it.
        if (sd_bus_call_method_async(bus, &slot, kLogind, candidate.path.c_str(), kProperties, "GetAll", onCandidate,
                                     self, "s", kSession) < 0) {
            candidate.answered = true;
        } else {
            candidate.call.reset(slot);
        }
    }
    // With zero candidates all_of is true, so the choice is made at once, without a session.
    if (std::all_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.answered; }))
        session.chooseSession(bus);
    return 0;
}

// All candidate calls share one userdata pointer, so the slot being dispatched tells which
// candidate this reply belongs to.
int LogindSession::onCandidate(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& session = sessionOf(self);
    if (!session.look_) return 0;
    sd_bus* bus = sd_bus_message_get_bus(reply);
    sd_bus_slot* slot = sd_bus_get_current_slot(bus);
    auto& candidates = session.look_->candidates;
    auto candidate = std::find_if(candidates.begin(), candidates.end(),
                                  [slot](const Candidate& c) { return slot && c.call.get() == slot; });
    // A slot that matches none of this look's candidates is ignored.
    if (candidate == candidates.end()) return 0;
    candidate->answered = true;
    // A session that does not answer may still be the one; its state is then left as it was.
    if (!sd_bus_message_is_method_error(reply, nullptr)) candidate->properties = readProperties(reply);
    // The call is finished, so its slot is dropped.
    candidate->call.reset();
    if (std::all_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.answered; }))
        session.chooseSession(bus);
    return 0;
}

// The Look is moved out and look_ emptied before anything else, so found() and deviceAction no
// longer treat a look as under way. With preferred id c2, c2 ranks 0, an active seat session 1, an
// inactive seat session 2, one without a seat 3; the strict comparison keeps the first listed
// among equals.
void LogindSession::chooseSession(sd_bus* bus) {
    Look look = std::move(*look_);
    look_.reset();
    // The named session first; then one at a seat, the active one before the others; then any.
    auto rank = [&](const Candidate& candidate) {
        if (!preferredSessionId_.empty() && candidate.id == preferredSessionId_) return 0;
        if (!candidate.atSeat) return 3;
        return candidate.properties.active.value_or(false) ? 1 : 2;
    };
    const Candidate* chosen = nullptr;
    int best = 4;
    for (const auto& candidate : look.candidates) {
        if (int r = rank(candidate); r < best) {
            best = r;
            chosen = &candidate;
        }
    }
    Found found;
    if (chosen) {
        found.sessionId = chosen->id;
        found.sessionPath = chosen->path;
        // A seat path is taken only when the Seat property names a seat; consoleUser relies on it.
        if (const auto& seat = chosen->properties.seat; seat && !seat->name.empty()) found.seatPath = seat->path;
    }
    // Found again after it was away: what changed meanwhile is reported; at the first finding the
    // state is only taken in, as the start of the agent takes it.
    const bool again = std::exchange(everFound_, true);
    toldAbsent_ = false;
    // A later failure restarts the backoff at kFirstLook.
    lookInterval_ = milliseconds(0);
    if (chosen) {
        // A session that did not answer keeps the state last known.
        const auto& properties = chosen->properties;
        // At the first finding the state is stored without posting any event.
        if (properties.locked) {
            if (again)
                noteLocked(*properties.locked);
            else
                locked_ = *properties.locked;
        }
        if (properties.active) {
            if (again)
                noteActive(*properties.active);
            else
                active_ = *properties.active;
        }
        noteIdleHints(properties.idle);
        printConsoleLine("logind: session " + found.sessionId);
    } else {
        // Found again with no session: a locked screen is reported unlocked, since noteLocked
        // posts only on change.
        if (again) noteLocked(false);
        printConsoleLine("logind: this user has no login session; the manager's events are used");
    }
    // Told before it counts as found, so that nothing printed for it comes after what it lets happen.
    {
        MutexLock lock(foundMutex_);
        found_ = found;
    }
    // Without a session the idle hints come from the manager and are asked now; a chosen session's
    // came with its GetAll answer.
    if (!chosen) askIdleHints(bus);
    // The delay lock and the queued actions need found_ set, so they follow it.
    askDelayLock(bus);
    releaseWaitingActions(bus);
}

// Only the first failure in a row is printed, because toldAbsent_ stays set until chooseSession or
// a lost bus clears it; queued actions fail with kNotFound.
void LogindSession::lookFailed(const std::string& reason) {
    {
        MutexLock lock(foundMutex_);
        found_.reset();
    }
    if (!std::exchange(toldAbsent_, true))
        printConsoleLine("logind does not answer (" + reason + "); the console stands in until it does");
    // From 0 the interval becomes 1 s; from 8 s it becomes 16 s; from 16 s it stops at 30 s.
    lookInterval_ = lookInterval_.count() == 0 ? kFirstLook : std::min(lookInterval_ * 2, kLongestLook);
    nextLook_ = std::chrono::steady_clock::now() + lookInterval_;
    for (auto& waiting : std::exchange(waitingActions_, {})) tellFailure(waiting.call->line, kNotFound, waiting.done);
}

// Unlike lookFailed, the idle hints are forgotten too, and the retry is always kFirstLook away;
// toldAbsent_ is set so the next failed look is not printed again.
void LogindSession::logindGone(const std::string& line) {
    look_.reset();
    delayLockCall_.reset();
    {
        MutexLock lock(foundMutex_);
        found_.reset();
    }
    {
        MutexLock lock(idleMutex_);
        idleHints_ = {};
    }
    idleQuestion_.reset();
    printConsoleLine(line);
    toldAbsent_ = true;
    lookInterval_ = kFirstLook;
    nextLook_ = std::chrono::steady_clock::now() + lookInterval_;
    for (auto& waiting : std::exchange(waitingActions_, {})) tellFailure(waiting.call->line, kNotFound, waiting.done);
}

// NameOwnerChanged carries the name, the old owner and the new owner; an empty owner means nobody
// holds the name.
int LogindSession::onOwnerChanged(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& session = sessionOf(self);
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0 || std::string_view(name) != kLogind)
        return 0;
    // Whatever the old logind was preparing for, the new one will announce again.
    session.preparing_ = false;
    // An empty new owner means logind left; when the old owner is empty as well, nothing changed.
    if (newOwner[0] == '\0') {
        if (oldOwner[0] != '\0') session.logindGone("logind: stopped; the console stands in until it starts again");
        return 0;
    }
    // A new logind knows nothing of the old one's session choice or delay lock.
    session.lookInterval_ = milliseconds(0);
    session.lookForLogind(sd_bus_message_get_bus(message));
    return 0;
}

// Only one Inhibit call is out at a time, and none while preparing, when a lock would just keep
// the machine waiting. The "delay" mode covers both shutdown and sleep.
void LogindSession::askDelayLock(sd_bus* bus) {
    if (delayLockCall_ || preparing_) return;
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_call_method_async(bus, &slot, kLogind, kManagerPath, kManager, "Inhibit", onDelayLock, this, "ssss",
                                     "shutdown:sleep", "Stillmoor Blocker",
                                     "Stops its timers and leaves the restart marker first", "delay");
    if (r < 0) {
        printConsoleLine("logind: no delay lock: " + BusError().text(r));
        return;
    }
    delayLockCall_.reset(slot);
}

int LogindSession::onDelayLock(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& session = sessionOf(self);
    // The slot is dropped first, so askDelayLock may ask again whatever the outcome.
    session.delayLockCall_.reset();
    if (auto error = replyError(reply)) {
        // Without it the events still come, only perhaps after the machine has gone to sleep.
        printConsoleLine("logind: no delay lock: " + *error);
        return 0;
    }
    int fd = -1;
    if (sd_bus_message_read(reply, "h", &fd) < 0) {
        printConsoleLine("logind: no delay lock: logind's answer holds no descriptor");
        return 0;
    }
    // Taken while the machine was already going down: holding it would only keep it waiting.
    if (session.preparing_) return 0;
    // The descriptor belongs to the message: keep a copy of our own. One held from a logind before
    // this one is let go only now, so that there is no moment without one.
    int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) {
        printConsoleLine("logind: no delay lock: its descriptor cannot be kept");
        return 0;
    }
    // Assigning here drops any lock held before, so a descriptor is held all along.
    session.delayLock_ = std::make_shared<Descriptor>(own);
    return 0;
}

// True comes before sleep: the delay lock passes with the willSleep event and delayLock_ is left
// null. False comes after waking: didWake is posted and a fresh lock is asked for the next sleep.
int LogindSession::onPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& session = sessionOf(self);
    if (booleanArgument(message)) {
        session.preparing_ = true;
        session.post_({SystemEvent::willSleep, std::nullopt}, std::exchange(session.delayLock_, nullptr));
    } else {
        session.preparing_ = false;
        session.post_({SystemEvent::didWake, std::nullopt}, nullptr);
        if (!session.delayLock_) session.askDelayLock(sd_bus_message_get_bus(message));
    }
    return 0;
}

// True comes before power-off: the delay lock passes with the willPowerOff event. No event is
// posted for false.
int LogindSession::onPrepareForShutdown(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& session = sessionOf(self);
    if (booleanArgument(message)) {
        session.preparing_ = true;
        session.post_({SystemEvent::willPowerOff, std::nullopt}, std::exchange(session.delayLock_, nullptr));
    } else {
        // The power-off was called off.
        session.preparing_ = false;
        if (!session.delayLock_) session.askDelayLock(sd_bus_message_get_bus(message));
    }
    return 0;
}

// True only when the signal's object path equals the chosen session's path; false before any
// finding and for a user without a session.
bool LogindSession::fromSession(sd_bus_message* message) const {
    const char* path = sd_bus_message_get_path(message);
    MutexLock lock(foundMutex_);
    return found_ && !found_->sessionPath.empty() && path && found_->sessionPath == path;
}

int LogindSession::onLock(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& session = sessionOf(self);
    if (session.fromSession(message)) session.noteLocked(true);
    return 0;
}

int LogindSession::onUnlock(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& session = sessionOf(self);
    if (session.fromSession(message)) session.noteLocked(false);
    return 0;
}

// PropertiesChanged carries the interface name, a dict of changed values and an array of
// invalidated names; readProperties consumes the dict, leaving the reader at that array.
int LogindSession::onPropertiesChanged(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& session = sessionOf(self);
    const auto found = session.currentFound();
    if (!found) return 0;
    const char* path = sd_bus_message_get_path(message);
    const char* interface = nullptr;
    if (!path || sd_bus_message_read(message, "s", &interface) < 0) return 0;
    // A user without a session has the manager's idle hint.
    if (found->sessionPath.empty()) {
        if (std::string_view(path) == kManagerPath && std::string_view(interface) == kManager)
            session.noteIdleHints(readProperties(message).idle);
        return 0;
    }
    // Only the chosen session's own Session interface counts; other objects of logind are heard by
    // the same match.
    if (found->sessionPath != path || std::string_view(interface) != kSession) return 0;
    const auto properties = readProperties(message);
    if (properties.active) session.noteActive(*properties.active);
    if (properties.locked) session.noteLocked(*properties.locked);
    session.noteIdleHints(properties.idle);
    // Properties announced without their values are read back.
    if (sd_bus_message_enter_container(message, 'a', "s") < 0) return 0;
    const char* invalidated = nullptr;
    while (sd_bus_message_read(message, "s", &invalidated) > 0) {
        std::string_view property(invalidated);
        if (property != "Active" && property != "LockedHint") continue;
        // A property that cannot be read back leaves the state as it was.
        auto value = boolProperty(sd_bus_message_get_bus(message), kLogind, found->sessionPath, kSession, invalidated);
        if (!value) continue;
        if (property == "Active")
            session.noteActive(*value);
        else
            session.noteLocked(*value);
    }
    return 0;
}

// Reads an a{sv} dict: Active, LockedHint and IdleHint as Booleans, IdleSinceHint as microseconds,
// Seat as a name and path. Other entries are skipped. Any read error returns what was read so far;
// unset fields mean unknown.
LogindSession::Properties LogindSession::readProperties(sd_bus_message* message) {
    Properties properties;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return properties;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0) return properties;
        std::string_view property(name);
        if (property == "Active" || property == "LockedHint" || property == "IdleHint") {
            int value = 0;
            if (sd_bus_message_read(message, "v", "b", &value) < 0) return properties;
            (property == "Active"       ? properties.active
             : property == "LockedHint" ? properties.locked
                                        : properties.idle.idle) = value != 0;
        } else if (property == "IdleSinceHint") {
            std::uint64_t value = 0;
            if (sd_bus_message_read(message, "v", "t", &value) < 0) return properties;
            properties.idle.since = value;
        } else if (property == "Seat") {
            const char* seat = nullptr;
            const char* seatPath = nullptr;
            if (sd_bus_message_read(message, "v", "(so)", &seat, &seatPath) < 0) return properties;
            properties.seat = NamedObject{seat, seatPath};
        } else if (sd_bus_message_skip(message, "v") < 0) {
            return properties;
        }
        if (sd_bus_message_exit_container(message) < 0) return properties;
    }
    // Leaving the array lets onPropertiesChanged go on to the invalidated names.
    sd_bus_message_exit_container(message);
    return properties;
}

// exchange keeps the old value and stores the new one atomically, so two callers cannot both post
// the same change.
void LogindSession::noteLocked(bool locked) {
    // A locker answers logind's "Lock" by setting the hint: one change, one event.
    if (locked_.exchange(locked) == locked) return;
    post_({locked ? SystemEvent::screenLocked : SystemEvent::screenUnlocked, std::nullopt}, nullptr);
}

// Posts only on a change.
void LogindSession::noteActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    post_({active ? SystemEvent::sessionDidBecomeActive : SystemEvent::sessionDidResignActive, std::nullopt}, nullptr);
}

std::optional<LogindSession::Found> LogindSession::currentFound() const {
    MutexLock lock(foundMutex_);
    return found_;
}

bool LogindSession::found() const {
    MutexLock lock(foundMutex_);
    return found_.has_value();
}

std::string LogindSession::sessionId() const {
    MutexLock lock(foundMutex_);
    return found_ ? found_->sessionId : std::string();
}

std::string LogindSession::loginName() const { return loginName_; }

// An empty answer means the seat has no active session. The reads go over queries_ under
// queryMutex_, away from the signal connection.
std::string LogindSession::consoleUser() const {
    // Until logind answers, and for a login without a seat (a remote one), the user is its own
    // console.
    const auto found = currentFound();
    if (!found || found->seatPath.empty()) return loginName_;
    MutexLock lock(queryMutex_);
    auto active = namedObjectProperty(queries_.get(), kLogind, found->seatPath, kSeat, "ActiveSession");
    if (!active) return loginName_;  // logind went quiet: better resume than stay stopped for good
    if (active->name.empty()) return {};
    return stringProperty(queries_.get(), kLogind, active->path, kSession, "Name").value_or(std::string());
}

// Empty means no console user; the own login name resolves to this process's user id without a
// lookup.
std::optional<unsigned> LogindSession::consoleUserId() const {
    auto name = consoleUser();
    if (name.empty()) return std::nullopt;
    if (name == loginName_) return currentUserId();
    return userIdOf(name);
}

std::optional<std::string> LogindSession::computerName() const { return hostComputerName(); }

bool LogindSession::screenLocked() const { return locked_; }

// Returns NaN when unknown, 0 when not idle, or the seconds since IdleSinceHint.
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
    // A zero time cannot be used as the start of idleness.
    if (!hints.since || *hints.since == 0) return kUnknown;
    // The hint is wall-clock time in microseconds.
    double seconds = clock_.now().secondsSince(Date::fromSecondsSince1970(static_cast<double>(*hints.since) / 1e6));
    // A clock behind the hint gives 0 rather than a negative time.
    return seconds > 0 ? seconds : 0;
}

// One question at a time, and none before a finding; its slot is dropped in onIdleHints.
void LogindSession::askIdleHints(sd_bus* bus) const {
    if (idleQuestion_) return;
    const auto found = currentFound();
    if (!found) return;
    // Where the idle hints are read: the session's, or the manager's for a user without one.
    const bool ofSession = !found->sessionPath.empty();
    sd_bus_slot* slot = nullptr;
    if (sd_bus_call_method_async(bus, &slot, kLogind, ofSession ? found->sessionPath.c_str() : kManagerPath,
                                 kProperties, "GetAll", onIdleHints, const_cast<LogindSession*>(this), "s",
                                 ofSession ? kSession : kManager) >= 0)
        idleQuestion_.reset(slot);
}

int LogindSession::onIdleHints(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& session = sessionOf(self);
    session.idleQuestion_.reset();
    // Unanswered: the hints stay as they were last told.
    if (!sd_bus_message_is_method_error(reply, nullptr)) session.noteIdleHints(readProperties(reply).idle);
    return 0;
}

// Only known fields overwrite, so a change carrying just IdleHint keeps the last known
// IdleSinceHint.
void LogindSession::noteIdleHints(const IdleHints& hints) {
    MutexLock lock(idleMutex_);
    if (hints.idle) idleHints_.idle = hints.idle;
    if (hints.since) idleHints_.since = hints.since;
}

SystemVersion LogindSession::systemVersion() const { return {14, 0, 0}; }

// PowerOff takes "interactive": false, so that it never waits for a password prompt.
const LogindSession::DeviceCall LogindSession::kLockCall{"Session: lock screen", true, kSession, "Lock", false};
// Fields in order: console line, whether the call goes to the session's path rather than the
// manager's, interface, method, and whether it takes the Boolean argument.
const LogindSession::DeviceCall LogindSession::kLogOutCall{"Session: log out", true, kSession, "Terminate", false};
const LogindSession::DeviceCall LogindSession::kShutDownCall{"Session: shut down", false, kManager, "PowerOff", true};

void LogindSession::lockScreen(DeviceActionDone done) { deviceAction(kLockCall, std::move(done)); }

void LogindSession::logOut(DeviceActionDone done) { deviceAction(kLogOutCall, std::move(done)); }

void LogindSession::shutDown(DeviceActionDone done) { deviceAction(kShutDownCall, std::move(done)); }

// With real device actions off, the action is only printed and done is told success. done is moved
// out only when queued or sent, so tellFailure can still call it after use returns.
void LogindSession::deviceAction(const DeviceCall& call, DeviceActionDone done) {
    printConsoleLine(call.line);
    if (!realDeviceActions_) {
        if (done) done(std::nullopt);
        return;
    }
    std::optional<std::string> refused;
    signals_->use([&](sd_bus* bus) {
        if (!found()) {
            // Being looked for: the look's outcome decides.
            if (look_) {
                waitingActions_.push_back({&call, std::exchange(done, nullptr)});
            } else {
                refused = kNotFound;
            }
            return;
        }
        refused = sendDeviceCall(bus, call, done);
    });
    if (refused) tellFailure(call.line, *refused, done);
}

// A call for a method already under way adds this done as one more waiter instead of sending
// again. Lock and log out need a session path; shut down goes to the manager and works without
// one.
std::optional<std::string> LogindSession::sendDeviceCall(sd_bus* bus, const DeviceCall& call, DeviceActionDone& done) {
    const auto found = currentFound();
    if (!found) return std::string(kNotFound);
    const std::string path = call.onSession ? found->sessionPath : kManagerPath;
    if (path.empty()) return std::string("the user has no login session");
    for (auto& pending : pendingActions_) {
        if (pending.method != call.method) continue;
        pending.waiting.push_back(std::exchange(done, nullptr));
        return std::nullopt;
    }
    sd_bus_slot* slot = nullptr;
    // The Boolean argument is sent as 0, that is false.
    int r = call.interactiveArgument ? sd_bus_call_method_async(bus, &slot, kLogind, path.c_str(), call.interface,
                                                                call.method, onDeviceActionAnswer, this, "b", 0)
                                     : sd_bus_call_method_async(bus, &slot, kLogind, path.c_str(), call.interface,
                                                                call.method, onDeviceActionAnswer, this, "");
    if (r < 0) return BusError().text(r);
    PendingAction action{call.method, call.line, SlotPtr(slot), {}};
    action.waiting.push_back(std::exchange(done, nullptr));
    pendingActions_.push_back(std::move(action));
    return std::nullopt;
}

// Each queued action is sent now that a session is found, or told why not.
void LogindSession::releaseWaitingActions(sd_bus* bus) {
    for (auto& waiting : std::exchange(waitingActions_, {})) {
        if (auto refused = sendDeviceCall(bus, *waiting.call, waiting.done))
            tellFailure(waiting.call->line, *refused, waiting.done);
    }
}

// The answer is matched by its slot and removed before any done runs, so a done that starts the
// same action again sends a new call. An empty failure tells every waiter the action succeeded.
int LogindSession::onDeviceActionAnswer(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& session = sessionOf(self);
    sd_bus_slot* slot = sd_bus_get_current_slot(sd_bus_message_get_bus(reply));
    auto pending = std::find_if(session.pendingActions_.begin(), session.pendingActions_.end(),
                                [slot](const PendingAction& action) { return slot && action.call.get() == slot; });
    if (pending == session.pendingActions_.end()) return 0;
    PendingAction action = std::move(*pending);
    session.pendingActions_.erase(pending);
    auto failure = replyError(reply);
    if (failure) printConsoleLine(action.line + " failed: " + *failure);
    for (auto& done : action.waiting) {
        if (done) done(failure);
    }
    return 0;
}

}  // namespace stillmoor::platform
