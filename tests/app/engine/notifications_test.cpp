#include "app/engine/notifications.h"

#include <functional>

#include <gtest/gtest.h>

#include "tests/support/fake_agent.h"

namespace stillmoor::engine {
namespace {

using platform::FakeNotifier;

struct BuilderCase {
    std::function<void(shell::AgentState&)> post;
    std::string title;
    std::string body;
    bool intense;
};

TEST(Notifications, EveryBuilderWritesItsTextsAndIntensity) {
    const std::vector<BuilderCase> cases = {
        {[](auto& s) { notifyAutostarted(s, "Work"); }, "A block autostarted!",
         "\"Work\" is now blocked because it was set to autostart.", false},
        {[](auto& s) { notifyAutostartWarning(s, "Work", "1"); }, "1 minute warning!",
         "\"Work\" is autostarting in 1 minute(s)!", true},
        {[](auto& s) { notifyTimedLockOver(s, "Work", false); }, "Well done!",
         "\"Work\" is now unlocked because your timed lock is over.", false},
        {[](auto& s) { notifyTimedLockOver(s, "Work", true); }, "Well done!",
         "\"Work\" is now unlocked and your block was disabled because your timed lock is over.", false},
        {[](auto& s) { notifyRangeLockOver(s, "Work"); }, "Well done!",
         "\"Work\" is now unlocked because your time range lock is over.", false},
        {[](auto& s) { notifyDelayLockOver(s, "Work", true); }, "Well done!",
         "\"Work\" is now unlocked and your block was disabled because your delay lock is over.", false},
        {[](auto& s) { notifyDelayLockOver(s, "Work", false); }, "Well done!",
         "\"Work\" is now unlocked because your delay lock is over.", false},
        {[](auto& s) { notifyScheduleStarted(s, "Work"); }, "A scheduled block started!",
         "\"Work\" is now blocked because it was scheduled to start.", false},
        {[](auto& s) { notifyScheduleWarning(s, "Work", "5"); }, "5 minute warning!",
         "Your \"Work\" scheduled block is starting in 5 minute(s)!", true},
        {[](auto& s) { notifyScheduleEnded(s, "Work"); }, "A scheduled block ended!",
         "\"Work\" is now unblocked because the scheduled block is over.", false},
        {[](auto& s) { notifyAllowanceUsedUp(s, "Work", "reward"); }, "Your reward is used up!",
         "\"Work\" is now blocked because your reward is used up.", false},
        {[](auto& s) { notifyAllowanceLow(s, "Work", "2", "allowance"); }, "Your allowance will run out soon!",
         "You have 2 minute(s) left on your \"Work\" allowance.", true},
        {[](auto& s) { notifyBreakEnded(s, "Work"); }, "Time to work!",
         "\"Work\" is now blocked because your delay or random text break ended.", false},
        {[](auto& s) { notifyDelayBreakStarted(s, "Work"); }, "Time for a break!",
         "\"Work\" is now unblocked because your delay break started.", true},
        {[](auto& s) { notifyPomodoroBreakStarted(s, "Work"); }, "Time for a break!",
         "\"Work\" is now unblocked because your pomodoro break started.", true},
        {[](auto& s) { notifyPomodoroBreakEnded(s, "Work"); }, "Time to work!",
         "\"Work\" is now blocked because your pomodoro break ended.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        testing::FakeAgent agent;
        Settings settings;
        settings.settings.notifyIntense = "true";
        agent.setSettings(settings);
        c.post(*agent.state);
        agent.dispatch.main().drain();
        if (c.intense) {
            EXPECT_TRUE(agent.notifier.posted().empty());
            ASSERT_EQ(agent.alerts.shown().size(), 1u);
            EXPECT_EQ(agent.alerts.shown()[0], (platform::Alert{c.title, c.body, {"OK"}}));
        } else {
            EXPECT_TRUE(agent.alerts.shown().empty());
            EXPECT_EQ(agent.notifier.posted(), (std::vector<FakeNotifier::Posted>{{c.title, c.body}}));
        }
    }
}

TEST(Notifications, DeviceBlocksAreShownWithoutTheirPrefix) {
    testing::FakeAgent agent;
    agent.setSettings(Settings{});
    notifyScheduleStarted(*agent.state, "Frostlock,Evening");
    notifyScheduleStarted(*agent.state, "Frostlock");
    auto posted = agent.notifier.posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].body, "\"Evening\" is now blocked because it was scheduled to start.");
    EXPECT_EQ(posted[1].body, "\"Frostlock\" is now blocked because it was scheduled to start.");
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
        testing::FakeAgent agent;
        agent.session.setScreenLocked(c.locked);
        if (c.loaded) {
            Settings settings;
            settings.settings.notifyIntense = c.notifyIntense;
            agent.setSettings(settings);
        }
        notifyScheduleWarning(*agent.state, "Work", "2");
        agent.session.setScreenLocked(false);
        agent.dispatch.main().drain();
        EXPECT_EQ(agent.notifier.posted().size(), c.notifications);
        EXPECT_EQ(agent.alerts.shown().size(), c.alerts);
    }
}

TEST(Notifications, NonIntenseNeverBecomesAnAlert) {
    testing::FakeAgent agent;
    Settings settings;
    settings.settings.notifyIntense = "true";
    agent.setSettings(settings);
    notifyScheduleEnded(*agent.state, "Work");
    agent.dispatch.main().drain();
    EXPECT_EQ(agent.notifier.posted().size(), 1u);
    EXPECT_TRUE(agent.alerts.shown().empty());
}

}  // namespace
}  // namespace stillmoor::engine
