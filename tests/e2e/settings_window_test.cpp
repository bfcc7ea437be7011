#include <filesystem>
#include <functional>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared/block_text_stamps.h"
#include "tests/app/ui/page_calls.h"
#include "tests/e2e/settings_agent.h"
#include "tests/support/app_bundle.h"
#include "tests/support/headless_browser.h"
#include "tests/support/page_client.h"

namespace stillmoor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kHostileName = "</script><img src=x onerror=\"window.injected=1\">'\\\u2028\"";

Block blockWith(std::vector<std::string> web) {
    Block block = makeDefaultBlock();
    block.web = std::move(web);
    return block;
}

// The agent running in an installed root, with a document of two blocks (one of them with a name
// made to break out of a script) and an application to pick.
class SettingsWindowTest : public SettingsAgentTest {
protected:
    void SetUp() override {
        Settings settings;
        settings.blocks["Work"] = blockWith({"distraction.example"});
        settings.blocks[kHostileName] = blockWith({"hostile.example"});
        ASSERT_NO_FATAL_FAILURE(startAgent(settings));
        makeAppBundle(root.path() / "Applications", "Editor", "com.example.Editor", "/bin/true", "editor");
    }

    void TearDown() override {
        browser.reset();
        SettingsAgentTest::TearDown();
    }

    // The address "-open-blocker" makes the agent print, having no desktop to open it on; the
    // client prints it too.
    std::string openBlocker() {
        const auto run = client({"-open-blocker"});
        const auto address = consolePageAddress();
        EXPECT_EQ(run.output, address + "\n\n");
        return address;
    }

    json run(const std::string& expression) {
        auto value = browser->evaluate(session, expression);
        EXPECT_TRUE(value) << expression;
        return value.value_or(nullptr);
    }

    // Clicks the element `selector` finds, once the page shows it.
    void click(const std::string& selector) {
        ASSERT_TRUE(browser->waitFor(session, "document.querySelector(" + javaScriptLiteral(selector) + ")"))
            << selector;
        EXPECT_TRUE(browser->click(session, selector)) << selector;
    }

    void fill(const std::string& selector, const std::string& text) {
        EXPECT_TRUE(browser->fill(session, selector, text)) << selector;
    }

    void submit(const std::string& selector) { EXPECT_TRUE(browser->submit(session, selector)) << selector; }

    std::unique_ptr<HeadlessBrowser> browser;
    std::string session;
};

TEST_F(SettingsWindowTest, TheHostRefusesEveryRequestThatFailsACheckAndTheSettingsRowStaysAsItWas) {
    const auto address = PageAddress::parse(openBlocker());
    ASSERT_TRUE(address);
    const auto before = storedSettings(root.path());
    ASSERT_TRUE(before);

    // Every request would replace the document with one that has no block at all.
    const std::string empty = R"({"blocks":{},"settings":{},"additional":{"paused":"false","updateAvailable":"false",)"
                              R"("browserList":"","forceExtensionInstall":"false","win10":[],"users":[]}})";
    const std::string body = json{{"data", empty}}.dump();
    const std::string message = address->path(".host/message/GetSettings");
    const std::string origin = "Origin: " + address->origin() + "\r\n";
    const std::string wrongToken(address->token.size(), address->token[0] == 'a' ? 'b' : 'a');
    struct Case {
        std::string name;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"no token", requestText(*address, "POST", "/.host/message/GetSettings", body, origin), 403},
        {"wrong token", requestText(*address, "POST", "/" + wrongToken + "/.host/message/GetSettings", body, origin), 403},
        {"wrong Host",
         "POST " + message + " HTTP/1.1\r\nHost: attacker.example:" + std::to_string(address->port) +
             "\r\nConnection: close\r\n" + origin + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
         403},
        {"foreign Origin", requestText(*address, "POST", message, body, "Origin: http://attacker.example\r\n"), 403},
        {"climbing path", requestText(*address, "POST", address->path("../" + address->token + "/.host/message/GetSettings"), body, origin), 400},
        {"over-long body",
         "POST " + message + " HTTP/1.1\r\nHost: " + address->authority() + "\r\nConnection: close\r\n" + origin +
             "Content-Length: " + std::to_string(16 * 1024 * 1024 + 1) + "\r\n\r\n" + body,
         413},
    };
    for (const auto& c : cases) EXPECT_EQ(rawExchange(address->port, c.request).status, c.status) << c.name;

    // Anything the agent had been handed would have been stored by the time it answers a client.
    EXPECT_NE(client({"-list-blocks"}).output.find("Work"), std::string::npos);
    EXPECT_EQ(storedSettings(root.path()), before);

    // The same request, as the page makes it, is taken.
    EXPECT_EQ(rawExchange(address->port, requestText(*address, "POST", message, body, origin)).status, 204);
    EXPECT_TRUE(pollUntil([&] {
        auto stored = storedSettings(root.path());
        return stored && stored->blocks.empty();
    }));
}

// The window's page played over HTTP with the page's own token: what any process holding the
// token, or the user with the browser's developer tools, can post.
class CraftedSaveTest : public SettingsWindowTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SettingsWindowTest::SetUp());
        auto parsed = PageAddress::parse(openBlocker());
        ASSERT_TRUE(parsed);
        address = *parsed;
        page = std::make_unique<PageEventStream>(address);
        ASSERT_TRUE(page->nextOfKind("hello"));
    }

    // Posts `document` as the page's save, with the document it claims to start from, and returns
    // the agent's answer: {result, reason, settings}; null when none came.
    json save(const Settings& document, const std::optional<Settings>& base = std::nullopt) {
        const std::string id = std::to_string(++lastPromise);
        json body = {{"data", *encodeSettings(document)}, {"promiseId", id}};
        if (base) body["base"] = *encodeSettings(*base);
        EXPECT_EQ(postAsPage(address, ".host/message/GetSettings", body.dump()), 204);
        for (;;) {
            auto event = page->nextOfKind("evaluate");
            if (!event) return nullptr;
            auto answer = resolution((*event)["script"].get<std::string>());
            if (answer && answer->promiseId == id) return answer->payload;
        }
    }

    Settings current() {
        auto stored = storedSettings(root.path());
        EXPECT_TRUE(stored);
        return stored.value_or(Settings{});
    }

    PageAddress address;
    std::unique_ptr<PageEventStream> page;
    int lastPromise = 0;
};

TEST_F(CraftedSaveTest, NoCraftedSaveWeakensARunningLockedBlockAndAStrongerOneIsTaken) {
    ASSERT_EQ(client({"-start", "Work", "-lock", "30"}).output, "\n");
    const std::string refusedStop = "Error: This block is locked and can't be stopped via command line.\n\n";
    ASSERT_EQ(client({"-stop", "Work"}).output, refusedStop);
    const Settings locked = current();
    const Block& work = locked.blocks.at("Work");
    ASSERT_EQ(work.enabled, "true");
    const auto end = readDateStamp(work.lock);
    ASSERT_TRUE(end) << work.lock;

    struct Crafted {
        std::string what;
        std::function<void(Settings&)> change;
    };
    const std::vector<Crafted> crafted = {
        {"a website removed", [](Settings& s) { s.blocks.at("Work").web.clear(); }},
        {"switched off", [](Settings& s) { s.blocks.at("Work").enabled = "false"; }},
        {"deleted", [](Settings& s) { s.blocks.erase("Work"); }},
        {"its lock shortened",
         [&](Settings& s) { s.blocks.at("Work").lock = dateStampOf(end->plusSeconds(-25 * 60)); }},
        {"its lock removed", [](Settings& s) { s.blocks.at("Work").lock = "none"; }},
        {"an allowance added", [](Settings& s) { s.blocks.at("Work").breaks = "allowance,60,m,day,0,0,0"; }},
        {"the exception * added", [](Settings& s) { s.blocks.at("Work").exceptions.push_back("*"); }},
    };
    for (const auto& c : crafted) {
        Settings weakened = locked;
        c.change(weakened);
        // Whole, as the page's own document, and as changes from a base it claims.
        for (const auto& base : {std::optional<Settings>(), std::optional<Settings>(locked)}) {
            SCOPED_TRACE(c.what + (base ? " from a base" : " whole"));
            const auto answer = save(weakened, base);
            EXPECT_EQ(current(), locked);
            ASSERT_FALSE(answer.is_null()) << "no answer";
            EXPECT_EQ(answer["result"], "refused");
            EXPECT_NE(answer["reason"].get<std::string>().find("is locked"), std::string::npos) << answer["reason"];
        }
    }
    EXPECT_EQ(client({"-stop", "Work"}).output, refusedStop);

    Settings stronger = locked;
    stronger.blocks.at("Work").web.push_back("more.example");
    const auto answer = save(stronger, locked);
    ASSERT_FALSE(answer.is_null());
    EXPECT_EQ(answer["result"], "stored");
    const Settings after = current();
    EXPECT_EQ(after.blocks.at("Work").web, (std::vector<std::string>{"distraction.example", "more.example"}));
    EXPECT_EQ(after.blocks.at("Work").lock, work.lock);
    EXPECT_EQ(answer["settings"], json::parse(*encodeSettings(after)));
}

TEST_F(CraftedSaveTest, AReplayedDocumentLeavesTheCommandLinesChangesInPlace) {
    ASSERT_EQ(client({"-add-block", "Free"}).output, "\n");
    const Settings read = current();
    ASSERT_EQ(client({"-start", "Free", "-lock", "10"}).output, "\n");
    ASSERT_EQ(client({"-add", "Free", "-web", "https://www.later.example/path"}).output, "\n");
    const Settings changed = current();
    ASSERT_EQ(changed.blocks.at("Free").web, std::vector<std::string>{"later.example/path"});

    // As the page saves: its document with the one it started from. Nothing of it differs, so the
    // changes made meanwhile stay.
    auto answer = save(read, read);
    EXPECT_EQ(current().blocks.at("Free"), changed.blocks.at("Free"));
    ASSERT_FALSE(answer.is_null()) << "no answer";
    EXPECT_EQ(answer["result"], "stored");

    // Replayed whole, it would undo them: refused while they lock the block.
    answer = save(read);
    ASSERT_FALSE(answer.is_null()) << "no answer";
    EXPECT_EQ(answer["result"], "refused");
    const Block free = current().blocks.at("Free");
    EXPECT_EQ(free, changed.blocks.at("Free"));
    EXPECT_EQ(free.enabled, "true");
    EXPECT_NE(free.lock, "none");
}

// The same, with the page the agent's address opens in headless Chromium.
class SettingsPageInBrowserTest : public SettingsWindowTest {
protected:
    void SetUp() override {
        if (!HeadlessBrowser::installed()) GTEST_SKIP() << HeadlessBrowser::kMissing;
        ASSERT_NO_FATAL_FAILURE(SettingsWindowTest::SetUp());
        browser = HeadlessBrowser::start(root.path() / "browser", root.path() / "browser.log");
        ASSERT_TRUE(browser) << "headless Chromium did not start";
        auto opened = browser->open(openBlocker());
        ASSERT_TRUE(opened);
        session = *opened;
        ASSERT_TRUE(browser->waitFor(session, "document.querySelectorAll('#blocks-list tr').length === 2"))
            << agent->output();
    }
};

TEST_F(SettingsPageInBrowserTest, ThePageListsTheBlocksAsTextAndDrawsAChart) {
    const auto names = run("Array.from(document.querySelectorAll('#blocks-list th'), (cell) => cell.textContent)");
    EXPECT_EQ(names, (json{kHostileName, "Work"}));
    EXPECT_EQ(run("typeof window.injected"), "undefined");
    EXPECT_EQ(run("document.querySelectorAll('img').length"), 0);

    click(".tab[data-view=stats]");
    submit("#stats-form");
    ASSERT_TRUE(browser->waitFor(session, "!document.getElementById('stats-figure').hidden"));
    EXPECT_EQ(run("document.querySelectorAll('#stats-chart-area svg').length"), 1);
    EXPECT_EQ(run("document.querySelectorAll('#stats-legend li').length"), 3);  // blocked, with breaks, in breaks
    EXPECT_EQ(run("document.querySelectorAll('#stats-table-area tbody tr').length"), 7);

    click(".tab[data-view=blocks]");
    EXPECT_TRUE(browser->screenshot(session, fs::path(STILLMOOR_BINARY_DIR) / "artifacts/settings-page.png"));
}

TEST_F(SettingsPageInBrowserTest, AnEditInThePageReachesTheSettingsRowAndTheCommandLine) {
    fill("#block-name", "Evening");
    submit("#block-add");
    ASSERT_TRUE(browser->waitFor(session, "document.getElementById('editor-heading').textContent.includes('Evening')"));

    fill("#web-input", "news.example");
    submit("#web-add");
    click("#apps-pick-app");
    // The agent's picker is a chooser in the page, listing what lies in the root's Applications.
    const std::string editor = "dialog.pagehost-chooser input[aria-label=\"Editor.app\"]";
    click(editor);
    click("dialog.pagehost-chooser .pagehost-default");
    ASSERT_TRUE(browser->waitFor(session, "document.querySelectorAll('#apps-list li span').length === 1"));
    EXPECT_EQ(run("document.querySelector('#apps-list li span').textContent"),
              "Application Editor.app (com.example.editor)");

    click("input[name=block-type][value=scheduled]");
    click("#schedule-days input[value='5']");
    fill("#schedule-start", "22:00");
    fill("#schedule-end", "06:00");
    submit("#schedule-add");
    click("#editor-save");

    std::optional<Settings> stored;
    ASSERT_TRUE(pollUntil(
        [&] {
            stored = storedSettings(root.path());
            return stored && stored->blocks.contains("Evening") && !stored->blocks["Evening"].schedule.empty();
        }))
        << agent->output();
    const auto& evening = stored->blocks["Evening"];
    EXPECT_EQ(evening.web, std::vector<std::string>{"news.example"});
    EXPECT_EQ(evening.apps, std::vector<std::string>{"app:Editor.app:com.example.editor"});
    EXPECT_EQ(evening.type, "scheduled");
    EXPECT_EQ(evening.schedule, (std::vector<Schedule>{{"0", "5,22,0", "6,0,0", "none"}, {"1", "6,0,0", "6,6,0", "none"}}));
    EXPECT_EQ(stored->blocks["Work"].web, std::vector<std::string>{"distraction.example"});

    const auto listed = client({"-list-blocks"}).output;
    EXPECT_NE(listed.find("\nEvening\n"), std::string::npos) << listed;
    EXPECT_EQ(client({"-status", "Evening"}).output, "Disabled\n\n");
}

TEST_F(SettingsPageInBrowserTest, AnEditSavedInThePageKeepsWhatTheCommandLineAddedMeanwhile) {
    run("Array.from(document.querySelectorAll('#blocks-list th button')).find((b) => b.textContent === 'Work')"
        ".click(), true");
    ASSERT_TRUE(browser->waitFor(session, "!document.getElementById('editor').hidden"));
    fill("#web-input", "page.example");
    submit("#web-add");
    ASSERT_EQ(client({"-add", "Work", "-web", "cli.example"}).output, "\n");
    ASSERT_TRUE(browser->waitFor(session, "state.settings.blocks.Work.web.includes('cli.example')"));
    click("#editor-save");
    ASSERT_TRUE(browser->waitFor(session, "document.getElementById('editor-status').textContent === 'Saved.'"))
        << run("document.getElementById('editor-status').textContent");
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks.at("Work").web,
              (std::vector<std::string>{"distraction.example", "cli.example", "page.example"}));
    EXPECT_EQ(run("Array.from(document.querySelectorAll('#web-list li span'), (e) => e.textContent)"),
              (json{"distraction.example", "cli.example", "page.example"}));
}

TEST_F(SettingsPageInBrowserTest, ALockedBlockTakesOnlyWhatMakesItStrongerAndThePageShowsTheRefusal) {
    ASSERT_EQ(client({"-start", "Work", "-lock", "30"}).output, "\n");
    const std::string workButton = "Array.from(document.querySelectorAll('#blocks-list th button')).find((b) => "
                                   "b.textContent === 'Work')";
    // The agent tells the page of the change made on the command line.
    ASSERT_TRUE(browser->waitFor(session, workButton + ".closest('tr').textContent.includes('Enabled')"));
    run(workButton + ".click(), true");
    ASSERT_TRUE(browser->waitFor(session, "!document.getElementById('editor-locked').hidden"));
    EXPECT_EQ(run("document.querySelector('#exceptions-add button').disabled"), true);
    EXPECT_EQ(run("document.querySelector('#web-list button.remove').disabled"), true);
    EXPECT_EQ(run("document.querySelector('#web-add button').disabled"), false);
    const auto before = storedSettings(root.path());
    ASSERT_TRUE(before);

    // The page's own save, with the draft weakened as the developer tools could.
    run("state.draft.web = []; saveEditor(), true");
    ASSERT_TRUE(browser->waitFor(session, "document.getElementById('editor-status').textContent.includes('locked')"))
        << run("document.getElementById('editor-status').textContent");
    EXPECT_EQ(run("document.getElementById('editor-status').textContent"),
              "\u201cWork\u201d is locked, so its websites can't be removed.");
    EXPECT_EQ(storedSettings(root.path()), before);

    run("discardEditor(), true");
    fill("#web-input", "more.example");
    submit("#web-add");
    click("#editor-save");
    ASSERT_TRUE(browser->waitFor(session, "document.getElementById('editor-status').textContent === 'Saved.'"))
        << run("document.getElementById('editor-status').textContent");
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks.at("Work").web, (std::vector<std::string>{"distraction.example", "more.example"}));
    EXPECT_EQ(stored->blocks.at("Work").lock, before->blocks.at("Work").lock);
}

}  // namespace
}  // namespace stillmoor::testing
