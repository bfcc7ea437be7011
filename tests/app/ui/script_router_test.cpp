/*
 * Drives the window's script router through a loaded window with fake services. Each message the
 * page posts is read as a JSON body and routed to what serves it. When the body carries a promise
 * id, the answer goes back as a script that takeAnswer reads. ScriptRouterTest covers the plain
 * messages, GetValue and saves of the settings document. PageOperationsTest adds a Work block and
 * checks every answer against the page forms of the settings and locks in force.
 * PageBlockOperationsTest covers countdowns, device blocks, breaks and pauses.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/engine/change_steps.h"
#include "app/storage/database_files.h"
#include "app/ui/page_change.h"
#include "app/ui/page_document.h"
#include "shared/block_text_stamps.h"
#include "shared/stored_settings_value.h"
#include "tests/app/ui/window_fixture.h"
#include "tests/shared/local_time.h"

namespace stillmoor::ui {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// The document as the page holds it.
PageJson pageValue(const shared::Settings& settings) { return PageJson::parse(*pageSettingsJson(settings)); }

// Each browser hook only records its call. The browser list returns text holding an apostrophe, so
// its answer shows that the quoting survives the script.
class ScriptRouterTest : public WindowTest {
protected:
    ScriptRouterTest() {
        browsers.buildBrowserList = [this] {
            calls.push_back("buildBrowserList");
            return std::string(R"([{"name":"it's"}])");
        };
        browsers.installBrowserExtension = [this](const std::string& b) { calls.push_back("install " + b); };
        browsers.refreshBrowser = [this](const std::string& b) { calls.push_back("refresh " + b); };
        browsers.openChromeDownloadPage = [this] { calls.push_back("chrome"); };
        browsers.openFirefoxDownloadPage = [this] { calls.push_back("firefox"); };
        loadWindow();
        takeScripts();
    }

    // Every request the fake workspace received, in order; links open through it, not through
    // scripts.
    std::vector<platform::FakeWorkspace::Request> opened() { return agent.workspace.requests(); }
    // Asks for one value, under promise 7 unless told otherwise, and takes the answer; nullopt
    // when the router sent none.
    std::optional<testing::Resolution> ask(const std::string& value, const std::string& promiseId = "7") {
        post("GetValue", {{"promiseId", promiseId}, {"value", value}, {"data", ""}});
        return takeAnswer();
    }

    Strings calls;
};

TEST_F(ScriptRouterTest, MessagesWithoutAnswersReachWhatServesThem) {
    web.setWindowState(true, true);  // a page is connected: its tray text is the tool tip
    toolTips.clear();
    // The body is not even an object, but the update button reads no arguments, so its link still
    // opens.
    post("UpdateButton", "not even an object");
    post("StoryButton");
    post("HelpButton");
    post("InstallChrome");
    post("InstallFirefox");
    post("InstallBrowserExt", {{"browser", "chrome"}});
    post("RefreshBrowser", {{"browser", "firefox"}});
    // An empty tray text is passed on as an empty tool tip, not dropped.
    post("GetTrayText", {{"data", "2 blocks running"}});
    post("GetTrayText", {{"data", ""}});
    using Action = platform::FakeWorkspace::Action;
    // The update, story and help buttons each open their own link through the workspace, in the
    // order posted.
    EXPECT_EQ(opened(), (std::vector<platform::FakeWorkspace::Request>{
                            {Action::openURL, 0, "https://stillmoorhq.com/news/", {}},
                            {Action::openURL, 0, "https://stillmoorhq.com/story/", {}},
                            {Action::openURL, 0, "https://stillmoorhq.com/support/", {}}}));
    // Installs and refreshes pass the browser name through; the two download pages take none.
    EXPECT_EQ(calls, (Strings{"chrome", "firefox", "install chrome", "refresh firefox"}));
    EXPECT_EQ(toolTips, (Strings{"2 blocks running", ""}));
    EXPECT_TRUE(takeScripts().empty());

    // A body the message needs but does not carry as texts: nothing happens.
    for (const auto* body : {R"({})", R"({"browser":1})", R"(["chrome"])", "{", R"({"browser":"x","y":null})"}) {
        // post returns true because each message has a handler, even though the handler does
        // nothing with such a body. Only an unknown name, like OpenAnything below, returns false.
        ASSERT_TRUE(web.post("InstallBrowserExt", body));
        ASSERT_TRUE(web.post("GetTrayText", body));
    }
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(toolTips.size(), 2u);
    EXPECT_FALSE(web.post("OpenAnything", "{}"));
}

TEST_F(ScriptRouterTest, DeleteStatsEmptiesTheStatisticsWhateverTheBody) {
    auto browser = agent.state->databases.browser.load();
    ASSERT_TRUE(browser->run("INSERT INTO stats VALUES (1, 'example.com', 60, 'tester')").ok());
    // DeleteStats reads nothing from its body here, so even an array empties the table; with no
    // promise, nothing is answered.
    post("DeleteStats", "[1, 2]");
    EXPECT_EQ(std::get<std::int64_t>(*browser->run("SELECT COUNT(*) FROM stats").scalar()), 0);
    EXPECT_TRUE(takeScripts().empty());
}

TEST_F(ScriptRouterTest, GetValueAnswersTheValuesItKnows) {
    agent.state->currentSettings.update([](shared::Settings& settings) {
        auto block = shared::makeDefaultBlock();
        block.enabled = "true";
        // A running block with an allowance of 2 hours, under a name holding an apostrophe and
        // double quotes.
        block.breaks = "allowance,2,h,day,0,0,0";
        block.startTime = "2026,3,1,9,0";
        settings.blocks["It's \"mine\""] = block;
    });

    auto settings = ask("settings", "7");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->promiseId, "7");
    // The settings answer is the document as encoded, so it is compared to encodeSettings of the
    // copy in memory.
    EXPECT_EQ(settings->payload, json::parse(*encodeSettings(*agent.state->currentSettings.copy())));

    auto allowances = ask("allowances");
    ASSERT_TRUE(allowances);
    // The allowance is answered in seconds: 2 × 3600 = 7200, under the block's name exactly as
    // given.
    EXPECT_EQ(allowances->payload, (json{{"It's \"mine\"", "7200"}}));

    auto browserList = ask("browserList");
    ASSERT_TRUE(browserList);
    EXPECT_EQ(browserList->payload, R"([{"name":"it's"}])");

    EXPECT_EQ(ask("theme")->payload, "light");
    // The theme follows the AppleInterfaceStyle default: light while it is unset, dark once it is
    // "Dark".
    ASSERT_TRUE(agent.standardDefaults.set("AppleInterfaceStyle", "Dark"));
    EXPECT_EQ(ask("theme")->payload, "dark");

    // An unknown value gets no answer at all, and the page's promise is left waiting.
    EXPECT_FALSE(ask("everything"));
    post("GetValue", {{"promiseId", "7"}, {"value", "theme"}});  // "data" is required though unused
    EXPECT_TRUE(takeScripts().empty());
}

TEST_F(ScriptRouterTest, ValuesThatCannotBeMadeGetNoAnswer) {
    // With no browser list builder the value cannot be made, so a second controller over the same
    // agent answers nothing.
    browsers.buildBrowserList = nullptr;
    testing::FakeWindowServices other;
    WindowController bare(*agent.state, other.services(), links());
    other.web.post("GetValue", R"({"promiseId":"1","value":"browserList","data":""})");
    EXPECT_TRUE(other.web.scripts().empty());

    // A fresh agent with no settings document in memory has nothing to encode for the settings
    // value.
    testing::FakeAgent empty;
    testing::FakeWindowServices unloadedFakes;
    WindowController unloaded(*empty.state, unloadedFakes.services(), links());
    unloadedFakes.web.post("GetValue", R"({"promiseId":"1","value":"settings","data":""})");
    EXPECT_TRUE(unloadedFakes.web.scripts().empty()) << "no document in memory";
}

TEST_F(ScriptRouterTest, GetSettingsStoresAValidDocumentAndRunsTheEngineOnce) {
    shared::Settings settings = *agent.state->currentSettings.copy();
    auto block = shared::makeDefaultBlock();
    block.enabled = "true";
    block.breaks = "allowance,1,h,day,0,0,0";
    block.startTime = "2026,3,1,9,0";
    block.web = {"example.com"};
    settings.blocks["Focus"] = block;
    const auto document = *shared::encodeSettings(settings);
    // Counted before the post, so the check below proves the save ran the engine exactly once.
    const auto runs = engineRuns();

    post("GetSettings", {{"data", document}});
    EXPECT_EQ(engineRuns(), runs + 1);
    // A block the page adds running started when it was added, whatever the page said.
    auto expected = json::parse(document);
    // The expected document is the page's one with only this field replaced by the clock's stamp;
    // every other field is stored as it was sent.
    expected["blocks"]["Focus"]["startTime"] = shared::dateStampOf(agent.clock.now());
    EXPECT_EQ(storedDocument(), expected);
    // Memory holds the new block too, not only the stored file.
    EXPECT_TRUE(agent.state->currentSettings.copy()->blocks.contains("Focus"));
    EXPECT_TRUE(view().allowances().contains("Focus")) << "recomputed before the next message";
    EXPECT_TRUE(takeScripts().empty());
}

TEST_F(ScriptRouterTest, GetSettingsWithADocumentThatDoesNotDecodeChangesNothing) {
    const auto stored = storedDocument();
    const auto inMemory = agent.state->currentSettings.copy();
    const auto runs = engineRuns();
    // Each of these fails to decode: empty text, cut-off JSON, an object holding only blocks, and
    // an array. The post after the loop carries no data key at all.
    for (const std::string data : {"", "{", R"({"blocks":{}})", "[]"}) post("GetSettings", {{"data", data}});
    post("GetSettings", json::object());
    // A whole document whose block name is not UTF-8.
    shared::Settings settings;
    settings.blocks["NAME"] = shared::makeDefaultBlock();
    auto body = json{{"data", *shared::encodeSettings(settings)}}.dump();
    // Four bytes of the name are replaced after dump, inside the JSON text, so the body still
    // parses while the name holds bytes that are not UTF-8.
    body.replace(body.find("NAME"), 4, "N\xff\xfeME");
    ASSERT_TRUE(web.post("GetSettings", body));
    // With no promise none of these is answered; the checks show nothing was stored, run or
    // changed in memory.
    EXPECT_EQ(engineRuns(), runs);
    EXPECT_EQ(storedDocument(), stored);
    EXPECT_EQ(agent.state->currentSettings.copy(), inMemory);
}

// A block started and locked behind a password, with a website.
shared::Settings withLockedBlock(shared::Settings settings) {
    // Takes the settings by value, so the caller's document stays as it was; a Locked block
    // already present is replaced.
    auto block = shared::makeDefaultBlock();
    block.enabled = "true";
    block.lock = "password";
    block.password = "secret";
    block.startTime = "2026,3,1,9,0";
    block.web = {"news.example"};
    settings.blocks["Locked"] = block;
    return settings;
}

TEST_F(ScriptRouterTest, ASaveWithAPromiseIsAnsweredWithWhatBecameOfIt) {
    agent.state->currentSettings.replace(withLockedBlock(*agent.state->currentSettings.copy()));
    // Stores the locked block first, so the stored document matches memory and the refusal below
    // can be seen to leave it alone.
    ASSERT_TRUE(engine::saveSettings(engine::operationContext(*agent.state)).ok());
    const shared::Settings before = *agent.state->currentSettings.copy();
    const auto runs = engineRuns();

    // Weakening the locked block: refused, nothing stored, the engine not run.
    shared::Settings weakened = before;
    // Emptying the websites of a running, password-locked block weakens it.
    weakened.blocks["Locked"].web.clear();
    post("GetSettings", {{"data", *shared::encodeSettings(weakened)}, {"promiseId", "3"}});
    auto refused = takeAnswer();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->promiseId, "3");
    // The reason names the block in curly quotes and says which rule refused the save.
    EXPECT_EQ(refused->payload["result"], "refused");
    EXPECT_EQ(refused->payload["reason"], "\u201cLocked\u201d is locked, so its websites can't be removed.");
    // A refusal carries the page form of the document in force, so the page can show again what is
    // kept.
    EXPECT_EQ(refused->payload["settings"], json::parse(*pageSettingsJson(before)));
    EXPECT_EQ(storedDocument(), json::parse(*encodeSettings(before)));
    EXPECT_EQ(engineRuns(), runs);

    // A document that does not read is refused too, when the page waits for an answer.
    post("GetSettings", {{"data", "{"}, {"promiseId", "4"}});
    auto unreadable = takeAnswer();
    ASSERT_TRUE(unreadable);
    // A save that waits for an answer gets one even when its document does not read, unlike the
    // saves without a promise above.
    EXPECT_EQ(unreadable->payload["result"], "refused");

    // Strengthening it: stored, and the answer carries the document in force.
    shared::Settings stronger = before;
    // Adding a website strengthens the locked block, so the save passes the lock's rules.
    stronger.blocks["Locked"].web.push_back("more.example");
    post("GetSettings", {{"data", *shared::encodeSettings(stronger)}, {"promiseId", "5"}});
    auto stored = takeAnswer();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->payload["result"], "done");
    EXPECT_EQ(stored->payload["reason"], "");
    EXPECT_EQ(stored->payload["settings"], json::parse(*pageSettingsJson(*agent.state->currentSettings.copy())));
    // The stored websites keep their order, with the new one appended.
    EXPECT_EQ(storedDocument()["blocks"]["Locked"]["web"], (json{"news.example", "more.example"}));
    EXPECT_EQ(engineRuns(), runs + 1);
}

TEST_F(ScriptRouterTest, ASaveWithItsBaseKeepsWhatChangedMeanwhile) {
    const shared::Settings base = *agent.state->currentSettings.copy();
    // Meanwhile the command line adds a block.
    agent.state->currentSettings.replace(withLockedBlock(base));
    shared::Settings edited = base;
    edited.settings.theme = "dark";
    // With its base, the save is taken as the change from base to edited, so the block added
    // meanwhile is kept and only the theme changes.
    post("GetSettings",
         {{"data", *shared::encodeSettings(edited)}, {"base", *encodeSettings(base)}, {"promiseId", "1"}});
    auto answer = takeAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->payload["result"], "done");
    auto current = *agent.state->currentSettings.copy();
    EXPECT_TRUE(current.blocks.contains("Locked"));
    EXPECT_EQ(current.settings.theme, "dark");

    // The same document replayed without its base would delete the locked block.
    post("GetSettings", {{"data", *encodeSettings(edited)}, {"promiseId", "2"}});
    answer = takeAnswer();
    ASSERT_TRUE(answer);
    // Without a base, the edited document is taken whole. It lacks the running, locked block, so
    // taking it would delete that block, and the save is refused.
    EXPECT_EQ(answer->payload["result"], "refused");
    EXPECT_TRUE(agent.state->currentSettings.copy()->blocks.contains("Locked"));

    // A base that does not read is refused, never taken for no base.
    post("GetSettings", {{"data", *encodeSettings(edited)}, {"base", "[]"}, {"promiseId", "3"}});
    answer = takeAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->payload["result"], "refused");
}

// A page that asks for the numbered document saves what it changed from it; the agent makes the
// base and the edited document whole from the changes and answers with what changed since the
// edited one.
TEST_F(ScriptRouterTest, ASaveSentAsItsChangesIsStoredAndAnsweredWithWhatChangedFromIt) {
    const shared::Settings base = *agent.state->currentSettings.copy();
    // The document value answers the page form of the settings, the locks, and a version number
    // for this document as sent.
    const auto first = ask("document");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->payload["settings"], json::parse(*pageSettingsJson(base)));
    // locksValue is computed at the clock's time, so the lock states given are those of now.
    EXPECT_EQ(first->payload["locks"], json::parse(locksValue(base, agent.clock.now())));
    auto version = first->payload["version"].get<std::uint64_t>();
    // Meanwhile the command line adds a block.
    agent.state->currentSettings.replace(withLockedBlock(base));
    // The page's save of one option, as the page holds the document.
    const auto save = [&](const shared::Settings& from, const shared::Settings& to, std::uint64_t named) {
        // The change is computed between the page forms of the two documents and sent with the
        // version it starts from, in place of the whole document.
        auto edited = pageValue(to);
        post("GetSettings", {{"version", std::to_string(named)},
                             {"change", json::parse(pageChange(pageValue(from), edited).dump())},
                             {"promiseId", "1"}});
        auto answer = takeAnswer();
        EXPECT_TRUE(answer);
        return std::pair{answer ? answer->payload : json(), edited};
    };
    shared::Settings edited = base;
    edited.settings.theme = "dark";
    auto [answer, editedJson] = save(base, edited, version);
    // Answered from the edited document: no settings, only the change from edited to the document
    // in force, plus a new version.
    ASSERT_EQ(answer["result"], "done") << answer.dump();
    EXPECT_EQ(answer["from"], "edited");
    EXPECT_FALSE(answer.contains("settings"));
    const auto current = *agent.state->currentSettings.copy();
    EXPECT_TRUE(current.blocks.contains("Locked"));
    EXPECT_EQ(current.settings.theme, "dark");
    // The page's edited document with what the answer says is the document in force.
    ASSERT_TRUE(applyPageChange(editedJson, PageJson::parse(answer["change"].dump())));
    EXPECT_EQ(json::parse(editedJson.dump()), json::parse(pageValue(current).dump()));
    version = answer["version"].get<std::uint64_t>();

    // A change that does not fit the document it names is refused whole.
    post("GetSettings", {{"version", std::to_string(version)},
                         {"change", {{"change", {{"blocks", {{"remove", {"Nowhere"}}}}}}}},
                         {"promiseId", "2"}});
    // The change removes a block named Nowhere, which the document lacks, so no part of it
    // applies.
    auto unfit = takeAnswer();
    ASSERT_TRUE(unfit);
    EXPECT_EQ(unfit->payload["result"], "refused");
    // The refused change leaves memory equal to the document before it.
    EXPECT_EQ(agent.state->currentSettings.copy(), current);

    // Saves answered one after another until the first document is no longer kept: a save from it
    // is answered as outdated, nothing changed, with what changed since the last document sent.
    shared::Settings from = current;
    // Each save is answered with a new version, toggling one option so each document differs.
    // After nine of them, the first version is no longer among those kept.
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        shared::Settings to = from;
        to.settings.show24hour = from.settings.show24hour == "true" ? "false" : "true";
        auto [stored, storedJson] = save(from, to, version);
        ASSERT_EQ(stored["result"], "done") << stored.dump();
        version = stored["version"].get<std::uint64_t>();
        from = *agent.state->currentSettings.copy();
    }
    shared::Settings late = current;
    late.settings.theme = "light";
    // Saved against the first version, which is gone: nothing is stored. The answer names the last
    // version sent and an empty change, since nothing has changed since that version.
    auto [outdated, lateJson] = save(current, late, first->payload["version"].get<std::uint64_t>());
    EXPECT_EQ(outdated["result"], "outdated");
    EXPECT_EQ(outdated["from"], version);
    EXPECT_EQ(outdated["change"], json::object());
    EXPECT_EQ(agent.state->currentSettings.copy(), from);
}

// The documents sent to a page are its own: once it closes they are dropped, with the lists a save
// changed, and a save that names one is answered as outdated with the whole document.
TEST_F(ScriptRouterTest, TheDocumentsSentToAPageAreDroppedWhenItCloses) {
    const shared::Settings base = *agent.state->currentSettings.copy();
    const auto first = ask("document");
    ASSERT_TRUE(first);
    // Closing the window drops the versions sent to it.
    web.userClosesWindow();
    // Drains the scripts the close caused, so takeAnswer sees only the save's answer.
    takeScripts();
    shared::Settings edited = base;
    edited.settings.theme = "dark";
    post("GetSettings", {{"version", std::to_string(first->payload["version"].get<std::uint64_t>())},
                         {"change", json::parse(pageChange(pageValue(base), pageValue(edited)).dump())},
                         {"promiseId", "1"}});
    const auto answer = takeAnswer();
    ASSERT_TRUE(answer);
    // With no version to start from, the answer carries the whole document in page form and no
    // version number.
    EXPECT_EQ(answer->payload["result"], "outdated");
    EXPECT_EQ(answer->payload["settings"], json::parse(*pageSettingsJson(base)));
    EXPECT_FALSE(answer->payload.contains("version"));
    // The save is not applied at all.
    EXPECT_EQ(*agent.state->currentSettings.copy(), base);
}

// The document is never made larger than the agent stores.
TEST_F(ScriptRouterTest, ASaveThatWouldMakeTheDocumentLargerThanItIsStoredIsRefused) {
    const shared::Settings base = *agent.state->currentSettings.copy();
    shared::Settings large = base;
    large.blocks["Large"] = shared::makeDefaultBlock();
    // 33 websites of just over 1 MiB each make more than 33 MiB of text, past the 32 MiB the agent
    // keeps.
    for (int i = 0; i < 33; ++i) large.blocks["Large"].web.push_back(std::to_string(i) + std::string(1024 * 1024, 'a'));
    post("GetSettings", {{"data", *encodeSettings(large)}, {"base", *encodeSettings(base)}, {"promiseId", "1"}});
    const auto answer = takeAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->payload["result"], "refused");
    EXPECT_EQ(answer->payload["reason"],
              "This change would make the settings larger than 32 MiB, the most Stillmoor Blocker keeps, so it was not "
              "saved.");
    // The refused save leaves memory as it was.
    EXPECT_EQ(agent.state->currentSettings.copy(), base);
}

TEST_F(ScriptRouterTest, ASaveThatCannotBeStoredIsAnsweredAsFailed) {
    shared::Settings edited = *agent.state->currentSettings.copy();
    edited.settings.theme = "dark";
    // Releasing the databases makes the store fail, while the change still reaches memory.
    storage::releaseDatabases(agent.state->databases, platform::realFileSystem());
    post("GetSettings", {{"data", *shared::encodeSettings(edited)}, {"promiseId", "9"}});
    auto answer = takeAnswer();
    ASSERT_TRUE(answer);
    // The save is answered as failed, not as refused, since the change is already in force.
    EXPECT_EQ(answer->payload["result"], "failed");
    // The agent keeps the change and saves it again every second, so the page says so.
    EXPECT_EQ(answer->payload["reason"],
              "The changes are in force but not saved yet. They are kept and saved as soon as the settings file "
              "takes them, and lost if Stillmoor Blocker ends first; browsers may not see them until then.");
}

TEST_F(ScriptRouterTest, ChartsReachThePageAsOneTextWhateverTheirLabelsHold) {
    // The label of a website is its domain up to a "/", so the closing tag stays out of it.
    const std::string domain = "a'b\\c\"<script>\u2028.com";
    const Date noon = testing::localTime(2026, 3, 1, 12, 0);
    // The row's time is noon rounded to its minute plus an hour, so it falls inside the day
    // running from start to end below.
    ASSERT_TRUE(agent.state->databases.browser.load()
                    ->run("INSERT INTO stats VALUES (?, ?, 600, 'tester')",
                          {std::floor(noon.secondsSince1970() / 60) * 60 + 3600, domain})
                    .ok());
    const auto start =
        std::to_string(static_cast<std::int64_t>(testing::localTime(2026, 3, 1, 0, 0).secondsSince1970()));
    const auto end = std::to_string(static_cast<std::int64_t>(testing::localTime(2026, 3, 2, 0, 0).secondsSince1970()));
    // A promise id holding quotes and commas must come back exactly as sent.
    const std::string promiseId = "p', alert(1), '";
    post("GetStats", {{"chart", "web-top10"},
                      {"chartOptions", "all"},
                      {"users", "all"},
                      {"startDate", start},
                      {"endDate", end},
                      {"promiseId", promiseId}});
    auto answer = takeAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->promiseId, promiseId);
    // The chart is answered as a single string holding JSON; parsed back, its first label equals
    // the stored domain, character for character.
    ASSERT_TRUE(answer->payload.is_string());
    const auto chart = json::parse(answer->payload.get<std::string>());
    ASSERT_FALSE(chart.empty());
    EXPECT_EQ(chart[0]["label"], domain);

    post("GetStats", {{"chart", "web-top10"}, {"promiseId", "1"}});  // keys missing
    EXPECT_TRUE(takeScripts().empty());
}

TEST_F(ScriptRouterTest, ZoomStepsByTwoAndAHalfPercentAndStaysAboveOneHalf) {
    // ZoomIn multiplies the zoom by 1.025, and the new zoom is both applied to the web view and
    // stored under kZoomKey.
    post("ZoomIn");
    EXPECT_EQ(web.zooms().back(), 1.025);
    EXPECT_EQ(agent.standardDefaults.value(kZoomKey), json(1.025));
    post("ResetZoom");
    EXPECT_EQ(web.zooms().back(), 1.0);
    // Zooming out divides by 1.025. After 28 steps the zoom is 1/1.025^28 ≈ 0.50088; a 29th step
    // would give about 0.4887, below one half, so the zoom stays where it is.
    for (int i = 0; i < 28; ++i) post("ZoomOut");
    EXPECT_DOUBLE_EQ(view().zoom(), 0.500877783618258);
    const auto applied = web.zooms().size();
    post("ZoomOut");
    EXPECT_DOUBLE_EQ(view().zoom(), 0.500877783618258);
    EXPECT_EQ(web.zooms().size(), applied + 1) << "still applied and stored";
    EXPECT_EQ(agent.standardDefaults.value(kZoomKey), json(view().zoom()));

    // On system version 10.15.7, the zoom messages add nothing to the web view's zooms, and the
    // stored value still equals the view's zoom.
    agent.session.setSystemVersion({10, 15, 7});
    post("ZoomIn");
    post("ResetZoom");
    EXPECT_EQ(web.zooms().size(), applied + 1);
    EXPECT_EQ(agent.standardDefaults.value(kZoomKey), json(view().zoom()));
}

// The page's starts and stops, answered {result, reason, settings}.
class PageOperationsTest : public ScriptRouterTest {
protected:
    // Every operation test starts with a stopped Work block holding one website, set in memory
    // only.
    PageOperationsTest() {
        shared::Settings settings = *agent.state->currentSettings.copy();
        auto block = shared::makeDefaultBlock();
        block.web = {"news.example"};
        settings.blocks["Work"] = block;
        agent.state->currentSettings.replace(settings);
    }

    // Each operation carries promise 5 and must be answered. Every answer, done or refused,
    // carries the page forms of the settings and locks in force, and these are checked before the
    // payload is returned. With no answer it returns null, so the caller's field checks fail.
    json operation(const std::string& name, json body) {
        body["promiseId"] = "5";
        post(name, body);
        auto answer = takeAnswer();
        EXPECT_TRUE(answer) << name;
        if (!answer) return nullptr;
        const auto current = *agent.state->currentSettings.copy();
        EXPECT_EQ(answer->payload["settings"], json::parse(*pageSettingsJson(current)));
        EXPECT_EQ(answer->payload["locks"], json::parse(locksValue(current, agent.clock.now())));
        return answer->payload;
    }

    // A copy of Work as it is now; at() throws if a save has removed it.
    shared::Block work() { return agent.state->currentSettings.copy()->blocks.at("Work"); }

    // Work running behind its own password "secret"; the settings password "letmein" guards only
    // the statistics.
    void lockWorkBehindItsPassword() {
        agent.state->currentSettings.update([](shared::Settings& settings) {
            settings.settings.password = "letmein";
            settings.settings.passwordStrict = "stats";
            auto& work = settings.blocks.at("Work");
            work.enabled = "true";
            work.lock = "password";
            work.password = "secret";
        });
    }
};

TEST_F(PageOperationsTest, StartsAndStopsFollowTheCommandLinesRules) {
    // A timed lock of 30 minutes is stored as the clock's time plus 30 minutes, stamped year,
    // month, day, hour and minute, both in memory and in the stored document.
    auto answer = operation("StartBlock", {{"name", "Work"}, {"lock", "timed"}, {"value", "30"}});
    EXPECT_EQ(answer["result"], "done");
    EXPECT_EQ(work().enabled, "true");
    EXPECT_EQ(work().lock, "2026,3,1,13,30");
    EXPECT_EQ(storedDocument()["blocks"]["Work"]["lock"], "2026,3,1,13,30");

    struct Case {
        std::string message;
        json body;
        std::string reason;
    };
    // Where the block does not take the start, the page is told why in its own words.
    const std::vector<Case> refusals = {
        {"StartBlock", {{"name", "Work"}, {"lock", "none"}}, "The block is running already."},
        {"StartBlock",
         {{"name", "Work"}, {"lock", "timed"}, {"value", "20"}},
         "Lock duration must be longer than currently set."},
        {"StartBlock",
         {{"name", "Work"}, {"lock", "password"}, {"value", "x"}},
         "The block is running and locked already."},
        {"StartBlock",
         {{"name", "Work"}, {"lock", "timed"}, {"value", "half an hour"}},
         "Lock parameters are invalid."},
        {"StartBlock", {{"name", "Work"}, {"lock", "forever"}, {"value", "1"}}, "Lock parameters are invalid."},
        {"StartBlock",
         {{"name", "Nothing"}, {"lock", "none"}},
         "Invalid block name. Note that block names are case-sensitive."},
        {"StopBlock", {{"name", "Work"}}, "\u201cWork\u201d is locked, so it can't be stopped until its lock ends."},
        {"StopBlock", {{"name", "Nothing"}}, "There is no block by that name."},
    };
    // Every refusal must leave the started block exactly as it was.
    const shared::Block started = work();
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.body.dump());
        answer = operation(c.message, c.body);
        EXPECT_EQ(answer["result"], "refused");
        EXPECT_EQ(answer["reason"], c.reason);
        // Compared field by field through the Block's equality.
        EXPECT_EQ(work(), started);
    }
    // A longer lock is taken, as on the command line.
    EXPECT_EQ(operation("StartBlock", {{"name", "Work"}, {"lock", "timed"}, {"value", "60"}})["result"], "done");
    // 60 minutes from the same clock time, so the lock now ends half an hour later than before.
    EXPECT_EQ(work().lock, "2026,3,1,14,0");
}

TEST_F(PageOperationsTest, APasswordLockStopsWithTheBlocksOwnPasswordOnly) {
    // 5001 is one past the longest random text allowed, and a password may not hold a backslash or
    // either quote.
    EXPECT_EQ(operation("StartBlock", {{"name", "Work"}, {"lock", "randomText"}, {"value", "5001"}})["reason"],
              "The new random text length needs to be a number between 1 and 5000.");
    EXPECT_EQ(operation("StartBlock", {{"name", "Work"}, {"lock", "password"}, {"value", "it's"}})["reason"],
              "Your password can not contain \\, ', or \".");
    // A start with a password lock takes the block's own password from the value.
    EXPECT_EQ(operation("StartBlock", {{"name", "Work"}, {"lock", "password"}, {"value", "secret"}})["result"], "done");
    EXPECT_EQ(work().lock, "password");
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}})["reason"],
              "\u201cWork\u201d is locked with a password. Enter it to stop the block.");
    // The block's own password is compared case-sensitively.
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}, {"password", "Secret"}})["reason"],
              "That is not the password of \u201cWork\u201d.");
    EXPECT_EQ(work().enabled, "true");
    // With the right password the block stops.
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}, {"password", "secret"}})["result"], "done");
    EXPECT_EQ(work().enabled, "false");
    EXPECT_EQ(work().startTime, "2026,3,1,13,0");
    // A further stop is refused, since the block no longer runs.
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}})["reason"], "\u201cWork\u201d is not running.");
}

TEST_F(PageOperationsTest, TheSettingsPasswordGuardsStartsChangesAndStatistics) {
    agent.state->currentSettings.update([](shared::Settings& settings) {
        settings.settings.password = "letmein";
        // The settings password guards new blocks, new websites and the statistics.
        settings.settings.passwordStrict = "newblocks,newwebs,stats";
    });
    const std::string missing = "This is protected by the settings password. Enter it to go on.";
    const std::string wrong = "The settings password is not right.";
    // Runs once with no password given and once with a wrong one; each guarded request answers the
    // matching reason. The wrong run makes at most four wrong tries, below the five after which
    // the right password would wait.
    for (const auto& [given, reason] : {std::pair<json, std::string>{nullptr, missing}, {"guess", wrong}}) {
        json start = {{"name", "Work"}, {"lock", "none"}};
        json stop = {{"name", "Work"}};
        shared::Settings edited = *agent.state->currentSettings.copy();
        edited.blocks["Work"].web.push_back("more.example");
        json save = {{"data", *shared::encodeSettings(edited)}};
        // One chained assignment puts the same given password on all three bodies.
        if (!given.is_null()) start["settingsPassword"] = stop["settingsPassword"] = save["settingsPassword"] = given;
        EXPECT_EQ(operation("StartBlock", start)["reason"], reason);
        EXPECT_EQ(operation("GetSettings", save)["reason"], reason);
        // DeleteStats is posted directly with its own promise, so its answer is checked apart from
        // operation's checks.
        json deletion = {{"promiseId", "6"}};
        if (!given.is_null()) deletion["settingsPassword"] = given;
        post("DeleteStats", deletion);
        EXPECT_EQ(takeAnswer()->payload["reason"], reason);
        // A statistics request covering a week, given in epoch seconds; with no password given, it
        // is refused in the statistics' own wording.
        json chart = {{"chart", "web-app-blocked-time"}, {"chartOptions", "all"},   {"users", "all"},
                      {"startDate", "1772060400"},       {"endDate", "1772665200"}, {"promiseId", "7"}};
        if (!given.is_null()) chart["settingsPassword"] = given;
        post("GetStats", chart);
        // The statistics ask for it in their own words.
        EXPECT_EQ(takeAnswer()->payload,
                  (json{{"result", "refused"},
                        {"reason", given.is_null()
                                       ? "The statistics are protected by the settings password. Enter it to see them."
                                       : wrong}}));
    }
    // Neither the start nor the save took effect.
    EXPECT_EQ(work().enabled, "false");
    EXPECT_EQ(work().web, std::vector<std::string>{"news.example"});

    EXPECT_EQ(operation("StartBlock", {{"name", "Work"}, {"lock", "none"}, {"settingsPassword", "letmein"}})["result"],
              "done");
    // A stop is guarded too, so the password must come again with each request.
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}})["reason"], missing);
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}, {"settingsPassword", "letmein"}})["result"], "done");
    post("GetStats", {{"chart", "web-app-blocked-time"},
                      {"chartOptions", "all"},
                      {"users", "all"},
                      {"startDate", "1772060400"},
                      {"endDate", "1772665200"},
                      {"promiseId", "7"},
                      {"settingsPassword", "letmein"}});
    // With the password, the statistics answer a JSON array given as text.
    EXPECT_TRUE(json::parse(takeAnswer()->payload.get<std::string>()).is_array());
}

// Where the settings password locks new blocks, the one typed at a start opens that lock as a save's
// does: the start may change it, and the page is told which starts take it.
TEST_F(PageOperationsTest, TheSettingsPasswordTypedAtAStartLetsItChangeTheBlocksLockOfIt) {
    const std::string locked =
        "\u201cWork\u201d is locked with the settings password, so its lock can't be changed without it.";
    // Both guard lists include "lock", so Work, locked with the settings password, can't have its
    // lock changed without it. The wording for a missing or empty password is checked only for the
    // plain "lock" list.
    for (const std::string guarded : {"lock", "lock,newblocks"}) {
        SCOPED_TRACE(guarded);
        agent.state->currentSettings.update([&](shared::Settings& settings) {
            settings.settings.password = "letmein";
            settings.settings.passwordStrict = guarded;
            auto& work = settings.blocks.at("Work");
            work.enabled = "false";
            work.lock = "spassword";
        });
        // For Work, the locks value lists every kind of start the settings password lets it take.
        EXPECT_EQ(json::parse(locksValue(*agent.state->currentSettings.copy(),
                                         agent.clock.now()))["blocks"]["Work"]["startsWithSettingsPassword"],
                  (json{"none", "timed", "password", "randomText"}));
        EXPECT_EQ(
            operation("StartBlock", {{"name", "Work"}, {"lock", "none"}, {"settingsPassword", "guess"}})["reason"],
            "The settings password is not right.");
        // Without a password, or with an empty one, the start is refused as changing a lock the
        // settings password holds.
        if (guarded == "lock") {
            EXPECT_EQ(operation("StartBlock", {{"name", "Work"}, {"lock", "none"}})["reason"], locked);
            EXPECT_EQ(operation("StartBlock", {{"name", "Work"}, {"lock", "none"}, {"settingsPassword", ""}})["reason"],
                      locked);
        }
        EXPECT_EQ(work().enabled, "false");
        // With the right password, a start may even change the lock kind, here to a random text of
        // 12 characters.
        EXPECT_EQ(
            operation(
                "StartBlock",
                {{"name", "Work"}, {"lock", "randomText"}, {"value", "12"}, {"settingsPassword", "letmein"}})["result"],
            "done");
        EXPECT_EQ(work().enabled, "true");
        EXPECT_EQ(work().lock, "randomText");
        EXPECT_EQ(work().randomTextLength, "12");
    }
}

TEST_F(PageOperationsTest, ThePreferencesAndThePasswordItselfChangeOnlyWithTheSettingsPassword) {
    const std::string missing = "This is protected by the settings password. Enter it to go on.";
    const std::string wrong = "The settings password is not right.";
    using Change = std::function<void(shared::Settings&)>;
    const Change theme = [](shared::Settings& s) { s.settings.theme = "dark"; };
    const Change order = [](shared::Settings& s) { s.additional.blocksOrder = "za"; };
    const Change website = [](shared::Settings& s) { s.blocks["Work"].web.push_back("more.example"); };
    const Change none = [](shared::Settings&) {};
    const Change areas = [](shared::Settings& s) { s.settings.passwordStrict = "false"; };
    struct Case {
        std::string what;
        std::string password;
        std::string strict;
        Change change;
        std::optional<std::string> given;
        std::string reason;        // empty: stored
        json passwords = nullptr;  // the passwords the save sets
    };
    // "settings" guards the options and the block order, but not a block's websites, while "stats"
    // leaves the options open. Taking away the settings password needs the current one, changing
    // it is stored when the current one is given, and the guarded areas change only with it. With
    // no password set, a first one is taken without any.
    const std::vector<Case> cases = {
        {"an option, guarded", "letmein", "settings", theme, std::nullopt, missing},
        {"an option, wrong password", "letmein", "settings", theme, "guess", wrong},
        {"an option, right password", "letmein", "settings", theme, "letmein", ""},
        {"the page's block order, guarded", "letmein", "settings", order, std::nullopt, missing},
        {"a block, where only the options are guarded", "letmein", "settings", website, std::nullopt, ""},
        {"an option, unguarded", "letmein", "stats", theme, std::nullopt, ""},
        {"the password taken away", "letmein", "stats", none, std::nullopt, missing, {{"settings", ""}}},
        {"the password changed", "letmein", "stats", none, "letmein", "", {{"settings", "other"}}},
        {"what it guards, wrong password", "letmein", "stats", areas, "guess", wrong},
        {"what it guards, right password", "letmein", "stats", areas, "letmein", ""},
        {"a first password", "", "false", none, std::nullopt, "", {{"settings", "new"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        agent.state->currentSettings.update([&](shared::Settings& settings) {
            settings.settings.password = c.password;
            settings.settings.passwordStrict = c.strict;
        });
        const shared::Settings base = *agent.state->currentSettings.copy();
        shared::Settings edited = base;
        c.change(edited);
        // Each save sends its base, so only the change from base to edited is judged.
        json save = {{"data", *shared::encodeSettings(edited)}, {"base", *shared::encodeSettings(base)}};
        if (c.given) save["settingsPassword"] = *c.given;
        if (!c.passwords.is_null()) {
            // Passwords travel as a separate JSON text, outside the document, so edited is given
            // the new settings password here to match what the agent should store.
            save["passwords"] = c.passwords.dump();
            if (c.passwords.contains("settings")) edited.settings.password = c.passwords["settings"].get<std::string>();
        }
        const auto answer = operation("GetSettings", save);
        EXPECT_EQ(answer["reason"], c.reason);
        // A stored save leaves exactly the edited document in memory; a refused one leaves the
        // base.
        EXPECT_EQ(*agent.state->currentSettings.copy(), c.reason.empty() ? edited : base);
    }
}

// Each lock opens in the page by what opens it and nothing else; a random text opens once.
TEST_F(PageOperationsTest, EachLockOpensInThePageOnlyByWhatOpensIt) {
    // Sets Work running under the given lock kind and optional timer, with a settings password and
    // a random text length of 8.
    auto lockWork = [&](const std::string& lock, const std::string& timer = "") {
        agent.state->currentSettings.update([&](shared::Settings& settings) {
            settings.settings.password = "letmein";
            auto& work = settings.blocks.at("Work");
            work.enabled = "true";
            work.lock = lock;
            work.timer = timer;
            work.randomTextLength = "8";
        });
    };
    lockWork("spassword");
    // A settings-password lock needs that password to stop; a wrong one is refused.
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}})["reason"],
              "\u201cWork\u201d is locked with the settings password. Enter it to stop the block.");
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}, {"settingsPassword", "guess"}})["reason"],
              "The settings password is not right.");
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}, {"settingsPassword", "letmein"}})["result"], "done");
    EXPECT_EQ(work().enabled, "false");

    lockWork("randomText");
    // Asks for a random text to type for Work's stop and returns it, or the empty string when none
    // came.
    auto text = [&] {
        post("RandomTextForStop", {{"promiseId", "8"}, {"name", "Work"}});
        auto answer = takeAnswer();
        EXPECT_TRUE(answer && answer->payload["result"] == "done");
        return answer ? answer->payload.value("text", "") : "";
    };
    const std::string first = text();
    EXPECT_EQ(first.size(), 8u);
    // The text is drawn from lower-case letters and digits, without i, l, o, 0 and 1.
    EXPECT_EQ(first.find_first_not_of("abcdefghjkmnpqrstuvwxyz23456789"), std::string::npos) << first;
    // The text with a character added is refused, and the reason asks for a new text.
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}, {"randomText", first + "x"}})["reason"],
              "The text typed is not the one shown. Type the new text.");
    // The first text, though typed right this time, is refused: it was used by the failed try. A
    // freshly asked one then stops the block.
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}, {"randomText", first}})["result"], "refused");
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}, {"randomText", text()}})["result"], "done");
    // After the stop the lock kind stays "randomText" for the next start.
    EXPECT_EQ(work().lock, "randomText");
    // A length too long to read is the longest text, not the usual one.
    lockWork("randomText");
    // A length past what a number can hold reads as the longest text, 5000 characters.
    agent.state->currentSettings.update(
        [](shared::Settings& s) { s.blocks.at("Work").randomTextLength = "99999999999999999999"; });
    EXPECT_EQ(text().size(), 5000u);

    // Held until a set time, nothing opens it; held only by a locking autostart, it stops.
    lockWork("none", "2026,3,1,14,0");
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}, {"password", ""}})["reason"],
              "\u201cWork\u201d is locked, so it can't be stopped until its lock ends.");
    post("RandomTextForStop", {{"promiseId", "8"}, {"name", "Work"}});
    // A timer lock has no random text to hand out either.
    EXPECT_EQ(takeAnswer()->payload["result"], "refused");
    lockWork("none");
    // With an autostart set and no lock of its own, the stop is done.
    agent.state->currentSettings.update(
        [](shared::Settings& s) { s.blocks.at("Work").autostart = "time,2026,3,2,9,0,true"; });
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}})["result"], "done");
    // Even so, lockHolds still reports Work held after that stop.
    EXPECT_TRUE(shared::lockHolds("Work", work(), agent.clock.now()));
}

// The page is never handed a password: its documents carry them empty, the agent keeps the stored
// ones whatever the page's document says, and a new one comes under its own key.
TEST_F(PageOperationsTest, PasswordsStayInTheAgent) {
    // The two stored passwords share a substring that the final loop searches for, so any script
    // carrying either one would be caught.
    agent.state->currentSettings.update([](shared::Settings& settings) {
        settings.settings.password = "settings-secret";
        settings.settings.passwordStrict = "false";
        settings.blocks.at("Work").lock = "password";
        settings.blocks.at("Work").password = "parent-secret";
    });
    // The settings and locks values the page is sent are kept to be searched.
    post("GetValue", {{"promiseId", "1"}, {"value", "settings"}, {"data", ""}});
    post("GetValue", {{"promiseId", "2"}, {"value", "locks"}, {"data", ""}});
    auto seen = takeScripts();
    ASSERT_EQ(seen.size(), 2u);
    const shared::Settings base = *agent.state->currentSettings.copy();
    shared::Settings edited = base;
    // The page's document claims new passwords and renames Work; the passwords field only maps the
    // new name to the old one.
    edited.blocks.at("Work").password = "forged";
    edited.settings.password = "forged";
    edited.blocks["Renamed"] = edited.blocks.at("Work");
    edited.blocks.erase("Work");
    json save = {{"data", *shared::encodeSettings(edited)},
                 {"base", *shared::encodeSettings(base)},
                 {"passwords", json{{"renamed", {{"Renamed", "Work"}}}}.dump()}};
    const auto answer = operation("GetSettings", save);
    EXPECT_EQ(answer["result"], "done") << answer["reason"];
    seen.push_back(answer.dump());
    // The renamed block keeps Work's stored password, and the settings password keeps its stored
    // value, whatever the document said.
    EXPECT_EQ(agent.state->currentSettings.copy()->blocks.at("Renamed").password, "parent-secret");
    EXPECT_EQ(agent.state->currentSettings.copy()->settings.password, "settings-secret");
    // A pushed settings update is captured too, so every script the test made reach the page is
    // searched.
    view().pushSettingsUpdate();
    for (auto& script : takeScripts()) seen.push_back(std::move(script));
    for (const auto& script : seen) EXPECT_EQ(script.find("secret"), std::string::npos) << script;

    const shared::Settings now = *agent.state->currentSettings.copy();
    // A new block password comes under passwords.blocks and is stored for the renamed block.
    save = {{"data", *shared::encodeSettings(now)},
            {"base", *shared::encodeSettings(now)},
            {"passwords", json{{"blocks", {{"Renamed", "chosen"}}}}.dump()}};
    EXPECT_EQ(operation("GetSettings", save)["result"], "done");
    EXPECT_EQ(agent.state->currentSettings.copy()->blocks.at("Renamed").password, "chosen");
    // A non-object, a password that is not text, an unknown key and broken JSON are each refused
    // without saving.
    for (const std::string unreadable : {"[]", R"({"blocks":{"Renamed":1}})", R"({"other":"x"})", "{"}) {
        save["passwords"] = unreadable;
        EXPECT_EQ(operation("GetSettings", save)["reason"],
                  "The passwords the page sent could not be read. Nothing was saved.");
    }
}

// A lock already behind an empty password opens with an empty one in the page; no new one is set up.
TEST_F(PageOperationsTest, ALockBehindAnEmptyPasswordOpensWithOneAndNoNewOneIsSetUp) {
    // Sets the settings password and Work's password empty, with Work under the given lock and
    // running state.
    auto lockWork = [&](const std::string& lock, const std::string& enabled) {
        agent.state->currentSettings.update([&](shared::Settings& settings) {
            settings.settings.password = "";
            settings.settings.passwordStrict = "false";
            auto& work = settings.blocks.at("Work");
            work.enabled = enabled;
            work.lock = lock;
            work.password = "";
        });
    };
    lockWork("spassword", "true");
    // An empty settings password opens a lock held by an empty one.
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}, {"settingsPassword", ""}})["result"], "done");
    EXPECT_EQ(work().enabled, "false");
    // "as-is" keeps the block's lock kind, and a settings-password lock is not set up again while
    // no settings password is set.
    EXPECT_EQ(operation("StartBlock", {{"name", "Work"}, {"lock", "as-is"}})["reason"],
              "\u201cWork\u201d can't be locked with the settings password while none is set.");
    EXPECT_EQ(work().enabled, "false");

    lockWork("password", "true");
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}, {"password", ""}})["result"], "done");
    // Likewise, a block-password lock is not set up with an empty password, whether by a start or
    // by a save that sets the lock.
    EXPECT_EQ(operation("StartBlock", {{"name", "Work"}, {"lock", "as-is"}})["reason"],
              "\u201cWork\u201d can't be locked with an empty password.");
    lockWork("none", "false");
    EXPECT_EQ(operation("StartBlock", {{"name", "Work"}, {"lock", "password"}, {"value", ""}})["reason"],
              "\u201cWork\u201d can't be locked with an empty password.");
    const shared::Settings base = *agent.state->currentSettings.copy();
    shared::Settings edited = base;
    edited.blocks.at("Work").lock = "password";
    // The save sets Work's lock to a password lock with Work's password still empty, so it is
    // refused and the lock stays "none".
    EXPECT_EQ(operation("GetSettings",
                        {{"data", *shared::encodeSettings(edited)}, {"base", *shared::encodeSettings(base)}})["reason"],
              "\u201cWork\u201d can't be locked with an empty password.");
    EXPECT_EQ(work().lock, "none");
}

// The settings password can't be guessed at speed through any request of the page: after a few
// wrong tries each one waits, unread, and a window opened anew waits as well.
TEST_F(PageOperationsTest, WrongSettingsPasswordsWaitWhicheverRequestBringsThem) {
    agent.state->currentSettings.update([](shared::Settings& settings) {
        settings.settings.password = "letmein";
        settings.settings.passwordStrict = "newblocks,newwebs,stats";
    });
    // CheckSettingsPassword only checks a typed settings password; its answer's reason says how
    // the check went.
    auto check = [&](const std::string& given) {
        post("CheckSettingsPassword", {{"promiseId", "9"}, {"settingsPassword", given}});
        auto answer = takeAnswer();
        return answer ? answer->payload : json();
    };
    const std::string wrong = "The settings password is not right.";
    // Wrong tries count across requests: a check, a start, a stop and a save make four.
    EXPECT_EQ(check("guess")["reason"], wrong);
    EXPECT_EQ(operation("StartBlock", {{"name", "Work"}, {"lock", "none"}, {"settingsPassword", "guess"}})["reason"],
              wrong);
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}, {"settingsPassword", "guess"}})["reason"], wrong);
    shared::Settings edited = *agent.state->currentSettings.copy();
    edited.settings.theme = "dark";
    EXPECT_EQ(
        operation("GetSettings", {{"data", *shared::encodeSettings(edited)}, {"settingsPassword", "guess"}})["reason"],
        wrong);
    // Nothing typed is no try.
    EXPECT_EQ(check("")["reason"], kSettingsPasswordNeeded);
    // The fifth wrong try; after it, even the right password waits 10 seconds without being read.
    EXPECT_EQ(check("guess")["reason"], wrong);

    const std::string waiting = "Too many wrong passwords. Try again in 10 seconds.";
    EXPECT_EQ(check("letmein")["reason"], waiting);
    EXPECT_EQ(operation("StartBlock", {{"name", "Work"}, {"lock", "none"}, {"settingsPassword", "letmein"}})["reason"],
              waiting);
    // The window closed and opened again.
    window.reset();
    loadWindow();
    takeScripts();
    // The wait is kept by the agent, not by the window, so a new window waits as well.
    EXPECT_EQ(check("letmein")["reason"], waiting);
    EXPECT_EQ(work().enabled, "false");

    // After 10 seconds the right password is read again, and the start is done.
    agent.clock.advance(10);
    EXPECT_EQ(operation("StartBlock", {{"name", "Work"}, {"lock", "none"}, {"settingsPassword", "letmein"}})["result"],
              "done");
}

// A block's own password counts apart from the settings password.
TEST_F(PageOperationsTest, WrongBlockPasswordsWaitApartFromTheSettingsPassword) {
    lockWorkBehindItsPassword();
    // Five wrong block passwords make even the right one wait, while the settings password check
    // still passes.
    for (int wrong = 0; wrong < 5; ++wrong) {
        EXPECT_EQ(operation("StopBlock", {{"name", "Work"}, {"password", "guess"}})["reason"],
                  "That is not the password of \u201cWork\u201d.");
    }
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}, {"password", "secret"}})["reason"],
              "Too many wrong passwords. Try again in 10 seconds.");
    post("CheckSettingsPassword", {{"promiseId", "9"}, {"settingsPassword", "letmein"}});
    EXPECT_EQ(takeAnswer()->payload["result"], "done");
    agent.clock.advance(10);
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}, {"password", "secret"}})["result"], "done");
}

// A save that sets a password over a stored one gives no way around the wait: the settings password
// set again, the same or not, asks for it; one set over a held block's own is tried as a guess.
TEST_F(PageOperationsTest, ASaveSettingAPasswordIsNoGuessThatEscapesTheWait) {
    lockWorkBehindItsPassword();
    const shared::Settings base = *agent.state->currentSettings.copy();
    auto save = [&](const json& passwords) {
        return operation("GetSettings", {{"data", *shared::encodeSettings(base)},
                                         {"base", *shared::encodeSettings(base)},
                                         {"passwords", passwords.dump()}})["reason"];
    };
    // Setting the settings password again, even to the stored one, asks for it like any guarded
    // change.
    EXPECT_EQ(save({{"settings", "letmein"}}), kSettingsPasswordNeeded);
    // Each save setting Work's password while Work is held is refused, and it counts as a wrong
    // try. After five such saves, the right password waits as well.
    for (int wrong = 0; wrong < 5; ++wrong) {
        EXPECT_EQ(save({{"blocks", {{"Work", "guess"}}}}), "\u201cWork\u201d is locked, so its password can't change.");
    }
    EXPECT_EQ(save({{"blocks", {{"Work", "secret"}}}}), "Too many wrong passwords. Try again in 10 seconds.");
    // None of these saves stored anything.
    EXPECT_EQ(*agent.state->currentSettings.copy(), base);
}

// Another writer of a file (a browser's relay) holds it past the busy wait: the page hears that
// the deletion failed and why, and that file keeps every row while the other is emptied.
TEST_F(PageOperationsTest, ADeletionThatMeetsAFileHeldElsewhereSaysSoAndThatFileKeepsAllItsRows) {
    auto helper = agent.state->databases.helper.load();
    auto browser = agent.state->databases.browser.load();
    ASSERT_TRUE(helper->run("INSERT INTO statsApp VALUES (1, 'editor', 60, 'tester')").ok());
    for (const std::string table : {"stats", "statsStrict"})
        ASSERT_TRUE(browser->run("INSERT INTO " + table + " VALUES (1, 'news.example', 60, 'tester')").ok());
    // A second connection to the browser database takes a write lock and holds it through the
    // deletion.
    auto relay = shared::Database::open(browser->file(), shared::Database::Access::readWriteCreate);
    ASSERT_TRUE(relay);
    ASSERT_TRUE(relay.value()->run("BEGIN IMMEDIATE").ok());

    post("DeleteStats", {{"promiseId", "9"}});
    auto answer = takeAnswer();
    // Rolled back before the asserts, so the write lock is released even when the answer is
    // missing.
    ASSERT_TRUE(relay.value()->run("ROLLBACK").ok());

    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->payload["result"], "failed");
    // The reason names the part that failed, with the database's own message, and says the other
    // part was deleted.
    EXPECT_EQ(answer->payload["reason"],
              "The website statistics could not be deleted (database is locked). The application statistics were "
              "deleted.");
    const auto count = [](shared::Database& database, const std::string& table) {
        return std::get<std::int64_t>(*database.run("SELECT COUNT(*) FROM " + table).scalar());
    };
    // The helper's table is emptied, while both browser tables keep their row.
    EXPECT_EQ(count(*helper, "statsApp"), 0);
    EXPECT_EQ(count(*browser, "stats"), 1);
    EXPECT_EQ(count(*browser, "statsStrict"), 1);
}

TEST_F(PageOperationsTest, StatisticsStayWhileALockedBlockCountsItsAllowanceFromThem) {
    auto browser = agent.state->databases.browser.load();
    ASSERT_TRUE(browser->run("INSERT INTO stats VALUES (1, 'news.example', 60, 'tester')").ok());
    // A 30-minute daily allowance is counted from the statistics, so they must stay while Work is
    // locked.
    agent.state->currentSettings.update(
        [](shared::Settings& settings) { settings.blocks["Work"].breaks = "allowance,30,m,day,0,0,0"; });
    ASSERT_EQ(operation("StartBlock", {{"name", "Work"}, {"lock", "timed"}, {"value", "30"}})["result"], "done");
    post("DeleteStats", {{"promiseId", "8"}});
    auto answer = takeAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->payload["result"], "refused");
    EXPECT_EQ(answer->payload["reason"],
              "\u201cWork\u201d is locked and its allowance counts the time recorded in the statistics, so they can't "
              "be deleted until its lock ends.");
    // Without a promise, as the bridge has always taken it: refused all the same, silently.
    post("DeleteStats");
    EXPECT_TRUE(takeScripts().empty());
    EXPECT_EQ(std::get<std::int64_t>(*browser->run("SELECT COUNT(*) FROM stats").scalar()), 1);

    // Once the lock has run out, they go.
    agent.clock.advance(31 * 60);
    // The clock was moved 31 minutes, past the end of the 30-minute lock, so the deletion is done.
    post("DeleteStats", {{"promiseId", "9"}});
    EXPECT_EQ(takeAnswer()->payload["result"], "done");
    EXPECT_EQ(std::get<std::int64_t>(*browser->run("SELECT COUNT(*) FROM stats").scalar()), 0);
}

TEST_F(PageOperationsTest, ThePageAddsNoBlockUnderAnUnfitNameAndTakesNoRunningBlockAway) {
    const shared::Settings base = *agent.state->currentSettings.copy();
    struct Case {
        std::string what;
        std::function<void(shared::Settings&)> change;
        std::string reason;
    };
    // Names refused: one with a control character, shown escaped in the reason, names of only
    // spaces or no-break spaces, and a name using the prefix kept for device blocks.
    const std::vector<Case> cases = {
        {"a control character", [](shared::Settings& s) { s.blocks["Bad\tName"] = shared::makeDefaultBlock(); },
         "\u201cBad\\tName\u201d can't be a block's name: it holds control characters."},
        {"blank", [](shared::Settings& s) { s.blocks["  "] = shared::makeDefaultBlock(); }, "A block needs a name."},
        {"no-break spaces", [](shared::Settings& s) { s.blocks["\u00a0\u00a0"] = shared::makeDefaultBlock(); },
         "A block needs a name."},
        {"a device block's", [](shared::Settings& s) { s.blocks["Frostlock,Night"] = shared::makeDefaultBlock(); },
         "The name \u201cFrostlock\u201d and names beginning \u201cFrostlock,\u201d are kept for device blocks."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shared::Settings edited = base;
        c.change(edited);
        auto answer =
            operation("GetSettings", {{"data", *shared::encodeSettings(edited)}, {"base", *encodeSettings(base)}});
        // Each refusal leaves the settings as they were, as checked after the loop.
        EXPECT_EQ(answer["result"], "refused");
        EXPECT_EQ(answer["reason"], c.reason);
    }
    EXPECT_EQ(*agent.state->currentSettings.copy(), base);

    // Running (unlocked), the block is neither deleted nor renamed; stopped, it is renamed.
    ASSERT_EQ(operation("StartBlock", {{"name", "Work"}, {"lock", "none"}})["result"], "done");
    const shared::Settings running = *agent.state->currentSettings.copy();
    shared::Settings renamed = running;
    renamed.blocks["Deep Work"] = renamed.blocks.at("Work");
    renamed.blocks.erase("Work");
    auto answer =
        operation("GetSettings", {{"data", *shared::encodeSettings(renamed)}, {"base", *encodeSettings(running)}});
    // Renaming a running block is refused, as it would delete its old name.
    EXPECT_EQ(answer["reason"], "\u201cWork\u201d is running, so it can't be deleted or renamed. Stop it first.");
    ASSERT_EQ(operation("StopBlock", {{"name", "Work"}})["result"], "done");
    const shared::Settings stopped = *agent.state->currentSettings.copy();
    renamed = stopped;
    renamed.blocks["Deep Work"] = renamed.blocks.at("Work");
    renamed.blocks.erase("Work");
    answer = operation("GetSettings", {{"data", *shared::encodeSettings(renamed)}, {"base", *encodeSettings(stopped)}});
    // Once the block is stopped, the same rename is stored under the new name, and the old name is
    // gone.
    EXPECT_EQ(answer["result"], "done");
    EXPECT_TRUE(storedDocument()["blocks"].contains("Deep Work"));
    EXPECT_FALSE(storedDocument()["blocks"].contains("Work"));
}

// The block operations the page asks for beyond a start and a stop.
class PageBlockOperationsTest : public PageOperationsTest {
protected:
    // operator[] creates Work if it is missing, then hands the block to `change` to edit in place.
    void setWork(const std::function<void(shared::Block&)>& change) {
        agent.state->currentSettings.update([&](shared::Settings& settings) { change(settings.blocks["Work"]); });
    }
    // Sets the settings password with only new websites guarded; the countdown, device block and
    // pause operations below still ask for it.
    void protectWithSettingsPassword() {
        agent.state->currentSettings.update([](shared::Settings& settings) {
            settings.settings.password = "letmein";
            settings.settings.passwordStrict = "newwebs";
        });
    }
    static constexpr const char* kPasswordNeeded = "This is protected by the settings password. Enter it to go on.";
};

TEST_F(PageBlockOperationsTest, ADelayLocksCountdownStartedFromThePageRunsOutAtItsSecond) {
    // A running block with a delay lock of 2 minutes whose countdown has not started.
    setWork([](shared::Block& b) {
        b.enabled = "true";
        b.lock = "delay,2,m,true,none,0,0,0,0,0,0";
    });
    auto answer = operation("StartCountdown", {{"name", "Work"}});
    EXPECT_EQ(answer["result"], "done") << answer;
    // The countdown writes its state and an end stamp 2 minutes after the clock's time into the
    // lock's later fields.
    EXPECT_EQ(work().lock, "delay,2,m,true,delay,2026,3,1,13,2,0");
    EXPECT_EQ(storedDocument()["blocks"]["Work"]["lock"], "delay,2,m,true,delay,2026,3,1,13,2,0");
    EXPECT_EQ(operation("StartCountdown", {{"name", "Work"}})["reason"],
              "The countdown of \u201cWork\u201d has already started.");
    // A block counting down is still locked, so it can't be stopped.
    EXPECT_EQ(operation("StopBlock", {{"name", "Work"}})["result"], "refused");

    // At 119 seconds the block still runs.
    agent.clock.advance(119);
    engine::runEngine(*agent.state);
    EXPECT_EQ(work().enabled, "true");
    agent.clock.advance(1);
    engine::runEngine(*agent.state);
    // At 120 seconds the engine marks the lock unlocked and clears its stamp.
    EXPECT_EQ(work().lock, "delay,2,m,true,unlocked,0,0,0,0,0,0");
    EXPECT_EQ(work().enabled, "false") << "switched off when the delay is over";
    EXPECT_EQ(operation("StartCountdown", {{"name", "Work"}})["reason"],
              "\u201cWork\u201d is not running, so it has no countdown to start.");
}

TEST_F(PageBlockOperationsTest, ACountdownStartsOnlyForARunningArmedDelayLock) {
    struct Case {
        std::string what;
        std::string enabled;
        std::string lock;
        std::string name;
        std::string reason;
    };
    // A countdown needs a known block that is running, with a delay lock that reads and is not
    // over.
    const std::vector<Case> cases = {
        {"no such block", "true", "delay,2,m,false,none,0,0,0,0,0,0", "Play", "There is no block by that name."},
        {"a password lock", "true", "password", "Work", "\u201cWork\u201d has no delay lock."},
        {"no lock", "true", "none", "Work", "\u201cWork\u201d has no delay lock."},
        {"over", "true", "delay,2,m,false,unlocked,0,0,0,0,0,0", "Work",
         "The countdown of \u201cWork\u201d is over: the block is no longer locked."},
        {"too short to read", "true", "delay,2,m,false", "Work",
         "The delay lock of \u201cWork\u201d can't be read, so its countdown can't start."},
        {"stopped", "false", "delay,2,m,false,none,0,0,0,0,0,0", "Work",
         "\u201cWork\u201d is not running, so it has no countdown to start."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setWork([&](shared::Block& b) {
            b.enabled = c.enabled;
            b.lock = c.lock;
        });
        // Each refusal leaves the block as it was.
        const shared::Block before = work();
        auto answer = operation("StartCountdown", {{"name", c.name}});
        EXPECT_EQ(answer["result"], "refused");
        EXPECT_EQ(answer["reason"], c.reason);
        EXPECT_EQ(work(), before);
    }

    setWork([](shared::Block& b) {
        b.enabled = "true";
        b.lock = "delay,2,m,false,none,0,0,0,0,0,0";
    });
    protectWithSettingsPassword();
    EXPECT_EQ(operation("StartCountdown", {{"name", "Work"}})["reason"], kPasswordNeeded);
    // A countdown is guarded by the settings password even with only new websites listed.
    EXPECT_EQ(operation("StartCountdown", {{"name", "Work"}, {"settingsPassword", "letmein"}})["result"], "done");
}

TEST_F(PageBlockOperationsTest, ADeviceBlockIsAddedAsTheCommandLineAddsIt) {
    // A device block is stored under "Frostlock," plus its name. It is stopped and unlocked, with
    // no exceptions and one app entry naming its action.
    auto answer = operation("AddDeviceBlock", {{"name", "Night"}, {"action", "shutdown"}});
    EXPECT_EQ(answer["result"], "done") << answer;
    const auto stored = storedDocument()["blocks"]["Frostlock,Night"];
    EXPECT_EQ(stored["apps"], json({"frostlock:shutdown"}));
    EXPECT_EQ(stored["enabled"], "false");
    EXPECT_EQ(stored["lock"], "none");
    EXPECT_EQ(stored["exceptions"], json::array());
    EXPECT_EQ(operation("AddDeviceBlock", {{"name", "Screen"}, {"action", "lock"}})["result"], "done");
    EXPECT_EQ(operation("AddDeviceBlock", {{"name", "Out"}, {"action", "logoff"}})["result"], "done");
    EXPECT_EQ(storedDocument()["blocks"]["Frostlock,Screen"]["apps"], json({"frostlock:lock"}));
    EXPECT_EQ(storedDocument()["blocks"]["Frostlock,Out"]["apps"], json({"frostlock:logoff"}));

    struct Case {
        std::string name;
        std::string action;
        std::string reason;
    };
    // Refused: a name already in use, whether as a device block or as a plain block; an unknown or
    // malformed action; a blank name; and a control character.
    const std::vector<Case> refusals = {
        {"Night", "lock", "This block name is already used."},
        {"Work", "lock", "This block name is already used."},
        {"Late", "sleep", "Choose what the device block does: lock the screen, log out or shut down."},
        {"Late", "-shut-down", "Choose what the device block does: lock the screen, log out or shut down."},
        {" ", "lock", "A device block needs a name."},
        {"Bad\tName", "lock", "\u201cBad\\tName\u201d can't be a block's name: it holds control characters."},
    };
    const shared::Settings before = *agent.state->currentSettings.copy();
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name + " " + c.action);
        answer = operation("AddDeviceBlock", {{"name", c.name}, {"action", c.action}});
        EXPECT_EQ(answer["result"], "refused");
        EXPECT_EQ(answer["reason"], c.reason);
    }
    // None of the refusals changed the settings.
    EXPECT_EQ(*agent.state->currentSettings.copy(), before);

    protectWithSettingsPassword();
    // Adding a device block is guarded by the settings password too.
    EXPECT_EQ(operation("AddDeviceBlock", {{"name", "Late"}, {"action", "lock"}})["reason"], kPasswordNeeded);
    EXPECT_EQ(
        operation("AddDeviceBlock", {{"name", "Late"}, {"action", "lock"}, {"settingsPassword", "letmein"}})["result"],
        "done");
}

TEST_F(PageBlockOperationsTest, BreaksStartAndEndAsOnTheCommandLineAndAMissingOneIsSaid) {
    setWork([](shared::Block& b) {
        b.enabled = "true";
        b.lock = "password";
        // A running, password-locked Work with a random-text break rule; "a", "b" and the trailing
        // fields are kept as they are.
        b.breaks = "randomText,a,5,b,none,0,0,0,0,0,0,c,d,e";
    });
    EXPECT_EQ(operation("StartRandomTextBreak", {{"name", "Work"}})["result"], "done");
    // Starting writes "break" and an end stamp 5 minutes after the clock's time in place of the
    // idle fields; stopping puts the idle fields back.
    EXPECT_EQ(work().breaks, "randomText,a,5,b,break,2026,3,1,13,5,0,c,d,e");
    EXPECT_EQ(storedDocument()["blocks"]["Work"]["break"], "randomText,a,5,b,break,2026,3,1,13,5,0,c,d,e");
    EXPECT_EQ(operation("StopRandomTextBreak", {{"name", "Work"}})["result"], "done");
    EXPECT_EQ(work().breaks, "randomText,a,5,b,none,0,0,0,0,0,0,c,d,e");
    // With only a random-text rule, there is no delay break to start.
    EXPECT_EQ(operation("StartDelayBreak", {{"name", "Work"}})["reason"], "\u201cWork\u201d has no delay break now.");

    setWork([](shared::Block& b) { b.breaks = "delay,5,m,15,none,0,0,0,0,0,0"; });
    EXPECT_EQ(operation("StartDelayBreak", {{"name", "Work"}})["result"], "done");
    // The delay break's end stamp is 20 minutes after the clock's time, the rule's 5 and 15 added
    // together.
    EXPECT_EQ(work().breaks, "delay,5,m,15,delay,2026,3,1,13,20,0");
    EXPECT_EQ(operation("StopDelayBreak", {{"name", "Work"}})["result"], "done");
    EXPECT_EQ(work().breaks, "delay,5,m,15,none,0,0,0,0,0,0");
    EXPECT_EQ(operation("StopRandomTextBreak", {{"name", "Work"}})["reason"],
              "\u201cWork\u201d has no random-text break now.");
    EXPECT_EQ(operation("StartDelayBreak", {{"name", "Play"}})["reason"], "There is no block by that name.");

    // A scheduled block takes the break of the period it is in, and has none outside its periods.
    setWork([](shared::Block& b) {
        b.type = "scheduled";
        b.breaks = "none";
        // A scheduled block whose one period runs from 12:00 to 14:00, holding the clock's 13:00,
        // with its own break rule.
        b.schedule = {{"0", "0,12,0", "0,14,0", "delay,5,m,15,none,0,0,0,0,0,0"}};
    });
    EXPECT_EQ(operation("StartDelayBreak", {{"name", "Work"}})["result"], "done");
    EXPECT_EQ(work().schedule[0].breaks, "delay,5,m,15,delay,2026,3,1,13,20,0");
    // The same period with a different first field no longer holds the clock's time, so there is
    // no break to start.
    setWork([](shared::Block& b) { b.schedule = {{"0", "1,12,0", "1,14,0", "delay,5,m,15,none,0,0,0,0,0,0"}}; });
    EXPECT_EQ(operation("StartDelayBreak", {{"name", "Work"}})["reason"], "\u201cWork\u201d has no delay break now.");
}

TEST_F(PageBlockOperationsTest, APauseIsTakenWhileNothingIsLockedAndEndsWhenAskedOrWhenItsTimeIsUp) {
    auto answer = operation("PauseBlocks", {{"minutes", "30"}});
    EXPECT_EQ(answer["result"], "done") << answer;
    // A 30-minute pause is stored as its end stamp with seconds; resuming sets it back to "false".
    EXPECT_EQ(agent.state->currentSettings.copy()->additional.paused, "2026,3,1,13,30,0");
    EXPECT_EQ(storedDocument()["additional"]["paused"], "2026,3,1,13,30,0");
    EXPECT_EQ(operation("ResumeBlocks", json::object())["result"], "done");
    EXPECT_EQ(agent.state->currentSettings.copy()->additional.paused, "false");
    EXPECT_EQ(storedDocument()["additional"]["paused"], "false");

    // 10080 minutes is 7 × 24 × 60, a week; once the clock passes that, the engine ends the pause.
    EXPECT_EQ(operation("PauseBlocks", {{"minutes", "10080"}})["result"], "done");
    EXPECT_EQ(agent.state->currentSettings.copy()->additional.paused, "2026,3,8,13,0,0");
    agent.clock.advance(7 * 24 * 3600);
    engine::runEngine(*agent.state);
    EXPECT_EQ(agent.state->currentSettings.copy()->additional.paused, "false");

    const std::string length = "A pause lasts a whole number of minutes, from 1 to 10080 (a week).";
    // Zero, one past a week, a fraction, signed numbers, empty text, words and a zero-padded
    // number are all refused with the same wording.
    for (const auto* minutes : {"0", "10081", "1.5", "-5", "+5", "", "thirty", "000001000000"}) {
        SCOPED_TRACE(minutes);
        EXPECT_EQ(operation("PauseBlocks", {{"minutes", minutes}})["reason"], length);
    }

    // The option that refuses the browsers' pause refuses the page's, and the refusal names it as
    // the preferences label it.
    const std::string refused =
        "Pausing is refused while \u201cRefuse every pause of the blocks\u201d is on, in the Preferences under "
        "Browsers.";
    // blockCharity is the option that refuses pauses.
    agent.state->currentSettings.update([](shared::Settings& s) { s.settings.blockCharity = "true"; });
    EXPECT_EQ(operation("PauseBlocks", {{"minutes", "5"}})["reason"], refused);
    agent.state->currentSettings.update([](shared::Settings& s) { s.settings.blockCharity = "false"; });

    // A locked block refuses every pause, and its reason comes first, with the option on or off.
    ASSERT_EQ(operation("StartBlock", {{"name", "Work"}, {"lock", "timed"}, {"value", "30"}})["result"], "done");
    // With a lock running, the lock's reason is given whether the option is on or off.
    for (const auto* option : {"false", "true"}) {
        SCOPED_TRACE(option);
        agent.state->currentSettings.update([&](shared::Settings& s) { s.settings.blockCharity = option; });
        EXPECT_EQ(operation("PauseBlocks", {{"minutes", "5"}})["reason"],
                  "A block is locked, so blocking can't be paused.");
    }
    EXPECT_EQ(agent.state->currentSettings.copy()->additional.paused, "false");
    EXPECT_EQ(storedDocument()["additional"]["paused"], "false");

    protectWithSettingsPassword();
    // newwebs alone still guards the pause.
    EXPECT_EQ(operation("PauseBlocks", {{"minutes", "5"}})["reason"], kPasswordNeeded);
}

TEST_F(ScriptRouterTest, TheRulesOfEveryOptionAndBlockFieldAreReadFromTheTablesTheGuardJudgesBy) {
    // The rules answer one rule for each option and each block field, how each field merges, the
    // defaults and new block the codec writes, and the size limit.
    auto rules = ask("rules");
    ASSERT_TRUE(rules);
    const json& payload = rules->payload;
    std::vector<std::string> optionKeys;
    // The option keys expected are those of subSettingsOptions, so an option added without a rule
    // fails here.
    for (const auto& option : shared::subSettingsOptions()) optionKeys.emplace_back(option.key);
    auto keys = [](const json& object) {
        std::set<std::string> names;
        for (const auto& [key, rule] : object.items()) names.insert(key);
        return names;
    };
    EXPECT_EQ(keys(payload["options"]), std::set<std::string>(optionKeys.begin(), optionKeys.end()));
    const auto fieldKeys = shared::blockMemberKeys();
    EXPECT_EQ(keys(payload["blockFields"]), std::set<std::string>(fieldKeys.begin(), fieldKeys.end()));

    for (const auto& [key, rule] : std::vector<std::pair<std::string, std::string>>{{"theme", "free"},
                                                                                    {"blockMode", "exitIsStricter"},
                                                                                    {"statsEnabled", "statisticsOn"},
                                                                                    {"password", "fixed"}})
        EXPECT_EQ(payload["options"][key], rule) << key;
    for (const auto& [key, rule] :
         std::vector<std::pair<std::string, std::string>>{{"lock", "lock"},
                                                          {"timer", "engineOwned"},
                                                          {"customUsers", "accounts"},
                                                          {"exceptions", "entriesOnlyRemoved"}})
        EXPECT_EQ(payload["blockFields"][key], rule) << key;

    // How each field merges, what a missing option means and the block the page adds, from the codec.
    EXPECT_EQ(keys(payload["blockFieldMerges"]), std::set<std::string>(fieldKeys.begin(), fieldKeys.end()));
    // Lists are merged as sets of entries, running state is kept by the engine, and a schedule is
    // merged by its periods.
    for (const auto& [key, merge] : std::vector<std::pair<std::string, std::string>>{{"web", "entrySet"},
                                                                                     {"customUsers", "entrySet"},
                                                                                     {"users", "value"},
                                                                                     {"lock", "setting"},
                                                                                     {"startTime", "engineKept"},
                                                                                     {"schedule", "schedulePeriods"}})
        EXPECT_EQ(payload["blockFieldMerges"][key], merge) << key;
    shared::Settings defaults;
    shared::Block newBlock = shared::makeDefaultBlock();
    // The block the page adds carries this exception, in the codec's form.
    newBlock.exceptions = {"file://*.*"};
    defaults.blocks["new"] = newBlock;
    const auto codec = json::parse(*shared::encodeSettings(defaults));
    // The defaults are the settings and additional parts of an encoded document holding nothing
    // else.
    EXPECT_EQ(payload["defaults"], (json{{"settings", codec["settings"]}, {"additional", codec["additional"]}}));
    EXPECT_EQ(payload["newBlock"], codec["blocks"]["new"]);
    // The most the document may hold, which an import is measured against.
    EXPECT_EQ(payload["largestDocument"], shared::kLargestSettingsDocument);
}

}  // namespace
}  // namespace stillmoor::ui
