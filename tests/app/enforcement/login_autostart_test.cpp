/*
 * Tests autostartBlocks on the fixture's agent backed by real database files. A block starts only
 * when it is off ("false" or another non-"true" value), reaches the session's login user, and
 * lists "login" among the comma-separated autostart words. Starting sets enabled to "true" and
 * sets the start time to now if the block was "false". It also puts waiting lock delays and breaks
 * back to idle. When settings exist, the run saves them, runs the engine and refreshes the
 * settings page once, even if nothing started.
 */
#include "app/enforcement/login_autostart.h"

#include "app/agent/agent_state.h"
#include "tests/app/enforcement/operations_fixture.h"

namespace stillmoor::enforcement {
namespace {

// The start far in the past lets a start time set to now be told apart from one left alone.
shared::Block loginBlock() {
    shared::Block block = shared::makeDefaultBlock();
    block.autostart = "login";
    block.startTime = kLongAgoStamp;
    return block;
}

struct ApplyCase {
    std::string enabled;
    std::string users;
    std::vector<std::string> customUsers;
    std::optional<std::string> autostart;
    bool starts;
};

class LoginAutostart : public OperationsTest {};

TEST_F(LoginAutostart, OnlyStoppedBlocksForThisUserWithALoginAutostartStart) {
    // The login name that "custom" and "allcustom" compare against each block's customUsers.
    agent_.session.setLoginName("tester");
    // Traced: autostart words match case-sensitively ("Login" fails). "custom" starts only when
    // tester is listed, "allcustom" only when tester is not, and the unknown "everyone" never
    // starts. A block already "true" is not started again.
    const std::vector<ApplyCase> cases = {
        {"false", "all", {}, "login", true},
        {"false", "all", {}, "login,extra", true},
        {"false", "all", {}, "Login", false},
        {"false", "all", {}, "none", false},
        {"false", "all", {}, std::nullopt, false},
        {"false", "custom", {}, "login", false},
        {"false", "custom", {"tester"}, "login", true},
        {"false", "allcustom", {}, "login", true},
        {"false", "allcustom", {"tester"}, "login", false},
        {"false", "everyone", {}, "login", false},
        {"true", "all", {}, "login", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enabled + " " + c.users + " " + c.autostart.value_or("(absent)"));
        shared::Block block = loginBlock();
        block.enabled = c.enabled;
        block.users = c.users;
        block.customUsers = c.customUsers;
        block.autostart = c.autostart;
        setBlocks({{"Work", block}});
        auto observed = observe([&] { autostartBlocks(state()); });
        // The block the operation must leave behind: on, with a start time of now.
        if (c.starts) {
            block.enabled = "true";
            block.startTime = kNowStamp;
        }
        EXPECT_EQ(this->block("Work"), block);
        EXPECT_EQ(observed.posted.size(), c.starts ? 1u : 0u);
        // Saved, refreshed and evaluated whether or not a block started.
        EXPECT_TRUE(observed.saved);
        EXPECT_TRUE(observed.engineRan);
        EXPECT_EQ(observed.refreshes, 1);
    }
}

TEST_F(LoginAutostart, StartedBlockHasItsDelayLockArmedAndItsBreaksIdle) {
    shared::Block block = loginBlock();
    // The "unknown" state leaves startTime at kLongAgoStamp.
    block.enabled = "unknown";  // neither on nor off: the start time stays
    block.lock = "delay,1,m,false,unlocked,0,0,0,0,0,0";
    block.breaks = "randomText,a,5,b,break,2026,3,1,13,10,0,x,y,z";
    block.schedule = {shared::Schedule{"e1", "0,9,0", "0,17,0", "delay,5,m,15,delay,2026,3,1,13,20,0"},
                      shared::Schedule{"e2", "0,9,0", "0,17,0", "sessions,3,day,0,0,0,0"}};
    setBlocks({{"Work", block}});
    autostartBlocks(state());
    auto after = this->block("Work");
    EXPECT_EQ(after->enabled, "true");
    EXPECT_EQ(after->startTime, kLongAgoStamp);
    // The lock's waiting state "unlocked" and its stamp become "none" and zeros, while its other
    // fields stay the same.
    EXPECT_EQ(after->lock, "delay,1,m,false,none,0,0,0,0,0,0");
    EXPECT_EQ(after->breaks, "randomText,a,5,b,none,0,0,0,0,0,0,x,y,z");
    EXPECT_EQ(after->schedule[0].breaks, "delay,5,m,15,none,0,0,0,0,0,0");
    // A schedule break of the sessions form has no waiting state, so it stays as it was.
    EXPECT_EQ(after->schedule[1].breaks, "sessions,3,day,0,0,0,0");
    EXPECT_EQ(after->autostart, "login");
}

// The key "Frostlock,Night" is announced as "Night", its part after the comma. "Running" was
// already on and is not announced. Only notifyAutostart "true" posts; "false" or an absent value
// posts nothing. Each post comes before the engine's fresh outputs, as afterEngineRun is false.
TEST_F(LoginAutostart, EachStartedBlockIsAnnouncedUnderItsShownName) {
    shared::Block started = loginBlock();
    started.enabled = "true";
    for (std::optional<std::string> notify :
         {std::optional<std::string>("true"), std::optional<std::string>("false"), std::optional<std::string>()}) {
        SCOPED_TRACE(notify.value_or("(absent)"));
        shared::SubSettings sub;
        sub.notifyAutostart = notify;
        setBlocks({{"Frostlock,Night", loginBlock()}, {"Frostlock", loginBlock()}, {"Running", started}}, sub);
        auto observed = observe([&] { autostartBlocks(state()); });
        std::vector<OrderNotifier::Posted> expected;
        if (notify == "true") {
            expected = {
                {"A block autostarted!", "\"Frostlock\" is now blocked because it was set to autostart.", false},
                {"A block autostarted!", "\"Night\" is now blocked because it was set to autostart.", false}};
        }
        EXPECT_EQ(observed.posted, expected);
        EXPECT_EQ(block("Frostlock,Night")->enabled, "true");
        EXPECT_EQ(observed.refreshes, 1);
    }
}

// With no settings stored, the operation neither creates settings nor runs the engine or a
// refresh.
TEST_F(LoginAutostart, NothingHappensWithoutSettings) {
    auto observed = observe([&] { autostartBlocks(state()); });
    EXPECT_FALSE(observed.engineRan);
    EXPECT_EQ(observed.refreshes, 0);
    EXPECT_FALSE(state().currentSettings.copy());
}

}  // namespace
}  // namespace stillmoor::enforcement
