#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/engine/block_engine.h"
#include "app/engine/break_operations.h"
#include "platform/clock.h"
#include "platform/local_calendar.h"
#include "platform/page_host.h"
#include "platform/read_limits.h"
#include "platform/session.h"
#include "shared/block_text_stamps.h"
#include "shared/database.h"
#include "shared/usage_minute_stamp.h"
#include "tests/app/ui/page_calls.h"
#include "tests/e2e/settings_agent.h"
#include "tests/support/app_bundle.h"
#include "tests/support/fake_agent.h"
#include "tests/support/headless_browser.h"
#include "tests/support/page_client.h"
#include "tests/support/page_scripts.h"
#include "tests/support/poll.h"
#include "tests/support/private_bus.h"
#include "tests/support/tray_host.h"

namespace stillmoor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kHostileName = "</script><img src=x onerror=\"window.injected=1\">'\\\u2028\"";

shared::Block blockWith(std::vector<std::string> web) {
    shared::Block block = shared::makeDefaultBlock();
    block.web = std::move(web);
    return block;
}

// The agent running in an installed root, with a document of two blocks (one of them with a name
// made to break out of a script) and an application to pick.
class SettingsWindowTest : public SettingsAgentTest {
protected:
    void SetUp() override {
        shared::Settings settings;
        settings.blocks["Work"] = blockWith({"distraction.example"});
        settings.blocks[kHostileName] = blockWith({"hostile.example"});
        // The tests read the page's times on the 24-hour clock.
        settings.settings.show24hour = "true";
        arrange(settings);
        std::filesystem::create_directories(root.path() / desktop());
        ASSERT_NO_FATAL_FAILURE(startAgent(settings, agentEnvironment()));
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

    // What a test adds to the document the agent starts with.
    virtual void arrange(shared::Settings&) {}
    // What a test adds to the agent's environment.
    virtual std::map<std::string, std::string> agentEnvironment() { return {}; }

    // The agent's Desktop folder as the system names it: the home of whoever runs the tests.
    static std::string desktop() { return "Users/" + platform::realSession().loginName() + "/Desktop"; }

    std::unique_ptr<HeadlessBrowser> browser;
    std::string session;
};

TEST_F(SettingsWindowTest, TheHostRefusesEveryRequestThatFailsACheckAndTheSettingsRowStaysAsItWas) {
    const auto address = PageAddress::parse(openBlocker());
    ASSERT_TRUE(address);
    PageEventStream page(*address);
    ASSERT_TRUE(page.nextOfKind("hello"));
    const auto before = storedSettings(root.path());
    ASSERT_TRUE(before);

    // Every request would replace the document with one that has no block at all.
    const std::string empty = R"({"blocks":{},"settings":{},"additional":{"paused":"false","updateAvailable":"false",)"
                              R"("browserList":"","forceExtensionInstall":"false","win10":[],"users":[]}})";
    const std::string body = json{{"data", empty}}.dump();
    const std::string message = address->path(page.messagePath("GetSettings"));
    const std::string origin = "Origin: " + address->origin() + "\r\n";
    const std::string wrongToken(address->token.size(), address->token[0] == 'a' ? 'b' : 'a');
    struct Case {
        std::string name;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"no token", requestText(*address, "POST", "/.host/message/GetSettings", body, origin), 403},
        {"wrong token", requestText(*address, "POST", "/" + wrongToken + "/.host/message/GetSettings", body, origin),
         403},
        {"wrong Host",
         "POST " + message + " HTTP/1.1\r\nHost: attacker.example:" + std::to_string(address->port) +
             "\r\nConnection: close\r\n" + origin + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
             body,
         403},
        {"foreign Origin", requestText(*address, "POST", message, body, "Origin: http://attacker.example\r\n"), 403},
        {"climbing path",
         requestText(*address, "POST", address->path("../" + address->token + "/.host/message/GetSettings"), body,
                     origin),
         400},
        {"over-long body",
         "POST " + message + " HTTP/1.1\r\nHost: " + address->authority() + "\r\nConnection: close\r\n" + origin +
             "Content-Length: " + std::to_string(platform::PageHostLimits{}.bodyBytes + 1) + "\r\n\r\n" + body,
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
    json save(const shared::Settings& document, const std::optional<shared::Settings>& base = std::nullopt) {
        json body = {{"data", *shared::encodeSettings(document)}};
        if (base) body["base"] = *encodeSettings(*base);
        return request("GetSettings", body);
    }

    // Posts the message `name` as the page does, with a promise, and returns the agent's answer;
    // null when none came.
    json request(const std::string& name, json body) {
        return requestAsPage(address, *page, name, std::move(body), std::to_string(++lastPromise), scripts);
    }

    shared::Settings current() { return storedDocument(root.path()); }

    PageAddress address;
    std::unique_ptr<PageEventStream> page;
    int lastPromise = 0;
    // Every script the host had the page run, answers and pushed documents alike.
    std::vector<std::string> scripts;
};

TEST_F(CraftedSaveTest, NoCraftedSaveWeakensARunningLockedBlockAndAStrongerOneIsTaken) {
    ASSERT_EQ(client({"-start", "Work", "-lock", "30"}).output, "\n");
    const std::string refusedStop = "Error: This block is locked and can't be stopped via command line.\n\n";
    ASSERT_EQ(client({"-stop", "Work"}).output, refusedStop);
    const shared::Settings locked = current();
    const shared::Block& work = locked.blocks.at("Work");
    ASSERT_EQ(work.enabled, "true");
    const auto end = shared::readDateStamp(work.lock);
    ASSERT_TRUE(end) << work.lock;

    struct Crafted {
        std::string what;
        std::function<void(shared::Settings&)> change;
    };
    const std::vector<Crafted> crafted = {
        {"a website removed", [](shared::Settings& s) { s.blocks.at("Work").web.clear(); }},
        {"switched off", [](shared::Settings& s) { s.blocks.at("Work").enabled = "false"; }},
        {"deleted", [](shared::Settings& s) { s.blocks.erase("Work"); }},
        {"its lock shortened",
         [&](shared::Settings& s) { s.blocks.at("Work").lock = shared::dateStampOf(end->plusSeconds(-25 * 60)); }},
        {"its lock removed", [](shared::Settings& s) { s.blocks.at("Work").lock = "none"; }},
        {"an allowance added", [](shared::Settings& s) { s.blocks.at("Work").breaks = "allowance,60,m,day,0,0,0"; }},
        {"the exception * added", [](shared::Settings& s) { s.blocks.at("Work").exceptions.push_back("*"); }},
    };
    for (const auto& c : crafted) {
        shared::Settings weakened = locked;
        c.change(weakened);
        // Whole, as the page's own document, and as changes from a base it claims.
        for (const auto& base : {std::optional<shared::Settings>(), std::optional<shared::Settings>(locked)}) {
            SCOPED_TRACE(c.what + (base ? " from a base" : " whole"));
            const auto answer = save(weakened, base);
            EXPECT_EQ(current(), locked);
            ASSERT_FALSE(answer.is_null()) << "no answer";
            EXPECT_EQ(answer["result"], "refused");
            EXPECT_NE(answer["reason"].get<std::string>().find("is locked"), std::string::npos) << answer["reason"];
        }
    }
    EXPECT_EQ(client({"-stop", "Work"}).output, refusedStop);

    shared::Settings stronger = locked;
    stronger.blocks.at("Work").web.push_back("more.example");
    const auto answer = save(stronger, locked);
    ASSERT_FALSE(answer.is_null());
    EXPECT_EQ(answer["result"], "done");
    const shared::Settings after = current();
    EXPECT_EQ(after.blocks.at("Work").web, (std::vector<std::string>{"distraction.example", "more.example"}));
    EXPECT_EQ(after.blocks.at("Work").lock, work.lock);
    EXPECT_EQ(answer["settings"], json::parse(*shared::encodeSettings(after)));
}

TEST_F(CraftedSaveTest, NoOptionThatBlocksIsRelaxedWhileABlockIsLockedAndItsProgramIsStillEnded) {
    shared::Settings strict = current();
    strict.blocks.at("Work").apps = {"file:blocked-tool"};
    strict.settings.blockMode = "exit";
    for (std::string shared::SubSettings::*option :
         {&shared::SubSettings::blockEmbedded, &shared::SubSettings::blockInactive, &shared::SubSettings::blockSplit,
          &shared::SubSettings::statsEnabledIncognito}) {
        strict.settings.*option = "true";
    }
    auto answer = save(strict, current());
    ASSERT_FALSE(answer.is_null()) << "no answer";
    ASSERT_EQ(answer["result"], "done") << answer;
    ASSERT_EQ(client({"-start", "Work", "-lock", "60"}).output, "\n");
    const shared::Settings locked = current();

    struct Relaxed {
        std::string what;
        std::function<void(shared::SubSettings&)> change;
    };
    const std::vector<Relaxed> relaxed = {
        {"blocked programs only minimized", [](shared::SubSettings& s) { s.blockMode = "minimize"; }},
        {"embedded content let through", [](shared::SubSettings& s) { s.blockEmbedded = "false"; }},
        {"inactive tabs let through", [](shared::SubSettings& s) { s.blockInactive = "false"; }},
        {"split views let through", [](shared::SubSettings& s) { s.blockSplit = "false"; }},
        {"private browsing not recorded", [](shared::SubSettings& s) { s.statsEnabledIncognito = "false"; }},
    };
    for (const auto& r : relaxed) {
        SCOPED_TRACE(r.what);
        shared::Settings weaker = locked;
        r.change(weaker.settings);
        answer = save(weaker, locked);
        ASSERT_FALSE(answer.is_null()) << "no answer";
        EXPECT_EQ(answer["result"], "refused");
        EXPECT_EQ(answer["reason"], "A block is locked, so the strict options can't be relaxed.");
        EXPECT_EQ(current(), locked);
    }

    // Launched after the refused saves, the blocked program is still ended.
    auto program = root.paths().home() / "Downloads" / "blocked-tool";
    fs::create_directories(program.parent_path());
    fs::copy_file("/bin/sleep", program);
    ChildProcess blocked(program, {"60"}, {}, root.path() / "blocked.log");
    ASSERT_TRUE(blocked.started());
    EXPECT_TRUE(blocked.waitForExit(kPatience)) << agent->output();
}

TEST_F(CraftedSaveTest, AReplayedDocumentLeavesTheCommandLinesChangesInPlace) {
    ASSERT_EQ(client({"-add-block", "Free"}).output, "\n");
    const shared::Settings read = current();
    ASSERT_EQ(client({"-start", "Free", "-lock", "10"}).output, "\n");
    ASSERT_EQ(client({"-add", "Free", "-web", "https://www.later.example/path"}).output, "\n");
    const shared::Settings changed = current();
    ASSERT_EQ(changed.blocks.at("Free").web, std::vector<std::string>{"later.example/path"});

    // As the page saves: its document with the one it started from. Nothing of it differs, so the
    // changes made meanwhile stay.
    auto answer = save(read, read);
    EXPECT_EQ(current().blocks.at("Free"), changed.blocks.at("Free"));
    ASSERT_FALSE(answer.is_null()) << "no answer";
    EXPECT_EQ(answer["result"], "done");

    // Replayed whole, it would undo them: refused while they lock the block.
    answer = save(read);
    ASSERT_FALSE(answer.is_null()) << "no answer";
    EXPECT_EQ(answer["result"], "refused");
    const shared::Block free = current().blocks.at("Free");
    EXPECT_EQ(free, changed.blocks.at("Free"));
    EXPECT_EQ(free.enabled, "true");
    EXPECT_NE(free.lock, "none");
}

TEST_F(CraftedSaveTest, ADelayLocksCountdownStartedByThePageRunsOutAndSwitchesTheBlockOff) {
    shared::Settings delayed = current();
    delayed.blocks.at("Work").lock = "delay,3,s,true,none,0,0,0,0,0,0";
    ASSERT_EQ(save(delayed, current())["result"], "done");
    ASSERT_EQ(client({"-start", "Work", "-as-is"}).output, "\n");
    // Armed, the lock holds until its countdown is started and has run out.
    ASSERT_EQ(client({"-stop", "Work"}).output,
              "Error: This block is locked and can't be stopped via command line.\n\n");

    const auto answer = request("StartCountdown", {{"name", "Work"}});
    ASSERT_FALSE(answer.is_null()) << "no answer";
    EXPECT_EQ(answer["result"], "done") << answer;
    // Counting down, or over already on a slow machine; no longer armed either way.
    const auto started = answer["settings"]["blocks"]["Work"]["lock"].get<std::string>();
    EXPECT_TRUE(started.starts_with("delay,3,s,true,delay,") || started.starts_with("delay,3,s,true,unlocked,"))
        << started;

    std::optional<shared::Settings> stored;
    EXPECT_TRUE(pollUntil([&] {
        stored = storedSettings(root.path());
        return stored && stored->blocks.at("Work").lock == "delay,3,s,true,unlocked,0,0,0,0,0,0";
    })) << agent->output();
    EXPECT_EQ(stored->blocks.at("Work").enabled, "false");
    EXPECT_EQ(client({"-status", "Work"}).output, "Disabled\n\n");
}

TEST_F(CraftedSaveTest, ADeviceBlockAddedByThePageIsListedByTheCommandLine) {
    const auto answer = request("AddDeviceBlock", {{"name", "Night"}, {"action", "logoff"}});
    ASSERT_FALSE(answer.is_null()) << "no answer";
    EXPECT_EQ(answer["result"], "done") << answer;
    EXPECT_EQ(current().blocks.at("Frostlock,Night").apps, std::vector<std::string>{"frostlock:logoff"});
    const auto listed = client({"-list-blocks"}).output;
    const auto devices = listed.find("Device Blocks");
    ASSERT_NE(devices, std::string::npos) << listed;
    EXPECT_NE(listed.find("\nNight\n", devices), std::string::npos) << listed;
    EXPECT_EQ(request("AddDeviceBlock", {{"name", "Night"}, {"action", "lock"}})["result"], "refused");
}

// A crafted save took a website & app block "Night" beside the device block "Night", and "-start
// Night -lock 1" then locked the website block. No save gives a block it adds or renames the name
// another block goes by.
TEST_F(CraftedSaveTest, NoSaveGivesABlockTheNameAnotherBlockGoesBy) {
    ASSERT_EQ(client({"-add-device-block", "Night"}).output, "\n");
    const shared::Settings before = current();
    ASSERT_TRUE(before.blocks.contains("Frostlock,Night"));
    struct Crafted {
        std::string what;
        std::function<void(shared::Settings&)> change;
        std::string renamed;  // the old name the save claims for "Frostlock,Work", if any
        std::string shown;
    };
    const std::vector<Crafted> crafted = {
        {"a website & app block added", [](shared::Settings& s) { s.blocks["Night"] = blockWith({"night.example"}); },
         "", "Night"},
        {"a device block renamed",
         [](shared::Settings& s) {
             s.blocks["Frostlock,Work"] = s.blocks.at("Frostlock,Night");
             s.blocks.erase("Frostlock,Night");
         },
         "Frostlock,Night", "Work"},
    };
    for (const auto& c : crafted) {
        shared::Settings edited = before;
        c.change(edited);
        for (const auto& base : {std::optional<shared::Settings>(), std::optional<shared::Settings>(before)}) {
            SCOPED_TRACE(c.what + (base ? " from a base" : " whole"));
            json body = {{"data", *shared::encodeSettings(edited)}};
            if (base) body["base"] = *shared::encodeSettings(*base);
            if (!c.renamed.empty()) body["passwords"] = json{{"renamed", {{"Frostlock,Work", c.renamed}}}}.dump();
            const auto answer = request("GetSettings", body);
            ASSERT_FALSE(answer.is_null()) << "no answer";
            EXPECT_EQ(answer["result"], "refused");
            EXPECT_EQ(answer["reason"],
                      "Invalid block name \u201c" + c.shown + "\u201d. This block name is already used.");
            EXPECT_EQ(current(), before);
        }
    }
    EXPECT_EQ(client({"-start", "Night", "-lock", "1"}).output, "\n");
    EXPECT_EQ(current().blocks.at("Frostlock,Night").enabled, "true");
    EXPECT_EQ(current().blocks.at("Work").enabled, "false");
}

TEST_F(CraftedSaveTest, BreaksStartAndEndByThePagesMessagesAndAPauseWaitsUntilNothingIsLocked) {
    shared::Settings withBreak = current();
    withBreak.blocks.at("Work").breaks = "randomText,0,5,0,none,0,0,0,0,0,0,0,0,0";
    ASSERT_EQ(save(withBreak, current())["result"], "done");
    ASSERT_EQ(client({"-start", "Work", "-password", "secret"}).output, "\n");

    auto answer = request("StartRandomTextBreak", {{"name", "Work"}});
    ASSERT_FALSE(answer.is_null()) << "no answer";
    EXPECT_EQ(answer["result"], "done") << answer;
    EXPECT_TRUE(current().blocks.at("Work").breaks.starts_with("randomText,0,5,0,break,"));
    EXPECT_EQ(request("StopRandomTextBreak", {{"name", "Work"}})["result"], "done");
    EXPECT_EQ(current().blocks.at("Work").breaks, "randomText,0,5,0,none,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(request("StartDelayBreak", {{"name", "Work"}})["reason"], "\u201cWork\u201d has no delay break now.");

    // Locked behind its password, no pause is taken; the lock is the reason given, whether or not
    // the preferences refuse every pause too.
    for (const auto* refuseEveryPause : {"false", "true"}) {
        SCOPED_TRACE(refuseEveryPause);
        if (current().settings.blockCharity != refuseEveryPause) {
            shared::Settings option = current();
            option.settings.blockCharity = refuseEveryPause;
            ASSERT_EQ(save(option, current())["result"], "done");
        }
        answer = request("PauseBlocks", {{"minutes", "15"}});
        EXPECT_EQ(answer["result"], "refused");
        EXPECT_EQ(answer["reason"], "A block is locked, so blocking can't be paused.");
        EXPECT_EQ(current().additional.paused, "false");
    }

    ASSERT_EQ(client({"-stop", "Work", "-password", "secret"}).output, "\n");
    // Unlocked, the option is the reason, named as the preferences label it.
    answer = request("PauseBlocks", {{"minutes", "15"}});
    EXPECT_EQ(answer["reason"],
              "Pausing is refused while \u201cRefuse every pause of the blocks\u201d is on, in the Preferences under "
              "Browsers.");
    shared::Settings noOption = current();
    noOption.settings.blockCharity = "false";
    ASSERT_EQ(save(noOption, current())["result"], "done");
    answer = request("PauseBlocks", {{"minutes", "15"}});
    EXPECT_EQ(answer["result"], "done") << answer;
    EXPECT_NE(current().additional.paused, "false");
    EXPECT_EQ(request("ResumeBlocks", json::object())["result"], "done");
    EXPECT_EQ(current().additional.paused, "false");
}

// One page renamed "Work" while another page edited it: the second page's save was refused as made
// to a block deleted elsewhere. It is told the name the block goes by now, and nothing is lost.
TEST_F(CraftedSaveTest, AnEditToABlockAnotherPageRenamedNamesItsNewName) {
    const auto start = current();
    auto answer =
        request("GetSettings", changeSaveBody(start,
                                              [](shared::Settings& s) {
                                                  s.blocks["Deep Work"] = s.blocks.at("Work");
                                                  s.blocks.erase("Work");
                                              },
                                              {{"passwords", json{{"renamed", {{"Deep Work", "Work"}}}}.dump()}}));
    ASSERT_EQ(answer["result"], "done") << answer;
    answer =
        request("GetSettings",
                changeSaveBody(start, [](shared::Settings& s) { s.blocks.at("Work").web.push_back("page.example"); }));
    EXPECT_EQ(answer["result"], "refused");
    EXPECT_EQ(answer["reason"], "\u201cWork\u201d was renamed to \u201cDeep Work\u201d elsewhere while you edited it.");
    const auto stored = current();
    EXPECT_FALSE(stored.blocks.contains("Work"));
    EXPECT_EQ(stored.blocks.at("Deep Work").web, std::vector<std::string>{"distraction.example"});
}

constexpr const char* kSettingsPassword = "settings-secret-7";
constexpr const char* kParentPassword = "parent-secret-9";

// A settings password that locks every new block and guards nothing else; a block locked with it,
// one behind the parent's own password, one free to be locked behind random text, and one that
// starts by itself tomorrow, locked until then.
class LockOpeningTest : public CraftedSaveTest {
protected:
    void arrange(shared::Settings& settings) override {
        settings.settings.password = kSettingsPassword;
        settings.settings.passwordStrict = "lock";
        settings.blocks["SP"] = blockWith({"social.example"});
        settings.blocks["SP"].lock = "spassword";
        settings.blocks["Social"] = blockWith({"games.example"});
        settings.blocks["Social"].lock = "password";
        settings.blocks["Social"].password = kParentPassword;
        settings.blocks["RT"] = blockWith({"video.example"});
        settings.blocks["Auto"] = blockWith({"news.example"});
        const auto tomorrow = platform::local_calendar::adding(platform::systemClock().now(), 1, CalendarUnit::day);
        settings.blocks["Auto"].autostart = "time," + shared::dateStampOf(*tomorrow) + ",true";
    }

    // The page's save of `change` made to the document as it is, from that document, with the
    // request's `extra` keys.
    json saveChange(const std::function<void(shared::Settings&)>& change, const json& extra = json::object()) {
        return request("GetSettings", changeSaveBody(current(), change, extra));
    }

    static constexpr const char* kLockedOnCommandLine =
        "Error: This block is locked and can't be stopped via command line.\n\n";
};

TEST_F(LockOpeningTest, TheSettingsPasswordOpensItsLockInThePageAndNowhereElse) {
    ASSERT_EQ(client({"-start", "SP", "-as-is"}).output, "\n");
    struct Attempt {
        json body;
        std::string reason;
    };
    const std::vector<Attempt> refused = {
        {{{"name", "SP"}}, "\u201cSP\u201d is locked with the settings password. Enter it to stop the block."},
        {{{"name", "SP"}, {"settingsPassword", "guess"}}, "The settings password is not right."},
        {{{"name", "SP"}, {"password", kSettingsPassword}},
         "\u201cSP\u201d is locked with the settings password. Enter it to stop the block."},
    };
    for (const auto& attempt : refused) {
        SCOPED_TRACE(attempt.body.dump());
        const auto answer = request("StopBlock", attempt.body);
        EXPECT_EQ(answer["result"], "refused");
        EXPECT_EQ(answer["reason"], attempt.reason);
    }
    EXPECT_EQ(client({"-stop", "SP"}).output, kLockedOnCommandLine);
    EXPECT_EQ(saveChange([](shared::Settings& s) { s.blocks.at("SP").enabled = "false"; })["result"], "refused");
    EXPECT_EQ(current().blocks.at("SP").enabled, "true");

    EXPECT_EQ(request("StopBlock", {{"name", "SP"}, {"settingsPassword", kSettingsPassword}})["result"], "done");
    EXPECT_EQ(current().blocks.at("SP").enabled, "false");
    EXPECT_EQ(current().blocks.at("SP").lock, "spassword");

    // A save that switches it off opens it as well, with the password.
    ASSERT_EQ(client({"-start", "SP", "-as-is"}).output, "\n");
    const auto answer = saveChange([](shared::Settings& s) { s.blocks.at("SP").enabled = "false"; },
                                   {{"settingsPassword", kSettingsPassword}});
    EXPECT_EQ(answer["result"], "done") << answer;
    EXPECT_EQ(current().blocks.at("SP").enabled, "false");
}

TEST_F(LockOpeningTest, ARandomTextLockOpensOnceWithTheTextTheAgentMade) {
    ASSERT_EQ(client({"-start", "RT", "-random-text", "12"}).output, "\n");
    ASSERT_EQ(current().blocks.at("RT").lock, "randomText");
    auto made = request("RandomTextForStop", {{"name", "RT"}});
    ASSERT_EQ(made["result"], "done") << made;
    const std::string first = made["text"].get<std::string>();
    EXPECT_EQ(first.size(), 12u);

    auto answer = request("StopBlock", {{"name", "RT"}, {"randomText", "not the text"}});
    EXPECT_EQ(answer["result"], "refused");
    EXPECT_EQ(answer["reason"], "The text typed is not the one shown. Type the new text.");
    // Each text opens once: right or wrong, a try uses it up.
    EXPECT_EQ(request("StopBlock", {{"name", "RT"}, {"randomText", first}})["result"], "refused");
    EXPECT_EQ(current().blocks.at("RT").enabled, "true");
    EXPECT_EQ(client({"-stop", "RT"}).output, kLockedOnCommandLine);

    made = request("RandomTextForStop", {{"name", "RT"}});
    const std::string second = made["text"].get<std::string>();
    EXPECT_NE(second, first);
    EXPECT_EQ(request("StopBlock", {{"name", "RT"}, {"randomText", second}})["result"], "done");
    EXPECT_EQ(current().blocks.at("RT").enabled, "false");
    EXPECT_EQ(current().blocks.at("RT").lock, "randomText");

    EXPECT_EQ(request("RandomTextForStop", {{"name", "Social"}})["result"], "refused");
}

TEST_F(LockOpeningTest, ADeviceBlocksTimedLockTakesNoPasswordThatWouldOpenItSooner) {
    ASSERT_EQ(client({"-add-device-block", "Dev"}).output, "\n");
    ASSERT_EQ(client({"-start", "Dev", "-lock", "60"}).output, "\n");
    const shared::Block locked = current().blocks.at("Frostlock,Dev");
    ASSERT_EQ(locked.lock, "none");
    ASSERT_NE(locked.timer, "");

    const auto answer = saveChange([](shared::Settings& s) { s.blocks.at("Frostlock,Dev").lock = "password"; },
                                   {{"passwords", json{{"blocks", {{"Frostlock,Dev", "k"}}}}.dump()}});
    EXPECT_EQ(answer["result"], "refused") << answer;
    // On the command line a password lock goes only to a scheduled device block: nothing changes.
    client({"-start", "Dev", "-password", "k"});
    EXPECT_EQ(client({"-stop", "Dev", "-password", "k"}).output, kLockedOnCommandLine);
    EXPECT_EQ(current().blocks.at("Frostlock,Dev"), locked);

    // What the page is told: held until the timer's end, opened by nothing.
    const auto locks = request("GetValue", {{"value", "locks"}, {"data", ""}});
    const auto& dev = locks["blocks"]["Frostlock,Dev"];
    EXPECT_EQ(dev["held"], true);
    EXPECT_EQ(dev["opens"], json::array());
    EXPECT_EQ(dev["until"], static_cast<std::int64_t>(shared::readDateStamp(locked.timer)->secondsSince1970() * 1000));
}

TEST_F(LockOpeningTest, ALockingAutostartHoldsABlockStartedBeforeItAndOnlyItsStopIsTaken) {
    ASSERT_EQ(client({"-start", "Auto"}).output, "\n");
    const shared::Block started = current().blocks.at("Auto");
    ASSERT_EQ(started.enabled, "true");
    const auto emptied = [](shared::Settings& s) {
        auto& block = s.blocks.at("Auto");
        block.autostart = "none";
        block.web.clear();
        block.exceptions = {"*"};
    };
    EXPECT_EQ(saveChange(emptied)["result"], "refused");
    EXPECT_EQ(current().blocks.at("Auto"), started);

    ASSERT_EQ(client({"-stop", "Auto"}).output, "\n");
    EXPECT_EQ(saveChange(emptied)["result"], "refused");
    EXPECT_EQ(current().blocks.at("Auto").autostart, started.autostart);
}

TEST_F(LockOpeningTest, WhereTheSettingsPasswordLocksNewBlocksEveryPathHoldsToIt) {
    auto answer = saveChange([](shared::Settings& s) { s.blocks["New"] = blockWith({"new.example"}); });
    EXPECT_EQ(answer["result"], "done") << answer;
    EXPECT_EQ(current().blocks.at("New").lock, "spassword");
    ASSERT_EQ(client({"-add-block", "Typed"}).output, "\n");
    EXPECT_EQ(current().blocks.at("Typed").lock, "spassword");

    // Switched off, a block keeps the lock of the settings password unless it is given.
    const auto unlocked = [](shared::Settings& s) { s.blocks.at("SP").lock = "none"; };
    EXPECT_EQ(saveChange(unlocked)["result"], "refused");
    EXPECT_NE(client({"-start", "SP", "-lock", "5"}).output, "\n");
    EXPECT_EQ(current().blocks.at("SP").lock, "spassword");
    EXPECT_EQ(saveChange(unlocked, {{"settingsPassword", kSettingsPassword}})["result"], "done");
    EXPECT_EQ(current().blocks.at("SP").lock, "none");
}

// The end of a device block's period clears its lock: locked with the settings password, it starts
// for a time only with that password, which the page asks for and the command line can't give.
TEST_F(LockOpeningTest, ADeviceBlockLockedWithTheSettingsPasswordStartsForATimeOnlyWithIt) {
    ASSERT_EQ(client({"-add-device-block", "Dev"}).output, "\n");
    auto answer = saveChange([](shared::Settings& s) { s.blocks.at("Frostlock,Dev").lock = "spassword"; });
    ASSERT_EQ(answer["result"], "done") << answer;
    const shared::Block off = current().blocks.at("Frostlock,Dev");
    const std::string changed =
        "\u201cDev\u201d is locked with the settings password, so its lock can't be changed without it.";

    EXPECT_EQ(client({"-start", "Dev", "-lock", "1"}).output, "Error: " + changed + "\n\n");
    const auto locks = request("GetValue", {{"value", "locks"}, {"data", ""}})["blocks"]["Frostlock,Dev"];
    EXPECT_EQ(locks["starts"]["timed"], changed);
    EXPECT_EQ(locks["startsWithSettingsPassword"], json{"timed"});
    const json start = {{"name", "Frostlock,Dev"}, {"lock", "timed"}, {"value", "1"}};
    answer = request("StartBlock", start);
    EXPECT_EQ(answer["result"], "refused");
    EXPECT_EQ(answer["reason"], changed);
    EXPECT_EQ(current().blocks.at("Frostlock,Dev"), off);

    json given = start;
    given["settingsPassword"] = kSettingsPassword;
    answer = request("StartBlock", given);
    ASSERT_EQ(answer["result"], "done") << answer;
    const shared::Block started = current().blocks.at("Frostlock,Dev");
    EXPECT_EQ(started.enabled, "true");
    EXPECT_EQ(started.lock, "spassword");
    EXPECT_TRUE(shared::readDateStamp(started.timer)) << started.timer;
}

TEST_F(LockOpeningTest, PasswordsStayInTheAgentAndANewOneComesApart) {
    // Whatever password a page's document carries is not taken; one comes only under its own key.
    auto answer = saveChange([](shared::Settings& s) {
        s.blocks.at("Social").password = "forged";
        s.settings.password = "forged";
    });
    EXPECT_EQ(answer["result"], "done") << answer;
    EXPECT_EQ(current().blocks.at("Social").password, kParentPassword);
    EXPECT_EQ(current().settings.password, kSettingsPassword);
    answer = saveChange([](shared::Settings& s) { s.blocks.at("RT").lock = "password"; },
                        {{"passwords", json{{"blocks", {{"RT", "chosen"}}}}.dump()}});
    EXPECT_EQ(answer["result"], "done") << answer;
    EXPECT_EQ(current().blocks.at("RT").password, "chosen");
    EXPECT_EQ(request("CheckSettingsPassword", {{"settingsPassword", "guess"}})["result"], "refused");
    EXPECT_EQ(request("CheckSettingsPassword", {{"settingsPassword", kSettingsPassword}})["result"], "done");

    // Every document the page is given, asked for, answered or pushed, carries none.
    ASSERT_EQ(client({"-start", "Social", "-as-is"}).output, "\n");
    request("GetValue", {{"value", "settings"}, {"data", ""}});
    request("GetValue", {{"value", "locks"}, {"data", ""}});
    request("StopBlock", {{"name", "Social"}, {"password", "wrong"}});
    request("StartBlock", {{"name", "Work"}, {"lock", "none"}});
    ASSERT_FALSE(scripts.empty());
    for (const auto& script : scripts) {
        EXPECT_EQ(script.find(kSettingsPassword), std::string::npos) << script;
        EXPECT_EQ(script.find(kParentPassword), std::string::npos) << script;
        EXPECT_EQ(script.find("chosen"), std::string::npos) << script;
    }
    EXPECT_EQ(request("StopBlock", {{"name", "Social"}, {"password", kParentPassword}})["result"], "done");
}

// A block renamed by the page keeps its own lock; only a new block takes the settings password's.
TEST_F(LockOpeningTest, ARenamedBlockKeepsItsOwnLockAndOnlyANewOneTakesTheSettingsPasswords) {
    auto answer = saveChange([](shared::Settings& s) {
        s.blocks.at("RT").lock = "randomText";
        s.blocks.at("RT").randomTextLength = "20";
    });
    ASSERT_EQ(answer["result"], "done") << answer;
    const auto renameRT = [](shared::Settings& s) {
        s.blocks["Videos"] = s.blocks.at("RT");
        s.blocks.erase("RT");
        s.blocks["Fresh"] = blockWith({"fresh.example"});
    };
    answer = saveChange(renameRT, {{"passwords", json{{"renamed", {{"Videos", "RT"}}}}.dump()}});
    ASSERT_EQ(answer["result"], "done") << answer;
    EXPECT_EQ(current().blocks.at("Videos").lock, "randomText");
    EXPECT_EQ(current().blocks.at("Fresh").lock, "spassword");

    // Under its new name, a block keeps the settings password's lock unless the password is given.
    const auto renameSP = [](shared::Settings& s) {
        s.blocks["Social media"] = s.blocks.at("SP");
        s.blocks.erase("SP");
        s.blocks.at("Social media").lock = "none";
    };
    const json renamedSP = {{"passwords", json{{"renamed", {{"Social media", "SP"}}}}.dump()}};
    answer = saveChange(renameSP, renamedSP);
    EXPECT_EQ(
        answer["reason"],
        "\u201cSocial media\u201d is locked with the settings password, so its lock can't be changed without it.");
    EXPECT_EQ(current().blocks.at("SP").lock, "spassword");
    json given = renamedSP;
    given["settingsPassword"] = kSettingsPassword;
    EXPECT_EQ(saveChange(renameSP, given)["result"], "done");
    EXPECT_EQ(current().blocks.at("Social media").lock, "none");
}

// A save's claim that a device block was renamed can't make it a website & app block: that block
// would have escaped the settings password's lock, which every website & app block made takes.
TEST_F(LockOpeningTest, ADeviceBlockRenamedByASaveStaysADeviceBlock) {
    ASSERT_EQ(client({"-add-device-block", "Dev"}).output, "\n");
    const auto renamedTo = [](const std::string& to) {
        return [to](shared::Settings& s) {
            s.blocks[to] = s.blocks.at("Frostlock,Dev");
            s.blocks.erase("Frostlock,Dev");
        };
    };
    const auto claim = [](const std::string& to) {
        return json{{"passwords", json{{"renamed", {{to, "Frostlock,Dev"}}}}.dump()}};
    };
    auto answer = saveChange(renamedTo("Free"), claim("Free"));
    EXPECT_EQ(answer["result"], "refused") << answer;
    EXPECT_EQ(answer["reason"],
              "\u201cDev\u201d is a device block: it can only be renamed to another device block's name.");
    EXPECT_FALSE(current().blocks.contains("Free"));
    EXPECT_EQ(client({"-start", "Free"}).output,
              "Error: Invalid block name. Note that block names are case-sensitive.\n\n");

    answer = saveChange(renamedTo("Frostlock,Night"), claim("Frostlock,Night"));
    EXPECT_EQ(answer["result"], "done") << answer;
    EXPECT_TRUE(current().blocks.contains("Frostlock,Night"));
    EXPECT_FALSE(current().blocks.contains("Frostlock,Dev"));
}

// Guesses wait: after a few wrong tries of a password, whichever path brings them, the next try
// is refused unread with the time to wait, on a new connection too. The agent runs on the real
// clock, so the refusal is judged only while its first wait (ten seconds) can't have passed.
TEST_F(LockOpeningTest, PasswordsCannotBeGuessedAtSpeedOnAnyPathOrConnection) {
    using std::chrono::steady_clock;
    const std::regex waitText(R"(Too many wrong passwords\. Try again in ([1-9]|10) seconds?\.)");
    const auto stillWaiting = [](steady_clock::time_point lastWrongSent) {
        return steady_clock::now() - lastWrongSent < std::chrono::seconds(8);
    };

    ASSERT_EQ(client({"-start", "Social", "-as-is"}).output, "\n");
    auto lastWrong = steady_clock::now();
    for (int wrong = 0; wrong < 5; ++wrong) {
        lastWrong = steady_clock::now();
        EXPECT_EQ(client({"-stop", "Social", "-password", "guess"}).output, "Error: Invalid password provided.\n\n");
    }
    // However slowly the client runs, the waits grow past the time a try takes: the refusal comes.
    bool refused = false;
    for (int more = 0; more < 6 && !refused; ++more) {
        auto output = client({"-stop", "Social", "-password", "guess"}).output;
        refused = output.starts_with("Error: Too many wrong passwords. Try again in ");
        if (!refused) {
            EXPECT_EQ(output, "Error: Invalid password provided.\n\n");
            lastWrong = steady_clock::now();
        }
    }
    EXPECT_TRUE(refused);
    auto answer = request("StopBlock", {{"name", "Social"}, {"password", kParentPassword}});
    if (stillWaiting(lastWrong)) {
        EXPECT_EQ(answer["result"], "refused");
        EXPECT_TRUE(std::regex_match(answer["reason"].get<std::string>(), waitText)) << answer["reason"];
        EXPECT_EQ(current().blocks.at("Social").enabled, "true");
    }

    // The settings password counts apart, and a new connection of the page does not start it anew.
    for (int wrong = 0; wrong < 5; ++wrong) {
        lastWrong = steady_clock::now();
        EXPECT_EQ(request("CheckSettingsPassword", {{"settingsPassword", "guess"}})["reason"],
                  "The settings password is not right.");
    }
    page = std::make_unique<PageEventStream>(address);
    ASSERT_TRUE(page->nextOfKind("hello"));
    answer = request("CheckSettingsPassword", {{"settingsPassword", kSettingsPassword}});
    if (stillWaiting(lastWrong)) {
        EXPECT_EQ(answer["result"], "refused");
        EXPECT_TRUE(std::regex_match(answer["reason"].get<std::string>(), waitText)) << answer["reason"];
    }
}

// Stored blocks locked behind an empty password, as an older release let them be: one with the
// settings password's lock while none is set, stopped and running, and one whose password is empty.
class EmptyPasswordLockTest : public LockOpeningTest {
protected:
    void arrange(shared::Settings& settings) override {
        LockOpeningTest::arrange(settings);
        settings.settings.password = "";
        settings.settings.passwordStrict = "false";
        settings.blocks.at("Social").enabled = "true";
        settings.blocks.at("Social").password = "";
        settings.blocks.at("SP").enabled = "true";
        settings.blocks["SPB"] = blockWith({"forum.example"});
        settings.blocks["SPB"].lock = "spassword";
        settings.blocks.at("Auto").autostart = "none";
    }
};

TEST_F(EmptyPasswordLockTest, NoLockIsSetUpBehindTheSettingsPasswordWhileNoneIsSetAndOneSoOpensWithout) {
    const std::string noneSet = "\u201cSPB\u201d can't be locked with the settings password while none is set.";
    EXPECT_EQ(client({"-start", "SPB", "-as-is"}).output, "Error: " + noneSet + "\n\n");
    EXPECT_EQ(request("StartBlock", {{"name", "SPB"}, {"lock", "as-is"}})["reason"], noneSet);
    EXPECT_EQ(client({"-status", "SPB"}).output, "Disabled\n\n");
    auto answer = saveChange([](shared::Settings& s) { s.blocks.at("Work").lock = "spassword"; });
    EXPECT_EQ(answer["reason"], "\u201cWork\u201d can't be locked with the settings password while none is set.");

    // The one running opens in the page's stop with the password left empty, the page's own way.
    EXPECT_EQ(client({"-stop", "SP"}).output, kLockedOnCommandLine);
    EXPECT_EQ(request("StopBlock", {{"name", "SP"}, {"settingsPassword", ""}})["result"], "done");
    EXPECT_EQ(current().blocks.at("SP").enabled, "false");

    // Once a settings password is set, it stays while a block is locked with it.
    ASSERT_EQ(client({"-stop", "Social", "-password", ""}).output, "\n");
    answer = saveChange([](shared::Settings&) {}, {{"passwords", json{{"settings", "first"}}.dump()}});
    ASSERT_EQ(answer["result"], "done") << answer;
    answer = saveChange([](shared::Settings&) {},
                        {{"passwords", json{{"settings", ""}}.dump()}, {"settingsPassword", "first"}});
    EXPECT_EQ(answer["reason"],
              "The settings password can't be removed while \u201cSP\u201d is set to lock with it. Choose "
              "another lock first.");
    EXPECT_EQ(current().settings.password, "first");
}

TEST_F(EmptyPasswordLockTest, NoPasswordLockIsSetUpWithAnEmptyPasswordAndOneSoOpensWithAnEmptyOne) {
    const std::string empty = "\u201cWork\u201d can't be locked with an empty password.";
    EXPECT_EQ(client({"-start", "Work", "-password", ""}).output, "Error: " + empty + "\n\n");
    EXPECT_EQ(request("StartBlock", {{"name", "Work"}, {"lock", "password"}, {"value", ""}})["reason"], empty);
    EXPECT_EQ(saveChange([](shared::Settings& s) { s.blocks.at("Work").lock = "password"; })["reason"], empty);
    EXPECT_EQ(current().blocks.at("Work").lock, "none");
    EXPECT_EQ(current().blocks.at("Work").enabled, "false");

    // The one stored so opens in the page with its empty password, as on the command line.
    EXPECT_EQ(request("StopBlock", {{"name", "Social"}, {"password", ""}})["result"], "done");
    EXPECT_EQ(current().blocks.at("Social").enabled, "false");
    EXPECT_EQ(client({"-start", "Social", "-as-is"}).output,
              "Error: \u201cSocial\u201d can't be locked with an empty password.\n\n");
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
        ASSERT_TRUE(browser->waitFor(session, "document.querySelectorAll('#blocks-list tr').length === " +
                                                  std::to_string(storedSettings(root.path())->blocks.size())))
            << agent->output();
    }

    // Renames the open block "Work" to "Deep Work" in its dialog, until the store holds it so.
    void renameWorkToDeepWork() {
        click("#editor-rename");
        fill("#rename-name", "Deep Work");
        confirmDialog();
        ASSERT_TRUE(dialogClosed());
        ASSERT_TRUE(pollUntil([&] {
            auto stored = storedSettings(root.path());
            return stored && stored->blocks.contains("Deep Work") && !stored->blocks.contains("Work");
        })) << agent->output();
    }

    std::string text(const std::string& id) {
        auto value = run("document.getElementById(" + javaScriptLiteral(id) + ").textContent");
        return value.is_string() ? value.get<std::string>() : std::string();
    }

    // Waits until the element `id` says something that holds `words`.
    bool says(const std::string& id, const std::string& words, std::chrono::milliseconds deadline = kPatience) {
        return browser->waitFor(session,
                                "document.getElementById(" + javaScriptLiteral(id) + ").textContent.includes(" +
                                    javaScriptLiteral(words) + ")",
                                deadline);
    }

    void openBlock(const std::string& name) {
        run(openBlockScript(name));
        ASSERT_TRUE(browser->waitFor(session,
                                     "!document.getElementById('editor').hidden && "
                                     "document.getElementById('editor-heading').textContent.includes(" +
                                         javaScriptLiteral(name) + ")"));
    }

    // Clicks the start or stop button in the row of the block `name`.
    void clickRowAction(const std::string& name) { EXPECT_EQ(run(clickRowActionScript(name)), true) << name; }

    // Fills in a field of the open dialog and reports the change, as choosing does.
    void choose(const std::string& selector, const std::string& value) {
        ASSERT_TRUE(browser->waitFor(session, "document.querySelector(" + javaScriptLiteral(selector) + ")"))
            << selector;
        run("(() => { const field = document.querySelector(" + javaScriptLiteral(selector) +
            "); field.value = " + javaScriptLiteral(value) +
            "; field.dispatchEvent(new Event('change', {bubbles: true})); return true; })()");
    }

    void confirmDialog() { click("dialog.page-dialog button.default"); }

    bool dialogSays(const std::string& words) {
        return browser->waitFor(session,
                                "(document.querySelector('dialog.page-dialog .field-message') || {}).textContent"
                                "?.includes(" +
                                    javaScriptLiteral(words) + ")");
    }

    bool dialogClosed() { return browser->waitFor(session, "!document.querySelector('dialog.page-dialog')"); }

    // The text the stop dialog shows to type, as an expression of the page.
    static constexpr const char* kStopTextShown = "document.getElementById('stop-random-shown')?.textContent || ''";

    // Starts "Work" behind ten characters of random text and clicks its stop in the page, until the
    // dialog shows the text.
    void openRandomTextStop() {
        ASSERT_EQ(client({"-start", "Work", "-random-text", "10"}).output, "\n");
        ASSERT_TRUE(
            browser->waitFor(session,
                             "Array.from(document.querySelectorAll('#blocks-list tr')).some((r) => "
                             "r.querySelector('th').textContent === 'Work' && r.textContent.includes('Stop'))"));
        clickRowAction("Work");
        ASSERT_TRUE(browser->waitFor(session, std::string(kStopTextShown) + ".length === 10")) << agent->output();
    }
};

TEST_F(SettingsPageInBrowserTest, ThePageListsTheBlocksAsTextAndAnEmptyChartSaysSo) {
    const auto names = run("Array.from(document.querySelectorAll('#blocks-list th'), (cell) => cell.textContent)");
    EXPECT_EQ(names, (json{kHostileName, "Work"}));
    EXPECT_EQ(run("typeof window.injected"), "undefined");
    EXPECT_EQ(run("document.querySelectorAll('img').length"), 0);

    // Nothing is recorded yet: the chart says so rather than draw an empty axis.
    click(".tab[data-view=stats]");
    submit("#stats-form");
    ASSERT_TRUE(browser->waitFor(session, "!document.getElementById('stats-figure').hidden"));
    EXPECT_EQ(run("document.getElementById('stats-empty').hidden"), false);
    EXPECT_EQ(run("document.getElementById('stats-drawing').hidden"), true);

    click(".tab[data-view=blocks]");
    EXPECT_TRUE(browser->screenshot(session, fs::path(STILLMOOR_BINARY_DIR) / "artifacts/settings-page.png"));
}

// The agent has no menu bar here; the page's foot holds Help wherever the user is in it.
TEST_F(SettingsPageInBrowserTest, HelpInThePagesFootOpensTheMakersSupportPageThroughTheAgent) {
    // Within the window, and nothing over it.
    const std::string inView =
        "(() => { const help = document.getElementById('help-button'), r = help.getBoundingClientRect(); "
        "return r.width > 0 && r.top >= 0 && r.bottom <= window.innerHeight && "
        "r.right <= document.documentElement.clientWidth && "
        "document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2) === help; })()";
    EXPECT_EQ(run(inView), true) << "with nothing to say";
    openBlock("Work");
    run("window.scrollTo(0, document.documentElement.scrollHeight), true");
    EXPECT_EQ(run(inView), true) << "beside the editor's actions";
    click("#help-button");
    EXPECT_TRUE(says("status", "support page")) << text("status");
    EXPECT_TRUE(pollUntil([&] {
        return agent->output().find("[workspace] open https://stillmoorhq.com/support/\n") != std::string::npos;
    })) << agent->output();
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
    ASSERT_TRUE(browser->waitFor(session, "document.querySelector(" + javaScriptLiteral(editor) + ")"));
    // Stillmoor Blocker itself is listed greyed, with no box to tick.
    EXPECT_EQ(run("Array.from(document.querySelectorAll('dialog.pagehost-chooser .pagehost-unavailable'), "
                  "(e) => e.textContent).includes('Stillmoor Blocker.app')"),
              true);
    EXPECT_EQ(run("document.querySelector('dialog.pagehost-chooser input[aria-label=\"Stillmoor Blocker.app\"]')"),
              nullptr);
    // Clicking a name ticks its box.
    click("dialog.pagehost-chooser li:has(input[aria-label=\"Editor.app\"]) label");
    EXPECT_EQ(run("document.querySelector(" + javaScriptLiteral(editor) + ").checked"), true);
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

    std::optional<shared::Settings> stored;
    ASSERT_TRUE(pollUntil([&] {
        stored = storedSettings(root.path());
        return stored && stored->blocks.contains("Evening") && !stored->blocks["Evening"].schedule.empty();
    })) << agent->output();
    const auto& evening = stored->blocks["Evening"];
    EXPECT_EQ(evening.web, std::vector<std::string>{"news.example"});
    EXPECT_EQ(evening.apps, std::vector<std::string>{"app:Editor.app:com.example.editor"});
    EXPECT_EQ(evening.type, "scheduled");
    EXPECT_EQ(evening.schedule,
              (std::vector<shared::Schedule>{{"0", "5,22,0", "6,0,0", "none"}, {"1", "6,0,0", "6,6,0", "none"}}));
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
    // The list of blocks counts the website the command line added.
    ASSERT_TRUE(browser->waitFor(session,
                                 "Array.from(document.querySelectorAll('#blocks-list tr')).find((r) => "
                                 "r.querySelector('th').textContent === 'Work').children[4].textContent === '2'"));
    click("#editor-save");
    ASSERT_TRUE(browser->waitFor(session, "document.getElementById('status').textContent === 'Saved.'"))
        << text("status");
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks.at("Work").web,
              (std::vector<std::string>{"distraction.example", "cli.example", "page.example"}));
    EXPECT_EQ(run("Array.from(document.querySelectorAll('#web-list li span'), (e) => e.textContent)"),
              (json{"distraction.example", "cli.example", "page.example"}));
}

// Ten options changed at once, faster than the agent answers: each save names the document the
// page holds, and the last ones one the agent no longer keeps by the time they come. Those are
// sent again, and every change is stored.
TEST_F(SettingsPageInBrowserTest, OptionsChangedFasterThanTheAgentAnswersAreEachStored) {
    click(".tab[data-view=prefs]");
    ASSERT_TRUE(browser->waitFor(session, "document.getElementById('pref-show24hour')"));
    const auto switched = run(
        "(() => { const boxes = Array.from(document.querySelectorAll('#prefs-body input[type=checkbox][data-option]'))"
        ".filter((box) => !box.disabled).slice(0, 10);"
        " for (const box of boxes) box.click();"
        " return boxes.map((box) => [box.dataset.option, box.checked ? 'true' : 'false']); })()");
    ASSERT_TRUE(switched.is_array());
    ASSERT_EQ(switched.size(), 10u);
    const auto stored = [&] {
        const auto settings = storedSettings(root.path());
        if (!settings) return json();
        return json::parse(*shared::encodeSettings(*settings))["settings"];
    };
    const auto allStored = [&] {
        const auto options = stored();
        return std::all_of(switched.begin(), switched.end(),
                           [&](const json& item) { return options.value(item[0].get<std::string>(), "") == item[1]; });
    };
    ASSERT_TRUE(pollUntil(allStored)) << stored().dump() << text("status");
    ASSERT_TRUE(browser->waitFor(session, "document.getElementById('status').textContent === 'Saved.'"))
        << text("status");
}

// A save larger than the page host takes got no word for half a minute, then "did not answer";
// so did a save made after another tab had taken the window.
TEST_F(SettingsPageInBrowserTest, ASaveTheHostWouldRefuseIsToldAtOnceWithItsReason) {
    openBlock("Work");
    // More websites than one message may carry, added to the block as the page adds them.
    run("import('./js/model.js').then((m) => { m.change((draft) => { draft.web = draft.web.concat("
        "Array.from({ length: 12000 }, (_, i) => 'large' + i + '.example.com/' + 'a'.repeat(4000))); }); "
        "return true; })");
    click("#editor-save");
    const std::string tooLarge = "This change is larger than " +
                                 std::to_string(platform::read_limits::kPageMessage / (1024 * 1024)) +
                                 " MiB, the most Stillmoor Blocker takes at once, and was not saved.";
    ASSERT_TRUE(says("status", "larger than")) << text("status");
    EXPECT_EQ(text("status"), tooLarge);
    EXPECT_EQ(storedSettings(root.path())->blocks.at("Work").web, std::vector<std::string>{"distraction.example"});

    // Another tab takes the window: this page's save is refused at once, for what it is.
    auto other = browser->open(consolePageAddress());
    ASSERT_TRUE(other);
    ASSERT_TRUE(browser->waitFor(session, "document.querySelector('.pagehost-finished')"));
    run("document.getElementById('editor-save').click(), true");
    ASSERT_TRUE(says("status", "Nothing was sent")) << text("status");
    EXPECT_EQ(text("status"),
              "Nothing was sent: Stillmoor Blocker is now open in another tab or window. Use that one.");
}

TEST_F(SettingsPageInBrowserTest, ALockedBlockTakesOnlyWhatMakesItStrongerAndThePageShowsTheRefusal) {
    ASSERT_EQ(client({"-start", "Work", "-lock", "30"}).output, "\n");
    const std::string workButton =
        "Array.from(document.querySelectorAll('#blocks-list th button')).find((b) => "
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
    run("import('./js/model.js').then((m) => { m.state.draft.web = []; return import('./js/editor.js'); })"
        ".then((e) => { e.saveEditor(); return true; })");
    ASSERT_TRUE(says("status", "locked")) << text("status");
    EXPECT_EQ(text("status"), "\u201cWork\u201d is locked, so its websites can't be removed.");
    EXPECT_EQ(storedSettings(root.path()), before);

    click("#editor-discard");
    fill("#web-input", "more.example");
    submit("#web-add");
    click("#editor-save");
    ASSERT_TRUE(browser->waitFor(session, "document.getElementById('status').textContent === 'Saved.'"))
        << text("status");
    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks.at("Work").web, (std::vector<std::string>{"distraction.example", "more.example"}));
    EXPECT_EQ(stored->blocks.at("Work").lock, before->blocks.at("Work").lock);
}

TEST_F(SettingsPageInBrowserTest, AStartWithATimedLockHoldsAndItsStopIsRefused) {
    clickRowAction("Work");
    choose("#start-minutes", "30");
    EXPECT_EQ(run("document.querySelector('input[name=start-lock][value=timed]').checked"), true);
    confirmDialog();
    ASSERT_TRUE(dialogClosed()) << run("document.querySelector('dialog.page-dialog')?.textContent");
    ASSERT_TRUE(says("status", "started")) << text("status");
    EXPECT_EQ(client({"-status", "Work"}).output, "Enabled\n\n");
    const auto started = storedSettings(root.path());
    ASSERT_TRUE(started);
    const auto end = shared::readDateStamp(started->blocks.at("Work").lock);
    ASSERT_TRUE(end) << started->blocks.at("Work").lock;
    // The end is the minute after the thirty asked for: less than one more.
    const double minutesAhead = end->secondsSince(Date::fromSecondsSince1970(std::time(nullptr))) / 60;
    EXPECT_GT(minutesAhead, 28);
    EXPECT_LT(minutesAhead, 31);
    // The agent tells the page of the start, and the list shows when the lock ends and the time
    // left until then.
    ASSERT_TRUE(
        browser->waitFor(session,
                         "Array.from(document.querySelectorAll('#blocks-list tr')).some((r) => "
                         "r.querySelector('th').textContent === 'Work' && "
                         "r.querySelector('td:nth-child(4)').textContent.startsWith('Locked until ') && "
                         "/^(2[89]|30) min( [0-9]+ s)?$/.test(r.querySelector('td:nth-child(7)').textContent))"));

    // The page's stop meets the same rule as the command line's.
    clickRowAction("Work");
    ASSERT_TRUE(says("status", "can't be stopped")) << text("status");
    EXPECT_EQ(text("status"), "\u201cWork\u201d is locked, so it can't be stopped until its lock ends.");
    EXPECT_EQ(client({"-status", "Work"}).output, "Enabled\n\n");
    EXPECT_EQ(storedSettings(root.path()), started);
}

// A block locked behind random text stops in the page once the text the agent shows is typed.
TEST_F(SettingsPageInBrowserTest, ARandomTextLockStopsWhenTheTextShownIsTyped) {
    ASSERT_NO_FATAL_FAILURE(openRandomTextStop());
    const std::string shown = kStopTextShown;
    const std::string first = run(shown).get<std::string>();
    // Pasting is refused: the text is typed.
    run("(() => { const field = document.getElementById('stop-typed'); const data = new DataTransfer();"
        " data.setData('text/plain', " +
        javaScriptLiteral(first) +
        "); field.dispatchEvent(new ClipboardEvent('paste', {clipboardData: data, cancelable: true})); return true; "
        "})()");
    EXPECT_EQ(run("document.getElementById('stop-typed').value"), "");

    fill("#stop-typed", "wrong text");
    confirmDialog();
    ASSERT_TRUE(dialogSays("not the one shown")) << agent->output();
    ASSERT_TRUE(browser->waitFor(session, shown + " !== " + javaScriptLiteral(first)));
    EXPECT_EQ(client({"-status", "Work"}).output, "Enabled\n\n");

    fill("#stop-typed", run(shown).get<std::string>());
    confirmDialog();
    ASSERT_TRUE(dialogClosed());
    ASSERT_TRUE(says("status", "stopped")) << text("status");
    EXPECT_EQ(client({"-status", "Work"}).output, "Disabled\n\n");
    EXPECT_EQ(storedSettings(root.path())->blocks.at("Work").lock, "randomText");
}

// A tab posts its stop, with the text shown typed, just before another tab takes the window over,
// and the post reaches the agent only after that: it is refused as coming from a tab taken over,
// and the block runs on.
TEST_F(SettingsPageInBrowserTest, AStopPostedByATabThatLostTheWindowIsRefusedAndTheBlockRunsOn) {
    ASSERT_NO_FATAL_FAILURE(openRandomTextStop());
    const std::string shown = kStopTextShown;
    fill("#stop-typed", run(shown).get<std::string>());
    // The tab's messages wait on their way until the test lets them go; their names and the
    // statuses they were answered with are kept.
    run("(() => { const send = window.fetch; let release; const held = new Promise((r) => (release = r));"
        " window.heldMessages = { release: release, posted: [], answered: [] };"
        " window.fetch = (input, init) => {"
        "   const name = (String(input).split('/message/')[1] || '').split('?')[0];"
        "   if (!name) return send(input, init);"
        "   window.heldMessages.posted.push(name);"
        "   return held.then(() => send(input, init)).then((response) => {"
        "     window.heldMessages.answered.push([name, response.status]); return response; }); };"
        " return true; })()");
    confirmDialog();
    ASSERT_TRUE(browser->waitFor(session, "window.heldMessages.posted.includes('StopBlock')"));

    auto other = browser->open(consolePageAddress());
    ASSERT_TRUE(other);
    ASSERT_TRUE(browser->waitFor(session, "document.querySelector('.pagehost-finished')"));
    run("window.heldMessages.release(), true");
    ASSERT_TRUE(browser->waitFor(session, "window.heldMessages.answered.length === window.heldMessages.posted.length"));
    EXPECT_EQ(run("window.heldMessages.answered.find(([name]) => name === 'StopBlock')"), (json{"StopBlock", 409}));
    EXPECT_EQ(client({"-status", "Work"}).output, "Enabled\n\n");
}

// Blocks to start in each of the ways the page offers.
class StartsInBrowserTest : public SettingsPageInBrowserTest {
protected:
    void arrange(shared::Settings& settings) override {
        for (const auto* name : {"Plain", "As set up", "Behind a password", "Behind random text"})
            settings.blocks[name] = blockWith({"start.example"});
        auto& scheduled = settings.blocks.at("As set up");
        scheduled.type = "scheduled";
        scheduled.schedule = {{"0", "1,9,0", "1,17,0", "none"}};
    }
};

TEST_F(StartsInBrowserTest, EachWayToStartInThePageIsTheAgentsStart) {
    struct Case {
        std::string name;
        std::string choice;
        std::string field;  // filled in with `value`, "" for none
        std::string value;
        std::string lock;  // the stored lock afterwards
    };
    const std::vector<Case> cases = {
        {"Plain", "none", "", "", "none"},
        {"As set up", "as-is", "", "", "none"},
        {"Behind a password", "password", "#start-password", "secret", "password"},
        {"Behind random text", "randomText", "#start-length", "12", "randomText"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clickRowAction(c.name);
        click("dialog.page-dialog input[name=start-lock][value=" + c.choice + "]");
        if (!c.field.empty()) fill(c.field, c.value);
        EXPECT_EQ(run("document.querySelector('dialog.page-dialog input[name=start-lock]:checked').value"), c.choice);
        confirmDialog();
        ASSERT_TRUE(dialogClosed()) << run("document.querySelector('dialog.page-dialog')?.textContent");
        EXPECT_EQ(client({"-status", c.name}).output, "Enabled\n\n");
        const auto stored = storedSettings(root.path());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->blocks.at(c.name).lock, c.lock);
    }
    const auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    // As set up it keeps its schedule; with no lock it runs all the time.
    EXPECT_EQ(stored->blocks.at("As set up").type, "scheduled");
    EXPECT_EQ(stored->blocks.at("Plain").type, "continuous");
    EXPECT_EQ(stored->blocks.at("Behind a password").password, "secret");
    EXPECT_EQ(stored->blocks.at("Behind random text").randomTextLength, "12");

    // The agent, not the page, holds the rules: a second lock and an unusable length are its refusals.
    clickRowAction("Work");
    fill("#start-length", "5001");
    confirmDialog();
    ASSERT_TRUE(dialogSays("between 1 and 5000"));
    click("dialog.page-dialog button.cancel");
    ASSERT_TRUE(dialogClosed());
    EXPECT_EQ(client({"-status", "Work"}).output, "Disabled\n\n");

    // Started with no lock, it stops at a click, as on the command line.
    clickRowAction("Plain");
    ASSERT_TRUE(says("status", "stopped")) << text("status");
    EXPECT_EQ(client({"-status", "Plain"}).output, "Disabled\n\n");
}

// A file of exported blocks in the user's home.
class ImportInBrowserTest : public SettingsPageInBrowserTest {
protected:
    void arrange(shared::Settings&) override {
        const auto home = root.path() / fs::path(desktop()).parent_path();
        fs::create_directories(home);
        std::ofstream(home / "blocks.smbbl") << json{
            {"blocks",
             {{"Work",
               {{"web", {"imported.example", "distraction.example", "DISTRACTION.example", "IMPORTED.Example"}},
                {"exceptions", {"ok.example"}}}},
              {"Reading", {{"web", {"books.example", "not a website at all!!"}}, {"apps", json::array()}}},
              {"Frostlock,Night",
               {{"web", {"night.example"}}}}}}}.dump();
        std::ofstream(home / "list.txt", std::ios::binary)
            << "one.example.com\ntwo.example.com\ncaf\xe9.example.com\nfour.example.com\nfive.example.com\n";
        std::string wide = "\xFF\xFE";
        for (const char c : std::string("wide.example.com\r\n")) wide += std::string{c, '\0'};
        std::ofstream(home / "wide.txt", std::ios::binary) << wide;
    }

    // The user's home, where the files to import are.
    fs::path home() const { return root.path() / fs::path(desktop()).parent_path(); }

    // `count` website entries, `prefix` and a number, each `lineBytes` long with its line break.
    static std::vector<std::string> lines(const std::string& prefix, int count, std::size_t lineBytes) {
        std::vector<std::string> entries;
        for (int i = 0; i < count; ++i) {
            auto entry = prefix + std::to_string(i) + ".example.com/";
            entry.resize(lineBytes - 1, 'a');
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    void writeList(const std::string& name, const std::vector<std::string>& entries) {
        std::ofstream file(home() / name, std::ios::binary);
        for (const auto& entry : entries) file << entry << '\n';
    }

    // Chooses the file `name` of the home in the open panel.
    void chooseFile(const std::string& name) {
        const std::string file =
            "dialog.pagehost-chooser li:has(input[aria-label=" + javaScriptLiteral(name) + "]) label";
        ASSERT_TRUE(browser->waitFor(session, "document.querySelector(" + javaScriptLiteral(file) + ")"));
        click(file);
        click("dialog.pagehost-chooser .pagehost-default");
    }
};

TEST_F(ImportInBrowserTest, BlocksImportedFromAFileJoinTheDocument) {
    click("#import-blocks");
    ASSERT_NO_FATAL_FAILURE(chooseFile("blocks.smbbl"));
    ASSERT_TRUE(says("status", "Blocks imported.")) << text("status");
    // What was left out is said.
    EXPECT_EQ(text("status"),
              "Blocks imported. Device blocks are not imported, so \u201cNight\u201d was skipped: add it again as a "
              "new device block. 1 entry that is no website address was left out: \u201cnot a website at all!!\u201d.");
    const auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    // Added to the block of the same name, nothing taken away or twice (a host in other letters is
    // the same host); a missing block is made; a device block's name and an entry that is no
    // website are left out.
    EXPECT_EQ(stored->blocks.at("Work").web, (std::vector<std::string>{"distraction.example", "imported.example"}));
    EXPECT_EQ(stored->blocks.at("Work").exceptions, (std::vector<std::string>{"ok.example"}));
    ASSERT_TRUE(stored->blocks.contains("Reading"));
    EXPECT_EQ(stored->blocks.at("Reading").web, std::vector<std::string>{"books.example"});
    EXPECT_EQ(stored->blocks.at("Reading").enabled, "false");
    EXPECT_FALSE(stored->blocks.contains("Frostlock,Night"));
    EXPECT_NE(client({"-list-blocks"}).output.find("\nReading\n"), std::string::npos);
    EXPECT_TRUE(browser->waitFor(session,
                                 "Array.from(document.querySelectorAll('#blocks-list th'), (c) => c.textContent)"
                                 ".includes('Reading')"));
}

// A list whose third line is not UTF-8 gave "2 entries added." and lost the lines after it unsaid;
// a UTF-16 list "Nothing was added.", as an empty one.
TEST_F(ImportInBrowserTest, AListImportReadsOnPastALineThatIsNotUtf8AndRefusesAFileThatIsNotText) {
    openBlock("Work");
    click("#web-import");
    ASSERT_NO_FATAL_FAILURE(chooseFile("list.txt"));
    ASSERT_TRUE(says("status", "added")) << text("status");
    EXPECT_EQ(text("status"),
              "4 entries added. Save to keep them. 1 line was not UTF-8 text and left out: "
              "\u201ccaf\uFFFD.example.com\u201d.");

    click("#web-import");
    ASSERT_NO_FATAL_FAILURE(chooseFile("wide.txt"));
    ASSERT_TRUE(says("status", "wide.txt")) << text("status");
    EXPECT_EQ(text("status"), "\u201cwide.txt\u201d is not UTF-8 text: nothing was added.");

    click("#editor-save");
    ASSERT_TRUE(pollUntil([&] {
        auto stored = storedSettings(root.path());
        return stored && stored->blocks.at("Work").web.size() == 5;
    })) << agent->output();
    std::vector<std::string> web = storedSettings(root.path())->blocks.at("Work").web;
    std::ranges::sort(web);
    EXPECT_EQ(web, (std::vector<std::string>{"distraction.example", "five.example.com", "four.example.com",
                                             "one.example.com", "two.example.com"}));
}

// Files above what the page host's event stream holds and within the size limit got no answer at
// all, neither taken nor refused: the answer went with the stream.
TEST_F(ImportInBrowserTest, FilesBetweenWhatTheStreamHoldsAndTheSizeLimitAreAnswered) {
    const auto home = this->home();
    writeList("nine.txt", lines("nine", 4000, 2360));
    writeList("sixteen.txt", lines("sixteen", 4096, 4096));
    std::ofstream(home / "twelve.smbbl", std::ios::binary)
        << json{{"blocks", {{"Large", {{"web", lines("twelve", 3000, 4000)}}}}}}.dump();
    ASSERT_GT(fs::file_size(home / "nine.txt"), 9u * 1024 * 1024);
    ASSERT_EQ(fs::file_size(home / "sixteen.txt"), 16u * 1024 * 1024);
    ASSERT_GT(fs::file_size(home / "twelve.smbbl"), 12'000'000u);

    // Each is read, answered and (the blocks) saved by a build that may check every access, on a
    // machine that may be busy: many times the time a small file takes.
    const auto deadline = 3 * kPatience;
    click("#import-blocks");
    ASSERT_NO_FATAL_FAILURE(chooseFile("twelve.smbbl"));
    ASSERT_TRUE(says("status", "Blocks imported.", deadline)) << text("status") << agent->output();
    // The document the agent answered the import's save with, as it stored it.
    EXPECT_EQ(run("import('./js/model.js').then((m) => m.state.settings.blocks.Large.web.length)"), 3000);

    openBlock("Work");
    click("#web-import");
    ASSERT_NO_FATAL_FAILURE(chooseFile("nine.txt"));
    ASSERT_TRUE(says("status", "4000 entries added. Save to keep them.", deadline))
        << text("status") << agent->output();
    // The three together are more than the settings hold: the last is refused as it is read.
    click("#web-import");
    ASSERT_NO_FATAL_FAILURE(chooseFile("sixteen.txt"));
    ASSERT_TRUE(says("status",
                     "These 4096 entries would make the settings larger than 32 MiB, the most Stillmoor Blocker "
                     "keeps: nothing was added.",
                     deadline))
        << text("status") << agent->output();
    EXPECT_EQ(run("import('./js/model.js').then((m) => m.state.draft.web.length)"), 1 + 4000);
    click("#editor-discard");
    ASSERT_TRUE(says("status", "Changes discarded."));
    click("#web-import");
    ASSERT_NO_FATAL_FAILURE(chooseFile("sixteen.txt"));
    ASSERT_TRUE(says("status", "4096 entries added. Save to keep them.", deadline))
        << text("status") << agent->output();
    EXPECT_EQ(run("import('./js/model.js').then((m) => m.state.draft.web.length)"), 1 + 4096);
}

// A list of exactly the most an import reads was taken ("4096 entries added") and its save got "did
// not answer" after half a minute, as did every save after it: the page sent its document twice,
// each as text inside the message, past the most the page host takes.
TEST_F(ImportInBrowserTest, AListAtTheImportsLimitIsSavedAndSoIsAnOptionAfterIt) {
    writeList("limit.txt", lines("limit", 4096, 4096));
    ASSERT_EQ(fs::file_size(home() / "limit.txt"), platform::read_limits::kImportedList);
    // Read, saved and answered by a build that may check every access, on a busy machine.
    const auto deadline = 3 * kPatience;
    openBlock("Work");
    click("#web-import");
    ASSERT_NO_FATAL_FAILURE(chooseFile("limit.txt"));
    ASSERT_TRUE(says("status", "4096 entries added. Save to keep them.", deadline)) << text("status");
    click("#editor-save");
    ASSERT_TRUE(says("status", "Saved.", deadline)) << text("status") << agent->output();
    EXPECT_EQ(storedSettings(root.path())->blocks.at("Work").web.size(), 1u + 4096u);
    EXPECT_EQ(run("import('./js/model.js').then((m) => m.state.settings.blocks.Work.web.length)"), 1 + 4096);

    click(".tab[data-view=prefs]");
    click("#pref-show24hour");
    ASSERT_TRUE(says("status", "Saved.", deadline)) << text("status");
    EXPECT_EQ(storedSettings(root.path())->settings.show24hour, "false");
}

// Files of blocks: a month's websites (5 MB), and one as large as an import reads.
class LargeDocumentImportTest : public ImportInBrowserTest {
protected:
    void arrange(shared::Settings& settings) override {
        ImportInBrowserTest::arrange(settings);
        std::ofstream(home() / "month.smbbl", std::ios::binary)
            << json{{"blocks", {{"Month", {{"web", lines("month", 5000, 1000)}}}}}}.dump();
        json large = {{"blocks", {{"Large", {{"web", lines("large", 4096, 4096)}}}}}};
        auto& web = large["blocks"]["Large"]["web"];
        // Each entry is written as its text, two quotes and a comma.
        const std::size_t over = large.dump().size() - platform::read_limits::kImportedList;
        const std::size_t entryBytes = web[0].get<std::string>().size() + 3;
        for (std::size_t erased = 0; erased * entryBytes < over; ++erased) web.erase(web.size() - 1);
        largeEntries = web.size();
        const auto text = large.dump();
        ASSERT_LE(text.size(), platform::read_limits::kImportedList);
        std::ofstream(home() / "large.smbbl", std::ios::binary) << text;
    }

    std::size_t largeEntries = 0;
};

// Such a file's blocks were imported into a month's document and their save got "…did not answer,
// so the change may not have happened. Nothing was imported.": two things at once, and the first
// not so.
TEST_F(LargeDocumentImportTest, AFileOfBlocksAtTheImportsLimitJoinsAMonthsDocument) {
    ASSERT_GT(fs::file_size(home() / "month.smbbl"), 5'000'000u);
    ASSERT_GT(fs::file_size(home() / "large.smbbl"), platform::read_limits::kImportedList - 8192);
    const auto deadline = 3 * kPatience;
    click("#import-blocks");
    ASSERT_NO_FATAL_FAILURE(chooseFile("month.smbbl"));
    ASSERT_TRUE(says("status", "Blocks imported.", deadline)) << text("status") << agent->output();
    run("document.getElementById('status').textContent = '', true");
    click("#import-blocks");
    ASSERT_NO_FATAL_FAILURE(chooseFile("large.smbbl"));
    ASSERT_TRUE(says("status", "Blocks imported.", deadline)) << text("status") << agent->output();
    const auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks.at("Large").web.size(), largeEntries);
    EXPECT_EQ(stored->blocks.at("Month").web.size(), 5000u);
    EXPECT_EQ(run("import('./js/model.js').then((m) => m.state.settings.blocks.Large.web.length)"),
              static_cast<int>(largeEntries));
}

TEST_F(SettingsPageInBrowserTest, ABlockIsRenamedStartedStoppedAndDeletedInThePage) {
    openBlock("Work");
    ASSERT_NO_FATAL_FAILURE(renameWorkToDeepWork());
    EXPECT_EQ(storedSettings(root.path())->blocks.at("Deep Work").web, std::vector<std::string>{"distraction.example"});
    EXPECT_NE(client({"-list-blocks"}).output.find("\nDeep Work\n"), std::string::npos);
    ASSERT_TRUE(
        browser->waitFor(session, "document.getElementById('editor-heading').textContent.includes('Deep Work')"));

    // Running, it is neither deleted nor renamed; stopped, it is.
    click("#editor-start");
    confirmDialog();
    ASSERT_TRUE(dialogClosed());
    ASSERT_TRUE(pollUntil([&] { return client({"-status", "Deep Work"}).output == "Enabled\n\n"; }));
    ASSERT_TRUE(browser->waitFor(session, "document.getElementById('editor-start').textContent === 'Stop'"));
    click("#editor-delete");
    ASSERT_TRUE(says("status", "stop it before deleting it")) << text("status");
    EXPECT_EQ(run("document.querySelector('dialog.page-dialog')"), nullptr);
    click("#editor-start");
    ASSERT_TRUE(says("status", "stopped")) << text("status");
    EXPECT_EQ(client({"-status", "Deep Work"}).output, "Disabled\n\n");

    click("#editor-delete");
    confirmDialog();
    ASSERT_TRUE(dialogClosed());
    ASSERT_TRUE(pollUntil([&] {
        auto stored = storedSettings(root.path());
        return stored && !stored->blocks.contains("Deep Work");
    })) << agent->output();
    EXPECT_TRUE(storedSettings(root.path())->blocks.contains(kHostileName));
    EXPECT_TRUE(browser->waitFor(session, "document.getElementById('editor').hidden"));
    EXPECT_EQ(client({"-status", "Deep Work"}).output,
              "Error: Invalid block name. Note that block names are case-sensitive.\n\n");
}

// "Work" grown to 2 MB, and the page opened with a script of the test's before its own: it counts
// the bytes of the saves the page posts, and holds what the agent sends the page while told to, as a
// push still on its way does.
class RenameInBrowserTest : public SettingsPageInBrowserTest {
protected:
    void arrange(shared::Settings& settings) override {
        for (int i = 0; i < 2000; ++i) {
            auto site = "site" + std::to_string(i) + ".example.com/";
            site.resize(1000, 'a');
            settings.blocks["Work"].web.push_back(std::move(site));
        }
    }

    void SetUp() override {
        if (!HeadlessBrowser::installed()) GTEST_SKIP() << HeadlessBrowser::kMissing;
        ASSERT_NO_FATAL_FAILURE(SettingsWindowTest::SetUp());
        browser = HeadlessBrowser::start(root.path() / "browser", root.path() / "browser.log");
        ASSERT_TRUE(browser) << "headless Chromium did not start";
        auto opened = browser->open("about:blank");
        ASSERT_TRUE(opened);
        session = *opened;
        browser->call("Page.enable", json::object(), session);
        browser->call("Page.addScriptToEvaluateOnNewDocument", {{"source", kWatching}}, session);
        browser->call("Page.navigate", {{"url", openBlocker()}}, session);
        ASSERT_TRUE(browser->waitFor(session, "document.querySelectorAll('#blocks-list tr').length === 2"))
            << agent->output();
    }

    static constexpr const char* kWatching = R"((() => {
  const watched = { saved: 0, holding: false, held: [] };
  window.__watched = watched;
  const fetched = window.fetch;
  window.fetch = function (input, init) {
    if (init && init.method === "POST" && String(input).includes("/message/GetSettings")) watched.saved += init.body.size;
    return fetched.apply(this, arguments);
  };
  const Source = window.EventSource;
  window.EventSource = class extends Source {
    addEventListener(kind, listener, options) {
      super.addEventListener(kind, (event) => (watched.holding && kind !== "error" ? watched.held.push(() => listener(event)) : listener(event)), options);
    }
    set onmessage(listener) {
      this.addEventListener("message", listener);
    }
  };
  watched.release = () => {
    watched.holding = false;
    for (const deliver of watched.held.splice(0)) deliver();
  };
})();)";
};

// A block renamed was sent whole under its new name: 2 MB for a block of 2 MB.
TEST_F(RenameInBrowserTest, ARenameSendsTheOldAndTheNewNameAndTheBlockArrivesWhole) {
    const auto before = storedDocument(root.path()).blocks.at("Work");
    openBlock("Work");
    run("window.__watched.saved = 0, true");
    ASSERT_NO_FATAL_FAILURE(renameWorkToDeepWork());
    EXPECT_EQ(storedDocument(root.path()).blocks.at("Deep Work"), before);
    const auto sent = run("window.__watched.saved");
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, 1024);
}

// The rename is judged as before: the old name gone and the new one made, so that a block renamed
// in the page and changed elsewhere meanwhile is refused as a clash, told as a rename, and neither
// change is lost.
TEST_F(RenameInBrowserTest, ABlockRenamedInThePageAndChangedElsewhereMeanwhileIsToldAsAClash) {
    openBlock("Work");
    click("#editor-rename");
    fill("#rename-name", "Deep Work");
    run("window.__watched.holding = true");
    ASSERT_EQ(client({"-add", "Work", "-web", "cli.example"}).output, "\n");
    run("window.__watched.saved = 0, true");
    confirmDialog();
    ASSERT_TRUE(browser->waitFor(session, "window.__watched.saved > 0"));
    run("window.__watched.release(), true");
    EXPECT_TRUE(dialogSays("\u201cWork\u201d was changed elsewhere while you renamed it."));
    const auto stored = storedDocument(root.path());
    EXPECT_FALSE(stored.blocks.contains("Deep Work"));
    ASSERT_TRUE(stored.blocks.contains("Work"));
    EXPECT_EQ(stored.blocks.at("Work").web.back(), "cli.example");
}

TEST_F(SettingsPageInBrowserTest, InvalidInputsAreRefusedWithAMessageBesideTheField) {
    const auto before = storedSettings(root.path());
    ASSERT_TRUE(before);
    struct Case {
        std::string field;
        std::string value;
        std::string form;  // submitted, or "" when the field reports a change
        std::string message;
        std::string words;
    };
    const std::vector<Case> names = {
        {"#block-name", "   ", "#block-add", "block-name-message", "A block needs a name."},
        {"#block-name", "Frostlock,Night", "#block-add", "block-name-message", "kept for device blocks"},
        {"#block-name", "Work", "#block-add", "block-name-message", "already"},
        {"#block-name", "Tab\tName", "#block-add", "block-name-message", "control characters"},
    };
    const std::vector<Case> editor = {
        {"#web-input", "not a website at all!!", "#web-add", "web-message", "is not a website address"},
        {"#web-input", "example.com\\", "#web-add", "web-message", "backslash"},
        {"#web-input", "   ", "#web-add", "web-message", "Write a website address first."},
        {"#exceptions-input", "two words.example", "#exceptions-add", "exceptions-message", "is not a website address"},
        {"#budget-amount", "0", "", "budget-message", "whole number from 1 to 1440 minutes"},
        {"#budget-amount", "-5", "", "budget-message", "whole number from 1 to 1440 minutes"},
        {"#budget-amount", "abc", "", "budget-message", "whole number from 1 to 1440 minutes"},
        {"#budget-amount", "99999", "", "budget-message", "whole number from 1 to 1440 minutes"},
        {"#schedule-end", "9", "#schedule-add", "schedule-message", "must end at another time"},
        {"#schedule-start", "25:00", "#schedule-add", "schedule-message", "24-hour clock"},
    };
    auto check = [&](const Case& c) {
        SCOPED_TRACE(c.field + " " + c.value);
        if (c.form.empty()) {
            choose(c.field, c.value);
        } else {
            fill(c.field, c.value);
            submit(c.form);
        }
        EXPECT_TRUE(says(c.message, c.words)) << text(c.message);
        EXPECT_EQ(run("document.getElementById(" + javaScriptLiteral(c.message) + ").hidden"), false);
        EXPECT_EQ(run("document.querySelector(" + javaScriptLiteral(c.field) + ").getAttribute('aria-invalid')"),
                  "true");
    };
    for (const auto& c : names) check(c);
    // Put right, the field's message goes.
    fill("#block-name", "Evening");
    EXPECT_EQ(run("document.getElementById('block-name-message').hidden"), true);

    openBlock("Work");
    choose("#break-kind", "allowance");
    click("input[name=block-type][value=scheduled]");
    click("#schedule-days input[value='1']");
    for (const auto& c : editor) check(c);
    // A period given twice, and one that overlaps it.
    fill("#schedule-start", "09:00");
    fill("#schedule-end", "17:00");
    submit("#schedule-add");
    ASSERT_TRUE(browser->waitFor(session, "document.querySelectorAll('#schedule-list li span').length === 1"));
    submit("#schedule-add");
    EXPECT_TRUE(says("schedule-message", "Monday 09:00 to 17:00 is in the schedule already."));
    fill("#schedule-start", "1600");
    fill("#schedule-end", "1800");
    submit("#schedule-add");
    EXPECT_TRUE(says("schedule-message", "overlaps Monday 09:00 to 17:00"));
    click("#schedule-days input[value='1']");
    submit("#schedule-add");
    EXPECT_TRUE(says("schedule-message", "Choose at least one day."));
    // Saving with the allowance still wrong is refused before anything is sent.
    click("#editor-save");
    EXPECT_TRUE(says("status", "Put the break or allowance right before saving."));

    click("#editor-rename");
    ASSERT_TRUE(says("status", "Save or discard"));
    EXPECT_EQ(storedSettings(root.path()), before);
}

// A block with a long name and a thousand websites.
class LongBlockInBrowserTest : public SettingsPageInBrowserTest {
protected:
    void arrange(shared::Settings& settings) override {
        shared::Block block = shared::makeDefaultBlock();
        for (int i = 0; i < 1000; ++i) block.web.push_back("site-" + std::to_string(i) + ".example");
        settings.blocks[longName] = block;
    }

    // Whether the element `element` (an expression) lies wholly within the window.
    bool inView(const std::string& element) {
        return run("(() => { const r = (" + element +
                   ").getBoundingClientRect(); return r.width > 0 && r.top >= 0 && "
                   "r.left >= 0 && r.bottom <= window.innerHeight && r.right <= document.documentElement.clientWidth; "
                   "})()") == true;
    }

    // The deepest elements that reach past the window's right edge, for a failure's message.
    std::string overflowing() {
        return run("JSON.stringify(Array.from(document.querySelectorAll('body *')).filter((e) => "
                   "e.getBoundingClientRect().right > document.documentElement.clientWidth && "
                   "!Array.from(e.children).some((c) => c.getBoundingClientRect().right > "
                   "document.documentElement.clientWidth)).slice(0, 8).map((e) => [e.tagName, e.id, e.className, "
                   "Math.round(e.getBoundingClientRect().right)]))")
            .dump();
    }

    // Where the element of id `id` is, and the window's size, for a failure's message.
    std::string where(const std::string& id) {
        return run("JSON.stringify({rect: document.getElementById('" + id +
                   "').getBoundingClientRect(), window: [window.innerWidth, window.innerHeight]})")
            .dump();
    }

    const std::string longName = std::string(60, 'L') + " " + std::string(59, 'n');
};

TEST_F(LongBlockInBrowserTest, ALongNameAndAThousandWebsitesKeepEveryActionInReach) {
    openBlock(longName);
    // The list draws the rows in view and counts them all.
    ASSERT_TRUE(
        browser->waitFor(session, "document.getElementById('web-list').getAttribute('aria-rowcount') === '1000'"));
    // Nothing runs off the side: not the heading, not the name in the list.
    EXPECT_EQ(run("document.documentElement.scrollWidth <= document.documentElement.clientWidth"), true)
        << overflowing();
    EXPECT_EQ(run("document.getElementById('editor-heading').getBoundingClientRect().right <= "
                  "document.documentElement.clientWidth"),
              true);
    // Every Remove button shown keeps its word on one line, as tall as the Save button.
    EXPECT_EQ(run("(() => { const save = document.getElementById('editor-save').getBoundingClientRect().height; "
                  "return Array.from(document.querySelectorAll('#editor button.remove')).every((b) => "
                  "b.getBoundingClientRect().height === 0 || "
                  "Math.abs(b.getBoundingClientRect().height - save) <= 1); })()"),
              true)
        << run("JSON.stringify(Array.from(document.querySelectorAll('#editor button.remove, #editor-save')).map((b) => "
               "[b.id || b.className, b.getBoundingClientRect().height]))")
               .dump();
    // The page stays short, and Save is in view wherever the user is.
    EXPECT_LT(run("document.documentElement.scrollHeight").get<double>(), 8000);
    for (const std::string place : {"window.scrollTo(0, 0)", "document.getElementById('web-list').scrollIntoView()",
                                    "document.getElementById('web-list').scrollTop = 1e6",
                                    "window.scrollTo(0, document.documentElement.scrollHeight)"}) {
        run(place + ", true");
        EXPECT_TRUE(inView("document.getElementById('editor-save')")) << place << ": " << where("editor-save");
        EXPECT_TRUE(inView("document.getElementById('editor-close')")) << place << ": " << where("editor-close");
    }
    // A filter finds entries in the list, and several go at once.
    fill("#web-filter", "site-99");
    ASSERT_TRUE(
        browser->waitFor(session, "document.getElementById('web-list').getAttribute('aria-rowcount') === '11'"));
    click("#web-select-shown");
    EXPECT_EQ(run("document.getElementById('web-remove-selected').textContent"), "Remove selected (11)");
    click("#web-remove-selected");
    fill("#web-filter", "");
    ASSERT_TRUE(
        browser->waitFor(session, "document.getElementById('web-list').getAttribute('aria-rowcount') === '989'"));
    run("window.scrollTo(0, 0), true");
    EXPECT_TRUE(inView("document.getElementById('editor-save')"));
    click("#editor-save");
    ASSERT_TRUE(browser->waitFor(session, "document.getElementById('status').textContent === 'Saved.'"))
        << text("status");
    const auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    const auto& web = stored->blocks.at(longName).web;
    EXPECT_EQ(web.size(), 989u);
    EXPECT_EQ(std::count(web.begin(), web.end(), "site-99.example"), 0);
    EXPECT_EQ(std::count(web.begin(), web.end(), "site-990.example"), 0);
    EXPECT_EQ(std::count(web.begin(), web.end(), "site-98.example"), 1);

    // The list of blocks too keeps the long name within the window, its start button in reach.
    click("#editor-close");
    run("window.scrollTo(0, 0), true");
    EXPECT_EQ(run("document.documentElement.scrollWidth <= document.documentElement.clientWidth"), true)
        << overflowing();
    EXPECT_TRUE(
        inView("Array.from(document.querySelectorAll('#blocks-list tr')).find((r) => r.querySelector('th')"
               ".textContent.startsWith('LLL')).querySelector('.row-actions button')"));
}

// A block with an allowance, and usage recorded in both statistics files.
class StatisticsInBrowserTest : public SettingsPageInBrowserTest {
protected:
    void arrange(shared::Settings& settings) override {
        settings.blocks.at("Work").breaks = "allowance,30,m,day,0,0,0";
    }

    std::int64_t rows(const std::string& file, const std::string& table) {
        platform::Paths paths(root.path(), "tester");
        auto opened = shared::Database::open(paths.sharedFolder() / file, shared::Database::Access::readOnly);
        if (!opened) return -1;
        auto count = opened.value()->run("SELECT COUNT(*) FROM \"" + table + "\"").scalar();
        return count ? std::get<std::int64_t>(*count) : -1;
    }

    void record() {
        platform::Paths paths(root.path(), "tester");
        const double minute = shared::minuteStamp(Date::fromSecondsSince1970(std::time(nullptr)));
        auto helper =
            shared::Database::open(paths.sharedFolder() / "data-helper.db", shared::Database::Access::readWriteCreate)
                .value();
        auto browser =
            shared::Database::open(paths.sharedFolder() / "data-browser.db", shared::Database::Access::readWriteCreate)
                .value();
        ASSERT_TRUE(helper && browser);
        ASSERT_TRUE(helper->run("INSERT INTO statsBlockedTime VALUES (?, 0, 600, 'tester')", {minute}).ok());
        ASSERT_TRUE(helper->run("INSERT INTO statsApp VALUES (?, 'editor', 60, 'tester')", {minute}).ok());
        ASSERT_TRUE(browser->run("INSERT INTO stats VALUES (?, 'distraction.example', 60, 'tester')", {minute}).ok());
    }
};

TEST_F(StatisticsInBrowserTest, TheChartIsExportedToAFileAndTheStatisticsAreDeletedUnlessABudgetCountsOnThem) {
    ASSERT_NO_FATAL_FAILURE(record());
    click(".tab[data-view=stats]");
    submit("#stats-form");
    ASSERT_TRUE(browser->waitFor(session,
                                 "!document.getElementById('stats-figure').hidden && "
                                 "!document.getElementById('stats-drawing').hidden"))
        << text("status");
    EXPECT_GE(run("document.querySelectorAll('#stats-chart-area svg rect').length").get<int>(), 1);

    // The export's save panel is a chooser in the page; the file lands where it says.
    click("#stats-export");
    ASSERT_TRUE(browser->waitFor(session, "document.querySelector('dialog.pagehost-chooser .pagehost-default')"));
    EXPECT_TRUE(browser->waitFor(session,
                                 "document.querySelector('dialog.pagehost-chooser .pagehost-folder').textContent === " +
                                     javaScriptLiteral("/" + desktop())));
    click("dialog.pagehost-chooser .pagehost-default");
    ASSERT_TRUE(says("status", "Saved to the file.")) << text("status");
    std::ifstream file(root.path() / desktop() / "Stillmoor Blocker Statistics.csv");
    ASSERT_TRUE(file);
    std::string header;
    std::getline(file, header);
    EXPECT_EQ(header.substr(0, 4), "Day,");
    std::string rest((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(rest.find(",10"), std::string::npos) << rest;  // the ten minutes blocked

    // Locked with its allowance, the block counts its use from the statistics: they stay.
    ASSERT_EQ(client({"-start", "Work", "-password", "secret"}).output, "\n");
    click("#stats-delete");
    confirmDialog();
    ASSERT_TRUE(dialogSays("allowance counts the time recorded")) << agent->output();
    EXPECT_EQ(rows("data-helper.db", "statsBlockedTime"), 1);
    click("dialog.page-dialog button.cancel");
    ASSERT_TRUE(dialogClosed());

    // Stopped with its password in the page, it no longer holds them.
    click(".tab[data-view=blocks]");
    ASSERT_TRUE(browser->waitFor(session,
                                 "Array.from(document.querySelectorAll('#blocks-list tr')).some((r) => "
                                 "r.querySelector('th').textContent === 'Work' && r.textContent.includes('Stop'))"));
    clickRowAction("Work");
    fill("#stop-password", "wrong");
    confirmDialog();
    ASSERT_TRUE(dialogSays("not the password"));
    fill("#stop-password", "secret");
    confirmDialog();
    ASSERT_TRUE(dialogClosed());
    EXPECT_EQ(client({"-status", "Work"}).output, "Disabled\n\n");

    // Another writer holds the website statistics past the agent's wait: the page says what was
    // not deleted and why, and that file keeps its rows.
    click(".tab[data-view=stats]");
    {
        platform::Paths paths(root.path(), "tester");
        auto relay =
            shared::Database::open(paths.sharedFolder() / "data-browser.db", shared::Database::Access::readWriteCreate);
        ASSERT_TRUE(relay);
        ASSERT_TRUE(relay.value()->run("BEGIN IMMEDIATE").ok());
        click("#stats-delete");
        confirmDialog();
        ASSERT_TRUE(dialogSays("The website statistics could not be deleted (database is locked)")) << agent->output();
        ASSERT_TRUE(relay.value()->run("ROLLBACK").ok());
    }
    EXPECT_EQ(rows("data-browser.db", "stats"), 1);
    EXPECT_EQ(rows("data-helper.db", "statsApp"), 0);
    EXPECT_NE(text("status"), "All statistics were deleted.");
    click("dialog.page-dialog button.cancel");
    ASSERT_TRUE(dialogClosed());

    click("#stats-delete");
    confirmDialog();
    ASSERT_TRUE(dialogClosed());
    ASSERT_TRUE(says("status", "All statistics were deleted.")) << text("status");
    for (const auto& table :
         {"statsApp", "statsAppStrict", "statsBlocked", "statsBlockedTime", "statsTitle", "statsTitleStrict"})
        EXPECT_EQ(rows("data-helper.db", table), 0) << table;
    for (const auto& table : {"stats", "statsStrict", "statsBlocked", "statsTitle", "statsTitleStrict"})
        EXPECT_EQ(rows("data-browser.db", table), 0) << table;
    ASSERT_TRUE(browser->waitFor(session, "!document.getElementById('stats-empty').hidden"));
}

// The settings password guards starting, changing and the statistics.
class SettingsPasswordInBrowserTest : public SettingsPageInBrowserTest {
protected:
    void arrange(shared::Settings& settings) override {
        settings.settings.password = "letmein";
        settings.settings.passwordStrict = "newblocks,newwebs,stats";
    }
};

TEST_F(SettingsPasswordInBrowserTest, ThePageAsksForTheSettingsPasswordAndTheAgentChecksIt) {
    clickRowAction("Work");
    ASSERT_TRUE(browser->waitFor(session, "document.querySelector('dialog.page-dialog .settings-password')"));
    confirmDialog();
    ASSERT_TRUE(dialogSays("protected by the settings password"));
    fill("dialog.page-dialog .settings-password", "guess");
    confirmDialog();
    ASSERT_TRUE(dialogSays("not right"));
    EXPECT_EQ(client({"-status", "Work"}).output, "Disabled\n\n");
    fill("dialog.page-dialog .settings-password", "letmein");
    confirmDialog();
    ASSERT_TRUE(dialogClosed());
    EXPECT_EQ(client({"-status", "Work"}).output, "Enabled\n\n");

    // A save asks too.
    openBlock("Work");
    fill("#web-input", "more.example");
    submit("#web-add");
    click("#editor-save");
    fill("dialog.page-dialog .settings-password", "guess");
    confirmDialog();
    ASSERT_TRUE(dialogSays("not right"));
    fill("dialog.page-dialog .settings-password", "letmein");
    confirmDialog();
    ASSERT_TRUE(says("status", "Saved.")) << text("status");
    EXPECT_EQ(storedSettings(root.path())->blocks.at("Work").web,
              (std::vector<std::string>{"distraction.example", "more.example"}));

    // The statistics need it as well, and say so beside its field.
    click(".tab[data-view=stats]");
    submit("#stats-form");
    ASSERT_TRUE(says("stats-password-message", "protected by the settings password"));
    fill("#stats-password", "letmein");
    submit("#stats-form");
    ASSERT_TRUE(browser->waitFor(session, "!document.getElementById('stats-figure').hidden"));

    // What the developer tools could post without the password is refused by the agent.
    const auto before = storedSettings(root.path());
    run("import('./js/bridge.js').then((m) => m.request('StopBlock', {name: 'Work'}, 20000))"
        ".then((answer) => { window.lastAnswer = answer; return true; })");
    EXPECT_EQ(run("window.lastAnswer.result"), "refused");
    EXPECT_EQ(run("window.lastAnswer.reason"), "This is protected by the settings password. Enter it to go on.");
    EXPECT_EQ(storedSettings(root.path()), before);
}

// A parent's school-night block, Sunday to Thursday from 20:00 to 07:00, set up with a password
// lock in the editor and started as it is set up.
// Running blocks an older release left behind an empty password: one with the settings password's
// lock while none is set, one whose own password is empty.
class EmptyPasswordInBrowserTest : public SettingsPageInBrowserTest {
protected:
    void arrange(shared::Settings& settings) override {
        settings.blocks["SP"] = blockWith({"social.example"});
        settings.blocks["SP"].enabled = "true";
        settings.blocks["SP"].lock = "spassword";
        settings.blocks["Social"] = blockWith({"games.example"});
        settings.blocks["Social"].enabled = "true";
        settings.blocks["Social"].lock = "password";
    }
};

TEST_F(EmptyPasswordInBrowserTest, ALockBehindAnEmptyPasswordStopsWithItsFieldLeftEmpty) {
    for (const std::string name : {"SP", "Social"}) {
        SCOPED_TRACE(name);
        clickRowAction(name);
        ASSERT_TRUE(browser->waitFor(session, "document.querySelector('dialog.page-dialog input[type=password]')"));
        confirmDialog();
        ASSERT_TRUE(dialogClosed()) << run("document.querySelector('dialog.page-dialog')?.textContent");
        EXPECT_EQ(client({"-status", name}).output, "Disabled\n\n");
    }
}

TEST_F(SettingsPageInBrowserTest, ABlockSetUpWithAPasswordLockStartsAsSetUpAndStaysOnItsSchedule) {
    fill("#block-name", "Social");
    submit("#block-add");
    ASSERT_TRUE(browser->waitFor(session, "document.getElementById('editor-heading').textContent.includes('Social')"));
    fill("#web-input", "social.example");
    submit("#web-add");
    click("input[name=block-type][value=scheduled]");
    for (const char* day : {"0", "1", "2", "3", "4"}) click(std::string("#schedule-days input[value='") + day + "']");
    fill("#schedule-start", "20:00");
    fill("#schedule-end", "07:00");
    submit("#schedule-add");
    choose("#lock-kind", "password");
    choose("#lock-password", "night-owl");
    click("#editor-save");
    ASSERT_TRUE(says("status", "Saved.")) << text("status");
    const auto setUp = storedSettings(root.path());
    ASSERT_TRUE(setUp);
    const auto& social = setUp->blocks.at("Social");
    EXPECT_EQ(social.enabled, "false");
    EXPECT_EQ(social.type, "scheduled");
    EXPECT_EQ(social.lock, "password");
    EXPECT_EQ(social.password, "night-owl");
    EXPECT_EQ(social.schedule.size(), 10u);

    // Before it starts, the dialog says what a start behind a password would make of it.
    clickRowAction("Social");
    click("dialog.page-dialog input[name=start-lock][value=password]");
    ASSERT_TRUE(says("start-warning", "runs all the time from now on"));
    click("dialog.page-dialog input[name=start-lock][value=as-is]");
    EXPECT_EQ(run("document.getElementById('start-warning').hidden"), true);
    confirmDialog();
    ASSERT_TRUE(dialogClosed()) << run("document.querySelector('dialog.page-dialog')?.textContent");
    EXPECT_EQ(client({"-status", "Social"}).output, "Enabled\n\n");
    auto started = storedSettings(root.path());
    ASSERT_TRUE(started);
    EXPECT_EQ(started->blocks.at("Social").type, "scheduled");
    EXPECT_EQ(started->blocks.at("Social").lock, "password");
    EXPECT_EQ(started->blocks.at("Social").schedule, social.schedule);

    // Stopped with its password, it stays set up as it was.
    clickRowAction("Social");
    fill("#stop-password", "night-owl");
    confirmDialog();
    ASSERT_TRUE(dialogClosed());
    EXPECT_EQ(client({"-status", "Social"}).output, "Disabled\n\n");
    const auto stopped = storedSettings(root.path());
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->blocks.at("Social").type, "scheduled");
    EXPECT_EQ(stopped->blocks.at("Social").lock, "password");
}

// A student's weekday study block: pomodoro 25/5 by day, a random-text break in the evening.
TEST_F(SettingsPageInBrowserTest, AWeekdayPomodoroAndARandomTextBreakAreStoredAsTheEngineReadsThem) {
    fill("#block-name", "Study");
    submit("#block-add");
    ASSERT_TRUE(browser->waitFor(session, "document.getElementById('editor-heading').textContent.includes('Study')"));
    fill("#web-input", "games.example");
    submit("#web-add");
    click("input[name=block-type][value=scheduled]");
    ASSERT_TRUE(browser->waitFor(session, "!document.getElementById('schedule-add').hidden"));
    for (const char* day : {"1", "2", "3", "4", "5"}) click(std::string("#schedule-days input[value='") + day + "']");
    ASSERT_TRUE(browser->waitFor(session, "document.querySelectorAll('#schedule-days input:checked').length === 5"));
    // Each period is added to the schedule before the next is typed.
    std::size_t periods = 0;
    for (const auto& [from, to] : {std::pair{"09:00", "17:00"}, std::pair{"17:00", "21:00"}}) {
        fill("#schedule-start", from);
        fill("#schedule-end", to);
        submit("#schedule-add");
        periods += 5;
        ASSERT_TRUE(browser->waitFor(session, "document.querySelectorAll('#schedule-list li:not(.empty)').length === " +
                                                  std::to_string(periods)))
            << from << ": " << text("schedule-message");
    }
    choose("#break-target", "times:09:00-17:00");
    choose("#break-kind", "pomodoro");
    choose("#break-target", "times:17:00-21:00");
    choose("#break-kind", "randomText");
    choose("#break-random-minutes", "10");
    click("#editor-save");
    ASSERT_TRUE(says("status", "Saved.")) << text("status");
    clickRowAction("Study");
    click("dialog.page-dialog input[name=start-lock][value=as-is]");
    confirmDialog();
    ASSERT_TRUE(dialogClosed());

    auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    const auto& study = stored->blocks.at("Study");
    EXPECT_EQ(study.enabled, "true");
    EXPECT_EQ(study.type, "scheduled");
    ASSERT_EQ(study.schedule.size(), 10u);
    for (const auto& entry : study.schedule) {
        const bool daytime = entry.startTime.ends_with(",9,0");
        EXPECT_EQ(entry.breaks, daytime ? "25,5" : "randomText,30,10,0,none,0,0,0,0,0,0,0,0,0") << entry.startTime;
    }

    // The engine's next run on what was stored, on Monday 2 March 2026: work, then a break, by the
    // clock; in the evening blocked until the random-text break is taken.
    FakeAgent engine(*platform::local_calendar::date(2026, 3, 2, 9, 10, 3));
    engine.openDatabases();
    auto settings = *stored;
    settings.blocks.at("Study").startTime = "2026,3,1,12,0";
    engine.setSettings(settings);
    struct Phase {
        int hour;
        int minute;
        bool released;
    };
    for (const auto& phase : {Phase{9, 10, false}, Phase{9, 27, true}, Phase{9, 31, false}, Phase{18, 0, false}}) {
        SCOPED_TRACE(std::to_string(phase.hour) + ":" + std::to_string(phase.minute));
        engine.clock.set(*platform::local_calendar::date(2026, 3, 2, phase.hour, phase.minute, 3));
        engine::runBlockEngine(*engine.state, engine::tickReason(true, false));
        EXPECT_TRUE(engine.state->outputs.current()->blockingNow);
        EXPECT_EQ(engine.state->outputs.current()->blockedTimeWithBreaks, phase.released);
    }
    ASSERT_TRUE(engine::startRandomTextUnblock(engine::operationContext(*engine.state), "Study").ok());
    engine.clock.set(*platform::local_calendar::date(2026, 3, 2, 18, 5, 3));
    engine::runBlockEngine(*engine.state, engine::tickReason(true, false));
    EXPECT_TRUE(engine.state->outputs.current()->blockedTimeWithBreaks);
}

// A delay lock set up in the page: its countdown is started there, and it ends.
TEST_F(SettingsPageInBrowserTest, ADelayLockSetUpInThePageIsCountedDownFromItAndEnds) {
    openBlock("Work");
    choose("#lock-kind", "delay");
    choose("#lock-delay-amount", "3");
    choose("#lock-delay-unit", "s");
    click("#editor-save");
    ASSERT_TRUE(says("status", "Saved.")) << text("status");
    EXPECT_EQ(storedSettings(root.path())->blocks.at("Work").lock, "delay,3,s,true,none,0,0,0,0,0,0");
    clickRowAction("Work");
    click("dialog.page-dialog input[name=start-lock][value=as-is]");
    confirmDialog();
    ASSERT_TRUE(dialogClosed());
    ASSERT_TRUE(says("lock-delay-state", "Not started")) << text("lock-delay-state");
    clickRowAction("Work");
    ASSERT_TRUE(says("status", "can't be stopped")) << text("status");

    // Waited out, the lock ends and switches the block off, as it was set up to.
    click("#lock-countdown");
    ASSERT_TRUE(pollUntil([&] {
        auto stored = storedSettings(root.path());
        return stored && stored->blocks.at("Work").lock == "delay,3,s,true,unlocked,0,0,0,0,0,0";
    })) << storedSettings(root.path())->blocks.at("Work").lock
        << agent->output();
    EXPECT_EQ(client({"-status", "Work"}).output, "Disabled\n\n");
    EXPECT_TRUE(browser->waitFor(session, "document.getElementById('editor-start').textContent === 'Start\u2026'"));
}

// The agent on a session bus of the test's own, with a tray that shows its menu, and device blocks
// offered there.
class DeviceBlockInBrowserTest : public SettingsPageInBrowserTest {
protected:
    void SetUp() override {
        if (!HeadlessBrowser::installed()) GTEST_SKIP() << HeadlessBrowser::kMissing;
        bus = std::make_unique<PrivateBus>(root.path());
        ASSERT_TRUE(bus->started());
        tray = std::make_unique<TrayHost>(root.path(), bus->address());
        ASSERT_TRUE(tray->started());
        ASSERT_NO_FATAL_FAILURE(SettingsPageInBrowserTest::SetUp());
        ASSERT_TRUE(pollUntil([&] { return !tray->registrations().empty(); })) << agent->output();
    }

    void arrange(shared::Settings& settings) override { settings.settings.frostlockMode = "true"; }
    std::map<std::string, std::string> agentEnvironment() override {
        return {{"DBUS_SESSION_BUS_ADDRESS", bus->address()}};
    }

    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<TrayHost> tray;
};

TEST_F(DeviceBlockInBrowserTest, ADeviceBlockAddedInThePageIsListedInTheMenu) {
    fill("#device-name", "Night");
    choose("#device-new-action", "logoff");
    submit("#device-add");
    ASSERT_TRUE(pollUntil([&] {
        auto stored = storedSettings(root.path());
        return stored && stored->blocks.contains("Frostlock,Night");
    })) << text("device-name-message")
        << agent->output();
    EXPECT_EQ(storedSettings(root.path())->blocks.at("Frostlock,Night").apps,
              std::vector<std::string>{"frostlock:logoff"});
    ASSERT_TRUE(browser->waitFor(session, "document.getElementById('editor-heading').textContent.includes('Night')"));
    EXPECT_NE(client({"-list-blocks"}).output.find("Device Blocks\033[0m\nNight\n"), std::string::npos);
    EXPECT_TRUE(pollUntil([&] { return tray->outline(true).value_or("").find("  Night... >\n") != std::string::npos; }))
        << tray->outline(false).value_or("(no answer)");
}

TEST_F(SettingsPageInBrowserTest, ASettingsPasswordSetInThePreferencesIsAskedForWhereItGuards) {
    click(".tab[data-view=prefs]");
    fill("#pref-password", "letmein");
    fill("#pref-password-repeat", "letmein");
    submit("#password-form");
    ASSERT_TRUE(says("status", "The settings password was set.")) << text("status");
    EXPECT_EQ(storedSettings(root.path())->settings.password, "letmein");
    // Whoever set it knows it: what it guards is chosen without being asked again.
    click("#pref-passwordStrict input.area[value=settings]");
    ASSERT_TRUE(browser->waitFor(session, "document.getElementById('status').textContent === 'Saved.'"))
        << text("status");
    click("#pref-passwordStrict input.area[value=newblocks]");
    ASSERT_TRUE(pollUntil([&] { return storedSettings(root.path())->settings.passwordStrict == "newblocks,settings"; }))
        << text("status");

    // The preferences open again only with it, and each change carries it.
    click(".tab[data-view=blocks]");
    click(".tab[data-view=prefs]");
    ASSERT_TRUE(browser->waitFor(session, "!document.getElementById('prefs-gate').hidden"));
    fill("#prefs-unlock-password", "guess");
    submit("#prefs-gate");
    ASSERT_TRUE(says("prefs-unlock-message", "not right"));
    fill("#prefs-unlock-password", "letmein");
    submit("#prefs-gate");
    ASSERT_TRUE(browser->waitFor(session, "!document.getElementById('prefs-body').hidden"));
    click("#pref-statsStrict");
    ASSERT_TRUE(pollUntil([&] { return storedSettings(root.path())->settings.statsStrict == "true"; }))
        << text("status");

    // Starting a block asks for it too.
    click(".tab[data-view=blocks]");
    clickRowAction("Work");
    ASSERT_TRUE(browser->waitFor(session, "document.querySelector('dialog.page-dialog .settings-password')"));
    fill("dialog.page-dialog .settings-password", "letmein");
    confirmDialog();
    ASSERT_TRUE(dialogClosed());
    EXPECT_EQ(client({"-status", "Work"}).output, "Enabled\n\n");

    // Without it, what the developer tools could post is refused by the agent: an option, or the
    // password taken away.
    const auto before = storedSettings(root.path());
    for (const auto& [change, passwords] :
         {std::pair{"edited.settings.theme = 'dark'", "null"}, std::pair{"", R"({settings: ""})"}}) {
        SCOPED_TRACE(std::string(change) + passwords);
        run(std::string(
                "import('./js/model.js').then((m) => { const base = JSON.parse(JSON.stringify(m.state.settings));"
                " const edited = JSON.parse(JSON.stringify(base)); ") +
            change + "; return import('./js/saving.js').then((s) => s.saveDocument(base, edited, {}, " + passwords +
            ")); })"
            ".then((answer) => { window.lastAnswer = answer; return true; })");
        EXPECT_EQ(run("window.lastAnswer.result"), "refused");
        EXPECT_EQ(run("window.lastAnswer.reason"), "This is protected by the settings password. Enter it to go on.");
    }
    EXPECT_EQ(storedSettings(root.path()), before);
}

}  // namespace
}  // namespace stillmoor::testing
