#include "app/ui/tray_text.h"

#include <gtest/gtest.h>

#include "app/storage/settings_store.h"
#include "platform/local_calendar.h"
#include "shared/settings.h"
#include "tests/app/ui/window_fixture.h"
#include "tests/shared/local_time.h"
#include "tests/support/order_cases.h"

namespace stillmoor::ui {
namespace {

// Sunday 1 March 2026, 13:00:00 in Berlin, as the window tests' clock.
Date at(int hour, int minute) { return *platform::local_calendar::date(2026, 3, 1, hour, minute); }

shared::Block running(std::string lock = "none", std::string timer = "", std::string breaks = "none") {
    auto block = shared::makeDefaultBlock();
    block.enabled = "true";
    block.lock = std::move(lock);
    block.timer = std::move(timer);
    block.breaks = std::move(breaks);
    return block;
}

shared::Block withAutostart(shared::Block block, std::string autostart) {
    block.autostart = std::move(autostart);
    return block;
}

TEST(TrayText, NamesEachRunningBlockWithItsLockAndAllowanceInThePagesOrder) {
    struct Case {
        std::map<std::string, shared::Block> blocks;
        stats::Allowances allowances;
        std::string text;
    };
    const Case cases[] = {
        {{}, {}, "Stillmoor Blocker\nNo block is running."},
        {{{"Work", shared::makeDefaultBlock()}}, {{"Work", "60"}}, "Stillmoor Blocker\nNo block is running."},
        // A device block by its shown name.
        {{{"b", running()}, {"Frostlock,Night", running("none", "2026,3,1,14,30")}, {"a", running("password")}},
         {},
         "Stillmoor Blocker\nNight: locked until 2026-03-01 2:30 PM\na: locked\nb: running"},
        // The end as it is stored, never minutes left; a lock whose end has passed holds no more.
        {{{"Work", running("2026,3,1,13,1")}, {"Old", running("2026,3,1,12,0")}},
         {},
         "Stillmoor Blocker\nOld: running\nWork: locked until 2026-03-01 1:01 PM"},
        {{{"Study", running("none", "", "allowance,30,m,day,0,0,0")},
          {"Games", running("delay,5,m,15,none,0,0,0,0,0,0", "", "sessions,3,day,0,0")}},
         {{"Study", "1500"}, {"Games", "1"}},
         "Stillmoor Blocker\nGames: locked, 1 session of allowance left\nStudy: 25 min of allowance left"},
        // Held by its locking autostart alone, a block can be stopped, and is not said to be locked as
        // one that can't; a lock that holds it first is said as it is.
        {{{"Held", withAutostart(running(), "time,2026,3,2,10,0,true")},
          {"Timed", withAutostart(running("2026,3,1,14,0"), "time,2026,3,2,10,0,true")},
          {"Off", withAutostart(shared::makeDefaultBlock(), "time,2026,3,2,10,0,true")}},
         {},
         "Stillmoor Blocker\nHeld: locked by its autostart until 2026-03-02 10:00 AM\nTimed: locked until 2026-03-01 "
         "2:00 PM"},
        {{{"Spent", running("none", "", "reward,1,m,1,m,0,0")}},
         {{"Spent", "-3720"}},
         "Stillmoor Blocker\nSpent: \u22121 h 2 min of allowance left"},
    };
    for (const auto& c : cases) {
        shared::Settings settings;
        settings.blocks = c.blocks;
        EXPECT_EQ(trayText(&settings, c.allowances, at(13, 0)), c.text);
    }
    EXPECT_EQ(trayText(nullptr, {}, at(13, 0)), "");
}

// The tool tip lists the running blocks in the order the settings page is set to, as its list does.
TEST(TrayText, ListsTheRunningBlocksInTheOrderThePageIsSetTo) {
    const auto cases = testing::readOrderCases();
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        for (const auto& choice : testing::kOrderChoices) {
            SCOPED_TRACE(c.what + ", " + choice.blocksOrder.value_or("(none)"));
            const auto settings = testing::orderCaseDocument(c, choice.blocksOrder);
            EXPECT_EQ(trayText(&settings, {}, at(13, 0)), testing::orderCaseToolTip(c, choice.listedAs));
        }
    }
}

// The tool tip is the page's text while a page is connected, and the agent's own, by the same
// rule, while none is: before one opens, and once it has gone.
TEST_F(WindowTest, TheToolTipIsThePagesTextWhileAPageIsConnectedElseTheAgentsOwn) {
    shared::Settings settings;
    settings.blocks["Apps"] = running();
    agent.setSettings(settings);
    auto storage = agent.state->storage();
    ASSERT_TRUE(storage::saveSettings(storage).ok());
    loadWindow();
    ASSERT_FALSE(toolTips.empty());
    EXPECT_EQ(toolTips.back(), "Stillmoor Blocker\nApps: running");

    web.setWindowState(true, true);
    post("GetTrayText", {{"data", "Stillmoor Blocker\nApps: running (as the page says)"}});
    EXPECT_EQ(toolTips.back(), "Stillmoor Blocker\nApps: running (as the page says)");
    const auto shown = toolTips.size();
    view().pushSettingsUpdate();
    EXPECT_EQ(toolTips.size(), shown) << "the page answers for a change while it is there";

    web.userClosesWindow();
    EXPECT_EQ(toolTips.back(), "Stillmoor Blocker\nApps: running");
    // A late post of the page that has gone changes nothing.
    post("GetTrayText", {{"data", "Stillmoor Blocker\nApps: running (as the page says)"}});
    EXPECT_EQ(toolTips.back(), "Stillmoor Blocker\nApps: running");

    settings.blocks["Apps"].enabled = "false";
    agent.setSettings(settings);
    ASSERT_TRUE(storage::saveSettings(storage).ok());
    view().pushSettingsUpdate();
    EXPECT_EQ(toolTips.back(), "Stillmoor Blocker\nNo block is running.");
}

// The agent's own text gives the allowance left as it stands when the text is made: after a change
// made outside the page, and after an engine run, not a minute later.
TEST_F(WindowTest, TheAgentsOwnToolTipGivesTheAllowanceLeftAsItStands) {
    shared::Settings settings;
    for (const auto* name : {"Budget", "Later"}) {
        auto block = running("none", "", "allowance,10,m,day,0,0,0");
        block.enabled = "false";
        block.startTime = "2026,3,1,9,0";
        settings.blocks[name] = block;
    }
    agent.setSettings(settings);
    auto storage = agent.state->storage();
    ASSERT_TRUE(storage::saveSettings(storage).ok());
    agent.clock.set(testing::localTime(2026, 3, 1, 13, 0, 5));
    loadWindow();
    auto tick = [&](int second) {
        agent.clock.set(testing::localTime(2026, 3, 1, 13, 0, second));
        EXPECT_TRUE(agent.dispatch.timers().front()->fire());
        agent.dispatch.main().drain();
    };
    tick(5);  // this minute's recomputation
    EXPECT_EQ(toolTips.back(), "Stillmoor Blocker\nNo block is running.");

    settings.blocks["Budget"].enabled = "true";
    agent.setSettings(settings);
    ASSERT_TRUE(storage::saveSettings(storage).ok());
    view().pushSettingsUpdate();
    EXPECT_EQ(toolTips.back(), "Stillmoor Blocker\nBudget: 10 min of allowance left");

    agent.state->currentSettings.update([](shared::Settings& document) { document.blocks["Later"].enabled = "true"; });
    agent.state->outputs.publish(std::make_shared<const agent::EngineOutputs>());
    tick(10);
    EXPECT_EQ(toolTips.back(), "Stillmoor Blocker\nBudget: 10 min of allowance left\nLater: 10 min of allowance left");
}

}  // namespace
}  // namespace stillmoor::ui
