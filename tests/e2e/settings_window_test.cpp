#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

}  // namespace
}  // namespace stillmoor::testing
