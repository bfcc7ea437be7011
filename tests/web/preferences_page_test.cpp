#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/local_calendar.h"
#include "shared/settings.h"
#include "tests/support/page_scripts.h"
#include "tests/web/page_fixture.h"

namespace stillmoor::testing {
namespace {

using nlohmann::json;

class PreferencesPageTest : public PageFixture {
protected:
    void openPreferences() {
        ASSERT_NO_FATAL_FAILURE(openPage());
        clickOn(".tab[data-view=prefs]");
        ASSERT_TRUE(settle("!document.getElementById('prefs-view').hidden"));
    }

    // Answers the page's question for the guard's table, once it has asked.
    void answerRules() {
        auto asked = takeRequest("rules");
        ASSERT_TRUE(asked);
        answerWithJson((*asked)["promiseId"].get<std::string>(), rulesAnswer);
        main.drain();
    }

    // Puts `text` into a field and leaves it, as the user does: in the field while they type, so
    // that what the page draws meanwhile leaves their text alone.
    void commit(const std::string& selector, const std::string& text) {
        EXPECT_EQ(
            run("((field) => { if (!field) return false; field.focus(); field.value = " + javaScriptLiteral(text) +
                "; field.dispatchEvent(new Event('input', {bubbles: true}));"
                " field.dispatchEvent(new Event('change', {bubbles: true})); field.blur(); return true; })"
                "(document.querySelector(" +
                javaScriptLiteral(selector) + "))"),
            true)
            << selector;
    }

    // The document the page saves for what `action` does.
    json savedBy(const std::function<void()>& action) {
        const auto before = savedDocuments.size();
        action();
        EXPECT_TRUE(pumpUntil([&] { return savedDocuments.size() > before; })) << "nothing was saved";
        return savedDocuments.size() > before ? savedDocuments.back() : json();
    }

    void clickOn(const std::string& selector) { EXPECT_TRUE(browser->click(session, selector)) << selector; }

    json lastMessageBody(const std::string& name) {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
            if (it->name == name) return json::parse(it->body);
        }
        return nullptr;
    }

    bool says(const std::string& id, const std::string& words) {
        return settle("document.getElementById(" + javaScriptLiteral(id) + ").textContent.includes(" +
                      javaScriptLiteral(words) + ")");
    }
};

// Sets the option `key` through its control as a user would, and answers the value it should now
// have: a box clicked, another choice chosen, 30 written in a field, a password typed twice, an area
// ticked.
constexpr const char* kSetThroughThePage = R"((key) => {
  const control = document.querySelector('[data-option="' + key + '"], [data-additional="' + key + '"]');
  if (!control) return null;
  const changed = (node) => node.dispatchEvent(new Event('change', {bubbles: true}));
  if (key === 'password') {
    control.value = 'sesame';
    document.getElementById('pref-password-repeat').value = 'sesame';
    document.getElementById('password-form').requestSubmit();
    return 'sesame';
  }
  if (key === 'passwordStrict') {
    control.querySelector('input.area[value=newblocks]').click();
    return 'newblocks';
  }
  if (control.type === 'checkbox') {
    control.click();
    return control.checked ? 'true' : 'false';
  }
  if (control.tagName === 'SELECT') {
    control.value = Array.from(control.options).find((option) => option.value !== control.value).value;
    changed(control);
    return control.value;
  }
  control.value = '30';
  changed(control);
  return '30';
})";

// The value a control shows, as the option's text.
constexpr const char* kShownValue = R"((key) => {
  const control = document.querySelector('[data-option="' + key + '"], [data-additional="' + key + '"]');
  if (key === 'passwordStrict') {
    const ticked = Array.from(control.querySelectorAll('input:checked'), (box) => box.value);
    return ticked.length ? ticked.join(',') : 'false';
  }
  if (control.type === 'checkbox') return control.checked ? 'true' : 'false';
  return control.value;
})";

TEST_F(PreferencesPageTest, EveryOptionHasAControlThatShowsItsDefaultAndSavesItsChange) {
    // A whole document, as the codec reads it, without a single option.
    shared::Settings whole;
    whole.blocks["Work"] = shared::makeDefaultBlock();
    document = json::parse(*shared::encodeSettings(whole));
    document["settings"] = json::object();
    ASSERT_NO_FATAL_FAILURE(openPreferences());
    ASSERT_TRUE(settle("document.querySelectorAll('#prefs-body [data-option]').length > 0"));

    const auto shown = run("Array.from(document.querySelectorAll('[data-option]'), (c) => c.dataset.option)");
    std::set<std::string> controls(shown.begin(), shown.end());
    std::set<std::string> keys;
    for (const auto& option : shared::subSettingsOptions()) {
        const std::string key(option.key);
        keys.insert(key);
        EXPECT_TRUE(controls.contains(key)) << "no control sets the option \"" << key << "\"";
    }
    for (const auto& control : controls) EXPECT_TRUE(keys.contains(control)) << "a control for no option: " << control;
    EXPECT_EQ(shown.size(), controls.size()) << "an option with two controls";
    EXPECT_EQ(run("Array.from(document.querySelectorAll('[data-additional]'), (c) => c.dataset.additional)"),
              (json{"blocksOrder", "scheduleShowAll"}));

    // A document without the options shows what they then mean.
    const shared::SubSettings defaults = shared::makeDefaultSubSettings();
    for (const auto& option : shared::subSettingsOptions()) {
        const std::string key(option.key);
        EXPECT_EQ(run("(" + std::string(kShownValue) + ")(" + javaScriptLiteral(key) + ")"),
                  *shared::subSettingsValue(defaults, key))
            << key;
    }

    std::vector<std::pair<std::string, bool>> members;
    for (const auto& option : shared::subSettingsOptions()) members.emplace_back(option.key, true);
    members.emplace_back("blocksOrder", false);
    members.emplace_back("scheduleShowAll", false);
    json previous = document;
    for (const auto& [key, isOption] : members) {
        SCOPED_TRACE(key);
        const auto before = savedDocuments.size();
        const auto expected = run("(" + std::string(kSetThroughThePage) + ")(" + javaScriptLiteral(key) + ")");
        ASSERT_TRUE(expected.is_string());
        ASSERT_TRUE(pumpUntil([&] { return savedDocuments.size() > before; })) << "not saved";
        const json saved = savedDocuments.back();
        json wanted = previous;
        // The settings password goes apart from the document, which never carries one.
        const bool apart = key == "password";
        if (apart) {
            EXPECT_EQ(savedPasswords.back(), (json{{"settings", expected}}));
        } else {
            wanted[isOption ? "settings" : "additional"][key] = expected;
        }
        EXPECT_EQ(saved, wanted) << "only the option changes";
        const auto decoded = shared::decodeSettings(saved.dump());
        ASSERT_TRUE(decoded);
        if (isOption && !apart) {
            EXPECT_EQ(shared::subSettingsValue(decoded->settings, key), expected.get<std::string>());
        }
        previous = saved;
        // The agent gives the document back with the password's member, empty.
        if (apart) previous["settings"]["password"] = "";
        ASSERT_TRUE(
            settle("document.getElementById('status').textContent.includes('aved') || "
                   "document.getElementById('status').textContent.includes('password was set')"));
        run("document.getElementById('status').textContent = '', true");
    }
}

// With a large document the agent took seconds to answer a save: a second option changed meanwhile
// flipped back to its old value when the first save's answer came, and a click then undid it. The
// same option changed back meanwhile was not saved at all.
TEST_F(PreferencesPageTest, AFieldWithAChangeOnItsWayIsNotRedrawnFromAnEarlierSavesAnswer) {
    ASSERT_NO_FATAL_FAILURE(openPreferences());
    holdSaveAnswers = true;
    const auto set = [&](const std::string& key) {
        const auto before = savedDocuments.size();
        const auto value = run("(" + std::string(kSetThroughThePage) + ")(" + javaScriptLiteral(key) + ")");
        EXPECT_TRUE(pumpUntil([&] { return savedDocuments.size() > before; })) << key << " was not saved";
        return value.is_string() ? value.get<std::string>() : std::string();
    };
    const auto shown = [&](const std::string& key) {
        return run("(" + std::string(kShownValue) + ")(" + javaScriptLiteral(key) + ")");
    };
    // Whether the page has taken the answer that stores `value` as `key`.
    const auto stored = [&](const std::string& key, const std::string& value) {
        const auto taken = "import('./js/model.js').then((m) => m.state.settings.settings[" + javaScriptLiteral(key) +
                           "] === " + javaScriptLiteral(value) + ")";
        return pumpUntil([&] { return browser->evaluate(session, taken) == json(true); });
    };
    // A switch, a choice, a field of minutes, the areas of the settings password, the first one again.
    for (const std::string second :
         {"notifyEnd", "weekStart", "notifyWarningPeriod", "passwordStrict", "notifyStart"}) {
        SCOPED_TRACE(second);
        heldSaveAnswers.clear();
        const auto first = set("notifyStart");
        const auto wanted = set(second);
        ASSERT_EQ(heldSaveAnswers.size(), 2u);
        // The second save is made to the document as the page shows it, the first change in it.
        EXPECT_EQ(savedBases.back()["settings"]["notifyStart"], first);
        EXPECT_EQ(savedDocuments.back()["settings"][second], wanted);

        answerWithJson(heldSaveAnswers[0].first, heldSaveAnswers[0].second);
        ASSERT_TRUE(stored("notifyStart", first));
        EXPECT_EQ(shown(second), wanted);
        if (second != "notifyStart") {
            EXPECT_EQ(shown("notifyStart"), first);
        }

        answerWithJson(heldSaveAnswers[1].first, heldSaveAnswers[1].second);
        ASSERT_TRUE(stored(second, wanted));
        EXPECT_EQ(shown(second), wanted);
        EXPECT_EQ(document["settings"][second], wanted);
        if (second != "notifyStart") {
            EXPECT_EQ(shown("notifyStart"), first);
            EXPECT_EQ(document["settings"]["notifyStart"], first);
        }
    }
}

// Two options changed at once in a large document: the foot said "Saved." when the first save was
// answered, while the second was still on its way, stored only seconds later. It says that saving
// goes on until the last is answered.
TEST_F(PreferencesPageTest, TheFootSaysSavedOnlyOnceNoChangeIsOnItsWay) {
    ASSERT_NO_FATAL_FAILURE(openPreferences());
    holdSaveAnswers = true;
    std::vector<std::string> values;
    for (const std::string key : {"notifyStart", "notifyEnd"}) {
        const auto before = savedDocuments.size();
        values.push_back(
            run("(" + std::string(kSetThroughThePage) + ")(" + javaScriptLiteral(key) + ")").get<std::string>());
        ASSERT_TRUE(pumpUntil([&] { return savedDocuments.size() > before; })) << key << " was not saved";
    }
    ASSERT_EQ(heldSaveAnswers.size(), 2u);
    // Once the page has taken the answer that stores `value` as `key`, what the foot says of it.
    const auto footOnceTaken = [&](const std::string& key, const std::string& value) {
        const auto said = "import('./js/model.js').then((m) => m.state.settings.settings[" + javaScriptLiteral(key) +
                          "] === " + javaScriptLiteral(value) + " && document.getElementById('status').textContent)";
        json foot;
        pumpUntil([&] {
            foot = browser->evaluate(session, said).value_or(nullptr);
            return foot.is_string() && !foot.get<std::string>().empty();
        });
        return foot;
    };
    answerWithJson(heldSaveAnswers[0].first, heldSaveAnswers[0].second);
    EXPECT_EQ(footOnceTaken("notifyStart", values[0]), "Saving\u2026");
    answerWithJson(heldSaveAnswers[1].first, heldSaveAnswers[1].second);
    EXPECT_EQ(footOnceTaken("notifyEnd", values[1]), "Saved.");
}

// The notes on what does nothing on Linux once began with a character Debian's default fonts
// (DejaVu) lack, drawn as an empty box.
TEST_F(PreferencesPageTest, EveryCharacterThePreferencesShowIsOneTheDefaultFontsDraw) {
    ASSERT_NO_FATAL_FAILURE(openPreferences());
    ASSERT_TRUE(settle("document.querySelectorAll('#prefs-body .linux-note').length > 0"));
    // What the page draws: its text, what its style adds before and after elements, and the hints
    // in empty fields. Of those, the fonts draw Latin-1, the general punctuation up to the
    // ellipsis and the minus sign.
    const auto missing = run(R"((() => {
      const shown = [document.body.textContent];
      for (const element of document.querySelectorAll('body, body *')) {
        for (const place of ['::before', '::after']) shown.push(getComputedStyle(element, place).content);
        if (element.placeholder) shown.push(element.placeholder);
      }
      const drawn = /[\s\u0020-\u007e\u00a0-\u00ff\u2010-\u2027\u2212]/u;
      return [...new Set(Array.from(shown.join('')))].filter((c) => !drawn.test(c))
          .map((c) => 'U+' + c.codePointAt(0).toString(16).toUpperCase());
    })())");
    EXPECT_EQ(missing, json::array());
    // The note's mark is drawn instead.
    EXPECT_NE(run("getComputedStyle(document.querySelector('#prefs-body .linux-note'), '::before').maskImage")
                  .get<std::string>()
                  .find("data:image/svg+xml"),
              std::string::npos);
}

TEST_F(PreferencesPageTest, WhileABlockIsLockedWhatWouldWeakenItIsDisabledWithTheReason) {
    rulesAnsweredAtOnce = false;
    document["blocks"]["Work"] = block({{"enabled", "true"}, {"lock", "password"}});
    document["settings"] = {{"statsEnabled", "true"},    {"blockTimeChange", "true"}, {"blockCharity", "yes"},
                            {"blockInstaller", "false"}, {"blockMode", "exit"},       {"extensionGracePeriod", "60"},
                            {"theme", "light"},          {"show24hour", "true"}};
    ASSERT_NO_FATAL_FAILURE(openPreferences());
    const auto disabled = [&](const std::string& selector) {
        return run("document.querySelector(" + javaScriptLiteral(selector) + ").disabled");
    };
    // Until the guard's table has come, the page holds every option, as the guard holds one it can't read.
    ASSERT_TRUE(settle("document.getElementById('pref-theme')"));
    EXPECT_EQ(disabled("#pref-theme"), true);
    EXPECT_EQ(run("document.getElementById('prefs-locked').hidden"), false);
    ASSERT_NO_FATAL_FAILURE(answerRules());
    ASSERT_TRUE(settle("!document.getElementById('pref-theme').disabled"));

    struct Case {
        std::string selector;
        bool disabled;
        std::string reason;  // beside the control; empty: none
    };
    const std::vector<Case> cases = {
        {"#pref-statsEnabled", true, "statistics, so they stay on"},
        {"#pref-blockTimeChange", true, "stays on"},
        {"#pref-blockCharity", true, "stays on"},
        {"#pref-blockInstaller", false, ""},
        {"#pref-blockMode", false, "are quit"},
        {"#pref-blockMode option[value=minimize]", true, ""},
        {"#pref-blockMode option[value=exit]", false, ""},
        {"#pref-extensionGracePeriod", false, "less time"},
        {"#pref-passwordStrict input.area", true, ""},
        {"#pref-password", true, ""},
        {"#pref-theme", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(disabled(c.selector), c.disabled);
        if (c.reason.empty()) continue;
        const auto id = c.selector.substr(1);
        EXPECT_EQ(run("document.getElementById(" + javaScriptLiteral(id + "-held") + ").textContent.includes(" +
                      javaScriptLiteral(c.reason) + ")"),
                  true);
    }
    EXPECT_EQ(run("document.getElementById('pref-password-held').textContent.includes('settings password')"), true);

    // A longer grace period is refused beside the field, which keeps what was typed, in question:
    // the refusal says what was refused, the note above it why, each once. A shorter one is saved.
    const auto saves = savedDocuments.size();
    commit("#pref-extensionGracePeriod", "90");
    EXPECT_TRUE(says("pref-extensionGracePeriod-message", "Not saved: 90 seconds is more than the 60 set now."));
    EXPECT_EQ(run("document.getElementById('pref-extensionGracePeriod-held').textContent"),
              "A block is locked, so browsers can be given less time without the extension, not more, until its "
              "lock ends.");
    EXPECT_EQ(run("document.getElementById('pref-extensionGracePeriod').value"), "90");
    EXPECT_EQ(run("document.getElementById('pref-extensionGracePeriod').getAttribute('aria-invalid')"), "true");
    EXPECT_EQ(savedDocuments.size(), saves);
    EXPECT_EQ(savedBy([&] { commit("#pref-extensionGracePeriod", "30"); })["settings"]["extensionGracePeriod"], "30");

    // What the page could not know is said by the agent, beside the control, which shows the
    // document as it is.
    saveResult = "refused";
    saveReason = "A block is locked, so the strict options can't be relaxed.";
    savedBy([&] { clickOn("#pref-blockInstaller"); });
    EXPECT_TRUE(says("pref-blockInstaller-message", saveReason));
    EXPECT_EQ(run("document.getElementById('pref-blockInstaller').checked"), false);

    // Unlocked, everything may change.
    document["blocks"]["Work"]["lock"] = "none";
    pushSettings();
    ASSERT_TRUE(settle("!document.getElementById('pref-statsEnabled').disabled"));
    EXPECT_EQ(disabled("#pref-blockMode option[value=minimize]"), false);
    EXPECT_EQ(disabled("#pref-password"), false);
    EXPECT_EQ(run("document.getElementById('prefs-locked').hidden"), true);
}

// A refusal beside a field went with the next change of another option, whose "Saved." then stood
// beside a field still showing what was not saved.
TEST_F(PreferencesPageTest, ARefusedFieldIsToldUntilItIsPutRightAndNoChangeCallsItSaved) {
    document["settings"] = {{"extensionGracePeriod", "40"}, {"notifyWarningPeriod", "2"}};
    ASSERT_NO_FATAL_FAILURE(openPreferences());
    const std::string grace = "\u201cSeconds a browser may run without the extension before it is closed\u201d";
    const std::string graceRefused = "Write whole seconds in tens, from 10 to 3600.";
    const auto shows = [&](const std::string& id) {
        return run("((m) => m.hidden ? '' : m.textContent)(document.getElementById(" + javaScriptLiteral(id) + "))");
    };
    // What the foot says once `action` has saved a change.
    const auto footAfter = [&](const std::function<void()>& action) {
        run("document.getElementById('status').textContent = '', true");
        savedBy(action);
        EXPECT_TRUE(settle("document.getElementById('status').textContent !== ''"));
        return run("document.getElementById('status').textContent");
    };
    commit("#pref-extensionGracePeriod", "45");
    ASSERT_TRUE(says("pref-extensionGracePeriod-message", graceRefused));

    // Other changes, one after another, leave the refusal beside the field, and the foot names each
    // such field, in the page's order.
    EXPECT_EQ(footAfter([&] { clickOn("#pref-blockInactive"); }),
              "\u201cBlock blocked websites in background tabs too\u201d is saved. " + grace +
                  " still shows 45, which was not saved: 40 is kept.");
    commit("#pref-notifyWarningPeriod", "");
    ASSERT_TRUE(says("pref-notifyWarningPeriod-message", "Write whole minutes"));
    EXPECT_EQ(footAfter([&] { clickOn("#pref-blockSplit"); }),
              "\u201cBlock blocked websites in split views\u201d is saved. \u201cMinutes before its start\u201d is "
              "still empty, which was not saved: 2 is kept. " +
                  grace + " still shows 45, which was not saved: 40 is kept.");
    EXPECT_EQ(shows("pref-extensionGracePeriod-message"), graceRefused);
    EXPECT_EQ(run("document.getElementById('pref-extensionGracePeriod').value"), "45");
    // Nor does another view's word take it.
    clickOn(".tab[data-view=stats]");
    clickOn(".tab[data-view=prefs]");
    ASSERT_TRUE(settle("!document.getElementById('prefs-view').hidden"));
    EXPECT_EQ(shows("pref-extensionGracePeriod-message"), graceRefused);

    // Put right, a field is saved and told no more.
    EXPECT_EQ(footAfter([&] { commit("#pref-notifyWarningPeriod", "5"); }),
              "\u201cMinutes before its start\u201d is saved. " + grace +
                  " still shows 45, which was not saved: 40 is kept.");
    EXPECT_EQ(document["settings"]["notifyWarningPeriod"], "5");
    EXPECT_EQ(shows("pref-notifyWarningPeriod-message"), "");
    EXPECT_EQ(shows("pref-extensionGracePeriod-message"), graceRefused);
    // Given back the value stored, it is told no more either.
    commit("#pref-extensionGracePeriod", " 40 ");
    ASSERT_TRUE(settle("document.getElementById('pref-extensionGracePeriod-message').hidden"));
    EXPECT_EQ(run("document.getElementById('pref-extensionGracePeriod').getAttribute('aria-invalid')"), nullptr);
    EXPECT_EQ(footAfter([&] { clickOn("#pref-blockEmbedded"); }), "Saved.");
    // Nor once what it shows is stored, even where the page would not have stored it.
    commit("#pref-extensionGracePeriod", "45");
    ASSERT_TRUE(says("pref-extensionGracePeriod-message", graceRefused));
    document["settings"]["extensionGracePeriod"] = "45";
    pushSettings();
    ASSERT_TRUE(settle("document.getElementById('pref-extensionGracePeriod-message').hidden"));
    EXPECT_EQ(footAfter([&] { clickOn("#pref-blockEmbedded"); }), "Saved.");
    EXPECT_EQ(shows("pref-extensionGracePeriod-message"), "");
}

// The settings password is held by the blocks that are locked: it names them, and when each lock
// ends where it ends by itself, so that the user knows when it can change.
TEST_F(PreferencesPageTest, TheHeldSettingsPasswordNamesTheLockedBlocksAndWhenTheirLocksEnd) {
    locksNow = platform::local_calendar::date(2026, 3, 4, 10, 0);
    ASSERT_TRUE(locksNow);
    ASSERT_NO_FATAL_FAILURE(openPreferences());
    const std::string keeps = ", so the settings password and what it protects stay as they are ";
    const auto password = block({{"enabled", "true"}, {"lock", "password"}});
    const auto timed = block({{"enabled", "true"}, {"lock", "2026,3,4,17,0"}});
    struct Case {
        std::string what;
        json blocks;
        std::string text;
    };
    json many = {{"Free", block({{"enabled", "true"}})}};
    for (const char* name : {"A", "B", "C", "D", "E", "F", "G"}) many[name] = password;
    const Case cases[] = {
        {"a timed lock",
         {{"Work", timed}, {"Free", block({{"enabled", "true"}})}},
         "\u201cWork\u201d is locked until 2026-03-04 17:00" + keeps + "until then."},
        {"a lock only an opening ends",
         {{"Diary", password}},
         "\u201cDiary\u201d is locked" + keeps + "until its lock ends."},
        {"a locking dated autostart, switched off",
         {{"Held", block({{"autostart", "time,2026,3,11,10,0,true"}})}},
         "\u201cHeld\u201d is locked until 2026-03-11 10:00" + keeps + "until then."},
        {"a timed lock with a locking dated autostart beyond it",
         {{"Work", block({{"enabled", "true"}, {"lock", "2026,3,4,17,0"}, {"autostart", "time,2026,3,11,10,0,true"}})}},
         "\u201cWork\u201d is locked until 2026-03-11 10:00" + keeps + "until then."},
        {"several, a device block by its shown name",
         {{"Work", timed},
          {"Diary", password},
          {"Frostlock,Night", block({{"enabled", "true"}, {"timer", "2026,3,4,22,0"}})},
          {"Free", block({{"enabled", "true"}})}},
         "\u201cDiary\u201d, \u201cNight\u201d (until 2026-03-04 22:00) and \u201cWork\u201d (until 2026-03-04 17:00) "
         "are locked" +
             keeps + "until their locks end."},
        {"more than five", many,
         "\u201cA\u201d, \u201cB\u201d, \u201cC\u201d, \u201cD\u201d, \u201cE\u201d and 2 more blocks are locked" +
             keeps + "until their locks end."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        document["blocks"] = c.blocks;
        pushSettings();
        const std::string held = "document.getElementById('pref-password-held').textContent";
        EXPECT_TRUE(settle(held + " === " + javaScriptLiteral(c.text))) << run(held);
        EXPECT_EQ(run("document.getElementById('pref-password').disabled"), true);
    }
}

TEST_F(PreferencesPageTest, TheSettingsPasswordOpensThePreferencesAndGoesWithEachChange) {
    document["settings"] = {{"password", "letmein"}, {"passwordStrict", "settings"}};
    ASSERT_NO_FATAL_FAILURE(openPreferences());
    EXPECT_EQ(run("document.getElementById('prefs-gate').hidden"), false);
    EXPECT_EQ(run("document.getElementById('prefs-body').hidden"), true);
    EXPECT_TRUE(browser->fill(session, "#prefs-unlock-password", "guess"));
    EXPECT_TRUE(browser->submit(session, "#prefs-gate"));
    EXPECT_TRUE(says("prefs-unlock-message", "not right"));
    EXPECT_EQ(run("document.getElementById('prefs-body').hidden"), true);
    EXPECT_TRUE(browser->fill(session, "#prefs-unlock-password", "letmein"));
    EXPECT_TRUE(browser->submit(session, "#prefs-gate"));
    ASSERT_TRUE(settle("!document.getElementById('prefs-body').hidden"));

    EXPECT_EQ(savedBy([&] { clickOn("#pref-statsStrict"); })["settings"]["statsStrict"], "true");
    EXPECT_EQ(lastMessageBody("GetSettings")["settingsPassword"], "letmein");

    // Left and come back to, the view asks again.
    clickOn(".tab[data-view=blocks]");
    clickOn(".tab[data-view=prefs]");
    ASSERT_TRUE(settle("!document.getElementById('prefs-gate').hidden"));

    // Where it guards only the statistics, options change freely, but what it guards does not. The
    // word a new install's settings hold beside the areas is kept without a word about it.
    document["settings"]["passwordStrict"] = "blocks,stats";
    pushSettings();
    ASSERT_TRUE(settle("!document.getElementById('prefs-body').hidden"));
    EXPECT_EQ(run("document.getElementById('areas-kept').hidden"), true);
    EXPECT_EQ(savedBy([&] { clickOn("#pref-notifyBlock"); })["settings"]["notifyBlock"], "false");
    EXPECT_FALSE(lastMessageBody("GetSettings").contains("settingsPassword"));
    const auto saves = savedDocuments.size();
    clickOn("#pref-passwordStrict input.area[value=newblocks]");
    ASSERT_TRUE(settle("document.querySelector('dialog.page-dialog .settings-password')"));
    clickOn("dialog.page-dialog button.cancel");
    ASSERT_TRUE(settle("!document.querySelector('dialog.page-dialog')"));
    EXPECT_EQ(savedDocuments.size(), saves);
    EXPECT_EQ(run("document.querySelector('#pref-passwordStrict input.area[value=newblocks]').checked"), false);
    clickOn("#pref-passwordStrict input.area[value=newblocks]");
    EXPECT_TRUE(browser->fill(session, "dialog.page-dialog .settings-password", "letmein"));
    EXPECT_EQ(savedBy([&] { clickOn("dialog.page-dialog button.default"); })["settings"]["passwordStrict"],
              "newblocks,stats,blocks");
    EXPECT_EQ(lastMessageBody("GetSettings")["settingsPassword"], "letmein");
}

TEST_F(PreferencesPageTest, ARefusedRemovalOfTheSettingsPasswordIsSaidBesideRemoveWithNoFieldInQuestion) {
    document["settings"] = {{"password", "letmein"}, {"passwordStrict", "settings"}};
    document["blocks"]["Vault"] = block({{"lock", "spassword"}});
    ASSERT_NO_FATAL_FAILURE(openPreferences());
    EXPECT_TRUE(browser->fill(session, "#prefs-unlock-password", "letmein"));
    EXPECT_TRUE(browser->submit(session, "#prefs-gate"));
    ASSERT_TRUE(settle("!document.getElementById('prefs-body').hidden"));
    saveResult = "refused";
    saveReason =
        "The settings password can't be removed while \u201cVault\u201d is set to lock with it. Choose another lock "
        "first.";
    savedBy([&] { clickOn("#password-remove"); });
    EXPECT_TRUE(says("password-remove-message", saveReason));
    EXPECT_EQ(run("document.querySelectorAll('#prefs-password [aria-invalid=true]').length"), 0);
    EXPECT_EQ(run("document.getElementById('pref-password-message').hidden"), true);
}

TEST_F(PreferencesPageTest, ThePagesOwnOptionsDoWhatTheirNamesSay) {
    document["blocks"]["Work"] =
        block({{"type", "scheduled"},
               {"autostart", "window,21,30,12345"},
               {"lock", "2999,1,1,21,5"},
               {"enabled", "true"},
               {"schedule", {{{"id", "0"}, {"startTime", "1,21,30"}, {"endTime", "1,22,0"}, {"break", "none"}}}}});
    document["blocks"]["Alpha"] = block();
    document["blocks"]["Zulu"] = block();
    document["settings"] = json::object();
    ASSERT_NO_FATAL_FAILURE(openPage());
    const std::string rows =
        "Array.from(document.querySelectorAll('#blocks-list tr'), (r) => r.querySelector('th').textContent)";
    const std::string runs =
        "Array.from(document.querySelectorAll('#blocks-list tr')).find((r) => "
        "r.querySelector('th').textContent === 'Work').children[2].textContent";
    const std::string lockCell =
        "Array.from(document.querySelectorAll('#blocks-list tr')).find((r) => "
        "r.querySelector('th').textContent === 'Work').children[3].textContent";
    struct Case {
        std::string what;
        json settings;
        json additional;
        std::string expression;
        json expected;
    };
    const std::vector<Case> cases = {
        {"the 12-hour clock by default", json::object(), json::object(), lockCell, "Locked until 2999-01-01 9:05 PM"},
        {"the 24-hour clock", {{"show24hour", "true"}}, json::object(), lockCell, "Locked until 2999-01-01 21:05"},
        {"a time field on the 12-hour clock", json::object(), json::object(),
         "document.getElementById('schedule-start').value", "9:00 AM"},
        {"a time field on the 24-hour clock",
         {{"show24hour", "true"}},
         json::object(),
         "document.getElementById('schedule-start').value",
         "09:00"},
        {"blocks by name", json::object(), json::object(), rows, {"Alpha", "Work", "Zulu"}},
        {"blocks backwards", json::object(), {{"blocksOrder", "za"}}, rows, {"Zulu", "Work", "Alpha"}},
        {"running blocks first", json::object(), {{"blocksOrder", "running"}}, rows, {"Work", "Alpha", "Zulu"}},
        {"when it starts by itself", json::object(), json::object(), runs,
         "On a schedule (1)Starts by itself every Monday, Tuesday, Wednesday, Thursday, Friday at 9:30 PM"},
        {"every period, weeks from Monday",
         {{"showAutostart", "false"}, {"weekStart", "monday"}},
         {{"scheduleShowAll", "true"}},
         runs,
         "On a schedule (1)Monday 9:30 PM to 10:00 PM"},
        {"no reminder of the extension", json::object(), json::object(),
         "document.getElementById('extension-advice').hidden", true},
        {"a reminder of the extension",
         {{"showExtensionWarning", "true"}},
         json::object(),
         "document.getElementById('extension-advice').hidden",
         false},
        {"the dark theme",
         {{"theme", "dark"}},
         json::object(),
         "document.documentElement.classList.contains('dark')",
         true},
        {"a panel shown", json::object(), json::object(), "getComputedStyle(window.marked).display", "block"},
        {"a panel hidden",
         {{"showEditBreakSchedule", "false"}},
         json::object(),
         "getComputedStyle(window.marked).display",
         "none"},
    };
    // A panel an option may hide, as the block editor marks one.
    run("window.marked = document.createElement('div'); window.marked.dataset.shownBy = 'showEditBreakSchedule'; "
        "document.getElementById('editor-summary').after(window.marked), true");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        document["settings"] = c.settings;
        document["additional"] = {{"users", {"tester"}}};
        document["additional"].update(c.additional);
        pushSettings();
        EXPECT_TRUE(settle("JSON.stringify(" + c.expression + ") === " + javaScriptLiteral(c.expected.dump())))
            << run(c.expression);
    }
}

TEST_F(PreferencesPageTest, TheEditorRemindsOfAMissingLockAndScheduleUnlessToldNotTo) {
    document["blocks"]["Work"]["type"] = "scheduled";
    ASSERT_NO_FATAL_FAILURE(openPage());
    run(openBlockScript("Work"));
    ASSERT_TRUE(settle("!document.getElementById('editor').hidden"));
    const std::string hints =
        "Array.from(document.querySelectorAll('#editor-hints li'), (e) => e.textContent).join(' | ')";
    struct Case {
        json settings;
        json block;
        std::vector<std::string> words;  // each in one hint, in order
    };
    const std::vector<Case> cases = {
        {json::object(), {{"type", "scheduled"}}, {"No lock", "no periods yet"}},
        {json::object(), {{"type", "continuous"}, {"lock", "spassword"}}, {"No schedule"}},
        {{{"showNoLockSet", "false"}}, {{"type", "continuous"}}, {"No schedule"}},
        {{{"showNoSchedule", "false"}}, {{"type", "continuous"}, {"lock", "none"}}, {"No lock"}},
        {{{"showNoLockSet", "false"}, {"showNoSchedule", "false"}}, json::object(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.dump() + c.block.dump());
        document["settings"] = c.settings;
        document["blocks"]["Work"].update(c.block);
        pushSettings();
        // The count and each hint's words at once: a list drawn for the case before may have the same count.
        json words = c.words;
        EXPECT_TRUE(
            settle("((words) => { const items = document.querySelectorAll('#editor-hints li');"
                   " return items.length === words.length && words.every((w, i) =>"
                   " items[i].textContent.includes(w)); })(" +
                   words.dump() + ")"))
            << run(hints);
    }
}

TEST_F(PreferencesPageTest, ATimeFieldReadsEitherClock) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    const std::vector<std::tuple<std::string, bool, json>> cases = {
        {"21:30", false, 1290},   {"2130", false, 1290},    {"9:30 pm", false, 1290},   {"9.30PM", false, 1290},
        {"9pm", false, 1260},     {"12 am", false, 0},      {"12:15 p.m.", false, 735}, {"midnight", false, 0},
        {"midnight", true, 1440}, {"24:00", true, 1440},    {"24:00", false, nullptr},  {"13 pm", false, nullptr},
        {"0 am", false, nullptr}, {"9:60", false, nullptr}, {"noon", false, 720},       {"half past", false, nullptr},
    };
    for (const auto& [typed, endOfDay, minutes] : cases) {
        EXPECT_EQ(run("import('./js/times.js').then((m) => m.readClock(" + javaScriptLiteral(typed) + ", " +
                      (endOfDay ? "true" : "false") + "))"),
                  minutes)
            << typed << (endOfDay ? " as an end" : "");
    }
}

}  // namespace
}  // namespace stillmoor::testing
