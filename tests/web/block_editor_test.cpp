#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/local_calendar.h"
#include "shared/settings.h"
#include "tests/support/page_scripts.h"
#include "tests/support/start_cases.h"
#include "tests/web/page_fixture.h"

namespace stillmoor::testing {
namespace {

using nlohmann::json;

// The block editor's panels for a block's lock, breaks, starts and accounts, and the operations
// the page asks of the agent, played by the fixture.
class BlockEditorTest : public PageFixture {
protected:
    void click(const std::string& selector) {
        ASSERT_TRUE(settle("document.querySelector(" + javaScriptLiteral(selector) + ")")) << selector;
        EXPECT_TRUE(browser->click(session, selector)) << selector;
    }

    // Sets a field and reports the change, as the user does by choosing or by leaving a typed field.
    void choose(const std::string& selector, const std::string& value) {
        ASSERT_TRUE(settle("document.querySelector(" + javaScriptLiteral(selector) + ")")) << selector;
        run("(() => { const field = document.querySelector(" + javaScriptLiteral(selector) +
            "); field.value = " + javaScriptLiteral(value) +
            "; field.dispatchEvent(new Event('change', {bubbles: true})); return true; })()");
    }

    void type(const std::string& selector, const std::string& text) {
        EXPECT_TRUE(browser->fill(session, selector, text)) << selector;
    }

    // Types `text` over what the field holds, as the keyboard does: the field takes the focus, and
    // leaving it is what reports the change.
    void typeKeys(const std::string& selector, const std::string& text) {
        ASSERT_EQ(run("(() => { const field = document.querySelector(" + javaScriptLiteral(selector) +
                      "); field.focus(); field.select(); return document.activeElement === field; })()"),
                  true)
            << selector;
        EXPECT_TRUE(browser->call("Input.insertText", {{"text", text}}, session)) << selector;
        main.drain();
    }

    // A key as the keyboard sends it, to whatever has the focus.
    void press(const std::string& key, int keyCode) {
        for (const char* kind : {"keyDown", "keyUp"}) {
            EXPECT_TRUE(browser->call("Input.dispatchKeyEvent",
                                      {{"type", kind}, {"key", key}, {"code", key}, {"windowsVirtualKeyCode", keyCode}},
                                      session))
                << key;
        }
        main.drain();
    }

    // A click of the mouse in the middle of what `selector` finds: the field it takes the focus from
    // reports its change first, and a greyed button takes no click, as for a person.
    void mouseClick(const std::string& selector) {
        const auto middle =
            run("(() => { const box = document.querySelector(" + javaScriptLiteral(selector) +
                ").getBoundingClientRect(); return [box.x + box.width / 2, box.y + box.height / 2]; })()");
        ASSERT_TRUE(middle.is_array()) << selector;
        for (const char* kind : {"mousePressed", "mouseReleased"}) {
            EXPECT_TRUE(browser->call(
                "Input.dispatchMouseEvent",
                {{"type", kind}, {"x", middle[0]}, {"y", middle[1]}, {"button", "left"}, {"clickCount", 1}}, session))
                << selector;
        }
        main.drain();
    }

    void submit(const std::string& form) { EXPECT_TRUE(browser->submit(session, form)) << form; }

    void openBlock(const std::string& name) {
        run(openBlockScript(name));
        ASSERT_TRUE(
            settle("!document.getElementById('editor').hidden && "
                   "document.getElementById('editor-heading').textContent.includes(" +
                   javaScriptLiteral(name) + ")"))
            << text("status");
    }

    bool says(const std::string& id, const std::string& words) {
        return settle("document.getElementById(" + javaScriptLiteral(id) + ").textContent.includes(" +
                      javaScriptLiteral(words) + ")");
    }

    std::string text(const std::string& id) {
        auto value = run("document.getElementById(" + javaScriptLiteral(id) + ").textContent");
        return value.is_string() ? value.get<std::string>() : std::string();
    }

    json property(const std::string& selector, const std::string& name) {
        return run("document.querySelector(" + javaScriptLiteral(selector) + ")?." + name);
    }

    // Saves the editor; the block `name` as the page sent it.
    json saveBlock(const std::string& name = "Work") {
        const auto before = savedDocuments.size();
        click("#editor-save");
        EXPECT_TRUE(pumpUntil([&] { return savedDocuments.size() > before; })) << text("status");
        // The answer taken in, so that what the test does next meets the block as saved.
        EXPECT_TRUE(settle("document.getElementById('status').textContent !== 'Saving\\u2026'")) << text("status");
        return savedDocuments.size() > before ? savedDocuments.back()["blocks"][name] : json();
    }

    // The body of the last operation `name` the page asked for, once it has.
    std::optional<json> operation(const std::string& name) {
        std::optional<json> found;
        pumpUntil([&] {
            for (auto it = operations.rbegin(); it != operations.rend(); ++it) {
                if (it->kind != name) continue;
                found = it->body;
                found->erase("promiseId");
                return true;
            }
            return false;
        });
        return found;
    }

    // The body of the last message `name` the page posted, once it has.
    std::optional<json> postedBody(const std::string& name) {
        std::optional<json> found;
        pumpUntil([&] {
            for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
                if (it->name != name) continue;
                found = json::parse(it->body);
                found->erase("promiseId");
                return true;
            }
            return false;
        });
        return found;
    }

    void confirmDialog() { click("dialog.page-dialog button.default"); }

    // The page's clock set to `milliseconds` since 1970, and going on from there.
    void movePageClock(double milliseconds) {
        run("(() => { const Real = window.realDate || Date; window.realDate = Real; const shift = " +
            std::to_string(static_cast<long long>(milliseconds)) +
            " - Real.now(); window.Date = class extends Real { constructor(...given) { super(...(given.length ? "
            "given : [Real.now() + shift])); } static now() { return Real.now() + shift; } }; return true; })()");
    }

    // The page's clock stopped at `milliseconds` since 1970, until moved or stopped again.
    void stopPageClock(double milliseconds) {
        run("(() => { const Real = window.realDate || Date; window.realDate = Real; const now = " +
            std::to_string(static_cast<long long>(milliseconds)) +
            "; window.Date = class extends Real { constructor(...given) { super(...(given.length ? given : [now])); } "
            "static now() { return now; } }; return true; })()");
    }

    std::string lastToolTip() {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
            if (it->name == "GetTrayText") return json::parse(it->body)["data"].get<std::string>();
        }
        return {};
    }

    bool dialogClosed() { return settle("!document.querySelector('dialog.page-dialog')"); }
};

TEST_F(BlockEditorTest, EveryFieldOfABlockHasAControlAndWhatItSetsIsStored) {
    document["blocks"]["Work"]["startTime"] = "2026,3,7,9,5";
    document["blocks"]["Work"]["timer"] = "2026,3,7,11,30";
    document["blocks"]["Work"]["pomodoroTime"] = "2026,3,7,10,0";
    document["additional"]["users"] = {"tester", "guest"};
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");

    struct Case {
        std::function<void()> set;
        std::function<bool(const json& stored)> holds;
    };
    const auto contains = [](const char* entry) {
        return [entry](const json& list) { return std::find(list.begin(), list.end(), entry) != list.end(); };
    };
    const auto is = [](json expected) { return [expected](const json& value) { return value == expected; }; };
    // What the user does to set each field, and what the page then stores.
    const std::map<std::string, Case> cases = {
        {"autostart",
         {[&] {
              choose("#autostart-kind", "weekly");
              choose("#autostart-at", "7:30");
          },
          is("window,7,30,12345")}},
        {"type", {[&] { click("input[name=block-type][value=scheduled]"); }, is("scheduled")}},
        {"lock",
         {[&] {
              choose("#lock-kind", "schedule");
              choose("#lock-lead", "15");
          },
          is("schedule,15")}},
        {"lockUnblock", {[&] { click("#lock-unblock"); }, is("false")}},
        {"restartUnblock", {[&] { click("#restart-unblock"); }, is("false")}},
        {"break",
         {[&] {
              choose("#break-kind", "pomodoro");
              choose("#break-work", "50");
              choose("#break-rest", "10");
          },
          is("50,10")}},
        // A password goes apart from the document, which carries none (checked below).
        {"password",
         {[&] {
              choose("#lock-kind", "password");
              choose("#lock-password", "night-owl");
          },
          is("")}},
        {"randomTextLength",
         {[&] {
              choose("#lock-kind", "randomText");
              choose("#lock-random-length", "120");
          },
          is("120")}},
        {"window",
         {[&] {
              choose("#lock-kind", "window");
              choose("#lock-window-mode", "outside");
              choose("#lock-window-from", "20:00");
              choose("#lock-window-to", "0700");
          },
          is("unlock@20,0@7,0@0123456")}},
        {"users", {[&] { choose("#accounts-users", "custom"); }, is("custom")}},
        {"web",
         {[&] {
              type("#web-input", "news.example");
              submit("#web-add");
          },
          contains("news.example")}},
        {"exceptions",
         {[&] {
              type("#exceptions-input", "news.example/ok");
              submit("#exceptions-add");
          },
          contains("news.example/ok")}},
        {"apps",
         {[&] {
              type("#title-input", "Inbox");
              submit("#apps-add-title");
          },
          contains("title:Inbox")}},
        {"schedule",
         {[&] {
              click("#schedule-days input[value='2']");
              choose("#schedule-start", "10:00");
              choose("#schedule-end", "12:00");
              submit("#schedule-add");
          },
          [](const json& schedule) {
              return schedule.size() == 1 && schedule[0]["startTime"] == "2,10,0" && schedule[0]["endTime"] == "2,12,0";
          }}},
        {"customUsers",
         {[&] {
              click("#accounts-list input[value=guest]");
              type("#accounts-name", "visitor");
              submit("#accounts-add");
          },
          is(json{"guest", "visitor"})}},
    };
    // The fields the engine keeps are shown, never sent: as the document has them, and a set time's
    // end as the agent reads it (this one, past on a block switched off, holds nothing, and is not
    // listed).
    const std::map<std::string, std::string> shown = {
        {"startTime", "2026-03-07 09:05"}, {"timer", ""}, {"pomodoroTime", "2026-03-07 10:00"}};

    for (const auto& key : shared::blockMemberKeys()) {
        SCOPED_TRACE(key);
        const std::string control = "#editor [data-field=" + key + "]";
        EXPECT_EQ(run("Boolean(document.querySelector(" + javaScriptLiteral(control) + "))"), true)
            << "no control of the editor sets or shows \"" << key << "\"";
        const auto field = std::find_if(shared::blockFields().begin(), shared::blockFields().end(),
                                        [&](const auto& f) { return f.key == key; });
        ASSERT_NE(field, shared::blockFields().end());
        if (field->strictness == shared::BlockFieldStrictness::engineOwned) {
            ASSERT_TRUE(shown.contains(key)) << "nothing says how \"" << key << "\" shows";
            EXPECT_EQ(property(control, "textContent"), shown.at(key));
            if (key == "timer") {
                EXPECT_EQ(run("document.querySelector(" + javaScriptLiteral(control) + ").closest('div').hidden"),
                          true);
            }
            continue;
        }
        if (key == "enabled") continue;  // started below, by the agent's operation
        ASSERT_TRUE(cases.contains(key)) << "nothing the user does sets \"" << key << "\"";
        ASSERT_NO_FATAL_FAILURE(cases.at(key).set());
        const auto stored = saveBlock();
        EXPECT_TRUE(cases.at(key).holds(stored[key])) << stored[key].dump();
        if (key == "password") {
            EXPECT_EQ(savedPasswords.back(), (json{{"blocks", {{"Work", "night-owl"}}}}));
        }
        ASSERT_TRUE(says("status", "Saved."));
    }

    // Switched on by a start, which the agent makes.
    click("#editor [data-field=enabled]");
    confirmDialog();
    const auto start = postedBody("StartBlock");
    ASSERT_TRUE(start);
    EXPECT_EQ((*start)["name"], "Work");
}

TEST_F(BlockEditorTest, EachLockIsSetUpInAdvanceAndSaidInWords) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    struct Case {
        std::string kind;
        std::vector<std::pair<std::string, std::string>> fields;  // chosen in order
        std::string lock;
        std::string words;  // how the editor then says the lock
    };
    const std::vector<Case> cases = {
        {"window",
         {{"#lock-window-from", "8:00"}, {"#lock-window-to", "12:30"}},
         "window",
         "Time window 08:00\u201312:30, every day"},
        {"delay",
         {{"#lock-delay-amount", "90"}, {"#lock-delay-unit", "s"}},
         "delay,90,s,true,none,0,0,0,0,0,0",
         "Delay of 90 seconds, not started"},
        {"schedule", {{"#lock-lead", "0"}}, "schedule", "While scheduled"},
        {"restart", {}, "restart", "Until a restart"},
        {"randomText", {{"#lock-random-length", "5000"}}, "randomText", "Random text"},
        {"none", {}, "none", "Not locked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        choose("#lock-kind", c.kind);
        for (const auto& [selector, value] : c.fields) choose(selector, value);
        const auto stored = saveBlock();
        EXPECT_EQ(stored["lock"], c.lock);
        EXPECT_TRUE(says("editor-summary", "Lock: " + c.words)) << text("editor-summary");
    }
    // A delay that leaves the block running when it is over, and the window's days.
    choose("#lock-kind", "delay");
    click("#lock-delay-off");
    EXPECT_EQ(saveBlock()["lock"], "delay,5,m,false,none,0,0,0,0,0,0");
    choose("#lock-kind", "window");
    for (const char* day : {"0", "6"}) click(std::string("#lock-window-days input[value='") + day + "']");
    EXPECT_EQ(saveBlock()["window"], "lock@8,0@12,30@12345");
    EXPECT_TRUE(says("editor-summary", "Mondays to Fridays"));
    // The settings password is offered once there is one.
    EXPECT_EQ(property("#lock-kind option[value=spassword]", "disabled"), true);
    document["settings"]["password"] = "letmein";
    pushSettings();
    ASSERT_TRUE(settle("!document.querySelector('#lock-kind option[value=spassword]').disabled"));
    choose("#lock-kind", "spassword");
    EXPECT_EQ(saveBlock()["lock"], "spassword");
}

TEST_F(BlockEditorTest, EachNewFieldSaysBesideItWhatIsWrongAndNothingWrongIsSaved) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    struct Case {
        std::string what;
        std::vector<std::pair<std::string, std::string>> before;  // chosen first
        std::string field;
        std::string value;
        std::string message;
        std::string words;
    };
    const std::vector<Case> cases = {
        {"random text too long",
         {{"#lock-kind", "randomText"}},
         "#lock-random-length",
         "5001",
         "lock-message",
         "from 1 to 5000"},
        {"random text of nothing",
         {{"#lock-kind", "randomText"}},
         "#lock-random-length",
         "0",
         "lock-message",
         "from 1 to 5000"},
        {"password with a quote",
         {{"#lock-kind", "password"}},
         "#lock-password",
         "it's",
         "lock-message",
         "can\u2019t hold"},
        {"a window's time", {{"#lock-kind", "window"}}, "#lock-window-to", "25:00", "lock-message", "24-hour clock"},
        {"no wait", {{"#lock-kind", "delay"}}, "#lock-delay-amount", "0", "lock-message", "from 1 to"},
        {"a lead past a day", {{"#lock-kind", "schedule"}}, "#lock-lead", "1441", "lock-message", "from 0 to 1440"},
        {"no work", {{"#break-kind", "pomodoro"}}, "#break-work", "0", "budget-message", "from 1 to 1440"},
        {"no break", {{"#break-kind", "pomodoro"}}, "#break-rest", "x", "budget-message", "from 1 to 1440"},
        {"an allowance past its day",
         {{"#break-kind", "allowance"}},
         "#budget-amount",
         "1441",
         "budget-message",
         "from 1 to 1440 minutes, the length of a day"},
        {"an allowance past its stretch",
         {{"#break-kind", "allowance"}, {"#budget-period", "rolling"}, {"#break-rolling", "90"}},
         "#budget-amount",
         "91",
         "budget-message",
         "from 1 to 90 minutes"},
        {"hours past a week",
         {{"#break-kind", "allowance"}, {"#budget-period", "week"}, {"#budget-unit", "h"}},
         "#budget-amount",
         "169",
         "budget-message",
         "from 1 to 168 hours"},
        {"a break's random text",
         {{"#break-kind", "randomText"}},
         "#break-random-length",
         "6000",
         "budget-message",
         "from 1 to 5000"},
        {"a start in the past",
         {{"#autostart-kind", "date"}},
         "#autostart-day",
         "2001-01-01",
         "autostart-message",
         "still to come"},
        {"a weekly start's time",
         {{"#autostart-kind", "weekly"}},
         "#autostart-at",
         "9:75",
         "autostart-message",
         "24-hour clock"},
    };
    const auto saves = savedDocuments.size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [selector, value] : c.before) choose(selector, value);
        choose(c.field, c.value);
        EXPECT_TRUE(says(c.message, c.words)) << text(c.message);
        EXPECT_EQ(property(c.field, "getAttribute('aria-invalid')"), "true");
        // Nothing wrong is saved: the save says what to put right.
        click("#editor-save");
        EXPECT_TRUE(says("status", "right before saving")) << text("status");
        click("#editor-discard");
    }
    // A weekly start on no day, and a password lock without a password.
    choose("#autostart-kind", "weekly");
    for (const char* day : {"1", "2", "3", "4", "5"}) click(std::string("#autostart-days input[value='") + day + "']");
    EXPECT_TRUE(says("autostart-message", "at least one day"));
    click("#editor-discard");
    choose("#lock-kind", "password");
    click("#editor-save");
    EXPECT_TRUE(says("lock-message", "Write the password"));
    EXPECT_EQ(savedDocuments.size(), saves);
}

TEST_F(BlockEditorTest, BreaksAreSetForTheBlockAndForEachPeriodApart) {
    json schedule = json::array();
    for (int day = 1; day <= 5; ++day) {
        const auto d = std::to_string(day);
        schedule.push_back({{"id", ""}, {"startTime", d + ",9,0"}, {"endTime", d + ",17,0"}, {"break", "none"}});
        schedule.push_back({{"id", ""}, {"startTime", d + ",17,0"}, {"endTime", d + ",21,0"}, {"break", "none"}});
    }
    document["blocks"]["Study"] = block({{"type", "scheduled"}, {"schedule", schedule}});
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Study");
    choose("#break-target", "times:09:00-17:00");
    choose("#break-kind", "pomodoro");
    choose("#break-target", "times:17:00-21:00");
    choose("#break-kind", "randomText");
    choose("#break-random-minutes", "15");
    choose("#break-random-length", "40");
    choose("#break-target", "block");
    choose("#break-kind", "allowance");
    choose("#budget-unit", "h");
    choose("#budget-amount", "2");
    const auto stored = saveBlock("Study");
    EXPECT_EQ(stored["break"], "allowance,2,h,day,1,0,0");
    EXPECT_EQ(stored["randomTextLength"], "40");
    for (const auto& entry : stored["schedule"]) {
        const bool day = entry["startTime"].get<std::string>().ends_with(",9,0");
        EXPECT_EQ(entry["break"], day ? "25,5" : "randomText,40,15,0,none,0,0,0,0,0,0,0,0,0") << entry.dump();
    }
    // Each period says its rule, and opens the form on it.
    EXPECT_EQ(run("document.querySelector('#schedule-list li .period-break').textContent"),
              "Pomodoro: 25 minutes of work, 5 of break");
    click("#schedule-list li:nth-child(2) .period-break-edit");
    EXPECT_EQ(property("#break-kind", "value"), "randomText");
    choose("#break-random-minutes", "10");
    EXPECT_EQ(saveBlock("Study")["schedule"][1]["break"], "randomText,40,10,0,none,0,0,0,0,0,0,0,0,0");

    // Every kind, with the fields the engine reads.
    struct Case {
        std::string kind;
        std::vector<std::pair<std::string, std::string>> fields;
        std::string text;
    };
    const std::vector<Case> kinds = {
        {"allowance",
         {{"#budget-period", "week"}, {"#break-weekday", "1"}, {"#break-from", "6:00"}},
         "allowance,30,m,week,1,6,0"},
        {"allowance", {{"#budget-period", "rolling"}, {"#break-rolling", "90"}}, "allowance,30,m,90,1,0,0"},
        {"allowance", {{"#budget-period", "start"}}, "allowance,30,m,start,1,0,0"},
        {"allowance", {{"#budget-period", "schedule"}}, "allowance,30,m,schedule,1,0,0"},
        {"sessions", {{"#break-count", "4"}, {"#break-longest", "20"}}, "sessions,4,day,20,1,0,0"},
        {"reward",
         {{"#break-earn", "15"}, {"#break-per", "45"}, {"#budget-period", "month"}},
         "reward,45,15,month,1,0,0"},
        {"blockPeriod", {{"#break-block-minutes", "45"}}, "45"},
        {"delay",
         {{"#break-wait", "10"}, {"#break-wait-unit", "m"}, {"#break-delay-minutes", "5"}},
         "delay,10,m,5,none,0,0,0,0,0,0"},
        {"none", {}, "none"},
    };
    choose("#break-target", "entry:0");
    for (const auto& c : kinds) {
        SCOPED_TRACE(c.text);
        choose("#break-kind", "none");
        choose("#break-kind", c.kind);
        for (const auto& [selector, value] : c.fields) choose(selector, value);
        EXPECT_EQ(saveBlock("Study")["schedule"][0]["break"], c.text);
    }
}

TEST_F(BlockEditorTest, ABreakChosenOnANewScheduledBlockGoesWhereItRuns) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    type("#block-name", "Evening");
    submit("#block-add");
    // Added, the block is open for editing.
    ASSERT_TRUE(settle("document.getElementById('editor-heading').textContent.includes('Evening')"));
    // How to type a time is said where times are typed.
    EXPECT_EQ(property("#schedule-hint", "hidden"), true);
    click("input[name=block-type][value=scheduled]");
    ASSERT_TRUE(settle("!document.getElementById('schedule-add').hidden"));
    EXPECT_EQ(property("#schedule-hint", "hidden"), false);
    // A break chosen before there is a period would hold only if the block ran all the time.
    choose("#break-kind", "allowance");
    EXPECT_TRUE(says("break-target-applies", "no period yet")) << text("break-target-applies");
    choose("#break-kind", "none");
    click("#schedule-days input[value='2']");
    submit("#schedule-add");
    ASSERT_TRUE(settle("document.querySelectorAll('#schedule-list .period-break').length === 1"));
    // "For" left as the page chose it.
    choose("#break-kind", "pomodoro");
    EXPECT_EQ(property("#break-target-applies", "hidden"), true) << text("break-target-applies");
    const auto stored = saveBlock("Evening");
    ASSERT_EQ(stored["schedule"].size(), 1U);
    EXPECT_EQ(stored["schedule"][0]["break"], "25,5");

    // Opened anew, the page reads the block as stored.
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Evening");
    EXPECT_EQ(property("#break-kind", "value"), "pomodoro");
    EXPECT_EQ(property("#break-target-note", "hidden"), true) << text("break-target-note");
    // Picked by the user, a place the block does not read is said to be one.
    choose("#break-target", "block");
    EXPECT_TRUE(says("break-target-applies", "only if it runs all the time")) << text("break-target-applies");
}

TEST_F(BlockEditorTest, ABlockStartsByItselfAtLoginAtADateEachWeekOrWithItsSchedule) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    struct Case {
        std::string kind;
        std::vector<std::pair<std::string, std::string>> fields;
        std::vector<std::string> clicks;
        std::string text;
        std::string words;
    };
    const std::vector<Case> cases = {
        {"login", {}, {}, "login", "whenever you log in"},
        {"weekly", {{"#autostart-at", "2100"}}, {"#autostart-days input[value='6']"}, "window,21,0,123456", "at 21:00"},
        {"schedule", {}, {}, "schedule", "each scheduled period"},
        {"none", {}, {}, "none", "only when you start it"},
        // Last: stored, it holds the block as locked until then.
        {"date",
         {{"#autostart-day", "2099-05-04"}, {"#autostart-time", "7:15"}},
         {"#autostart-locks"},
         "time,2099,5,4,7,15,true",
         "on 2099-05-04 07:15, and counts as locked until then"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        choose("#autostart-kind", c.kind);
        for (const auto& [selector, value] : c.fields) choose(selector, value);
        for (const auto& selector : c.clicks) click(selector);
        EXPECT_TRUE(says("autostart-summary", c.words)) << text("autostart-summary");
        EXPECT_EQ(saveBlock()["autostart"], c.text);
    }
}

TEST_F(BlockEditorTest, ABlockAppliesToAccountsTickedOrTypedIn) {
    document["additional"]["users"] = {"tester", "guest"};
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    EXPECT_EQ(property("#accounts-list", "hidden"), true);
    choose("#accounts-users", "allcustom");
    click("#accounts-list input[value=guest]");
    for (const auto& [name, words] : {std::pair{"", "short name first"}, std::pair{"two words", "no spaces"},
                                      std::pair{"guest", "ticked already"}}) {
        type("#accounts-name", name);
        submit("#accounts-add");
        EXPECT_TRUE(says("accounts-message", words)) << name;
    }
    // Another choice of accounts leaves the word about the name behind.
    choose("#accounts-users", "all");
    choose("#accounts-users", "allcustom");
    EXPECT_EQ(property("#accounts-message", "hidden"), true) << text("accounts-message");
    type("#accounts-name", "visitor");
    submit("#accounts-add");
    const auto stored = saveBlock();
    EXPECT_EQ(stored["users"], "allcustom");
    EXPECT_EQ(stored["customUsers"], (json{"guest", "visitor"}));
    // The name typed is listed with the computer's own from then on.
    EXPECT_EQ(run("Array.from(document.querySelectorAll('#accounts-list input'), (b) => b.value)"),
              (json{"guest", "tester", "visitor"}));
}

TEST_F(BlockEditorTest, ALockedBlocksLockBreakAndAccountsAreHeldWithTheReason) {
    document["blocks"]["Work"] = block({{"enabled", "true"},
                                        {"lock", "password"},
                                        {"password", "secret"},
                                        {"break", "25,5"},
                                        {"users", "custom"},
                                        {"customUsers", {"tester"}}});
    // In its period all week, whenever the test runs.
    document["blocks"]["Late"] =
        block({{"enabled", "true"},
               {"lock", "schedule,30"},
               {"lockUnblock", "false"},
               {"type", "scheduled"},
               {"schedule", {{{"id", "0"}, {"startTime", "0,0,0"}, {"endTime", "0,0,0"}, {"break", "none"}}}}});
    document["additional"]["users"] = {"tester", "guest"};
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    ASSERT_TRUE(says("lock-held", "\u201cWork\u201d is locked"));
    EXPECT_EQ(property("#lock-kind", "disabled"), true);
    EXPECT_EQ(property("#lock-password", "disabled"), true);
    EXPECT_EQ(property("#break-kind option[value=allowance]", "disabled"), true);
    EXPECT_EQ(property("#break-kind option[value=none]", "disabled"), false);
    EXPECT_EQ(property("#accounts-users option[value=allcustom]", "disabled"), true);
    EXPECT_EQ(property("#accounts-users option[value=all]", "disabled"), false);
    EXPECT_EQ(property("#accounts-list input[value=tester]", "disabled"), true);
    EXPECT_EQ(property("#accounts-list input[value=guest]", "disabled"), false);
    EXPECT_EQ(property("#lock-unblock", "disabled"), false);  // switching off when it ends is the laxer way
    // Stricter goes; more generous is refused beside the field.
    choose("#break-work", "20");
    EXPECT_TRUE(says("budget-message", "can\u2019t be added or made more generous"));
    choose("#break-work", "40");
    click("#accounts-list input[value=guest]");
    const auto stored = saveBlock();
    EXPECT_EQ(stored["break"], "40,5");
    EXPECT_EQ(stored["customUsers"], (json{"tester", "guest"}));

    // A schedule lock starts only earlier; held on, the block is never set to switch off.
    openBlock("Late");
    EXPECT_EQ(property("#lock-kind", "disabled"), true);
    EXPECT_EQ(property("#lock-lead", "disabled"), false);
    EXPECT_EQ(property("#lock-unblock", "disabled"), true);
    choose("#lock-lead", "10");
    EXPECT_TRUE(says("lock-message", "can\u2019t start later"));
    choose("#lock-lead", "45");
    EXPECT_EQ(saveBlock("Late")["lock"], "schedule,45");

    // The page holds what the agent classifies otherwise, and everything while it has not said.
    rulesAnswer["blockFields"]["users"] = "unclassified";
    run("import('./js/rules.js').then((m) => m.loadRules()).then(() => (window.rulesAgain = true)), true");
    ASSERT_TRUE(settle("window.rulesAgain === true"));
    openBlock("Work");
    ASSERT_TRUE(says("accounts-held", "the accounts it applies to stay as they are"));
    EXPECT_EQ(property("#accounts-users", "disabled"), true);
    run("import('./js/model.js').then((m) => { m.state.rules = null; m.notify('rules'); return true; })");
    ASSERT_TRUE(says("break-held", "stays as it is"));
    EXPECT_EQ(property("#break-kind", "disabled"), true);
    // Its lock is held as the agent's own reading of it says, whatever the table.
    EXPECT_TRUE(says("lock-held", "its lock can't be changed"));
    EXPECT_EQ(property("#lock-kind", "disabled"), true);
}

// The shortest random text is the agent's reading: a locked block stored without a length asks for
// the usual 30 characters at its stop, so the page refuses a shorter one before Save.
TEST_F(BlockEditorTest, ALockedRandomTextGetsNoShorterThanTheAgentReadsIt) {
    document["blocks"]["Typing"] = block({{"enabled", "true"}, {"lock", "randomText"}, {"randomTextLength", ""}});
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Typing");
    EXPECT_EQ(property("#lock-random-length", "disabled"), false);
    for (const char* shorter : {"1", "29"}) {
        choose("#lock-random-length", shorter);
        EXPECT_TRUE(says("lock-message", "its random text can\u2019t get shorter")) << shorter;
    }
    choose("#lock-random-length", "30");
    EXPECT_EQ(saveBlock("Typing")["randomTextLength"], "30");
}

TEST_F(BlockEditorTest, TheStartDialogSaysWhenAStartMakesAScheduledBlockRunAllTheTime) {
    document["blocks"]["Social"] =
        block({{"type", "scheduled"},
               {"lock", "password"},
               {"password", "night-owl"},
               {"autostart", "schedule"},
               {"schedule", {{{"id", "0"}, {"startTime", "0,20,0"}, {"endTime", "1,0,0"}, {"break", "25,5"}}}}});
    ASSERT_NO_FATAL_FAILURE(openPage());
    const std::string social = clickRowActionScript("Social");
    struct Case {
        std::string choice;
        bool warned;
    };
    run(social);
    ASSERT_TRUE(settle("document.querySelector('dialog.page-dialog')"));
    EXPECT_TRUE(
        settle("document.querySelector('input[name=start-lock][value=as-is]').parentElement.textContent"
               ".includes('on its schedule, locked with its password')"));
    for (const auto& c : {Case{"none", true}, Case{"timed", true}, Case{"password", true}, Case{"randomText", true},
                          Case{"free", true}, Case{"as-is", false}}) {
        SCOPED_TRACE(c.choice);
        click("dialog.page-dialog input[name=start-lock][value=" + c.choice + "]");
        EXPECT_EQ(property("#start-warning", "hidden"), !c.warned);
    }
    click("dialog.page-dialog input[name=start-lock][value=password]");
    EXPECT_TRUE(says("start-warning",
                     "runs all the time from now on and loses the breaks of its periods and its "
                     "start at each scheduled period"));
    // A free duration is a lock of that many minutes.
    choose("#start-free", "3");
    choose("#start-free-unit", "hours");
    confirmDialog();
    ASSERT_TRUE(dialogClosed());
    EXPECT_EQ(postedBody("StartBlock"), (json{{"name", "Social"}, {"lock", "timed"}, {"value", "180"}}));

    // A block that runs all the time has nothing to lose.
    run(clickRowActionScript("Work"));
    ASSERT_TRUE(settle("document.querySelector('dialog.page-dialog')"));
    click("dialog.page-dialog input[name=start-lock][value=password]");
    EXPECT_EQ(property("#start-warning", "hidden"), true);
    choose("#start-free", "0");
    click("dialog.page-dialog input[name=start-lock][value=free]");
    confirmDialog();
    EXPECT_TRUE(settle("document.querySelector('dialog.page-dialog .field-message').textContent.includes('365 days')"));
}

TEST_F(BlockEditorTest, TheStartDialogPutsFirstAndChoosesTheStartAsABlockIsSetUp) {
    document["blocks"]["Office"] = block({{"lock", "window"}, {"window", "lock@9,0@17,0@12345"}});
    document["blocks"]["Evenings"] = block({{"type", "scheduled"}});
    document["settings"]["show24hour"] = "false";
    ASSERT_NO_FATAL_FAILURE(openPage());
    const std::string choices =
        "Array.from(document.querySelectorAll('dialog.page-dialog input[name=start-lock]'), (i) => i.value)";
    const std::string chosen = "document.querySelector('dialog.page-dialog input[name=start-lock]:checked').value";
    struct Case {
        std::string block;
        std::string asSetUp;  // the words of the start as it is set up
        std::string first;    // the choice first in the list, and chosen
    };
    for (const auto& c : {Case{"Office",
                               "Start as it is set up: all the time, locked during the time window 9:00 AM\u2013"
                               "5:00 PM, Mondays to Fridays",
                               "as-is"},
                          Case{"Evenings", "Start as it is set up: on its schedule, with no lock", "as-is"},
                          Case{"Work", "Start as it is set up: all the time, with no lock", "none"}}) {
        SCOPED_TRACE(c.block);
        run(clickRowActionScript(c.block));
        ASSERT_TRUE(settle("document.querySelector('dialog.page-dialog')"));
        EXPECT_EQ(run("document.querySelector('dialog.page-dialog input[value=as-is]').parentElement.textContent"),
                  " " + c.asSetUp);
        EXPECT_EQ(run(choices)[0], c.first);
        EXPECT_EQ(run(chosen), c.first);
        EXPECT_EQ(property("#start-warning", "hidden"), true);
        click("dialog.page-dialog button.cancel");
        ASSERT_TRUE(dialogClosed());
    }
}

// The Start dialog offers what the agent takes: each start the agent refuses for the block, as it
// tells the page with what holds each block, is greyed with its reason beside it, case by case of
// the table the agent's start is held to; what is chosen at first is taken.
TEST_F(BlockEditorTest, TheStartDialogGreysEachStartTheAgentRefusesWithItsReason) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    const auto table = readStartCases();
    ASSERT_FALSE(table.cases.empty());
    locksNow = table.now;
    const std::string offered =
        "Array.from(document.querySelectorAll('dialog.page-dialog input[name=start-lock]'), (i) => [i.value, "
        "i.disabled, i.closest('label').querySelector('.refusal')?.textContent ?? '', "
        "Array.from(i.closest('label').querySelectorAll('input:not([type=radio]), select'), (f) => f.disabled)])";
    int dialogs = 0;
    for (const auto& c : table.cases) {
        // A running block is stopped, not started.
        if (c.block["enabled"] == "true") continue;
        SCOPED_TRACE(c.what);
        const std::string shown = c.name.starts_with("Frostlock,") ? c.name.substr(10) : c.name;
        // Cases share names: the page shows no block before it shows the case's.
        document["blocks"] = json::object();
        pushSettings();
        ASSERT_TRUE(settle("!document.getElementById('blocks-empty').hidden"));
        document["blocks"] = {{c.name, c.block}};
        pushSettings();
        ASSERT_TRUE(settle("document.querySelector('#blocks-list th')?.textContent === " + javaScriptLiteral(shown)));
        ASSERT_EQ(run(clickRowActionScript(shown)), true);
        ASSERT_TRUE(settle("document.querySelector('dialog.page-dialog')"));
        ++dialogs;
        const json choices = run(offered);
        // Each way to start, the device block's no-lock start aside: the menu never offers one.
        EXPECT_EQ(choices.size(), c.name.starts_with("Frostlock") ? 5u : 6u);
        for (const auto& choice : choices) {
            const std::string value = choice[0];
            SCOPED_TRACE(value);
            const auto refused = c.refuses.find(value == "free" ? "timed" : value);
            const bool greyed = refused != c.refuses.end();
            EXPECT_EQ(choice[1], greyed);
            EXPECT_EQ(choice[2], greyed ? " " + refused->second.reason : "");
            for (const auto& field : choice[3]) EXPECT_EQ(field, greyed);
        }
        EXPECT_EQ(run("document.querySelector('dialog.page-dialog input[name=start-lock]:checked')?.disabled"), false);
        click("dialog.page-dialog button.cancel");
        ASSERT_TRUE(dialogClosed());
    }
    EXPECT_GE(dialogs, 5);

    // Where a device block refuses all but a start for a set time, that is what is asked for.
    document["blocks"] = {{"Frostlock,Night", block({{"apps", {"frostlock:lock"}}})}};
    pushSettings();
    ASSERT_TRUE(settle("document.querySelector('#blocks-list th')?.textContent === 'Night'"));
    run(clickRowActionScript("Night"));
    ASSERT_TRUE(settle("document.querySelector('dialog.page-dialog')"));
    EXPECT_EQ(run("document.querySelector('dialog.page-dialog input[name=start-lock]:checked').value"), "timed");
    EXPECT_EQ(run("getComputedStyle(document.querySelector('dialog.page-dialog input[value=password]')"
                  ".closest('label')).color === getComputedStyle(document.querySelector("
                  "'dialog.page-dialog input[value=timed]').closest('label')).color"),
              false);
    click("dialog.page-dialog button.cancel");
    ASSERT_TRUE(dialogClosed());
}

// Where the settings password locks new blocks, a start that changes a block's lock of it takes the
// settings password: the dialog offers each start the agent takes with it, asks for it though it
// does not guard starting, and sends it with the start.
TEST_F(BlockEditorTest, TheStartDialogAsksForTheSettingsPasswordAStartChangingItsLockTakes) {
    document["settings"]["password"] = "S";
    document["settings"]["passwordStrict"] = "lock";
    document["blocks"]["Vault"] = block({{"lock", "spassword"}});
    ASSERT_NO_FATAL_FAILURE(openPage());
    run(clickRowActionScript("Vault"));
    ASSERT_TRUE(settle("document.querySelector('dialog.page-dialog')"));
    EXPECT_EQ(run("Array.from(document.querySelectorAll('dialog.page-dialog input[name=start-lock]:not(:disabled)'), "
                  "(i) => i.value)"),
              (json{"as-is", "none", "timed", "free", "password", "randomText"}));
    click("dialog.page-dialog input[value=none]");
    type("dialog.page-dialog .settings-password", "S");
    confirmDialog();
    EXPECT_EQ(postedBody("StartBlock"), (json{{"name", "Vault"}, {"lock", "none"}, {"settingsPassword", "S"}}));
    ASSERT_TRUE(dialogClosed());
}

// In the list, a device block says what it does where other blocks count their lists: its action
// entry is no application.
TEST_F(BlockEditorTest, ADeviceBlocksLineSaysWhatItDoesInPlaceOfItsLists) {
    document["blocks"]["Frostlock,Night"] = block({{"apps", {"frostlock:logoff"}}});
    document["blocks"]["Frostlock"] = block({{"apps", {"frostlock:shutdown"}}});
    document["blocks"]["Frostlock,Screen"] = block({{"apps", {"frostlock:lock"}}});
    document["blocks"]["Work"]["apps"] = {"app:Game.app:com.example.game"};
    ASSERT_NO_FATAL_FAILURE(openPage());
    const json lines =
        run("Array.from(document.querySelectorAll('#blocks-list tr'), (r) => [r.querySelector('th').textContent, "
            "Array.from(r.querySelectorAll('td[data-label]')).slice(3, -1).map((c) => [c.dataset.label, c.colSpan, "
            "c.textContent])])");
    EXPECT_EQ(lines, json::parse(R"([["Frostlock", [["What it does", 2, "Shuts the computer down"]]],
                                     ["Night", [["What it does", 2, "Logs you out"]]],
                                     ["Screen", [["What it does", 2, "Locks the screen"]]],
                                     ["Work", [["Websites", 1, "1"], ["Applications", 1, "1"]]]])"));
}

TEST_F(BlockEditorTest, DeviceBlocksAndAPauseAreAskedOfTheAgent) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    for (const auto& [name, words] : {std::pair{"", "needs a name"}, std::pair{"Work", "already"}}) {
        type("#device-name", name);
        submit("#device-add");
        EXPECT_TRUE(says("device-name-message", words)) << name;
    }
    onOperation = [&](const std::string& operation, const json& body) {
        if (operation == "AddDeviceBlock") {
            document["blocks"]["Frostlock," + body["name"].get<std::string>()] =
                block({{"apps", {"frostlock:" + body["action"].get<std::string>()}}});
        }
        if (operation == "PauseBlocks") document["additional"]["paused"] = "2999,1,1,0,0,0";
        if (operation == "ResumeBlocks") document["additional"]["paused"] = "false";
    };
    type("#device-name", "Night");
    choose("#device-new-action", "logoff");
    submit("#device-add");
    EXPECT_EQ(operation("AddDeviceBlock"), (json{{"name", "Night"}, {"action", "logoff"}}));
    // The new device block opens, saying what it does in place of lists.
    ASSERT_TRUE(settle("document.getElementById('editor-heading').textContent.includes('Night')"));
    EXPECT_EQ(property("#device-action", "value"), "logoff");
    EXPECT_EQ(property("#web-fieldset", "hidden"), true);
    choose("#device-action", "shutdown");
    EXPECT_EQ(saveBlock("Frostlock,Night")["apps"], (json{"frostlock:shutdown"}));

    for (const auto& minutes : {"0", "10081", "x"}) {
        choose("#pause-minutes", minutes);
        submit("#pause-form");
        EXPECT_TRUE(says("pause-message", "from 1 to 10080 minutes")) << minutes;
    }
    choose("#pause-minutes", "45");
    submit("#pause-form");
    EXPECT_EQ(operation("PauseBlocks"), (json{{"minutes", "45"}}));
    ASSERT_TRUE(says("pause-state", "paused until 2999-01-01 00:00"));
    click("#resume-button");
    EXPECT_EQ(operation("ResumeBlocks"), json::object());
    ASSERT_TRUE(settle("document.getElementById('resume-button').hidden"));

    // While the preferences refuse every pause, none is asked for, and the page names the option
    // as the preferences label it; while a block is locked, that is the reason, whatever the option.
    document["settings"]["blockCharity"] = "true";
    pushSettings();
    ASSERT_TRUE(says("pause-held", "Pausing is refused while \u201cRefuse every pause of the blocks\u201d is on"));
    EXPECT_EQ(property("#pause-button", "disabled"), true);
    click(".tab[data-view=prefs]");
    ASSERT_TRUE(settle("document.getElementById('pref-blockCharity')"));
    EXPECT_EQ(run("document.getElementById('pref-blockCharity').parentElement.textContent"),
              " Refuse every pause of the blocks");
    EXPECT_TRUE(says("pref-blockCharity-row", "\u201cPause every block\u201d"));
    EXPECT_TRUE(says("pause-form", "Pause every block"));
    click(".tab[data-view=blocks]");
    document["blocks"]["Work"]["enabled"] = "true";
    document["blocks"]["Work"]["lock"] = "restart";
    pushSettings();
    ASSERT_TRUE(says("pause-held", "A block is locked, so blocking can\u2019t be paused."));
    EXPECT_EQ(property("#pause-button", "disabled"), true);
    EXPECT_EQ(property("#pause-message", "hidden"), true);
}

TEST_F(BlockEditorTest, ARefusalIsNeverShownBesideAnEarlierSuccessNorASuccessBesideAnEarlierRefusal) {
    document["blocks"]["Night"] = block({{"users", "allcustom"}, {"customUsers", {"guest"}}});
    document["additional"]["users"] = {"tester", "guest"};
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Work");
    type("#web-input", "one.example");
    submit("#web-add");
    saveBlock();
    ASSERT_TRUE(says("status", "Saved."));

    // The agent refuses the pause that the page asks for: its reason stands alone.
    operationResult = "refused";
    operationReason = "A block is locked, so blocking can't be paused.";
    submit("#pause-form");
    ASSERT_TRUE(says("pause-message", operationReason));
    EXPECT_EQ(property("#status", "hidden"), true);
    EXPECT_EQ(text("status"), "");

    // A save of what a locked block may change says so, alone; narrowing its accounts next is
    // refused, alone.
    document["blocks"]["Night"]["enabled"] = "true";
    document["blocks"]["Night"]["lock"] = "restart";
    pushSettings();
    openBlock("Night");
    type("#web-input", "two.example");
    submit("#web-add");
    EXPECT_EQ(saveBlock("Night")["web"], (json{"two.example"}));
    ASSERT_TRUE(says("status", "Saved."));
    EXPECT_EQ(property("#pause-message", "hidden"), true);
    type("#accounts-name", "visitor");
    submit("#accounts-add");
    ASSERT_TRUE(says("accounts-message", "can\u2019t be narrowed"));
    EXPECT_EQ(property("#status", "hidden"), true);
    EXPECT_EQ(text("status"), "");

    // A refusal in a dialog stands alone too.
    operationReason = "\u201cWork\u201d can't be started now.";
    run(clickRowActionScript("Work"));
    ASSERT_TRUE(settle("document.querySelector('dialog.page-dialog')"));
    confirmDialog();
    ASSERT_TRUE(settle("document.querySelector('dialog.page-dialog .field-message').textContent === " +
                       javaScriptLiteral(operationReason)));
    EXPECT_EQ(property("#accounts-message", "hidden"), true);
}

TEST_F(BlockEditorTest, ALockedBlocksSaveIsJudgedByWhatChangedNotByItsBreakFormsOtherPlaces) {
    // Its own allowance, and periods with none: the form, for the block and every period, shows the
    // allowance, which a period may not be given.
    document["blocks"]["Games"] =
        block({{"enabled", "true"},
               {"lock", "restart"},
               {"type", "scheduled"},
               {"break", "allowance,120,m,day,0,0,0"},
               {"schedule",
                {{{"id", "0"}, {"startTime", "1,20,0"}, {"endTime", "1,23,0"}, {"break", "none"}},
                 {{"id", "1"}, {"startTime", "2,20,0"}, {"endTime", "2,23,0"}, {"break", "none"}}}}});
    document["blocks"]["Evenings"] =
        block({{"type", "scheduled"},
               {"schedule", {{{"id", "0"}, {"startTime", "3,20,0"}, {"endTime", "3,23,0"}, {"break", "none"}}}}});
    ASSERT_NO_FATAL_FAILURE(openPage());
    // Another block's choice of what the form sets.
    openBlock("Evenings");
    choose("#break-target", "entry:0");
    openBlock("Games");
    EXPECT_EQ(property("#break-target", "value"), "all");
    choose("#autostart-kind", "login");
    const auto stored = saveBlock("Games");
    EXPECT_EQ(stored["autostart"], "login");
    EXPECT_EQ(stored["break"], "allowance,120,m,day,0,0,0");
    EXPECT_EQ(text("status"), "Saved.");
    // What the form asks for beyond what the block holds is still refused.
    choose("#budget-amount", "150");
    EXPECT_TRUE(says("budget-message", "can\u2019t be added or made more generous"));
}

TEST_F(BlockEditorTest, ABreakAndADelayCountdownAreAskedOfTheAgentFromTheEditor) {
    document["blocks"]["Waiting"] = block({{"enabled", "true"}, {"break", "delay,10,m,5,none,0,0,0,0,0,0"}});
    document["blocks"]["Typing"] = block({{"enabled", "true"}, {"break", "randomText,8,10,0,none,0,0,0,0,0,0,0,0,0"}});
    document["blocks"]["Held"] = block({{"enabled", "true"}, {"lock", "delay,30,s,false,none,0,0,0,0,0,0"}});
    onOperation = [&](const std::string& operation, const json& body) {
        const auto name = body["name"].get<std::string>();
        if (operation == "StartDelayBreak") document["blocks"][name]["break"] = "delay,10,m,5,delay,2999,1,1,0,5,0";
        if (operation == "StopDelayBreak") document["blocks"][name]["break"] = "delay,10,m,5,none,0,0,0,0,0,0";
        if (operation == "StartCountdown") document["blocks"][name]["lock"] = "delay,30,s,false,delay,2999,1,1,0,0,30";
    };
    ASSERT_NO_FATAL_FAILURE(openPage());

    openBlock("Waiting");
    ASSERT_TRUE(says("break-state", "A break of 5 minutes comes after the wait."));
    click("#break-start");
    EXPECT_EQ(operation("StartDelayBreak"), (json{{"name", "Waiting"}}));
    ASSERT_TRUE(says("break-state", "Waiting: the break begins at 2999-01-01 00:00:00."));
    click("#break-stop");
    EXPECT_EQ(operation("StopDelayBreak"), (json{{"name", "Waiting"}}));

    // A random-text break is asked for once the text shown is typed, as it is shown.
    openBlock("Typing");
    click("#break-start");
    ASSERT_TRUE(settle("document.getElementById('break-random-shown')"));
    const auto shown = run("document.getElementById('break-random-shown').textContent").get<std::string>();
    EXPECT_EQ(shown.size(), 8u);
    type("#break-typed", shown.substr(1));
    confirmDialog();
    EXPECT_TRUE(settle(
        "document.querySelector('dialog.page-dialog .field-message').textContent.includes('not the one shown')"));
    EXPECT_EQ(std::count_if(operations.begin(), operations.end(),
                            [](const auto& o) { return o.kind == "StartRandomTextBreak"; }),
              0);
    type("#break-typed", shown);
    confirmDialog();
    EXPECT_EQ(operation("StartRandomTextBreak"), (json{{"name", "Typing"}}));

    // A delay lock's countdown, started where it is set up.
    openBlock("Held");
    ASSERT_TRUE(says("lock-delay-state", "Not started"));
    click("#lock-countdown");
    EXPECT_EQ(operation("StartCountdown"), (json{{"name", "Held"}}));
    ASSERT_TRUE(says("lock-delay-state", "Counting down: unlocked at 2999-01-01 00:00:30."));
    EXPECT_EQ(property("#lock-countdown", "hidden"), true);
    // On the 12-hour clock, as every other time of the page, to the second.
    document["settings"]["show24hour"] = "false";
    pushSettings();
    ASSERT_TRUE(says("lock-delay-state", "Counting down: unlocked at 2999-01-01 12:00:30 AM."));
    document["settings"]["show24hour"] = "true";
    // The agent's refusal is what the page says.
    operationResult = "refused";
    operationReason = "\u201cHeld\u201d is locked, so its lock can't be changed.";
    document["blocks"]["Held"]["lock"] = "delay,30,s,false,none,0,0,0,0,0,0";
    pushSettings();
    click("#lock-countdown");
    EXPECT_TRUE(says("status", operationReason));
}

TEST_F(BlockEditorTest, TheSettingsPasswordLockSaysWhyItIsGreyedWhileNoneIsSet) {
    document["blocks"]["Vault"] = block({{"enabled", "true"}, {"lock", "restart"}});
    ASSERT_NO_FATAL_FAILURE(openPage());
    const std::string choice = "#lock-kind option[value=spassword]";
    // The reason stands beside the greyed choice, and under the lock only what is chosen is told.
    const std::string shown =
        "Array.from(document.querySelectorAll('#lock-fieldset p'), (p) => p.hidden ? '' : p.textContent)"
        ".filter((t) => t.includes('settings password')).length";
    openBlock("Work");
    for (const char* kind : {"window", "password", "none"}) {
        SCOPED_TRACE(kind);
        choose("#lock-kind", kind);
        EXPECT_EQ(property(choice, "disabled"), true);
        EXPECT_EQ(property(choice, "textContent"),
                  "Locked with the settings password (none is set yet: set one in Preferences)");
        EXPECT_EQ(run(shown), 0);
    }
    // A locked block's own note says why its lock stays.
    openBlock("Vault");
    EXPECT_EQ(property(choice, "disabled"), true);
    EXPECT_EQ(property(choice, "textContent"), "Locked with the settings password");
    // Once one is set, the lock is offered with nothing more to say.
    document["settings"]["password"] = "letmein";
    pushSettings();
    openBlock("Work");
    ASSERT_TRUE(settle("!document.querySelector('#lock-kind option[value=spassword]').disabled"));
    EXPECT_EQ(property(choice, "textContent"), "Locked with the settings password");
}

TEST_F(BlockEditorTest, TheFactsShowTheEndOfALockForASetTimeAndAPomodoroOnlyWhereThereIsOne) {
    // Ends far ahead, whenever the test runs.
    document["blocks"]["Timed"] = block({{"enabled", "true"}, {"lock", "2999,1,1,15,2"}});
    document["blocks"]["Frostlock,Night"] =
        block({{"enabled", "true"}, {"timer", "2999,1,1,16,30"}, {"apps", {"frostlock:lock"}}});
    json period = {{"id", "0"}, {"startTime", "1,9,0"}, {"endTime", "1,17,0"}, {"break", "25,5"}};
    document["blocks"]["Study"] = block({{"type", "scheduled"}, {"schedule", {period}}});
    document["blocks"]["Pomodoro"] = block({{"break", "25,5"}});
    // A random-text lock holds with no set time.
    document["blocks"]["Typing"] = block({{"enabled", "true"}, {"lock", "randomText"}});
    // Started to run all the time, a scheduled block follows its own break, not its periods'; one on
    // its schedule follows its periods', not its own.
    document["blocks"]["Converted"] = block({{"enabled", "true"}, {"lock", "2999,1,1,15,2"}, {"schedule", {period}}});
    document["blocks"]["Evenings"] =
        block({{"type", "scheduled"},
               {"break", "25,5"},
               {"schedule", {{{"id", "0"}, {"startTime", "1,18,0"}, {"endTime", "1,22,0"}, {"break", "none"}}}}});
    ASSERT_NO_FATAL_FAILURE(openPage());
    struct Case {
        std::string name;
        std::string end;  // as the facts show it; empty: not listed
        bool pomodoro;
    };
    const std::vector<Case> cases = {
        {"Timed", "2999-01-01 15:02", false},
        {"Night", "2999-01-01 16:30", false},
        {"Work", "", false},
        {"Study", "", true},
        {"Pomodoro", "", true},
        {"Typing", "", false},
        {"Converted", "2999-01-01 15:02", false},
        {"Evenings", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openBlock(c.name);
        EXPECT_EQ(text("fact-timer"), c.end);
        EXPECT_EQ(run("document.getElementById('fact-timer').closest('div').hidden"), c.end.empty());
        // The same end as the summary says.
        if (!c.end.empty()) {
            EXPECT_TRUE(says("editor-summary", "Locked until " + c.end)) << text("editor-summary");
        }
        EXPECT_EQ(run("document.getElementById('fact-pomodoro').closest('div').hidden"), !c.pomodoro);
    }
}

TEST_F(BlockEditorTest, ABlockWhoseOwnBreakDiffersFromItsPeriodsSaysWhichHoldsWhenOpenedAgain) {
    json period = {{"id", "0"}, {"startTime", "1,9,0"}, {"endTime", "1,17,0"}, {"break", "none"}};
    document["blocks"]["Study"] = block({{"type", "scheduled"}, {"break", "25,5"}, {"schedule", {period}}});
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Study");
    EXPECT_EQ(property("#break-target", "value"), "all");
    EXPECT_EQ(text("break-target-note"),
              "These differ now. \u201cStudy\u201d runs on a schedule, where each period\u2019s own break holds: No "
              "break. Its own (Pomodoro: 25 minutes of work, 5 of break) holds only if it runs all the time. A "
              "change here sets them all alike.");
    // Made to run all the time, its own holds.
    click("input[name=block-type][value=continuous]");
    choose("#break-target", "all");
    EXPECT_TRUE(says("break-target-note",
                     "runs all the time, where its own break holds: Pomodoro: 25 minutes of work, 5 of break. Each "
                     "period\u2019s (No break) holds only once it runs on its schedule."))
        << text("break-target-note");
}

// What is typed or ticked for a block and not taken into it belongs to that block: while a field
// holds it, the block stays open, Close and another block refused with the field and its text
// named, until it is added, cleared or discarded; the next block opens with every such field as a
// block opens.
TEST_F(BlockEditorTest, WhatIsTypedForABlockKeepsItOpenAndNeverTurnsUpInTheNext) {
    const json period = {{"id", "0"}, {"startTime", "1,9,0"}, {"endTime", "1,17,0"}, {"break", "none"}};
    document["blocks"]["Reading"] = block({{"type", "scheduled"},
                                           {"schedule", {period}},
                                           {"lock", "window"},
                                           {"window", "lock@9,0@17,0@1"},
                                           {"autostart", "window,7,30,1"}});
    document["blocks"]["Apps"] = block({{"type", "scheduled"},
                                        {"lock", "window"},
                                        {"window", "lock@9,0@17,0@12345"},
                                        {"autostart", "window,7,30,12345"}});
    ASSERT_NO_FATAL_FAILURE(openPage());
    const std::string leavingAsks =
        "(() => { const event = new Event('beforeunload', {cancelable: true}); "
        "window.dispatchEvent(event); return event.defaultPrevented; })()";
    const auto onBlock = [&](const std::string& name) {
        return settle(
            "!document.getElementById('editor').hidden && "
            "document.getElementById('editor-heading').textContent === 'Block \u201c" +
            name + "\u201d'");
    };
    openBlock("Reading");
    EXPECT_EQ(property("#editor-discard", "disabled"), true);

    struct Case {
        std::string what;
        std::function<void()> act;
        std::string words;  // the refusal, naming the field and what it holds
    };
    const std::string notYet = ", not yet in \u201cReading\u201d: ";
    const std::vector<Case> cases = {
        {"a website not added", [&] { type("#web-input", "typed-for-reading.example.com"); },
         "The \u201cWebsite\u201d field under Websites holds \u201ctyped-for-reading.example.com\u201d" + notYet +
             "add it or clear the field first."},
        {"an exception not added", [&] { type("#exceptions-input", "typed.example/ok"); },
         "The \u201cWebsite\u201d field under Exceptions holds \u201ctyped.example/ok\u201d" + notYet},
        {"a title not added", [&] { type("#title-input", "Inbox"); },
         "The \u201cWindow or page title\u201d field holds \u201cInbox\u201d" + notYet},
        {"an account not added",
         [&] {
             choose("#accounts-users", "custom");
             ASSERT_EQ(saveBlock("Reading")["users"], "custom");
             type("#accounts-name", "visitor");
         },
         "The field for an account not listed holds \u201cvisitor\u201d" + notYet},
        {"the days of a period not added",
         [&] {
             for (const char* day : {"1", "2", "3", "4", "5"})
                 click(std::string("#schedule-days input[value='") + day + "']");
         },
         "The schedule\u2019s form holds \u201cMondays to Fridays, 09:00 to 17:00\u201d" + notYet +
             "add the period or untick the days first."},
        {"the time of a period not added", [&] { choose("#schedule-start", "10:00"); },
         "The schedule\u2019s \u201cFrom\u201d field holds \u201c10:00\u201d" + notYet +
             "add the period or set the field back to 09:00 first."},
        {"the lock window's last day unticked", [&] { click("#lock-window-days input[value='1']"); },
         "The days of the lock\u2019s time window are ticked for no day" + notYet},
        {"the last day it starts on unticked", [&] { click("#autostart-days input[value='1']"); },
         "The days it starts on are ticked for no day" + notYet},
        {"a time refused", [&] { choose("#lock-window-from", "25:00"); },
         "The field \u201cLocked from\u201d under Lock holds \u201c25:00\u201d" + notYet +
             "put it right or discard the changes first."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.act());
        click("#editor-close");
        EXPECT_TRUE(says("status", c.words)) << text("status");
        EXPECT_TRUE(onBlock("Reading"));
        run("document.getElementById('status').textContent = ''");
        run(openBlockScript("Apps"));
        EXPECT_TRUE(says("status", c.words)) << text("status");
        EXPECT_TRUE(onBlock("Reading"));
        EXPECT_EQ(run(leavingAsks), true);
        // A document that draws the same block again keeps what it holds.
        pushSettings();
        click("#editor-close");
        EXPECT_TRUE(says("status", c.words)) << text("status");
        // What is typed is discarded as a change is.
        EXPECT_EQ(property("#editor-discard", "disabled"), false);
        click("#editor-discard");
        EXPECT_TRUE(says("status", "Changes discarded."));
        EXPECT_EQ(run(leavingAsks), false);
    }

    // A period added leaves the form as it was, for the same days at other times, and the block
    // may be left.
    click("#schedule-days input[value='2']");
    choose("#schedule-start", "10:00");
    choose("#schedule-end", "12:00");
    submit("#schedule-add");
    EXPECT_EQ(saveBlock("Reading")["schedule"].size(), 2u);
    EXPECT_EQ(run("[document.getElementById('schedule-start').value, document.getElementById('schedule-end').value, "
                  "document.querySelectorAll('#schedule-days input:checked').length]"),
              (json{"10:00", "12:00", 1}));
    click("#editor-close");
    ASSERT_TRUE(settle("document.getElementById('editor').hidden")) << text("status");
    openBlock("Reading");
    // Days ticked where they no longer show, on a block made to run all the time, are the next
    // block's no more than any other.
    click("#schedule-days input[value='3']");
    click("input[name=block-type][value=continuous]");
    EXPECT_EQ(saveBlock("Reading")["type"], "continuous");
    openBlock("Apps");
    ASSERT_TRUE(onBlock("Apps"));
    const auto fields =
        run("(() => { const days = (id) => Array.from(document.querySelectorAll('#' + id + ' input:checked'), (b) => "
            "b.value).join(''); const value = (id) => document.getElementById(id).value; return [value('web-input'), "
            "value('exceptions-input'), value('title-input'), value('accounts-name'), days('schedule-days'), "
            "value('schedule-start'), value('schedule-end'), days('lock-window-days'), value('lock-window-from'), "
            "days('autostart-days'), document.querySelectorAll('#editor [aria-invalid=true]').length]; })()");
    EXPECT_EQ(fields, (json{"", "", "", "", "", "09:00", "17:00", "12345", "09:00", "12345", 0}));
    // Added, a website leaves its field as it found it, and the block may be left.
    type("#web-input", "apps.example");
    submit("#web-add");
    EXPECT_EQ(saveBlock("Apps")["web"], (json{"apps.example"}));
    click("#editor-close");
    EXPECT_TRUE(settle("document.getElementById('editor').hidden")) << text("status");
}

// A time a field refuses as it is left stays in it, keeping the block open, until it is put right
// or discarded: Discard is offered from the first key typed on, and takes the block back to what is
// stored, the refused field with it, whether the field was left first or not.
TEST_F(BlockEditorTest, DiscardTakesARefusedTimeBackToWhatIsStored) {
    document["blocks"]["Reading"] =
        block({{"lock", "window"}, {"window", "lock@9,0@17,0@12345"}, {"autostart", "window,7,30,12345"}});
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Reading");
    struct Case {
        std::string field;
        std::string words;   // Close's refusal, naming the field as the page shows it
        std::string stored;  // what the field shows of the block as stored
    };
    const std::vector<Case> cases = {
        {"#autostart-at", "The field \u201cAt\u201d under Starts by itself holds \u201c25:99\u201d", "07:30"},
        {"#lock-window-to", "The field \u201cto\u201d under Lock holds \u201c25:99\u201d", "17:00"},
        {"#lock-window-from", "The field \u201cLocked from\u201d under Lock holds \u201c25:99\u201d", "09:00"},
    };
    const auto discarded = [&](const Case& c) {
        return settle(
            "document.getElementById('status').textContent === 'Changes discarded.' && "
            "document.querySelector(" +
            javaScriptLiteral(c.field) + ").value === " + javaScriptLiteral(c.stored));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        typeKeys(c.field, "25:99");
        EXPECT_EQ(property("#editor-discard", "disabled"), false);
        // Left, the time is refused beside the field; Close names it; Discard takes it back.
        press("Tab", 9);
        EXPECT_TRUE(settle("document.querySelector(" + javaScriptLiteral(c.field) +
                           ").closest('fieldset').querySelector('.field-message').textContent.startsWith('Write the "
                           "time')"));
        EXPECT_EQ(property(c.field, "ariaInvalid"), "true");
        EXPECT_EQ(property("#editor-discard", "disabled"), false);
        click("#editor-close");
        EXPECT_TRUE(says("status", c.words)) << text("status");
        mouseClick("#editor-discard");
        EXPECT_TRUE(discarded(c)) << text("status") << " " << property(c.field, "value");
        // Clicked while the time is still being typed, the same.
        run("document.getElementById('status').textContent = ''");
        typeKeys(c.field, "25:99");
        mouseClick("#editor-discard");
        EXPECT_TRUE(discarded(c)) << text("status") << " " << property(c.field, "value");
        EXPECT_EQ(run("document.querySelectorAll('#editor [aria-invalid=true]').length"), 0);
        EXPECT_EQ(property("#editor-discard", "disabled"), true);
    }
    click("#editor-close");
    EXPECT_TRUE(settle("document.getElementById('editor').hidden")) << text("status");
    EXPECT_TRUE(savedDocuments.empty());
}

// A field is named as the page shows it: by the label beside it or by the words before it, such as
// the lock window's "Locked from" or "Locked except from", never by a name the page does not show.
TEST_F(BlockEditorTest, EachFieldIsNamedByWhatThePageShowsBesideIt) {
    document["blocks"]["Inside"] = block({{"lock", "window"}, {"window", "lock@9,0@17,0@12345"}});
    document["blocks"]["Outside"] = block({{"lock", "window"}, {"window", "unlock@9,0@17,0@12345"}});
    ASSERT_NO_FATAL_FAILURE(openPage());
    // Every field that takes typing has a label that shows, or is named by what shows before it.
    EXPECT_EQ(run("Array.from(document.querySelectorAll('#editor input, #editor textarea')).filter((f) => "
                  "!['checkbox', 'radio', 'search', 'hidden'].includes(f.type) && (f.hasAttribute('aria-label') || "
                  "!(f.hasAttribute('aria-labelledby') || Array.from(f.labels).some((l) => "
                  "!l.classList.contains('visually-hidden'))))).map((f) => f.id)"),
              json::array());
    for (const auto& [name, shown] : {std::pair{"Inside", "Locked from"}, std::pair{"Outside", "Locked except from"}}) {
        SCOPED_TRACE(name);
        openBlock(name);
        choose("#lock-window-from", "25:00");
        click("#editor-close");
        EXPECT_TRUE(says("status", std::string("The field \u201c") + shown +
                                       "\u201d under Lock holds \u201c25:00\u201d, not yet in"))
            << text("status");
        click("#editor-discard");
        ASSERT_TRUE(says("status", "Changes discarded."));
    }
}

// A device block that is not on a schedule runs for the time it is started for, then ends, and the
// list and the editor say so; on a schedule, its Start dialog starts it as it is set up unless
// another start is chosen; a locked one says what it still lets change; a start for a time is
// confirmed in the menu's words.
TEST_F(BlockEditorTest, ADeviceBlockIsToldAsItRuns) {
    const json period = {{"id", "0"}, {"startTime", "1,21,0"}, {"endTime", "1,23,0"}, {"break", "none"}};
    document["blocks"]["Frostlock,Night"] = block({{"apps", {"frostlock:lock"}}});
    // Set to run on once its time is over.
    document["blocks"]["Frostlock,Kept"] = block({{"apps", {"frostlock:lock"}}, {"lockUnblock", "false"}});
    document["blocks"]["Frostlock,Evening"] =
        block({{"type", "scheduled"}, {"schedule", {period}}, {"apps", {"frostlock:logoff"}}});
    document["blocks"]["Frostlock,Held"] =
        block({{"enabled", "true"}, {"timer", "2999,1,1,16,30"}, {"apps", {"frostlock:lock"}}});
    // Taken off its schedule while it runs: no time was started for, so it runs until stopped.
    document["blocks"]["Frostlock,Taken off"] = block({{"enabled", "true"}, {"apps", {"frostlock:lock"}}});
    document["blocks"]["Diary"] = block({{"enabled", "true"}, {"lock", "password"}});
    ASSERT_NO_FATAL_FAILURE(openPage());
    EXPECT_EQ(run("Object.fromEntries(Array.from(document.querySelectorAll('#blocks-list tr'), (r) => "
                  "[r.querySelector('th').textContent, r.querySelector('td[data-label=Runs]').textContent]))"),
              (json{{"Night", "For the time it is started for"},
                    {"Kept", "All the time"},
                    {"Evening", "On a schedule (1)"},
                    {"Held", "For the time it is started for"},
                    {"Taken off", "All the time"},
                    {"Diary", "All the time"},
                    {"Work", "All the time"}}));

    // The editor's hint, beside a choice that says no more than that it is not on a schedule.
    struct Hint {
        std::string block;
        std::string words;
        std::string choice;
    };
    for (const auto& c :
         {Hint{"Night", "No schedule: once started, it runs for the time it is started for, then ends.",
               "Not on a schedule"},
          Hint{"Kept",
               "No schedule: once started, it is locked for the time it is started for, then runs on until it is "
               "stopped.",
               "Not on a schedule"},
          Hint{"Work", "No schedule: once started, this block runs all the time until it is stopped.",
               "All the time, once started"}}) {
        SCOPED_TRACE(c.block);
        openBlock(c.block);
        EXPECT_TRUE(says("editor-hints", c.words)) << text("editor-hints");
        EXPECT_EQ(run("document.querySelector('input[name=block-type][value=continuous]').parentElement.textContent"),
                  " " + c.choice);
    }
    for (const auto& [name, words] :
         {std::pair{"Held",
                    "This device block is locked, so it can only be made stronger until its lock ends: you can drop "
                    "its time budget and make it run all the time. What it does to the computer stays as it is, and "
                    "so does its schedule."},
          std::pair{"Diary",
                    "This block is locked, so it can only be made stronger until its lock ends: you can add websites, "
                    "applications, folders, files and titles, remove exceptions, drop its time budget and make it run "
                    "all the time. Nothing can be removed from it, no exception added, and its schedule stays as it "
                    "is."}}) {
        SCOPED_TRACE(name);
        openBlock(name);
        EXPECT_EQ(property("#editor-locked", "hidden"), false);
        EXPECT_EQ(text("editor-locked"), words);
    }

    const std::string first = "document.querySelector('dialog.page-dialog input[name=start-lock]').value";
    const std::string chosen = "document.querySelector('dialog.page-dialog input[name=start-lock]:checked').value";
    const std::string button = "document.querySelector('dialog.page-dialog button.default').textContent";
    run(clickRowActionScript("Evening"));
    ASSERT_TRUE(settle("document.querySelector('dialog.page-dialog')"));
    EXPECT_EQ(run(first), "as-is");
    EXPECT_EQ(run(chosen), "as-is");
    EXPECT_EQ(property("#start-warning", "hidden"), true);
    // The button says what the start chosen does: only a start for a time blocks the device at once.
    EXPECT_EQ(run(button), "Start on its schedule");
    for (const auto& [start, words] : {std::pair{"timed", "Block this device"},
                                       {"password", "Start on its schedule"},
                                       {"free", "Block this device"},
                                       {"randomText", "Start on its schedule"},
                                       {"as-is", "Start on its schedule"}}) {
        SCOPED_TRACE(start);
        click(std::string("dialog.page-dialog input[name=start-lock][value=") + start + "]");
        EXPECT_EQ(run(button), words);
    }
    click("dialog.page-dialog button.cancel");
    ASSERT_TRUE(dialogClosed());

    // Not on a schedule, a start for a time; each confirmed as the menu words it.
    run(clickRowActionScript("Night"));
    ASSERT_TRUE(settle("document.querySelector('dialog.page-dialog')"));
    EXPECT_EQ(run(chosen), "timed");
    EXPECT_EQ(run(button), "Block this device");
    struct Duration {
        std::string choice;  // "timed" for the menu's list, "free" for the amount and unit
        std::string value;
        std::string unit;
        std::string words;
    };
    for (const auto& c : {Duration{"free", "1", "minutes", "1 minute"}, Duration{"free", "1", "hours", "1 hour"},
                          Duration{"free", "2", "days", "2 days"}, Duration{"timed", "60", "", "1 hour"},
                          Duration{"timed", "5", "", "5 minutes"}}) {
        SCOPED_TRACE(c.words);
        if (c.choice == "free") {
            choose("#start-free", c.value);
            choose("#start-free-unit", c.unit);
        } else {
            choose("#start-minutes", c.value);
        }
        EXPECT_EQ(run(chosen), c.choice);
        confirmDialog();
        const std::string asked = "document.querySelector('dialog.page-dialog:last-of-type p')?.textContent";
        EXPECT_TRUE(settle(
            asked + " === " + javaScriptLiteral("Are you sure you want to Block this device for " + c.words + "?")))
            << run(asked);
        click("dialog.page-dialog:last-of-type button.cancel");
        EXPECT_TRUE(
            settle("document.querySelector('dialog.page-dialog .field-message').textContent === "
                   "'Nothing was started.'"));
    }
    click("dialog.page-dialog button.cancel");
    ASSERT_TRUE(dialogClosed());
    EXPECT_TRUE(std::none_of(messages.begin(), messages.end(), [](const auto& m) { return m.name == "StartBlock"; }));
}

// A lock for a set time ends at the minute the agent stores, and the page says that minute to the
// last: never a count of minutes, rounded up and left standing as the time passes.
TEST_F(BlockEditorTest, ALockForASetTimeIsSaidByItsEndToItsLastMinute) {
    // A few minutes ahead of the agent's clock, whenever the test runs, at a whole minute, as a
    // timed start stores its end: the stored stamp, the end as the page shows it, and the instant.
    struct End {
        std::string stamp;
        std::string shown;
        double milliseconds = 0;
    };
    const auto endAfter = [](double seconds) {
        const auto local = platform::local_calendar::components(platform::systemClock().now().plusSeconds(seconds));
        const auto two = [](int number) { return std::string(number < 10 ? "0" : "") + std::to_string(number); };
        const auto instant =
            platform::local_calendar::date(local.year, local.month, local.day, local.hour, local.minute);
        return End{std::to_string(local.year) + "," + std::to_string(local.month) + "," + std::to_string(local.day) +
                       "," + std::to_string(local.hour) + "," + std::to_string(local.minute),
                   std::to_string(local.year) + "-" + two(local.month) + "-" + two(local.day) + " " + two(local.hour) +
                       ":" + two(local.minute),
                   instant ? instant->secondsSince1970() * 1000 : 0.0};
    };
    const auto work = endAfter(10 * 60);
    ASSERT_GT(work.milliseconds, 0);
    document["blocks"]["Work"]["enabled"] = "true";
    document["blocks"]["Work"]["lock"] = work.stamp;
    document["blocks"]["Later"] = block();
    document["blocks"]["Kept"] = block({{"lockUnblock", "false"}});
    // Held with no end stored: by a password, and outside a time window twelve hours away.
    document["blocks"]["Diary"] =
        block({{"enabled", "true"}, {"lock", "password"}, {"break", "allowance,30,m,day,0,0,0"}});
    const auto away =
        std::to_string((platform::local_calendar::components(platform::systemClock().now()).hour + 12) % 24);
    document["blocks"]["Office"] =
        block({{"enabled", "true"}, {"lock", "window"}, {"window", "unlock@" + away + ",0@" + away + ",1@0123456"}});
    allowances = {{"Diary", "1500"}};
    ASSERT_NO_FATAL_FAILURE(openPage());
    const auto cellOf = [](const std::string& name, int column) {
        return "Array.from(document.querySelectorAll('#blocks-list tr')).find((r) => r.querySelector('th').textContent "
               "=== " +
               javaScriptLiteral(name) + ").querySelector('td:nth-child(" + std::to_string(column) + ")').textContent";
    };
    // The time left until the stored end, said as the lock's column says the end, and kept
    // current by the page's own clock with nothing else drawn again.
    const std::string words = "Locked until " + work.shown;
    const std::string timeLeft = cellOf("Work", 7);
    for (const auto& [before, left] :
         {std::pair{40.0, "40 s"}, std::pair{100.0, "1 min 40 s"}, std::pair{2 * 3600.0 + 5 * 60 + 30, "2 h 5 min"},
          std::pair{3 * 86400.0 + 4 * 3600, "3 days 4 h"}, std::pair{-3.0, "0 s"}}) {
        SCOPED_TRACE(left);
        stopPageClock(work.milliseconds - before * 1000);
        EXPECT_TRUE(settle(timeLeft + " === " + javaScriptLiteral(left))) << run(timeLeft);
        EXPECT_EQ(run(cellOf("Work", 4)), words);
    }
    // With no end stored, the lock is the Lock column's to say, and an allowance still has its line.
    EXPECT_EQ(run(cellOf("Diary", 4)), "Locked: its password opens it");
    EXPECT_EQ(run(cellOf("Diary", 7)), "Allowance: 25 min");
    EXPECT_EQ(run(cellOf("Office", 4)).get<std::string>().starts_with("Locked until "), true);
    EXPECT_EQ(run(cellOf("Office", 7)), "");
    // 40 seconds before the end, the page drawn again.
    movePageClock(work.milliseconds - 40'000);
    pushSettings();
    ASSERT_TRUE(settle("window.realDate && " + timeLeft + ".endsWith(' s')"));
    openBlock("Work");
    EXPECT_EQ(text("editor-summary"), "Running. Lock: " + words + ".");
    EXPECT_TRUE(pumpUntil([&] { return lastToolTip().ends_with("\nWork: locked until " + work.shown); }))
        << lastToolTip();

    // Started for a time, a block is said to be locked until the end the agent stored, which stays
    // true after it.
    run(clickRowActionScript("Later"));
    ASSERT_TRUE(settle("document.querySelector('dialog.page-dialog')"));
    EXPECT_EQ(text("start-whole-minute"),
              "A lock for a time ends at a whole minute, once at least the time chosen has passed.");
    choose("#start-minutes", "5");
    const auto later = endAfter(6 * 60);
    document["blocks"]["Later"]["enabled"] = "true";
    document["blocks"]["Later"]["lock"] = later.stamp;
    confirmDialog();
    ASSERT_TRUE(dialogClosed());
    EXPECT_EQ(postedBody("StartBlock"), (json{{"name", "Later"}, {"lock", "timed"}, {"value", "5"}}));
    const std::string started = "\u201cLater\u201d started. It is locked until " + later.shown + ".";
    EXPECT_TRUE(says("status", started)) << text("status");
    // Drawn again before its end, it is as said; once it has ended, the word of its end takes the
    // place of its start's.
    stopPageClock(later.milliseconds - 1000);
    document["blocks"]["Later"]["web"] = {"later.example"};
    pushSettings();
    ASSERT_TRUE(settle(cellOf("Later", 5) + " === '1'"));
    EXPECT_EQ(text("status"), started);
    document["blocks"]["Later"]["enabled"] = "false";
    document["blocks"]["Later"]["lock"] = "none";
    stopPageClock(later.milliseconds + 2000);
    pushSettings();
    EXPECT_TRUE(settle("document.getElementById('status').textContent === " +
                       javaScriptLiteral("\u201cLater\u201d ended at " + later.shown + ".")))
        << text("status");

    // A block that runs on once its lock is over is said to be no longer locked.
    run(clickRowActionScript("Kept"));
    ASSERT_TRUE(settle("document.querySelector('dialog.page-dialog')"));
    choose("#start-minutes", "5");
    document["blocks"]["Kept"]["enabled"] = "true";
    document["blocks"]["Kept"]["lock"] = later.stamp;
    confirmDialog();
    ASSERT_TRUE(dialogClosed());
    EXPECT_TRUE(says("status", "\u201cKept\u201d started. It is locked until " + later.shown + ".")) << text("status");
    document["blocks"]["Kept"]["lock"] = "none";
    pushSettings();
    EXPECT_TRUE(
        settle("document.getElementById('status').textContent === " +
               javaScriptLiteral("\u201cKept\u201d is no longer locked: its lock ended at " + later.shown + ".")))
        << text("status");
}

// A block held only by its locking dated autostart can be stopped, and stays locked until that
// date all the same: its start, its row and the tool tip say so, and none says it is locked as a
// lock that keeps it from being stopped is.
TEST_F(BlockEditorTest, ABlockHeldByItsLockingAutostartIsSaidToBeStoppableNotWeakened) {
    locksNow = platform::local_calendar::date(2026, 3, 4, 10, 0);
    ASSERT_TRUE(locksNow);
    document["blocks"]["Held"] = block({{"autostart", "time,2026,3,11,10,0,true"}});
    document["blocks"]["Diary"] =
        block({{"lock", "password"}, {"password", "secret"}, {"autostart", "time,2026,3,11,10,0,true"}});
    ASSERT_NO_FATAL_FAILURE(openPage());
    const auto lockCell = [&](const std::string& name) {
        const auto cell =
            run("Array.from(document.querySelectorAll('#blocks-list tr')).find((r) => "
                "r.querySelector('th').textContent === " +
                javaScriptLiteral(name) + ").querySelector('td:nth-child(4)').textContent");
        return cell.is_string() ? cell.get<std::string>() : cell.dump();
    };
    const std::string date = "2026-03-11 10:00";
    EXPECT_EQ(lockCell("Held"), "Locked until " + date + ", when it starts by itself");

    struct Case {
        std::string name;
        std::string start;  // the start chosen in its dialog
        std::string said;   // on the status line after the block's name
        std::string cell;   // its lock, in the list
    };
    const Case cases[] = {
        // Opened with its password, it stops, and its autostart holds it as before.
        {"Diary", "as-is",
         "started. It is locked: its password opens it. Its autostart on " + date +
             " keeps it locked until then, running or not.",
         "Locked: its password opens it; its autostart keeps it locked until " + date + ", running or not"},
        {"Held", "none",
         "started. Its autostart on " + date + " keeps it locked until then: it can be stopped, not weakened.",
         "Locked by its autostart until " + date + ": it can be stopped, not weakened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(clickRowActionScript(c.name));
        click("input[name=start-lock][value=" + c.start + "]");
        document["blocks"][c.name]["enabled"] = "true";
        confirmDialog();
        ASSERT_TRUE(dialogClosed());
        EXPECT_EQ(postedBody("StartBlock"), (json{{"name", c.name}, {"lock", c.start}}));
        const std::string words = "\u201c" + c.name + "\u201d " + c.said;
        EXPECT_TRUE(settle("document.getElementById('status').textContent === " + javaScriptLiteral(words)))
            << text("status");
        EXPECT_EQ(lockCell(c.name), c.cell);
    }
    EXPECT_TRUE(pumpUntil([&] { return lastToolTip().ends_with("\nHeld: locked by its autostart until " + date); }))
        << lastToolTip();

    // Once the date has passed, nothing holds it, and the status line says so in place of its start.
    locksNow = platform::local_calendar::date(2026, 3, 11, 10, 1);
    ASSERT_TRUE(locksNow);
    stopPageClock(locksNow->secondsSince1970() * 1000);
    pushSettings();
    EXPECT_TRUE(settle("document.getElementById('status').textContent === " +
                       javaScriptLiteral("\u201cHeld\u201d is no longer locked: its lock ended at " + date + ".")))
        << text("status");
}

// A block held by its locking dated autostart keeps that date: moved sooner, it would come at once
// and free the block. The page offers no other date, as the agent takes none.
TEST_F(BlockEditorTest, ALockingAutostartsDateStaysAsItIsWhileItHoldsTheBlock) {
    locksNow = platform::local_calendar::date(2026, 3, 4, 10, 0);
    ASSERT_TRUE(locksNow);
    document["blocks"]["Held"] = block({{"autostart", "time,2026,3,11,10,0,true"}});
    ASSERT_NO_FATAL_FAILURE(openPage());
    openBlock("Held");
    EXPECT_TRUE(says("autostart-held", "\u201cHeld\u201d is locked, so its autostart can\u2019t be removed or moved."))
        << text("autostart-held");
    for (const char* control : {"#autostart-kind", "#autostart-day", "#autostart-time", "#autostart-locks"}) {
        EXPECT_EQ(property(control, "disabled"), true) << control;
    }
}

// A block held by its locking dated autostart takes a random text no shorter than its own, at a
// start or in its lock: the Start dialog says so before anything is typed, and the form refuses a
// shorter one.
TEST_F(BlockEditorTest, TheShortestRandomTextABlockHeldByItsAutostartTakesIsSaidBeforeItIsTyped) {
    locksNow = platform::local_calendar::date(2026, 3, 4, 10, 0);
    ASSERT_TRUE(locksNow);
    document["blocks"]["Held"] = block({{"autostart", "time,2026,3,11,10,0,true"}, {"randomTextLength", "40"}});
    ASSERT_NO_FATAL_FAILURE(openPage());
    run(clickRowActionScript("Held"));
    ASSERT_TRUE(settle("document.querySelector('dialog.page-dialog')"));
    EXPECT_TRUE(
        settle("document.querySelector('input[name=start-lock][value=randomText]').parentElement.textContent"
               ".includes('characters (at least 40)')"));
    EXPECT_EQ(property("#start-length", "value"), "40");
    click("dialog.page-dialog button.cancel");
    ASSERT_TRUE(dialogClosed());

    openBlock("Held");
    choose("#lock-kind", "randomText");
    choose("#lock-random-length", "39");
    EXPECT_TRUE(says("lock-message", "its random text can\u2019t get shorter"));
}

}  // namespace
}  // namespace stillmoor::testing
