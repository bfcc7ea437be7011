#include "app/enforcement/block_start.h"

#include "app/agent/agent_state.h"
#include "app/enforcement/login_autostart.h"
#include "app/enforcement/start_request.h"
#include "app/engine/change_steps.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_names.h"
#include "shared/date_helpers.h"
#include "shared/lock_holds.h"
#include "tests/app/enforcement/operations_fixture.h"
#include "tests/support/start_cases.h"

namespace stillmoor::enforcement {
namespace {

// The clock stands at 13:00:40; kNowStamp is that minute, as stamps leave out the seconds. A timed
// end is written as the minute that follows it: thirty minutes from now end at 13:31.
constexpr const char* kEndStamp = "2026,3,1,13,31";
// After the last scheduled start (Monday 23 February), so the schedule autostart is not due.
constexpr const char* kLastSaturdayStamp = "2026,2,28,0,0";
constexpr const char* kSpentDelayLock = "delay,1,m,false,unlocked,0,0,0,0,0,0";
constexpr const char* kRearmedDelayLock = "delay,1,m,false,none,0,0,0,0,0,0";
constexpr const char* kIdleDelay = "delay,5,m,15,none,0,0,0,0,0,0";

shared::Block stoppedStartBlock(const std::string& type) {
    shared::Block block = shared::makeDefaultBlock();
    block.type = type;
    block.startTime = kLastSaturdayStamp;
    block.autostart = "schedule";
    block.lock = kSpentDelayLock;
    block.breaks = kRunningRandomText;
    // Monday only: nothing about the block is due on the test's Sunday, so the engine leaves it alone.
    block.schedule = {shared::Schedule{"e1", "1,9,0", "1,17,0", kRunningDelay}};
    return block;
}

struct StartCase {
    bool device;
    std::int64_t minutes;
    std::string type;
    // the block afterwards
    std::string enabled;
    std::string lock;
    std::string typeAfter;
    std::string timer;
    std::string autostart;
    std::string breaks;
    std::string scheduleBreaks;
    std::string startTime;
    // the confirmation of a start from the menu
    std::string body;
    bool noticeAfterEngineRun;  // a device block's, once its action has been carried out
};

class BlockStart : public OperationsTest {
protected:
    // The website & app block `name`, started from `before` at `now`, runs on with the lock it was
    // started with once the engine has run past the minute its timer named, or past now.
    void expectRunsOnPastItsTimer(const std::string& name, const shared::Block& before, Date now) {
        if (before.timer.empty()) return;
        const auto started = block(name);
        const auto timer = shared::readTimedEnd(before.timer);
        agent_.clock.set((timer && *timer > now ? *timer : now).plusSeconds(60));
        engine::runEngine(state());
        const auto later = block(name);
        EXPECT_EQ(later->enabled, "true");
        EXPECT_EQ(later->lock, started->lock);
        agent_.clock.set(now);
    }
};

TEST_F(BlockStart, EachKindOfStartWritesItsFieldsThenSavesRunsAndConfirms) {
    const std::string web = "Work";
    const std::string device = "Frostlock,Evening";
    const std::vector<StartCase> cases = {
        {false, 0, "scheduled", "true", "none", "continuous", "", "none", "none", kIdleDelay, kNowStamp,
         "\"Work\" is now being blocked.", true},
        {false, 0, "continuous", "true", "none", "continuous", "", "schedule", kIdleRandomText, kIdleDelay, kNowStamp,
         "\"Work\" is now being blocked.", true},
        {false, -1, "scheduled", "true", kRearmedDelayLock, "scheduled", "", "schedule", kIdleRandomText, kIdleDelay,
         kNowStamp, "\"Work\" is now being blocked as-is.", true},
        {false, -1, "continuous", "true", kRearmedDelayLock, "continuous", "", "schedule", kIdleRandomText, kIdleDelay,
         kNowStamp, "\"Work\" is now being blocked as-is.", true},
        {false, 30, "scheduled", "true", kEndStamp, "continuous", "", "none", "none", kIdleDelay, kNowStamp,
         "\"Work\" is now being blocked for 30 minutes.", true},
        {false, 30, "continuous", "true", kEndStamp, "continuous", "", "schedule", kIdleRandomText, kIdleDelay,
         kNowStamp, "\"Work\" is now being blocked for 30 minutes.", true},
        {true, 0, "scheduled", "true", "none", "scheduled", "", "schedule", kRunningRandomText, kRunningDelay,
         kNowStamp, "", true},
        {true, 0, "continuous", "false", kSpentDelayLock, "continuous", "", "schedule", kRunningRandomText,
         kRunningDelay, kLastSaturdayStamp, "", true},
        {true, -1, "scheduled", "true", kRearmedDelayLock, "scheduled", "", "schedule", kRunningRandomText,
         kRunningDelay, kNowStamp, "\"Evening\" is now being blocked as-is.", true},
        {true, -1, "continuous", "true", kRearmedDelayLock, "continuous", "", "schedule", kRunningRandomText,
         kRunningDelay, kNowStamp, "\"Evening\" is now being blocked as-is.", true},
        {true, 30, "scheduled", "true", kSpentDelayLock, "continuous", kEndStamp, "none", "none", kRunningDelay,
         kNowStamp, "\"Evening\" is now active for 30 minutes.", true},
        {true, 30, "continuous", "true", kSpentDelayLock, "continuous", kEndStamp, "schedule", kRunningRandomText,
         kRunningDelay, kNowStamp, "\"Evening\" is now active for 30 minutes.", true},
    };
    for (const auto& c : cases) {
        for (auto source : {StartSource::menu, StartSource::command}) {
            SCOPED_TRACE(std::string(c.device ? "device " : "web ") + std::to_string(c.minutes) + " " + c.type +
                         (source == StartSource::menu ? " menu" : " command"));
            const std::string& name = c.device ? device : web;
            setBlocks({{name, stoppedStartBlock(c.type)}});
            const Date now = agent_.clock.now();
            const Date end = c.minutes > 0 ? shared::addingMinutes(now, c.minutes) : now;

            auto observed = observe([&] {
                if (c.device) {
                    EXPECT_TRUE(
                        carriedOutAndStored(startDeviceBlock(startContext(state()), source, name, end, c.minutes)));
                } else {
                    EXPECT_TRUE(carriedOutAndStored(startBlock(startContext(state()), source, name, end, c.minutes)));
                }
            });

            auto after = block(name);
            ASSERT_TRUE(after);
            EXPECT_EQ(after->enabled, c.enabled);
            EXPECT_EQ(after->lock, c.lock);
            EXPECT_EQ(after->type, c.typeAfter);
            EXPECT_EQ(after->timer, c.timer);
            EXPECT_EQ(after->autostart, c.autostart);
            EXPECT_EQ(after->breaks, c.breaks);
            ASSERT_EQ(after->schedule.size(), 1u);
            EXPECT_EQ(after->schedule[0].breaks, c.scheduleBreaks);
            EXPECT_EQ(after->startTime, c.startTime);

            EXPECT_TRUE(observed.saved);
            EXPECT_TRUE(observed.engineRan);
            EXPECT_EQ(observed.refreshes, 1);
            if (source == StartSource::menu) {
                EXPECT_EQ(
                    observed.posted,
                    (std::vector<OrderNotifier::Posted>{{"Your block started!", c.body, c.noticeAfterEngineRun}}));
            } else {
                EXPECT_TRUE(observed.posted.empty());
            }
        }
    }
}

struct SwitchOnCase {
    std::string enabled;
    std::string startTime;
    std::optional<std::string> autostart;
    std::string startTimeAfter;
    std::optional<std::string> autostartAfter;
};

TEST_F(BlockStart, StartTimeIsKeptByARunningBlockAndADatedAutostartIsDropped) {
    const std::vector<SwitchOnCase> cases = {
        {"true", kLastSaturdayStamp, "time,2026,3,2,9,0", kLastSaturdayStamp, "none"},
        {"true", "", "login", kNowStamp, "login"},
        {"false", kLastSaturdayStamp, std::nullopt, kNowStamp, std::nullopt},
        {"maybe", kLastSaturdayStamp, "schedule", kLastSaturdayStamp, "schedule"},
    };
    for (const auto& c : cases) {
        for (bool device : {false, true}) {
            SCOPED_TRACE(c.enabled + " " + c.startTime + (device ? " device" : " web"));
            const std::string name = device ? "Frostlock" : "Work";
            shared::Block block = shared::makeDefaultBlock();
            block.enabled = c.enabled;
            block.startTime = c.startTime;
            block.autostart = c.autostart;
            setBlocks({{name, block}});
            const Date end = shared::addingMinutes(agent_.clock.now(), 30);
            if (device) {
                EXPECT_TRUE(
                    carriedOutAndStored(startDeviceBlock(startContext(state()), StartSource::command, name, end, 30)));
            } else {
                EXPECT_TRUE(
                    carriedOutAndStored(startBlock(startContext(state()), StartSource::command, name, end, 30)));
            }
            EXPECT_EQ(this->block(name)->startTime, c.startTimeAfter);
            EXPECT_EQ(this->block(name)->autostart, c.autostartAfter);
            EXPECT_EQ(this->block(name)->enabled, "true");
        }
    }
}

// A switched-off block awaiting a dated autostart that locks it counts as locked until then.
// Starting it early keeps that autostart, so stopping it again cannot undo the lock; a start that
// would weaken the lock it awaits is refused, from the menu with a notification saying why.
TEST_F(BlockStart, AStartKeepsADatedAutostartThatLocksTheBlockUntilItsDate) {
    struct Case {
        std::string autostart;
        std::string lock;
        std::int64_t minutes;
        bool refused;
        std::string autostartAfter;
    };
    const std::vector<Case> cases = {
        {"time,2026,3,2,9,0,true", "none", 0, false, "time,2026,3,2,9,0,true"},
        {"time,2026,3,2,9,0,true", "none", 30, false, "time,2026,3,2,9,0,true"},
        {"time,2026,3,2,9,0,true", "none", -1, false, "time,2026,3,2,9,0,true"},
        {"time,2026,3,2,9,0,true", "password", 0, true, "time,2026,3,2,9,0,true"},
        {"time,2026,3,2,9,0,true", "password", 30, true, "time,2026,3,2,9,0,true"},
        {"time,2026,3,2,9,0,true", "password", -1, false, "time,2026,3,2,9,0,true"},
        {"time,2026,3,2,9,0,false", "password", 0, false, "none"},
        {"time,2026,3,1,9,0,true", "none", 0, false, "none"},  // its date has passed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.autostart + " " + c.lock + " " + std::to_string(c.minutes));
        shared::Block block = shared::makeDefaultBlock();
        block.autostart = c.autostart;
        block.lock = c.lock;
        block.password = "pw";
        setBlocks({{"Work", block}});
        const auto before = state().currentSettings.copy();
        std::optional<std::string> refusal;
        auto observed = observe([&] {
            refusal = refusalOf(startBlock(startContext(state()), StartSource::menu, "Work",
                                           shared::addingMinutes(agent_.clock.now(), 30), c.minutes));
        });
        EXPECT_EQ(refusal.has_value(), c.refused);
        EXPECT_EQ(this->block("Work")->autostart, c.autostartAfter);
        if (c.refused) {
            EXPECT_EQ(state().currentSettings.copy(), before);
            EXPECT_FALSE(observed.engineRan);
            ASSERT_EQ(observed.posted.size(), 1u);
            EXPECT_EQ(observed.posted[0].title, "Your block did not start");
            EXPECT_EQ(observed.posted[0].body, *refusal);
        } else {
            EXPECT_EQ(this->block("Work")->enabled, "true");
            EXPECT_TRUE(observed.engineRan);
        }
    }
}

// A lock for a minute asked at a minute's 52nd second holds until the end of the next minute, not
// for 8 seconds; asked again 3 seconds later it would end at the same minute, so it is no longer.
// An end on a whole minute stays where it is. The same for a device block's period.
TEST_F(BlockStart, ATimedEndIsWrittenRoundedUpToItsMinuteAndAnExtensionMustEndAtALaterOne) {
    struct Step {
        double second;  // after 13:00
        std::string stamp;
        bool refused = false;
    };
    const std::vector<Step> steps = {
        {0, "2026,3,1,13,1"},
        {52, "2026,3,1,13,2"},
        {55, "2026,3,1,13,2", true},
        {70, "2026,3,1,13,3"},
    };
    for (const std::string name : {"Work", "Frostlock,Evening"}) {
        setBlocks({{name, shared::makeDefaultBlock()}});
        for (const auto& step : steps) {
            SCOPED_TRACE(name + " at " + std::to_string(step.second));
            agent_.clock.set(Date::fromSecondsSince1970(1772366400 + step.second));
            const auto outcome = requestStart(startContext(state()), StartSource::command, name,
                                              StartRequest::timedFor(1), agent_.clock.now());
            EXPECT_EQ(refusalOf(outcome), step.refused ? std::optional<std::string>(kLockNotLonger) : std::nullopt);
            const auto after = block(name);
            EXPECT_EQ(name == "Work" ? after->lock : after->timer, step.stamp);
        }
    }
}

// One judgement says which starts a block takes: the start refuses exactly what it judges, in the
// command line's words or with the page's reason, case by case of the table that the page's Start
// dialog is held to as well; every other start is made.
TEST_F(BlockStart, EachKindOfBlockTakesTheStartsItIsJudgedToTakeAndRefusesTheRestWithTheirReason) {
    const auto table = testing::readStartCases();
    ASSERT_FALSE(table.cases.empty());
    agent_.clock.set(table.now);
    for (const auto& c : table.cases) {
        const auto before = testing::startCaseBlock(c);
        ASSERT_TRUE(before) << c.what;
        shared::Settings document;
        document.blocks[c.name] = *before;
        const std::map<std::string, StartRequest> requests = {
            {"none", StartRequest::noLock()},
            {"as-is", StartRequest::asIs()},
            // Longer than any timed end of the table.
            {"timed", StartRequest::timedFor(120)},
            // A held password lock keeps only its own password.
            {"password", StartRequest::behindPassword(before->password.empty() ? "new password" : before->password)},
            {"randomText", StartRequest::behindRandomText(30)},
        };
        for (const auto& word : testing::kStartWords) {
            SCOPED_TRACE(c.what + ": " + word);
            const auto& request = requests.at(word);
            const auto refused = c.refuses.find(word);
            const auto judged = startRefusal(document, c.name, request.lock, table.now);
            ASSERT_EQ(judged.has_value(), refused != c.refuses.end());
            if (judged) {
                EXPECT_EQ(judged->reply, refused->second.reply);
                EXPECT_EQ(judged->reason, refused->second.reason);
            }
            for (const auto source : {StartSource::command, StartSource::page}) {
                agent_.clock.set(table.now);
                setBlocks({{c.name, *before}});
                const auto outcome = requestStart(startContext(state()), source, c.name, request, agent_.clock.now());
                if (refused == c.refuses.end()) {
                    EXPECT_TRUE(carriedOutAndStored(outcome)) << refusalOf(outcome).value_or("");
                    const auto started = block(c.name);
                    EXPECT_EQ(started->enabled, "true");
                    if (shared::isDeviceBlockName(c.name)) {
                        // Its period, which a start for a set time gives it.
                        if (word != "timed") {
                            EXPECT_EQ(started->timer, before->timer);
                        }
                    } else {
                        EXPECT_EQ(started->timer, "");
                        expectRunsOnPastItsTimer(c.name, *before, table.now);
                    }
                } else {
                    EXPECT_EQ(refusalOf(outcome),
                              source == StartSource::command ? refused->second.reply : refused->second.reason);
                    EXPECT_EQ(block(c.name), before);
                }
            }
        }
    }
}

// Each block of the table that starts by its own autostart, of every kind, is switched on as the
// user's starts switch it on: it keeps the lock it was set up with and its timer is emptied, so it
// runs on, locked, past the minute its timer named.
TEST_F(BlockStart, EachAutostartOfTheTableStartsTheBlockWithItsLockAndEmptiesItsTimer) {
    const auto table = testing::readStartCases();
    ASSERT_FALSE(table.cases.empty());
    int autostarts = 0;
    for (const auto& c : table.cases) {
        if (!c.autostartRun && !c.autostartsAtLogin) continue;
        ++autostarts;
        SCOPED_TRACE(c.what);
        const auto before = testing::startCaseBlock(c);
        ASSERT_TRUE(before);
        ASSERT_FALSE(before->timer.empty());
        agent_.clock.set(table.now);
        setBlocks({{c.name, *before}});
        engine::runEngine(state());
        if (c.autostartsAtLogin) {
            EXPECT_EQ(block(c.name)->enabled, "false");
            autostartBlocks(state());
        } else if (*c.autostartRun > table.now) {
            EXPECT_EQ(block(c.name)->enabled, "false");
            agent_.clock.set(*c.autostartRun);
            engine::runEngine(state());
        }
        const auto started = block(c.name);
        EXPECT_EQ(started->enabled, "true");
        EXPECT_EQ(started->lock, before->lock);
        EXPECT_EQ(started->timer, "");
        expectRunsOnPastItsTimer(c.name, *before, agent_.clock.now());
        EXPECT_TRUE(shared::lockHolds(c.name, *block(c.name), agent_.clock.now()));
    }
    EXPECT_GE(autostarts, 5);
}

// A start is judged in the document it is made in: where the settings password locks new blocks,
// no start changes a block's lock of it, and no block is started behind that lock while no settings
// password is set. The page is told what the command line answers.
TEST_F(BlockStart, AStartIsJudgedWithTheSettingsInForce) {
    struct Case {
        std::string what;
        std::string password;  // the settings password
        std::string passwordStrict;
        std::map<std::string, std::string> refuses;  // by the page's word of the start
    };
    const std::string changed =
        "\u201cNew\u201d is locked with the settings password, so its lock can't be changed without it.";
    const std::string noneSet = "\u201cNew\u201d can't be locked with the settings password while none is set.";
    const std::vector<Case> cases = {
        {"locking new blocks",
         "S",
         "lock",
         {{"none", changed}, {"timed", changed}, {"password", changed}, {"randomText", changed}}},
        {"guarding nothing", "S", "false", {}},
        {"none set", "", "false", {{"as-is", noneSet}}},
    };
    const std::map<std::string, StartRequest> requests = {
        {"none", StartRequest::noLock()},
        {"as-is", StartRequest::asIs()},
        {"timed", StartRequest::timedFor(30)},
        {"password", StartRequest::behindPassword("pw")},
        {"randomText", StartRequest::behindRandomText(30)},
    };
    for (const auto& c : cases) {
        shared::Block locked = shared::makeDefaultBlock();
        locked.lock = "spassword";
        shared::SubSettings sub;
        sub.password = c.password;
        sub.passwordStrict = c.passwordStrict;
        for (const auto& word : testing::kStartWords) {
            SCOPED_TRACE(c.what + ": " + word);
            setBlocks({{"New", locked}}, sub);
            const auto before = state().currentSettings.copy();
            const auto refused = c.refuses.find(word);
            const auto expected = refused == c.refuses.end() ? std::nullopt : std::optional(refused->second);
            const auto judged = startRefusal(*before, "New", requests.at(word).lock, agent_.clock.now());
            EXPECT_EQ(judged ? std::optional(judged->reason) : std::nullopt, expected);
            EXPECT_EQ(judged ? std::optional(judged->reply) : std::nullopt, expected);
            const auto outcome =
                requestStart(startContext(state()), StartSource::command, "New", requests.at(word), agent_.clock.now());
            EXPECT_EQ(refusalOf(outcome), expected);
            EXPECT_EQ(block("New")->enabled, expected ? "false" : "true");
        }
    }
}

// A device block's period ends by clearing its lock: where the settings password locks new blocks,
// a start for a time of one locked with that password changes the lock and needs the password, on
// every path. A later end on a period that runs already changes nothing sooner and needs none.
TEST_F(BlockStart, ADeviceBlocksStartForATimeUnderTheSettingsPasswordsLockTakesThatPassword) {
    const std::string name = "Frostlock,Dev";
    const std::string changed =
        "\u201cDev\u201d is locked with the settings password, so its lock can't be changed without it.";
    shared::Block device = shared::makeDefaultBlock();
    device.lock = "spassword";
    shared::SubSettings sub;
    sub.password = "pw";
    sub.passwordStrict = "lock";
    const Date now = agent_.clock.now();
    using Start = std::function<engine::OperationOutcome(shared::Openings)>;
    const std::vector<std::pair<std::string, Start>> paths = {
        {"command line",
         [&](shared::Openings proven) {
             return requestStart(startContext(state()), StartSource::command, name, StartRequest::timedFor(1), now,
                                 proven);
         }},
        {"page",
         [&](shared::Openings proven) {
             return requestStart(startContext(state()), StartSource::page, name, StartRequest::timedFor(1), now,
                                 proven);
         }},
        {"menu",
         [&](shared::Openings proven) {
             return startDeviceBlock(startContext(state()), StartSource::menu, name, shared::addingMinutes(now, 1), 1,
                                     proven);
         }},
    };
    for (const auto& [path, start] : paths) {
        SCOPED_TRACE(path);
        agent_.clock.set(now);
        setBlocks({{name, device}}, sub);
        const auto judged = startRefusal(*state().currentSettings.copy(), name, StartRequest::Lock::timed, now);
        EXPECT_EQ(judged ? judged->reply : "", changed);
        EXPECT_FALSE(startRefusal(*state().currentSettings.copy(), name, StartRequest::Lock::timed, now,
                                  shared::Opening::settingsPassword));

        EXPECT_EQ(refusalOf(start({})), changed);
        agent_.clock.set(now.plusSeconds(2 * 60));
        engine::runEngine(state());
        EXPECT_EQ(block(name), device);

        agent_.clock.set(now);
        EXPECT_TRUE(carriedOutAndStored(start(shared::Opening::settingsPassword)));
        EXPECT_EQ(block(name)->enabled, "true");
        EXPECT_EQ(block(name)->lock, "spassword");
        const std::string period = block(name)->timer;
        ASSERT_TRUE(shared::readTimedEnd(period));
        EXPECT_TRUE(carriedOutAndStored(
            requestStart(startContext(state()), StartSource::command, name, StartRequest::timedFor(30), now)));
        EXPECT_GT(*shared::readTimedEnd(block(name)->timer), *shared::readTimedEnd(period));
    }
}

// As the command line has always read them, 0 and -1 minutes of a timed start are the start with no
// lock and the start as the block is set up, and they are judged as those; fewer minutes would end
// the lock before it began.
TEST_F(BlockStart, TypedMinutesOfZeroAndMinusOneAreJudgedAsTheStartsTheyStandFor) {
    shared::Block passed = shared::makeDefaultBlock();
    passed.lock = "2026,1,1,0,0";
    shared::Block device = shared::makeDefaultBlock();  // not on a schedule
    device.apps = {"frostlock:lock"};
    struct Case {
        std::string name;
        shared::Block block;
        std::string typed;
        std::optional<std::string> refusal;
    };
    const std::vector<Case> cases = {
        {"Past", passed, "-1", std::string(kStoredEndPassed)},
        {"Past", passed, "0", std::nullopt},
        {"Frostlock,Evening", device, "0", std::string(kDeviceCannotStart)},
        {"Frostlock,Evening", device, "-1", std::string(kDeviceCannotStart)},
        {"Past", passed, "-5", std::string(kLockParametersInvalid)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.typed);
        setBlocks({{c.name, c.block}});
        const auto request = StartRequest::ofTypedNumber(StartRequest::Lock::timed, c.typed);
        ASSERT_TRUE(request);
        const auto outcome =
            requestStart(startContext(state()), StartSource::command, c.name, *request, agent_.clock.now());
        EXPECT_EQ(refusalOf(outcome), c.refusal);
        if (c.refusal) {
            EXPECT_EQ(block(c.name), c.block);
        } else {
            EXPECT_EQ(block(c.name)->enabled, "true");
            EXPECT_EQ(block(c.name)->lock, "none");
        }
    }
}

TEST_F(BlockStart, MenuConfirmationIsShownWhileTheScreenIsLocked) {
    setBlocks({{"Work", shared::makeDefaultBlock()}});
    agent_.session.setScreenLocked(true);
    auto observed = observe([&] {
        EXPECT_TRUE(
            carriedOutAndStored(startBlock(startContext(state()), StartSource::menu, "Work", agent_.clock.now(), 0)));
    });
    ASSERT_EQ(observed.posted.size(), 1u);
    EXPECT_EQ(observed.posted[0].title, "Your block started!");
}

TEST_F(BlockStart, ADeviceBlockWhoseActionFailsIsNotAnnouncedAsActive) {
    setBlocks({{"Frostlock,Evening", shared::makeDefaultBlock()}});
    agent_.session.setDeviceActionFailure("Access denied");
    auto observed = observe([&] {
        EXPECT_TRUE(carriedOutAndStored(startDeviceBlock(startContext(state()), StartSource::menu, "Frostlock,Evening",
                                                         shared::addingMinutes(agent_.clock.now(), 30), 30)));
    });
    EXPECT_EQ(block("Frostlock,Evening")->enabled, "true");
    EXPECT_EQ(agent_.session.actions(),
              std::vector<platform::FakeSession::Action>{platform::FakeSession::Action::lockScreen});
    EXPECT_EQ(observed.posted, (std::vector<OrderNotifier::Posted>{
                                   {"Your device is not blocked",
                                    "The screen could not be locked: Access denied. Stillmoor Blocker tries again "
                                    "every 5 seconds.",
                                    true}}));
}

TEST_F(BlockStart, UnknownNameOrNoSettingsChangesNothing) {
    auto observed = observe([&] {
        EXPECT_TRUE(
            carriedOutAndStored(startBlock(startContext(state()), StartSource::menu, "Work", agent_.clock.now(), 0)));
    });
    EXPECT_FALSE(observed.engineRan);

    setBlocks({{"Work", shared::makeDefaultBlock()}});
    const auto before = state().currentSettings.copy();
    for (std::int64_t minutes : {0, -1, 30}) {
        observed = observe([&] {
            EXPECT_TRUE(carriedOutAndStored(
                startBlock(startContext(state()), StartSource::menu, "work", agent_.clock.now(), minutes)));
            EXPECT_TRUE(carriedOutAndStored(
                startDeviceBlock(startContext(state()), StartSource::menu, "Frostlock", agent_.clock.now(), minutes)));
        });
        EXPECT_EQ(state().currentSettings.copy(), before);
        EXPECT_FALSE(observed.saved);
        EXPECT_FALSE(observed.engineRan);
        EXPECT_EQ(observed.refreshes, 0);
        EXPECT_TRUE(observed.posted.empty());
    }
}

}  // namespace
}  // namespace stillmoor::enforcement
