#include "app/ui/tray_text.h"

#include "app/ui/page_document.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/local_calendar.h"
#include "tests/support/headless_browser.h"
#include "tests/web/page_fixture.h"

namespace stillmoor::testing {
namespace {

using nlohmann::json;

shared::Block documentBlock(const std::string& enabled, std::string lock = "none", std::string timer = "",
                            std::string breaks = "none") {
    auto made = shared::makeDefaultBlock();
    made.enabled = enabled;
    made.lock = std::move(lock);
    made.timer = std::move(timer);
    made.breaks = std::move(breaks);
    return made;
}

shared::Block withAutostart(shared::Block block, std::string autostart) {
    block.autostart = std::move(autostart);
    return block;
}

class TrayTextTest : public PageFixture {};

// The agent makes the tool tip while no page is connected; the page makes it while one is, from the
// agent's reading of the locks. Both follow one rule: for each document, the page's own function,
// run in the browser, writes what the agent writes.
TEST_F(TrayTextTest, TheAgentWritesTheToolTipThePageWouldWrite) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    const Date now = *platform::local_calendar::date(2026, 3, 28, 23, 59, 20);  // the night clocks go forward
    struct Case {
        std::map<std::string, shared::Block> blocks;
        stats::Allowances allowances;
        bool clock24 = false;
    };
    auto scheduled = documentBlock("true", "schedule,1,2", "", "none");
    scheduled.schedule = {shared::Schedule{"e1", "1,9,0", "1,17,0", "sessions,2,day,0,0"}};
    const Case cases[] = {
        {{}, {}},
        {{{"Work", documentBlock("false")}, {"Play", documentBlock("false", "password")}}, {{"Work", "60"}}},
        // Names in either case, accented, with digits, and device blocks.
        {{{"zebra", documentBlock("true")},
          {"Zed", documentBlock("true")},
          {"\u00c9mile", documentBlock("true")},
          {"eve", documentBlock("true")},
          {"Block 10", documentBlock("true")},
          {"Block 2", documentBlock("true")},
          {"Frostlock", documentBlock("true")},
          {"Frostlock,Night", documentBlock("true")}},
         {}},
        // Timed locks ahead, passed, across the change of the clocks; a device block's period; on
        // either clock.
        {{{"Soon", documentBlock("true", "2026,3,29,0,0")},
          {"Past", documentBlock("true", "2026,3,28,23,0")},
          {"Gap", documentBlock("true", "2026,3,29,2,30")},
          {"Late", documentBlock("true", "2026,3,30,1,0,ignored")},
          {"Century", documentBlock("true", "99,1,1,0,0")},
          {"Noon", documentBlock("true", "2026,3,29,12,0")},
          {"Frostlock,Period", documentBlock("true", "none", "2026,3,29,10,15")},
          {"Frostlock,Over", documentBlock("true", "password", "2026,3,28,12,0")}},
         {}},
        {{{"Soon", documentBlock("true", "2026,3,29,0,0")},
          {"Gap", documentBlock("true", "2026,3,29,2,30")},
          {"Noon", documentBlock("true", "2026,3,29,12,0")},
          {"Frostlock,Period", documentBlock("true", "none", "2026,3,29,10,15")}},
         {},
         true},
        // A countdown that ends within a minute: to the second.
        {{{"Counting", documentBlock("true", "delay,5,m,15,delay,2026,3,29,0,5,30")}}, {}},
        {{{"Counting", documentBlock("true", "delay,5,m,15,delay,2026,3,29,13,5,30")}}, {}, true},
        // Locks that hold without an end, delay phases, unreadable stamps.
        {{{"Password", documentBlock("true", "password")},
          {"Window", documentBlock("true", "window")},
          {"Schedule", documentBlock("true", "schedule,3")},
          {"Waiting", documentBlock("true", "delay,5,m,15,none,0,0,0,0,0,0")},
          {"Counting", documentBlock("true", "delay,5,m,15,delay,2026,3,29,0,5,0")},
          {"Unlocked", documentBlock("true", "delay,5,m,15,unlocked,0,0,0,0,0,0")},
          {"Short", documentBlock("true", "delay,5")},
          {"Odd", documentBlock("true", "2026,x,1,0,0")},
          {"Negative", documentBlock("true", "+2026,-1,40,0,0")}},
         {}},
        // Locking dated autostarts: alone, beyond a lock, outlasted by one, passed, and not locking.
        {{{"Held", withAutostart(documentBlock("true"), "time,2026,3,30,10,0,true")},
          {"Timed", withAutostart(documentBlock("true", "2026,3,29,0,0"), "time,2026,3,30,10,0,true")},
          {"Longer", withAutostart(documentBlock("true", "2026,3,31,0,0"), "time,2026,3,30,10,0,true")},
          {"Password", withAutostart(documentBlock("true", "password"), "time,2026,3,30,10,0,true")},
          {"Passed", withAutostart(documentBlock("true"), "time,2026,3,28,10,0,true")},
          {"Free", withAutostart(documentBlock("true"), "time,2026,3,30,10,0,false")},
          {"Off", withAutostart(documentBlock("false"), "time,2026,3,30,10,0,true")}},
         {}},
        // Allowances in time and in sessions, spent ones, and figures that do not read.
        {{{"Study", documentBlock("true", "none", "", "allowance,30,m,day,0,0,0")},
          {"Games", documentBlock("true", "none", "", "sessions,3,day,0,0")},
          {"Scheduled", scheduled},
          {"Spent", documentBlock("true", "2026,3,29,1,0", "", "reward,1,m,1,m,0,0")},
          {"Empty", documentBlock("true")},
          {"Text", documentBlock("true")},
          {"Off", documentBlock("false")}},
         {{"Study", "1500"},
          {"Games", "1"},
          {"Scheduled", "2"},
          {"Spent", "-3720"},
          {"Empty", ""},
          {"Text", "abc"},
          {"Off", "60"}}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        shared::Settings settings;
        settings.blocks = cases[i].blocks;
        if (cases[i].clock24) settings.settings.show24hour = "true";
        const auto document = shared::encodeSettings(settings);
        ASSERT_TRUE(document);
        const auto pageText =
            run("Promise.all([import('./js/model.js'), import('./js/tray.js')]).then(([model, tray]) "
                "=> { model.state.settings = JSON.parse(" +
                javaScriptLiteral(*document) + "); model.state.locks = JSON.parse(" +
                javaScriptLiteral(ui::locksValue(settings, now)) + "); model.state.allowances = JSON.parse(" +
                javaScriptLiteral(json(cases[i].allowances).dump()) + "); return tray.trayText(" +
                std::to_string(static_cast<long long>(now.secondsSince1970() * 1000)) + "); })");
        ASSERT_TRUE(pageText.is_string()) << pageText;
        EXPECT_EQ(ui::trayText(&settings, cases[i].allowances, now), pageText.get<std::string>());
    }

    // A lock's end as it is stored, never a count of minutes rounded: to the second where it is no
    // whole minute, on the clock the settings choose.
    shared::Settings settings;
    settings.blocks = {{"Soon", documentBlock("true", "2026,3,29,0,1")},
                       {"Counting", documentBlock("true", "delay,5,m,15,delay,2026,3,29,13,5,30")}};
    EXPECT_EQ(
        ui::trayText(&settings, {}, now),
        "Stillmoor Blocker\nCounting: locked until 2026-03-29 1:05:30 PM\nSoon: locked until 2026-03-29 12:01 AM");
    settings.settings.show24hour = "true";
    EXPECT_EQ(ui::trayText(&settings, {}, now),
              "Stillmoor Blocker\nCounting: locked until 2026-03-29 13:05:30\nSoon: locked until 2026-03-29 00:01");
}

}  // namespace
}  // namespace stillmoor::testing
