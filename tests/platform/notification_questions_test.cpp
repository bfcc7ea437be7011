/*
 * Drives NotificationQuestions against a private session bus whose notification daemon is a
 * scriptable mock. It checks what each asked Alert turns into as a Notify call, and how each
 * question ends: through the daemon's ActionInvoked and NotificationClosed signals, the daemon
 * going away, a lost bus, or the fake clock passing its lifetime. The fixture opens a ServedBus
 * and attaches the questions object to it with the fake dispatcher's main queue and clock. Answers
 * become tasks on that queue and reach the answers vector only when a test drains it. Captured
 * console lines show the reason printed for each question that ends without an answer, and
 * waiting() is polled to learn when the object has settled.
 */
#include "platform/linux/notification_questions.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_dispatch.h"
#include "tests/support/console_capture.h"
#include "tests/support/poll.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_root.h"

namespace stillmoor::platform {
namespace {

using testing::kNotificationsName;
using testing::kNotificationsPath;
using testing::pollUntil;

// The body holds angle brackets so the first test can see them escaped, and the two buttons become
// action keys 0 and 1.
const Alert kConfirmation{"Device Block Confirmation", "Are you sure <now>?", {"Yes", "No"}, AlertStyle::warning};

// Questions asked on a bus of the test's own, their answers handed to a queue the test drains.
class NotificationQuestionsTest : public ::testing::Test {
protected:
    // A bus that failed to start stops the test before anything is asked.
    void SetUp() override { ASSERT_TRUE(bus.started()); }

    // Tests call this after starting any mock daemon they need at first; serve() is called only
    // once attach has succeeded on the opened bus.
    void attach() {
        auto opened = ServedBus::open(bus.address(), "test-questions", "Session bus");
        ASSERT_TRUE(opened.bus) << opened.error;
        served = std::move(opened.bus);
        std::string error;
        questions = NotificationQuestions::attach(*served, dispatch.mainQueue(), clock, error);
        ASSERT_TRUE(questions) << error;
        ASSERT_TRUE(served->serve());
    }

    void ask(const Alert& alert) {
        // The callback records the button index the question ended with, and it runs only when the
        // main queue is drained.
        questions->ask(alert, [this](int button) { answers.push_back(button); });
    }
    // Counts the Notify calls the running mock has recorded, so a restarted mock counts from zero
    // again, which is why later tests wait for 1 after a restart.
    std::size_t notices() { return bus.methodCalls(kNotificationsName, kNotificationsPath, "Notify").size(); }
    // Its capabilities include actions but not body-markup, unlike the mock started by the first
    // test.
    bool startService() {
        return bus.startMock("notification_daemon", kNotificationsName, R"({"capabilities": "body actions"})");
    }
    // ActionInvoked carries a notice id and an action key, signature "us"; NotificationClosed
    // carries an id and a numeric reason, "uu". For example emit("NotificationClosed", 2,
    // std::uint64_t{1}) sends id 2 with reason 1.
    bool emit(const char* signal, std::uint64_t id, testing::PrivateBus::Value second) {
        const bool text = std::holds_alternative<std::string>(second);
        return bus.emitSignal(kNotificationsName, kNotificationsPath, kNotificationsName, signal, text ? "us" : "uu",
                              {id, second});
    }
    // The console's lines until every question has been answered or dropped.
    std::string linesOnceSettled() {
        // The caller must have started stdout capture; waiting for no question to be left means
        // every line has been printed before the text is taken.
        EXPECT_TRUE(pollUntil([&] { return questions->waiting() == 0; }));
        return ::testing::internal::GetCapturedStdout();
    }

    // Declared first, so it is destroyed last, after the bus that keeps its files inside it.
    testing::TempRoot root;
    testing::PrivateBus bus{root.path()};
    // A fixed starting instant makes question ages deterministic; only clock.advance moves it.
    FakeClock clock{Date::fromSecondsSince1970(1'772'366'400)};
    FakeDispatch dispatch{&clock};
    // Declared before questions, so questions is destroyed first, while the bus it was attached to
    // still exists.
    std::unique_ptr<ServedBus> served;
    std::unique_ptr<NotificationQuestions> questions;
    std::vector<int> answers;
};

TEST_F(NotificationQuestionsTest, AButtonPressedOrTheNoticeClosedByThePersonAnswersOnTheMainQueue) {
    ASSERT_TRUE(
        bus.startMock("notification_daemon", kNotificationsName, R"({"capabilities": "body body-markup actions"})"));
    attach();

    ask(kConfirmation);
    ASSERT_TRUE(pollUntil([&] { return notices() == 1; }));
    // Arguments are compared as text by position: 0 is the application name, 3 the summary, 4 the
    // body, 5 the actions as key and label pairs joined by newlines.
    auto sent = bus.methodCalls(kNotificationsName, kNotificationsPath, "Notify")[0];
    ASSERT_GE(sent.size(), 6u);
    EXPECT_EQ(sent[0], "Stillmoor Blocker");
    EXPECT_EQ(sent[3], "Device Block Confirmation");
    EXPECT_EQ(sent[4], "Are you sure &lt;now&gt;?");
    EXPECT_EQ(sent[5], "0\nYes\n1\nNo");

    // A click on the notice itself, another notice's button, a button it does not have: no answer.
    ASSERT_TRUE(emit("ActionInvoked", 1, std::string("default")));
    ASSERT_TRUE(emit("ActionInvoked", 7, std::string("0")));
    ASSERT_TRUE(emit("ActionInvoked", 1, std::string("2")));
    // Notice 1 has key "1" as its second button, so of these four events only this one answers,
    // with button 1.
    ASSERT_TRUE(emit("ActionInvoked", 1, std::string("1")));
    // The signals are handled off the main queue: waiting() reaches zero while answers is still
    // empty, until the drain below.
    ASSERT_TRUE(pollUntil([&] { return questions->waiting() == 0; }));
    EXPECT_TRUE(answers.empty()) << "answered on the main queue only";
    dispatch.main().drain();
    EXPECT_EQ(answers, std::vector<int>{1});

    // Closed by the person: the last button. Gone otherwise (expired): no answer at all.
    ask(kConfirmation);
    // An alert with no buttons is still sent, as notices() reaching 3 shows.
    ask({"Just a Heads Up.", "You will be asked...", {}});
    ASSERT_TRUE(pollUntil([&] { return notices() == 3; }));
    ::testing::internal::CaptureStdout();
    // Under the notification spec's reasons, 1 means expired and 2 dismissed by the user. Notice
    // 2, the confirmation, expired: it prints its line and answers nothing. Notice 3 was closed by
    // the person and adds the 0 checked below.
    ASSERT_TRUE(emit("NotificationClosed", 2, std::uint64_t{1}));
    ASSERT_TRUE(emit("NotificationClosed", 3, std::uint64_t{2}));
    EXPECT_EQ(linesOnceSettled(),
              "Alert: Device Block Confirmation: Are you sure <now>? [Yes, No]: it went away unanswered, so nothing "
              "is done\n");
    dispatch.main().drain();
    EXPECT_EQ(answers, (std::vector<int>{1, 0}));

    // What sd-bus refuses to send is replaced, and the question is asked all the same.
    ask({"Delete \uFFFE?", "\"Work\uFDD0\" <now>", {"Yes\xff", "No"}});
    ASSERT_TRUE(pollUntil([&] { return notices() == 4; }));
    sent = bus.methodCalls(kNotificationsName, kNotificationsPath, "Notify")[3];
    ASSERT_GE(sent.size(), 6u);
    EXPECT_EQ(sent[3], "Delete \uFFFD?");
    EXPECT_EQ(sent[4], "\"Work\uFFFD\" &lt;now&gt;");
    EXPECT_EQ(sent[5], "0\nYes\uFFFD\n1\nNo");
}

// With no daemon, the line carries the bus's own error text, so only its start and end are
// compared.
TEST_F(NotificationQuestionsTest, WithoutButtonsOrWithoutAServiceNobodyIsAskedAndTheConsoleSaysWhy) {
    attach();
    ::testing::internal::CaptureStdout();
    ask(kConfirmation);
    auto lines = linesOnceSettled();
    EXPECT_TRUE(
        lines.starts_with("Alert: Device Block Confirmation: Are you sure <now>? [Yes, No]: not asked (no "
                          "notification service answers: "))
        << lines;
    EXPECT_TRUE(lines.ends_with("), so nothing is done\n")) << lines;

    // Started without a capabilities argument, the mock offers no actions. The question is refused
    // before any Notify call, and no answer is queued.
    ASSERT_TRUE(bus.startMock("notification_daemon", kNotificationsName));
    ::testing::internal::CaptureStdout();
    ask(kConfirmation);
    EXPECT_EQ(linesOnceSettled(),
              "Alert: Device Block Confirmation: Are you sure <now>? [Yes, No]: not asked (the "
              "notification service offers no buttons), so nothing is done\n");
    EXPECT_EQ(notices(), 0u);
    EXPECT_EQ(dispatch.main().pending(), 0u);
    EXPECT_TRUE(answers.empty());
}

// The service restarts and numbers its notices from 1 again: the first service's question is
// dropped with it, and an answer to the second service's notice 1 answers the second question.
TEST_F(NotificationQuestionsTest, AnAnswerCountsOnlyForTheQuestionOfTheServiceThatShowedIt) {
    ASSERT_TRUE(startService());
    attach();
    ask({"Device Block Confirmation", "Are you sure you want to Block this device for 1 day?", {"Yes", "No"}});
    ASSERT_TRUE(pollUntil([&] { return notices() == 1; }));

    ::testing::internal::CaptureStdout();
    // Stopping the daemon drops its waiting question with a console line and no answer.
    ASSERT_TRUE(bus.stopMock(kNotificationsName));
    ASSERT_TRUE(pollUntil([&] { return questions->waiting() == 0; }));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Alert: Device Block Confirmation: Are you sure you want to Block this device for 1 day? [Yes, No]: "
              "the notification service that showed it has gone, so nothing is done\n");

    ASSERT_TRUE(startService());
    // Adding 100 tells an answer to this question apart from one to the first question.
    questions->ask(
        {"Device Block Confirmation", "Are you sure you want to Block this device for 5 minutes?", {"Yes", "No"}},
        [this](int button) { answers.push_back(100 + button); });
    ASSERT_TRUE(pollUntil([&] { return notices() == 1; }));
    // Id 1 again, now from the second service; the first question is already gone, so only the new
    // one can take it.
    ASSERT_TRUE(emit("ActionInvoked", 1, std::string("0")));
    ASSERT_TRUE(pollUntil([&] { return questions->waiting() == 0; }));
    dispatch.main().drain();
    EXPECT_EQ(answers, std::vector<int>{100});
}

TEST_F(NotificationQuestionsTest, QuestionsOfAServiceThatWentAwayGiveUpTheirPlaces) {
    ASSERT_TRUE(startService());
    attach();
    // Eight waiting questions fill the allowance; the ninth below is refused at once, so its line
    // can be read without polling.
    for (int i = 0; i < 8; ++i) ask(kConfirmation);
    ASSERT_TRUE(pollUntil([&] { return notices() == 8; }));
    ::testing::internal::CaptureStdout();
    ask(kConfirmation);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Alert: Device Block Confirmation: Are you sure <now>? [Yes, No]: not asked (too many questions wait "
              "for an answer), so nothing is done\n");

    ASSERT_TRUE(bus.stopMock(kNotificationsName));
    ASSERT_TRUE(pollUntil([&] { return questions->waiting() == 0; }));
    ASSERT_TRUE(startService());
    // Accepted again once the stopped service's questions were dropped, so those no longer count
    // toward the eight.
    ask(kConfirmation);
    ASSERT_TRUE(pollUntil([&] { return notices() == 1; }));
    ASSERT_TRUE(emit("ActionInvoked", 1, std::string("1")));
    ASSERT_TRUE(pollUntil([&] { return questions->waiting() == 0; }));
    dispatch.main().drain();
    EXPECT_EQ(answers, std::vector<int>{1});
}

TEST_F(NotificationQuestionsTest, AQuestionLeftUnansweredForTwoMinutesIsClosedAndAnswersNothing) {
    ASSERT_TRUE(startService());
    attach();
    ask(kConfirmation);
    ASSERT_TRUE(pollUntil([&] { return notices() == 1; }));
    // One tick short of the lifetime the first question is still open, and the second is asked at
    // age zero.
    clock.advance(NotificationQuestions::kQuestionLifetime - 1);
    ask(kConfirmation);
    ASSERT_TRUE(pollUntil([&] { return notices() == 2; }));

    ::testing::internal::CaptureStdout();
    // The first question now reaches kQuestionLifetime exactly and expires, while the second is
    // only one tick old.
    clock.advance(1);
    // The first expires, whether the person's late answer or the next check comes first.
    ASSERT_TRUE(emit("ActionInvoked", 1, std::string("0")));
    // Only the first question ends; the late button press on notice 1 answers nothing.
    ASSERT_TRUE(pollUntil([&] { return questions->waiting() == 1; }));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Alert: Device Block Confirmation: Are you sure <now>? [Yes, No]: nobody answered it in time, so "
              "nothing is done\n");
    // An expired question's notice is closed with a CloseNotification call to the service.
    ASSERT_TRUE(pollUntil(
        [&] { return !bus.methodCalls(kNotificationsName, kNotificationsPath, "CloseNotification").empty(); }));
    // Notice 2 belongs to the second question; its button 0 is the only answer.
    ASSERT_TRUE(emit("ActionInvoked", 2, std::string("0")));
    ASSERT_TRUE(pollUntil([&] { return questions->waiting() == 0; }));
    dispatch.main().drain();
    EXPECT_EQ(answers, std::vector<int>{0}) << "only the second question was answered";
}

// The service takes longer to show the notice than the bus waits for its answer: the question is
// not asked, and the notice the service shows later all the same is closed once its number comes.
TEST_F(NotificationQuestionsTest, ANoticeTheServiceShowsAfterTheQuestionWasGivenUpIsClosed) {
    ASSERT_TRUE(startService());
    // Replaces the mock's Notify with one that sleeps six seconds before returning id 42, so its
    // reply arrives after the question was given up.
    ASSERT_TRUE(bus.addMethod(kNotificationsName, kNotificationsPath, kNotificationsName, "Notify", "susssasa{sv}i",
                              "u", "import time\ntime.sleep(6)\nret = 42"));
    attach();
    // Unlike gtest's capture, this one can be read through text() while it is still capturing,
    // which the poll below needs.
    testing::ConsoleCapture console;
    ask(kConfirmation);
    auto closes = [&] { return bus.methodCalls(kNotificationsName, kNotificationsPath, "CloseNotification"); };
    const std::string closed =
        "Alert: Device Block Confirmation: Are you sure <now>? [Yes, No]: shown by the "
        "notification service after it was given up, so it was closed\n";
    // The Close call is sent before the line is printed, and the mock may record it before or after.
    const bool done =
        pollUntil([&] { return closes().size() == 1 && console.text().find(closed) != std::string::npos; });
    const auto lines = console.finish();
    ASSERT_TRUE(done) << lines;
    // The id returned late is the one that gets closed.
    EXPECT_EQ(closes()[0], std::vector<std::string>{"42"});
    // Before that, the question was reported as not taken, with the bus error text after the
    // colon.
    EXPECT_NE(lines.find("Alert: Device Block Confirmation: Are you sure <now>? [Yes, No]: not asked (the "
                         "notification service did not take it: "),
              std::string::npos)
        << lines;
    EXPECT_EQ(questions->waiting(), 0u);
    dispatch.main().drain();
    EXPECT_TRUE(answers.empty());
}

TEST_F(NotificationQuestionsTest, ALostBusTakesTheWaitingQuestionsAndTheNewConnectionAsksAgain) {
    ASSERT_TRUE(startService());
    attach();
    ask(kConfirmation);
    ASSERT_TRUE(pollUntil([&] { return notices() == 1; }));

    ::testing::internal::CaptureStdout();
    // Restarting the private bus cuts the connection, and waiting questions end with the
    // lost-connection line.
    ASSERT_TRUE(bus.restart());
    ASSERT_TRUE(pollUntil([&] { return questions->waiting() == 0; }));
    ASSERT_TRUE(startService());
    // The served bus reconnects on its own; the test waits for that before asking again.
    ASSERT_TRUE(pollUntil([&] { return served->connected(); }));
    auto lines = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(lines.find("Alert: Device Block Confirmation: Are you sure <now>? [Yes, No]: the session bus "
                         "connection was lost, so nothing is done\n"),
              std::string::npos)
        << lines;

    // A numbering that starts again on a new bus answers only what was asked on it.
    ask(kConfirmation);
    ASSERT_TRUE(pollUntil([&] { return notices() == 1; }));
    ASSERT_TRUE(emit("ActionInvoked", 1, std::string("0")));
    ASSERT_TRUE(pollUntil([&] { return questions->waiting() == 0; }));
    dispatch.main().drain();
    EXPECT_EQ(answers, std::vector<int>{0});
}

}  // namespace
}  // namespace stillmoor::platform
