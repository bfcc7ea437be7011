#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/alerts.h"
#include "platform/app_presence.h"
#include "platform/fake/fake_alerts.h"
#include "platform/fake/fake_notifier.h"
#include "platform/fake/fake_session.h"
#include "platform/notifier.h"
#include "platform/session.h"

namespace stillmoor::platform {
namespace {

TEST(ConsoleStandIns, EachPrintsOneLineAndTouchesNothing) {
    struct Case {
        std::function<void()> act;
        std::string line;
    };
    const Case cases[] = {
        {[] { realSession().lockScreen(); }, "Session: lock screen\n"},
        {[] { realSession().logOut(); }, "Session: log out\n"},
        {[] { realSession().shutDown(); }, "Session: shut down\n"},
        {[] { consoleNotifier().post("Block started", "Work is\nblocking now"); },
         "Notification: Block started: Work is blocking now\n"},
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
    int chosen = consoleAlerts().runModal({"Stop block?", "It is locked.", {"Cancel", "Stop"}});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Alert: Stop block?: It is locked. [Cancel, Stop]\n");
    EXPECT_EQ(chosen, 0);
}

TEST(ConsoleStandIns, SessionIsTheCurrentUserUnlockedActiveOnTheNewestSystem) {
    auto& session = realSession();
    EXPECT_FALSE(session.loginName().empty());
    EXPECT_EQ(session.consoleUser(), session.loginName());
    EXPECT_EQ(session.loginName(), currentLoginName());
    EXPECT_FALSE(session.screenLocked());
    EXPECT_EQ(session.idleSeconds(), 0);
    EXPECT_EQ(session.systemVersion().major, 14);
}

TEST(ConsoleStandIns, FakesRecordCallsAndAnswerAsScripted) {
    FakeAlerts alerts;
    alerts.answerNext(1);
    Alert question{"Title", "Message", {"OK", "Cancel"}};
    EXPECT_EQ(alerts.runModal(question), 1);
    EXPECT_EQ(alerts.runModal(question), 0);
    EXPECT_EQ(alerts.shown(), (std::vector<Alert>{question, question}));

    FakeNotifier notifier;
    notifier.post("T", "B");
    EXPECT_EQ(notifier.posted(), (std::vector<FakeNotifier::Posted>{{"T", "B"}}));

    FakeSession session;
    session.setConsoleUser("other");
    session.setScreenLocked(true);
    session.logOut();
    session.lockScreen();
    EXPECT_EQ(session.consoleUser(), "other");
    EXPECT_TRUE(session.screenLocked());
    EXPECT_EQ(session.actions(), (std::vector<FakeSession::Action>{FakeSession::Action::logOut,
                                                                    FakeSession::Action::lockScreen}));
}

}  // namespace
}  // namespace stillmoor::platform
