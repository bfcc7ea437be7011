#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/alerts.h"
#include "platform/app_presence.h"
#include "platform/fake/fake_alerts.h"
#include "platform/fake/fake_notifier.h"
#include "platform/fake/fake_session.h"
#include "platform/notifier.h"
#include "platform/safari_services.h"
#include "platform/session.h"

namespace stillmoor::platform {
namespace {

TEST(ConsoleStandIns, EachPrintsOneLineAndTouchesNothing) {
    struct Case {
        std::function<void()> act;
        std::string line;
    };
    // Each case pairs an action with its exact stdout. The notifier prints a newline in the body
    // as a space, and the last case, which sets the policy and activates, prints nothing.
    const Case cases[] = {
        {[] { realSession().lockScreen({}); }, "Session: lock screen\n"},
        {[] { realSession().logOut({}); }, "Session: log out\n"},
        {[] { realSession().shutDown({}); }, "Session: shut down\n"},
        {[] { consoleNotifier().post("Block started", "Work is\nblocking now"); },
         "Notification: Block started: Work is blocking now\n"},
        {[] { consoleSafariServices().showPreferencesForExtension("com.stillmoorhq.blocker-safari-ext"); },
         "Safari: show preferences for extension com.stillmoorhq.blocker-safari-ext\n"},
        {[] { consoleAppPresence().orderFrontAboutPanel("Stillmoor Blocker", "4.9"); },
         "About: Stillmoor Blocker 4.9\n"},
        {[] {
             consoleAppPresence().setActivationPolicy(ActivationPolicy::regular);
             consoleAppPresence().activate();
         },
         ""},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        c.act();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    }

    ::testing::internal::CaptureStdout();
    // runModal prints the title, the message and the bracketed buttons, and returns 0.
    int chosen = consoleAlerts().runModal({"Stop block?", "It is locked.", {"Cancel", "Stop"}});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Alert: Stop block?: It is locked. [Cancel, Stop]\n");
    EXPECT_EQ(chosen, 0);
}

TEST(ConsoleStandIns, AQuestionForAPersonIsPrintedAndNeverAnswered) {
    ::testing::internal::CaptureStdout();
    bool answered = false;
    // ask prints the question with a note that nobody was asked, and never runs its callback.
    consoleAlerts().ask({"Device Block Confirmation", "Are you sure?", {"Yes", "No"}, AlertStyle::warning},
                        [&](int) { answered = true; });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Alert: Device Block Confirmation: Are you sure? [Yes, No]: not asked (nobody can answer here), so "
              "nothing is done\n");
    EXPECT_FALSE(answered);
}

TEST(ConsoleStandIns, SafariStateQueryIsAnsweredWithAnErrorAtOnce) {
    std::optional<std::string> error;
    bool stated = true;
    // The callback runs before the call returns, with no state and an error text. stated starts
    // true, so the test fails if the callback is never called.
    consoleSafariServices().getStateOfExtension(
        "com.stillmoorhq.blocker-safari-ext",
        [&](std::optional<SafariExtensionState> state, std::optional<std::string> reported) {
            stated = state.has_value();
            error = std::move(reported);
        });
    EXPECT_FALSE(stated);
    EXPECT_TRUE(error);
}

TEST(ConsoleStandIns, SessionIsTheCurrentUserUnlockedActiveOnTheNewestSystem) {
    auto& session = realSession();
    EXPECT_FALSE(session.loginName().empty());
    // The real session reports the process's own login as the console user, with the screen
    // unlocked, idle time 0 and system major version 14.
    EXPECT_EQ(session.consoleUser(), session.loginName());
    EXPECT_EQ(session.consoleUserId(), currentUserId());
    EXPECT_EQ(session.loginName(), currentLoginName());
    EXPECT_FALSE(session.screenLocked());
    EXPECT_EQ(session.idleSeconds(), 0);
    EXPECT_EQ(session.systemVersion().major, 14);
    auto name = session.computerName();
    ASSERT_TRUE(name);
    EXPECT_FALSE(name->empty());
}

TEST(ConsoleStandIns, BootTimeIsTheKernelsBtime) {
    // bootTimeFromProcStat reads the number after the btime key, here 1772300000, and skips the
    // other lines.
    const std::string stat = "cpu  1 2 3\nintr 5\nctxt 9\nbtime 1772300000\nprocesses 12\n";
    EXPECT_EQ(bootTimeFromProcStat(stat), Date::fromSecondsSince1970(1772300000));
    // Each of these is refused: no btime line, no number, trailing text, a negative value, and a
    // key that only ends in btime.
    for (std::string_view unreadable :
         {"", "cpu 1\n", "btime\n", "btime x\n", "btime 12x\n", "btime -5\n", "xbtime 5\n"}) {
        EXPECT_EQ(bootTimeFromProcStat(unreadable), std::nullopt) << unreadable;
    }
    auto booted = realSession().bootTime();
    ASSERT_TRUE(booted);
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LT(booted->secondsSince1970(), now);
}

TEST(ConsoleStandIns, FakesRecordCallsAndAnswerAsScripted) {
    FakeAlerts alerts;
    // answerNext scripts a single answer, so the first runModal returns 1 and the next returns 0.
    alerts.answerNext(1);
    Alert question{"Title", "Message", {"OK", "Cancel"}};
    EXPECT_EQ(alerts.runModal(question), 1);
    EXPECT_EQ(alerts.runModal(question), 0);
    EXPECT_EQ(alerts.shown(), (std::vector<Alert>{question, question}));
    std::vector<int> answers;
    alerts.answerNext(1);
    // With an answer scripted, ask calls back at once with 1. The second ask has no answer and
    // waits, which waiting() counts.
    alerts.ask(question, [&](int button) { answers.push_back(button); });
    alerts.ask(question, [&](int button) { answers.push_back(button + 10); });
    EXPECT_EQ(answers, std::vector<int>{1});
    EXPECT_EQ(alerts.waiting(), 1u);
    // answerWaiting(0) answers the waiting question with button 0, so its callback records 10. The
    // second call finds nothing waiting and returns false.
    EXPECT_TRUE(alerts.answerWaiting(0));
    EXPECT_FALSE(alerts.answerWaiting(0));
    EXPECT_EQ(answers, (std::vector<int>{1, 10}));

    FakeNotifier notifier;
    notifier.post("T", "B");
    EXPECT_EQ(notifier.posted(), (std::vector<FakeNotifier::Posted>{{"T", "B"}}));

    FakeSession session;
    session.setConsoleUser("other");
    session.setScreenLocked(true);
    std::vector<std::optional<std::string>> told;
    auto tell = [&](const std::optional<std::string>& failure) { told.push_back(failure); };
    session.logOut(tell);
    // logOut reports nullopt. After setDeviceActionFailure, lockScreen reports that text, and both
    // actions are still recorded in order.
    session.setDeviceActionFailure("Access denied");
    session.lockScreen(tell);
    EXPECT_EQ(session.consoleUser(), "other");
    EXPECT_TRUE(session.screenLocked());
    EXPECT_EQ(session.actions(),
              (std::vector<FakeSession::Action>{FakeSession::Action::logOut, FakeSession::Action::lockScreen}));
    EXPECT_EQ(told, (std::vector<std::optional<std::string>>{std::nullopt, "Access denied"}));
}

}  // namespace
}  // namespace stillmoor::platform
