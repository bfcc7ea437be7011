/*
 * Tests the logind-backed session against a logind mock on a private D-Bus. It checks that the
 * session finds this user's session and the user at the console. It checks that the manager's
 * sleep and power-off signals, and the session's lock, active and idle properties, become events
 * in order. Device actions either only print a line or, when switched on, also call logind and
 * report how the call went. Further tests start with no logind, a hung logind, or one that
 * restarts, and show the session never waits on it and takes its delay lock again. Most checks
 * poll, because the session answers on its connection's thread.
 */
#include "platform/linux/logind_session.h"

#include <signal.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_clock.h"
#include "tests/support/poll.h"
#include "tests/support/printed_lines.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_root.h"

namespace stillmoor::platform {
namespace {

using namespace std::chrono_literals;
using testing::kLogindName;
using testing::kLogindPath;
using testing::pollUntil;

constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
const std::string kSessionPath = "/org/freedesktop/login1/session/c1";
// The fake clock's time; the idle-time cases below express it in microseconds.
const Date kNow = Date::fromSecondsSince1970(1'700'000'000);

// The events the session reported, and whether each came with a hold on sleep or power-off.
class RecordedEvents {
public:
    // Runs on the session's connection thread, so each push is made under the mutex. Only whether
    // a hold came is recorded; the hold itself is dropped when this returns.
    SystemEventPoster poster() {
        return [this](const SystemEventInfo& info, std::shared_ptr<void> hold) {
            std::lock_guard lock(mutex_);
            events_.push_back(info.event);
            held_.push_back(hold != nullptr);
        };
    }
    std::vector<SystemEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<bool> held() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    // True once at least count events have arrived, within pollUntil's limit.
    bool waitFor(std::size_t count) const {
        return pollUntil([&] { return events().size() >= count; });
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<SystemEvent> events_;
    std::vector<bool> held_;
};

// logind's mock on a bus of the test's own, with a session "c1" of this user at seat0.
class LogindSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.started());
        ASSERT_TRUE(bus.startMock("logind", kLogindName));
        ASSERT_TRUE(bus.addLoginSession("c1"));
    }

    // Connects with the bus address, an optional session id and whether device actions really call
    // logind. It waits until the session is found and its delay lock is listed, so each test
    // starts from a settled state.
    std::unique_ptr<LogindSession> connect(bool realDeviceActions = false, std::string sessionId = {}) {
        // Counted before connecting, so that with two sessions on one bus the check below waits
        // for this session's own delay lock.
        const auto locksBefore = bus.inhibitors().size();
        auto connected =
            LogindSession::connect({bus.address(), std::move(sessionId), realDeviceActions}, clock, recorded.poster());
        EXPECT_TRUE(connected.session) << connected.error;
        // logind is asked in the background, the delay lock last; once logind lists it, its
        // answer is on its way, whatever logind does next.
        if (connected.session) {
            EXPECT_TRUE(pollUntil([&] { return connected.session->found(); }));
            EXPECT_TRUE(pollUntil([&] { return bus.inhibitors().size() == locksBefore + 1; }));
        }
        return std::move(connected.session);
    }

    // Declared before bus, because bus is built from root.path() and members are initialised in
    // order.
    testing::TempRoot root;
    testing::PrivateBus bus{root.path()};
    FakeClock clock{kNow};
    RecordedEvents recorded;
};

TEST_F(LogindSessionTest, FindsTheUsersSessionAndTheUserAtItsSeat) {
    auto session = connect();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->sessionId(), "c1");
    // With a single session at the seat, this user is the console user.
    EXPECT_EQ(session->loginName(), currentLoginName());
    EXPECT_EQ(session->consoleUser(), currentLoginName());
    EXPECT_FALSE(session->screenLocked());

    // Another account switched to at the same seat is the one at the console now.
    ASSERT_TRUE(bus.addLoginSession("c2", currentUserId() + 1, "someone-else", true));
    EXPECT_EQ(session->consoleUser(), "someone-else");
}

TEST_F(LogindSessionTest, SleepWakeAndPowerOffComeFromTheManagerAndHoldThemOffUntilHandled) {
    auto session = connect();
    ASSERT_TRUE(session);
    // Counts Inhibit calls made on the manager, that is, delay locks asked for.
    auto delayLocks = [&] { return bus.methodCalls(kLogindName, kLogindPath, "Inhibit").size(); };
    // Asked for in the background: logind answers it before it sends the signals below.
    ASSERT_TRUE(pollUntil([&] { return delayLocks() == 1; }));

    ASSERT_TRUE(bus.emitSignal(kLogindName, kLogindPath, kManager, "PrepareForSleep", true));
    ASSERT_TRUE(recorded.waitFor(1));
    ASSERT_TRUE(bus.emitSignal(kLogindName, kLogindPath, kManager, "PrepareForSleep", false));
    ASSERT_TRUE(recorded.waitFor(2));
    // The delay lock given up for the sleep is asked for again on waking, in the background; once
    // logind has it, its answer comes before the signal below.
    ASSERT_TRUE(pollUntil([&] { return delayLocks() == 2; }));
    ASSERT_TRUE(bus.emitSignal(kLogindName, kLogindPath, kManager, "PrepareForShutdown", true));
    ASSERT_TRUE(recorded.waitFor(3));

    EXPECT_EQ(recorded.events(),
              (std::vector<SystemEvent>{SystemEvent::willSleep, SystemEvent::didWake, SystemEvent::willPowerOff}));
    // Waking carries no hold; going to sleep and powering off do.
    EXPECT_EQ(recorded.held(), (std::vector<bool>{true, false, true}));
}

TEST_F(LogindSessionTest, LockRequestsAndTheLockersHintChangeTheScreenLockOnceEach) {
    auto session = connect();
    ASSERT_TRUE(session);

    ASSERT_TRUE(bus.call(kLogindName, kSessionPath, kSession, "Lock"));
    ASSERT_TRUE(pollUntil([&] { return session->screenLocked(); }));
    // The locker confirms: the screen was locked already.
    ASSERT_TRUE(bus.setProperty(kLogindName, kSessionPath, kSession, "LockedHint", true));
    // The locker lets the user in without logind's "Unlock".
    ASSERT_TRUE(bus.setProperty(kLogindName, kSessionPath, kSession, "LockedHint", false));
    ASSERT_TRUE(pollUntil([&] { return !session->screenLocked(); }));
    ASSERT_TRUE(bus.call(kLogindName, kSessionPath, kSession, "Lock"));
    ASSERT_TRUE(bus.call(kLogindName, kSessionPath, kSession, "Unlock"));
    ASSERT_TRUE(recorded.waitFor(4));

    // The Lock, the LockedHint true that merely confirms it, and the LockedHint false that unlocks
    // without Unlock make one locked/unlocked pair. The second Lock/Unlock makes another, so there
    // are four events rather than five.
    EXPECT_EQ(recorded.events(), (std::vector<SystemEvent>{SystemEvent::screenLocked, SystemEvent::screenUnlocked,
                                                           SystemEvent::screenLocked, SystemEvent::screenUnlocked}));
    EXPECT_FALSE(session->screenLocked());
}

TEST_F(LogindSessionTest, SwitchesAwayFromTheSessionAndBackAreReported) {
    auto session = connect();
    ASSERT_TRUE(session);
    ASSERT_TRUE(bus.setProperty(kLogindName, kSessionPath, kSession, "Active", false));
    // Setting false again changes nothing, so it adds no event; only the two transitions are
    // recorded.
    ASSERT_TRUE(bus.setProperty(kLogindName, kSessionPath, kSession, "Active", false));
    ASSERT_TRUE(bus.setProperty(kLogindName, kSessionPath, kSession, "Active", true));
    ASSERT_TRUE(recorded.waitFor(2));
    EXPECT_EQ(recorded.events(),
              (std::vector<SystemEvent>{SystemEvent::sessionDidResignActive, SystemEvent::sessionDidBecomeActive}));
}

TEST_F(LogindSessionTest, IdleTimeIsTheTimeSinceTheSessionWentIdle) {
    auto session = connect();
    ASSERT_TRUE(session);
    struct Case {
        bool idle;
        std::uint64_t sinceMicroseconds;
        double seconds;  // NaN: not known
    };
    // kNow as microseconds, the unit logind uses for IdleSinceHint.
    const std::uint64_t now = 1'700'000'000'000'000;
    // Traced: not idle gives 0 whatever the hint; idle since now minus 200,000,000 µs gives 200 s;
    // a hint 5 s ahead of the clock gives 0 rather than a negative time; a hint of 0 gives NaN,
    // not known.
    const Case cases[] = {
        {false, now - 500'000'000, 0},
        {true, now - 200'000'000, 200},
        {true, now + 5'000'000, 0},  // a hint ahead of this clock
        {true, 0, std::nan("")},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(bus.setProperty(kLogindName, kSessionPath, kSession, "IdleSinceHint", c.sinceMicroseconds));
        ASSERT_TRUE(bus.setProperty(kLogindName, kSessionPath, kSession, "IdleHint", c.idle));
        // Each reading gives what logind last said, and asks again for the next.
        if (std::isnan(c.seconds)) {
            EXPECT_TRUE(pollUntil([&] { return std::isnan(session->idleSeconds()); })) << c.sinceMicroseconds;
        } else {
            EXPECT_TRUE(pollUntil([&] { return session->idleSeconds() == c.seconds; })) << c.sinceMicroseconds;
        }
    }
}

// What each device action was told of how it went, in order; "" for carried out.
class DeviceActionAnswers {
public:
    // May run on the connection thread, so the push is locked. A nullopt failure means success and
    // is stored as "".
    DeviceActionDone done() {
        return [this](const std::optional<std::string>& failure) {
            std::lock_guard lock(mutex_);
            answers_.push_back(failure.value_or(""));
        };
    }
    std::vector<std::string> answers() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> answers_;
};

TEST_F(LogindSessionTest, DeviceActionsAskLogindOnlyWhenRealActionsAreSwitchedOn) {
    struct Case {
        std::function<void(Session&, DeviceActionDone)> act;
        std::string path;
        std::string method;
        std::string line;
    };
    const Case cases[] = {
        {[](Session& s, DeviceActionDone done) { s.lockScreen(std::move(done)); }, kSessionPath, "Lock",
         "Session: lock screen\n"},
        {[](Session& s, DeviceActionDone done) { s.logOut(std::move(done)); }, kSessionPath, "Terminate",
         "Session: log out\n"},
        {[](Session& s, DeviceActionDone done) { s.shutDown(std::move(done)); }, kLogindPath, "PowerOff",
         "Session: shut down\n"},
    };
    // Two sessions on the same bus: one only prints its actions, the other also calls logind.
    auto printing = connect(false);
    auto real = connect(true);
    ASSERT_TRUE(printing && real);
    for (const auto& c : cases) {
        DeviceActionAnswers answered;
        ::testing::internal::CaptureStdout();
        // With real actions off, the line is printed, done is told of success before act returns,
        // and logind receives no call.
        c.act(*printing, answered.done());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(answered.answers(), std::vector<std::string>{""}) << "printed counts as done";
        EXPECT_TRUE(bus.methodCalls(kLogindName, c.path, c.method).empty()) << c.method;

        ::testing::internal::CaptureStdout();
        // The real session answers later from its connection thread, so the answer is polled for;
        // it prints the same line.
        c.act(*real, answered.done());
        ASSERT_TRUE(pollUntil([&] { return answered.answers().size() == 2; })) << c.method;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(answered.answers()[1], "") << c.method;
        // Exactly one call of that method reached logind at that object path.
        EXPECT_EQ(bus.methodCalls(kLogindName, c.path, c.method).size(), 1u) << c.method;
    }
}

// logind hangs: the action is asked for and left to answer; one asked again meanwhile waits for
// the same answer, and a call that times out is printed and told.
TEST_F(LogindSessionTest, ADeviceActionNeverWaitsForLogindAndItsFailureIsTold) {
    auto session = connect(true);
    ASSERT_TRUE(session);
    // Freezes the mock, so calls to it hang until the session's call times out.
    ASSERT_TRUE(bus.signalMock(kLogindName, SIGSTOP));
    DeviceActionAnswers answered;
    ::testing::internal::CaptureStdout();
    session->lockScreen(answered.done());
    // Asked again while the first request is pending: no second call is made, and both requests
    // wait for the same outcome.
    session->lockScreen(answered.done());
    EXPECT_TRUE(answered.answers().empty()) << "both returned before logind answered";
    ASSERT_TRUE(pollUntil([&] { return answered.answers().size() == 2; }));
    const auto lines = ::testing::internal::GetCapturedStdout();
    // Resumed only after both answers are in, so both of them came from the timeout.
    ASSERT_TRUE(bus.signalMock(kLogindName, SIGCONT));

    const auto answers = answered.answers();
    // The failure text is not fixed here. Both callers get the same text, and the failure line is
    // printed once.
    EXPECT_FALSE(answers[0].empty());
    EXPECT_EQ(answers[1], answers[0]);
    // Printed by the test's thread and by the connection's, in whichever order they took turns.
    EXPECT_EQ(testing::sortedLines(lines), testing::sortedLines("Session: lock screen\nSession: lock screen\n"
                                                                "Session: lock screen failed: " +
                                                                answers[0] + "\n"));
    // Once resumed, logind receives only the one queued Lock.
    EXPECT_TRUE(pollUntil([&] { return bus.methodCalls(kLogindName, kSessionPath, "Lock").size() == 1; }));
}

TEST(LogindSession, AUserWithoutALoginSessionGetsTheManagersEventsAndIsItsOwnConsole) {
    testing::TempRoot root;
    testing::PrivateBus bus(root.path());
    ASSERT_TRUE(bus.started());
    ASSERT_TRUE(bus.startMock("logind", kLogindName));
    ASSERT_TRUE(bus.addLoginSession("c7", currentUserId() + 1, "someone-else", true));
    FakeClock clock(kNow);
    RecordedEvents recorded;
    // Asks for c7, which belongs to another user, so it is not taken as this user's session.
    auto connected = LogindSession::connect({bus.address(), "c7", true}, clock, recorded.poster());
    ASSERT_TRUE(connected.session) << connected.error;
    auto& session = *connected.session;
    ASSERT_TRUE(pollUntil([&] { return session.found(); }));

    EXPECT_EQ(session.sessionId(), "");
    EXPECT_EQ(session.consoleUser(), currentLoginName());
    EXPECT_TRUE(pollUntil([&] { return session.idleSeconds() == 0; }));
    ::testing::internal::CaptureStdout();
    DeviceActionAnswers answered;
    session.lockScreen(answered.done());
    // Without a session of its own, lockScreen fails before it returns and makes no bus call.
    // Manager signals such as sleep still arrive.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Session: lock screen\nSession: lock screen failed: the user has no login session\n");
    EXPECT_EQ(answered.answers(), std::vector<std::string>{"the user has no login session"});
    EXPECT_TRUE(bus.methodCalls(kLogindName, "/org/freedesktop/login1/session/c7", "Lock").empty());

    ASSERT_TRUE(bus.emitSignal(kLogindName, kLogindPath, kManager, "PrepareForSleep", true));
    ASSERT_TRUE(recorded.waitFor(1));
    EXPECT_EQ(recorded.events(), std::vector<SystemEvent>{SystemEvent::willSleep});
}

TEST(LogindSession, IsNotChosenWithoutASystemBus) {
    testing::TempRoot root;
    FakeClock clock(kNow);
    // A socket path where nothing listens: connect gives no session and an error that starts with
    // "no system bus: ".
    auto connected = LogindSession::connect({"unix:path=" + (root.path() / "none").string(), {}, false}, clock,
                                            [](const SystemEventInfo&, auto) {});
    EXPECT_FALSE(connected.session);
    EXPECT_TRUE(connected.error.starts_with("no system bus: ")) << connected.error;
}

// Until logind answers, the console stands in and a device action fails; once its name appears
// on the bus, its session is taken and the actions are asked of it.
TEST(LogindSession, ALogindAbsentAtTheStartIsTakenWhenItsNameAppears) {
    testing::TempRoot root;
    testing::PrivateBus bus(root.path());
    ASSERT_TRUE(bus.started());
    FakeClock clock(kNow);
    RecordedEvents recorded;
    // No mock is running yet, yet connect still returns a session at once, one that is not found.
    auto connected = LogindSession::connect({bus.address(), "c1", true}, clock, recorded.poster());
    ASSERT_TRUE(connected.session) << connected.error;
    auto& session = *connected.session;
    EXPECT_FALSE(session.found());
    EXPECT_EQ(session.consoleUser(), currentLoginName());
    EXPECT_FALSE(session.screenLocked());

    DeviceActionAnswers answered;
    ::testing::internal::CaptureStdout();
    session.lockScreen(answered.done());
    ASSERT_TRUE(pollUntil([&] { return answered.answers().size() == 1; }));
    const auto absent = ::testing::internal::GetCapturedStdout();
    // With logind absent, the action fails with kNotFound and the matching line is printed.
    EXPECT_EQ(answered.answers()[0], LogindSession::kNotFound);
    EXPECT_NE(absent.find("Session: lock screen failed: logind does not answer\n"), std::string::npos) << absent;

    ::testing::internal::CaptureStdout();
    // Starting logind owning c1 makes the session appear, and the session takes it once its name
    // shows on the bus.
    ASSERT_TRUE(bus.startLogind({testing::PrivateBus::ownSession("c1")}));
    EXPECT_TRUE(pollUntil([&] { return session.sessionId() == "c1"; }));
    // Exactly one delay lock is held after logind appears, the one this session asks for.
    EXPECT_TRUE(pollUntil([&] { return bus.inhibitors() == std::vector<std::string>{"Stillmoor Blocker"}; }));
    EXPECT_TRUE(recorded.events().empty()) << "the state found first is taken in without events";
    session.lockScreen(answered.done());
    ASSERT_TRUE(pollUntil([&] { return answered.answers().size() == 2; }));
    const auto found = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(answered.answers()[1], "");
    EXPECT_EQ(bus.methodCalls(kLogindName, kSessionPath, "Lock").size(), 1u);
    EXPECT_NE(found.find("logind: session c1\n"), std::string::npos) << found;
}

// A logind that hangs holds nothing up: the session is there at once, an action asked meanwhile
// waits for the question to time out and fails, and logind is asked again until it answers.
TEST(LogindSession, ALogindThatHangsAtTheStartIsAskedAgainUntilItAnswers) {
    testing::TempRoot root;
    testing::PrivateBus bus(root.path());
    ASSERT_TRUE(bus.started());
    ASSERT_TRUE(bus.startLogind({testing::PrivateBus::ownSession("c1")}));
    // Frozen before connecting, so the session's first questions to logind hang.
    ASSERT_TRUE(bus.signalMock(kLogindName, SIGSTOP));
    FakeClock clock(kNow);
    RecordedEvents recorded;
    auto connected = LogindSession::connect({bus.address(), "", true}, clock, recorded.poster());
    ASSERT_TRUE(connected.session) << connected.error;
    auto& session = *connected.session;
    EXPECT_FALSE(session.found());

    DeviceActionAnswers answered;
    session.logOut(answered.done());
    ASSERT_TRUE(pollUntil([&] { return answered.answers().size() == 1; }));
    // The hung question times out, and the action fails with the same kNotFound as when logind is
    // absent.
    EXPECT_EQ(answered.answers()[0], LogindSession::kNotFound);
    EXPECT_FALSE(session.found());

    ASSERT_TRUE(bus.signalMock(kLogindName, SIGCONT));
    // After SIGCONT the session keeps asking until it gets an answer, then takes c1.
    EXPECT_TRUE(pollUntil([&] { return session.sessionId() == "c1"; }));
    session.logOut(answered.done());
    ASSERT_TRUE(pollUntil([&] { return answered.answers().size() == 2; }));
    EXPECT_EQ(answered.answers()[1], "");
    EXPECT_EQ(bus.methodCalls(kLogindName, kSessionPath, "Terminate").size(), 1u);
}

// logind restarts: the new one is given the delay lock again, and one that refuses it is printed.
TEST_F(LogindSessionTest, TheDelayLockIsTakenAgainWhenLogindComesBack) {
    auto session = connect(true);
    ASSERT_TRUE(session);
    const std::vector<std::string> held{"Stillmoor Blocker"};
    ASSERT_TRUE(pollUntil([&] { return bus.inhibitors() == held; }));

    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(bus.stopMock(kLogindName));
    // Stopping the mock makes the session lose logind; it prints that the console stands in.
    ASSERT_TRUE(pollUntil([&] { return !session->found(); }));
    ASSERT_TRUE(bus.startLogind({testing::PrivateBus::ownSession("c1")}));
    // The new logind is given this session's delay lock again.
    EXPECT_TRUE(pollUntil([&] { return bus.inhibitors() == held; }));
    EXPECT_TRUE(pollUntil([&] { return session->sessionId() == "c1"; }));
    DeviceActionAnswers answered;
    session->lockScreen(answered.done());
    ASSERT_TRUE(pollUntil([&] { return answered.answers().size() == 1; }));
    EXPECT_EQ(answered.answers()[0], "");

    ASSERT_TRUE(bus.stopMock(kLogindName));
    // The second argument starts a logind that refuses inhibitors, as the printed line below
    // shows.
    ASSERT_TRUE(bus.startLogind({testing::PrivateBus::ownSession("c1")}, true));
    ASSERT_TRUE(pollUntil([&] { return bus.methodCalls(kLogindName, kLogindPath, "Inhibit").size() == 1; }));
    // Its refusal is answered before this, on the same thread: the line is printed once this is told.
    session->lockScreen(answered.done());
    ASSERT_TRUE(pollUntil([&] { return answered.answers().size() == 2; }));
    const auto lines = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(lines.find("logind: stopped; the console stands in until it starts again\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("logind: no delay lock: Inhibitors are refused\n"), std::string::npos) << lines;
    // The refused delay lock leaves no inhibitor held.
    EXPECT_TRUE(bus.inhibitors().empty());
}

}  // namespace
}  // namespace stillmoor::platform
