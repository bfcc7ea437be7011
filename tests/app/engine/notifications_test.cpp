/*
 * Tests the notice builders and the delivery of notices. Each builder must give an exact title,
 * body and intense flag, and a device-block name such as "Frostlock,Evening" is shown by its part
 * after the comma. postNotification works from a context made from the fake agent's state, and the
 * fakes record its results. An intense notice becomes an alert when the notifyIntense setting is
 * exactly "true"; anything else gives a plain notification. Nothing is shown while the screen is
 * locked or before any settings are loaded. Each check comes after the main dispatch queue is
 * drained, so work queued there has run.
 */
#include "app/engine/notifications.h"

#include <functional>

#include <gtest/gtest.h>

#include "tests/support/fake_agent.h"

namespace stillmoor::engine {
namespace {

// Each pair holds a built notice and its expected {title, body, intense}. Across these cases only
// the warnings, the low-allowance notice and the two break starts are intense.
TEST(Notifications, EveryBuilderWritesItsTextsAndIntensity) {
    const std::vector<std::pair<Notice, Notice>> cases = {
        {autostartedNotice("Work"),
         {"A block autostarted!", "\"Work\" is now blocked because it was set to autostart.", false}},
        {autostartWarningNotice("Work", "1"), {"1 minute warning!", "\"Work\" is autostarting in 1 minute(s)!", true}},
        {timedLockOverNotice("Work", false),
         {"Well done!", "\"Work\" is now unlocked because your timed lock is over.", false}},
        {timedLockOverNotice("Work", true),
         {"Well done!", "\"Work\" is now unlocked and your block was disabled because your timed lock is over.",
          false}},
        {rangeLockOverNotice("Work"),
         {"Well done!", "\"Work\" is now unlocked because your time range lock is over.", false}},
        {delayLockOverNotice("Work", true),
         {"Well done!", "\"Work\" is now unlocked and your block was disabled because your delay lock is over.",
          false}},
        {delayLockOverNotice("Work", false),
         {"Well done!", "\"Work\" is now unlocked because your delay lock is over.", false}},
        {scheduleStartedNotice("Work"),
         {"A scheduled block started!", "\"Work\" is now blocked because it was scheduled to start.", false}},
        {scheduleWarningNotice("Work", "5"),
         {"5 minute warning!", "Your \"Work\" scheduled block is starting in 5 minute(s)!", true}},
        {scheduleEndedNotice("Work"),
         {"A scheduled block ended!", "\"Work\" is now unblocked because the scheduled block is over.", false}},
        {allowanceUsedUpNotice("Work", "reward"),
         {"Your reward is used up!", "\"Work\" is now blocked because your reward is used up.", false}},
        {allowanceLowNotice("Work", "2", "allowance"),
         {"Your allowance will run out soon!", "You have 2 minute(s) left on your \"Work\" allowance.", true}},
        {breakEndedNotice("Work"),
         {"Time to work!", "\"Work\" is now blocked because your delay or random text break ended.", false}},
        {delayBreakStartedNotice("Work"),
         {"Time for a break!", "\"Work\" is now unblocked because your delay break started.", true}},
        {pomodoroBreakStartedNotice("Work"),
         {"Time for a break!", "\"Work\" is now unblocked because your pomodoro break started.", true}},
        {pomodoroBreakEndedNotice("Work"),
         {"Time to work!", "\"Work\" is now blocked because your pomodoro break ended.", false}},
    };
    // Relies on Notice equality comparing all three fields.
    for (const auto& [built, expected] : cases) EXPECT_EQ(built, expected);
}

TEST(Notifications, DeviceBlocksAreShownWithoutTheirPrefix) {
    EXPECT_EQ(scheduleStartedNotice("Frostlock,Evening").body,
              "\"Evening\" is now blocked because it was scheduled to start.");
    // A name without a comma is shown whole.
    EXPECT_EQ(scheduleStartedNotice("Frostlock").body,
              "\"Frostlock\" is now blocked because it was scheduled to start.");
}

TEST(Notifications, AnIntenseNoticeBecomesAnAlertWithItsTextsAndOneButton) {
    stillmoor::testing::FakeAgent agent;
    shared::Settings settings;
    settings.settings.notifyIntense = "true";
    agent.setSettings(settings);
    postNotification(notificationContext(*agent.state), scheduleWarningNotice("Work", "5"));
    agent.dispatch.main().drain();
    // An intense notice with the switch on goes to the alerts fake only, not to the notifier.
    EXPECT_TRUE(agent.notifier.posted().empty());
    // The alert reuses the notice's title and body and has a single "OK" button.
    EXPECT_EQ(agent.alerts.shown(),
              (std::vector<platform::Alert>{
                  {"5 minute warning!", "Your \"Work\" scheduled block is starting in 5 minute(s)!", {"OK"}}}));
}

TEST(Notifications, LockedScreenMissingSettingsAndIntenseSwitchDecideWhatIsShown) {
    struct Case {
        const char* what;
        bool locked;
        bool loaded;
        std::optional<std::string> notifyIntense;
        std::size_t notifications;
        std::size_t alerts;
    };
    // Each case gives the screen state, whether settings are loaded, the switch value, and the
    // expected counts of notifications and alerts.
    const Case cases[] = {
        {"locked screen drops everything", true, true, "true", 0, 0},
        {"nothing before the settings load", false, false, "true", 0, 0},
        {"intense switch on gives an alert", false, true, "true", 0, 1},
        {"switch off gives a notification", false, true, "false", 1, 0},
        {"absent switch gives a notification", false, true, std::nullopt, 1, 0},
        {"only the exact word counts", false, true, "True", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stillmoor::testing::FakeAgent agent;
        agent.session.setScreenLocked(c.locked);
        if (c.loaded) {
            shared::Settings settings;
            settings.settings.notifyIntense = c.notifyIntense;
            agent.setSettings(settings);
        }
        postNotification(notificationContext(*agent.state), scheduleWarningNotice("Work", "2"));
        // The screen is unlocked before the queue is drained. The locked case still shows nothing,
        // so the lock is judged when the notice is posted, not when queued work runs.
        agent.session.setScreenLocked(false);
        agent.dispatch.main().drain();
        EXPECT_EQ(agent.notifier.posted().size(), c.notifications);
        EXPECT_EQ(agent.alerts.shown().size(), c.alerts);
    }
}

TEST(Notifications, NonIntenseNeverBecomesAnAlert) {
    stillmoor::testing::FakeAgent agent;
    shared::Settings settings;
    settings.settings.notifyIntense = "true";
    agent.setSettings(settings);
    // The ended notice is not intense, so even with the switch on it arrives as a plain
    // notification.
    postNotification(notificationContext(*agent.state), scheduleEndedNotice("Work"));
    agent.dispatch.main().drain();
    EXPECT_EQ(agent.notifier.posted().size(), 1u);
    EXPECT_TRUE(agent.alerts.shown().empty());
}

}  // namespace
}  // namespace stillmoor::engine
