#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/ui/page_change.h"
#include "app/ui/page_document.h"
#include "app/ui/script_router.h"
#include "platform/clock.h"
#include "platform/fake/fake_dispatch.h"
#include "platform/fake/fake_workspace.h"
#include "platform/page_host.h"
#include "shared/settings.h"
#include "tests/support/headless_browser.h"
#include "tests/support/poll.h"
#include "tests/support/temp_root.h"

namespace stillmoor::testing {

// The documents the page was sent, numbered, as the agent keeps them but in the JSON the page holds:
// a test's document need not be whole, so it is kept as the test wrote it.
class SentVersions {
public:
    std::uint64_t send(ui::PageJson document) {
        if (!kept_.empty() && kept_.back().second == document) return last_;
        kept_.emplace_back(++last_, std::move(document));
        if (kept_.size() > 8) kept_.erase(kept_.begin());
        return last_;
    }
    const ui::PageJson* lastSent() const { return kept_.empty() ? nullptr : &kept_.back().second; }
    std::uint64_t lastSentVersion() const { return last_; }
    std::optional<ui::PageJson> document(std::uint64_t version) const {
        for (const auto& [number, document] : kept_) {
            if (number == version) return document;
        }
        return std::nullopt;
    }

private:
    std::vector<std::pair<std::uint64_t, ui::PageJson>> kept_;
    std::uint64_t last_ = 0;
};

inline constexpr std::array<const char*, 8> kOperations = {
    "StartCountdown",       "AddDeviceBlock",      "StartDelayBreak", "StopDelayBreak",
    "StartRandomTextBreak", "StopRandomTextBreak", "PauseBlocks",     "ResumeBlocks"};

// The settings page from the repository in headless Chromium, served by a page host that takes
// the messages the agent takes, and whose messages a scripted application answers: the settings
// document and the allowances as the test set them, the theme "light"; the requests the test
// answers itself (pickers, imports, charts) are kept in `requests`, every saved document in
// `savedDocuments` with the one it started from in `savedBases` and the passwords it set in
// `savedPasswords` (a save sent as changes made whole, as the agent makes it); the page is given
// every document with its passwords empty, numbered as the agent numbers them (`versions`), and
// "locks" as the agent reads the document; a save is answered with `saveResult` and `saveReason`
// ("done" unless the test says otherwise) and the document as it then is; a start, a stop, a
// deletion of the statistics and the other operations the page asks for (kept in `operations`,
// after `onOperation` has made its change of the document) with `operationResult`; an export with
// "done"; each as the agent answers, {result, reason}; "rules" as the agent answers it (the lock
// guard's classification, how fields merge, the defaults and the new block, from the codec's own
// tables).
class PageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HeadlessBrowser::installed()) GTEST_SKIP() << HeadlessBrowser::kMissing;
        ASSERT_TRUE(host);
        host->webView().setHandlers(
            messageNames(),
            {[this] { ++loads; }, [this](const platform::ScriptMessage& message) { handle(message); }, {}, {}});
        host->webView().loadPage(std::filesystem::path(STILLMOOR_SOURCE_DIR) / "web/index.html");
        browser = HeadlessBrowser::start(root.path() / "browser", root.path() / "browser.log");
        ASSERT_TRUE(browser) << "headless Chromium did not start";
    }

    // Opens the page and waits until it shows the document.
    void openPage() {
        auto opened = browser->open(host->address());
        ASSERT_TRUE(opened);
        session = *opened;
        ASSERT_TRUE(settle("document.querySelectorAll('#blocks-list tr').length === " +
                           std::to_string(document["blocks"].size())));
    }

    void handle(const platform::ScriptMessage& message) {
        messages.push_back(message);
        const auto body = nlohmann::json::parse(message.body);
        if (message.name == "GetSettings") {
            const auto promise = body.contains("promiseId") ? body["promiseId"].get<std::string>() : "";
            std::optional<ui::PageJson> edited;
            if (body.contains("change")) {
                // As the agent: the base and the edited document made whole from the changes.
                const auto version = std::stoull(body["version"].get<std::string>());
                auto base = versions.document(version);
                if (!base || outdatedSaves > 0) {
                    --outdatedSaves;
                    if (!promise.empty()) {
                        auto answer = nlohmann::json{{"result", "outdated"}, {"reason", "No longer at hand."}};
                        addDocument(answer);
                        answerWithJson(promise, answer);
                    }
                    return;
                }
                if (body.contains("baseChange")) {
                    EXPECT_TRUE(ui::applyPageChange(*base, ordered(body["baseChange"])));
                }
                edited = *base;
                EXPECT_TRUE(ui::applyPageChange(*edited, ordered(body["change"])));
                savedDocuments.push_back(nlohmann::json::parse(edited->dump()));
                savedBases.push_back(nlohmann::json::parse(base->dump()));
            } else {
                savedDocuments.push_back(nlohmann::json::parse(body["data"].get<std::string>()));
                savedBases.push_back(body.contains("base") ? nlohmann::json::parse(body["base"].get<std::string>())
                                                           : nlohmann::json());
            }
            savedPasswords.push_back(body.contains("passwords")
                                         ? nlohmann::json::parse(body["passwords"].get<std::string>())
                                         : nlohmann::json());
            if (saveResult != "refused") {
                // As the agent: the passwords it keeps, with those the save sets.
                const auto before = document;
                document = savedDocuments.back();
                for (auto& [name, block] : document["blocks"].items()) {
                    if (before["blocks"].contains(name) && before["blocks"][name].contains("password"))
                        block["password"] = before["blocks"][name]["password"];
                }
                if (before.contains("settings") && before["settings"].contains("password"))
                    document["settings"]["password"] = before["settings"]["password"];
                const auto& set = savedPasswords.back();
                if (set.contains("settings")) document["settings"]["password"] = set["settings"];
                if (set.contains("blocks")) {
                    for (const auto& [name, password] : set["blocks"].items()) {
                        if (document["blocks"].contains(name)) document["blocks"][name]["password"] = password;
                    }
                }
            }
            if (!promise.empty()) {
                nlohmann::json answer = {{"result", saveResult}, {"reason", saveReason}};
                addDocument(answer, saveResult != "refused" && edited ? &*edited : nullptr);
                if (holdSaveAnswers)
                    heldSaveAnswers.push_back({promise, std::move(answer)});
                else
                    answerWithJson(promise, answer);
            }
            return;
        }
        if (message.name == "CheckSettingsPassword") {
            const bool right = body.value("settingsPassword", "") == document["settings"].value("password", "");
            answerWithJson(body["promiseId"].get<std::string>(),
                           {{"result", right ? "done" : "refused"},
                            {"reason", right ? "" : "The settings password is not right."}});
            return;
        }
        if (message.name == "RandomTextForStop") {
            answerWithJson(body["promiseId"].get<std::string>(),
                           {{"result", "done"}, {"reason", ""}, {"text", "abcdefgh"}});
            return;
        }
        if (message.name == "GetStats") {
            requests.push_back({"GetStats", body});
            return;
        }
        const auto promise = body.is_object() && body.contains("promiseId") ? body["promiseId"].get<std::string>() : "";
        if (message.name == "StartBlock" || message.name == "StopBlock" || message.name == "DeleteStats" ||
            isOperation(message.name)) {
            if (isOperation(message.name)) {
                operations.push_back({message.name, body});
                if (onOperation) onOperation(message.name, body);
            }
            if (!promise.empty()) {
                nlohmann::json answer = {{"result", operationResult}, {"reason", operationReason}};
                addDocument(answer);
                answerWithJson(promise, answer);
            }
            return;
        }
        if (message.name.starts_with("Export")) {
            if (!promise.empty()) answerWithJson(promise, {{"result", "done"}, {"reason", ""}});
            return;
        }
        if (message.name != "GetValue") return;
        const auto value = body["value"].get<std::string>();
        const auto id = body["promiseId"].get<std::string>();
        if (value == "settings")
            answerWithJson(id, shownDocument());
        else if (value == "document")
            answerWithJson(id, {{"version", versions.send(ordered(shownDocument()))},
                                {"settings", shownDocument()},
                                {"locks", locks()}});
        else if (value == "locks")
            answerWithJson(id, locks());
        else if (value == "allowances")
            answerWithJson(id, allowances);
        else if (value == "theme")
            answerWithText(id, "light");
        else if (value == "browserList")
            answerWithText(id, browserList);
        else if (value == "rules" && rulesAnsweredAtOnce)
            answerWithJson(id, rulesAnswer);
        else
            requests.push_back({value, body});
    }

    // The document as the agent gives it to the page: every password empty.
    nlohmann::json shownDocument() const {
        nlohmann::json shown = document;
        if (shown.contains("settings") && shown["settings"].contains("password")) shown["settings"]["password"] = "";
        if (shown.contains("blocks")) {
            for (auto& [name, block] : shown["blocks"].items()) {
                if (block.contains("password")) block["password"] = "";
            }
        }
        return shown;
    }

    // What holds each block of the document at `locksNow`, as the agent reads it; `locksAnswer` in
    // its place where a test sets one.
    nlohmann::json locks() const {
        if (locksAnswer) return *locksAnswer;
        // The test's document need not be whole: what it leaves out reads as the codec's default.
        shared::Settings defaults;
        defaults.blocks["Default"] = shared::makeDefaultBlock();
        auto whole = nlohmann::json::parse(*shared::encodeSettings(defaults));
        const auto newBlock = whole["blocks"]["Default"];
        whole["blocks"] = nlohmann::json::object();
        for (const char* part : {"settings", "additional"}) {
            if (document.contains(part)) whole[part].update(document[part]);
        }
        if (document.contains("blocks")) {
            for (const auto& [name, block] : document["blocks"].items()) {
                whole["blocks"][name] = newBlock;
                whole["blocks"][name].update(block);
            }
        }
        const auto settings = shared::decodeSettings(whole.dump());
        EXPECT_TRUE(settings) << "the test's document does not decode";
        if (!settings) return nlohmann::json::object();
        return nlohmann::json::parse(ui::locksValue(*settings, locksNow.value_or(platform::systemClock().now())));
    }

    // The document changed elsewhere: the agent pushes it to the page with what holds its blocks,
    // as what changed since the document it last sent.
    void pushSettings() {
        nlohmann::json sent;
        addDocument(sent);
        if (sent.contains("settings")) {
            host->webView().evaluate("ForceSettingsUpdate(JSON.parse(" + javaScriptLiteral(shownDocument().dump()) +
                                     "), JSON.parse(" + javaScriptLiteral(locks().dump()) + "));");
        } else {
            host->webView().evaluate("ForceSettingsChange(JSON.parse(" + javaScriptLiteral(sent["change"].dump()) +
                                     "), JSON.parse(" + javaScriptLiteral(locks().dump()) + "), " +
                                     sent["from"].dump() + ", " + sent["version"].dump() + ");");
        }
        main.drain();
    }

    static ui::PageJson ordered(const nlohmann::json& value) { return ui::PageJson::parse(value.dump()); }

    // The document as it is now added to `answer` as the agent adds it, with what holds its blocks:
    // what changed since the page's `edited` document where given, else since the document last
    // sent; whole before any was sent.
    void addDocument(nlohmann::json& answer, const ui::PageJson* edited = nullptr) {
        answer["locks"] = locks();
        const auto* last = versions.lastSent();
        if (!last) {
            answer["settings"] = shownDocument();
            return;
        }
        const auto shown = ordered(shownDocument());
        answer["from"] = edited ? nlohmann::json("edited") : nlohmann::json(versions.lastSentVersion());
        answer["change"] = nlohmann::json::parse(ui::pageChange(edited ? *edited : *last, shown).dump());
        answer["version"] = versions.send(shown);
    }

    // The operations the page asks of the agent beside starting and stopping.
    static bool isOperation(const std::string& name) {
        return std::find(kOperations.begin(), kOperations.end(), name) != kOperations.end();
    }

    // The messages the page host takes: the agent's, and the operations the page asks for.
    static std::vector<std::string> messageNames() {
        auto names = ui::ScriptRouter::messageNames();
        for (const auto* name : kOperations) {
            if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
        }
        return names;
    }

    // The answer to "rules", as the agent gives it.
    static nlohmann::json rules() { return nlohmann::json::parse(ui::rulesValue()); }

    void answerWithText(const std::string& promiseId, const std::string& text) {
        host->webView().evaluate("resolvePromise(" + javaScriptLiteral(promiseId) + ", " + javaScriptLiteral(text) +
                                 ", null);");
    }

    void answerWithJson(const std::string& promiseId, const nlohmann::json& value) {
        host->webView().evaluate("resolvePromise(" + javaScriptLiteral(promiseId) + ", JSON.parse(" +
                                 javaScriptLiteral(value.dump()) + "), null);");
    }

    // Serves the page's messages until `condition` holds; false when it did not within the deadline.
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kPatience) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            main.drain();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Serves the page's messages until `expression` is true in the page.
    bool settle(const std::string& expression, std::chrono::milliseconds deadline = kPatience) {
        return pumpUntil(
            [&] {
                auto value = browser->evaluate(session, "Boolean(" + expression + ")");
                return value && *value == true;
            },
            deadline);
    }

    nlohmann::json run(const std::string& expression) {
        auto value = browser->evaluate(session, expression);
        EXPECT_TRUE(value) << expression;
        main.drain();
        return value.value_or(nullptr);
    }

    // The body of the oldest request of `kind` ("GetStats", or a "GetValue" value) that the test has
    // not answered, once the page has made it.
    std::optional<nlohmann::json> takeRequest(const std::string& kind) {
        std::optional<nlohmann::json> found;
        pumpUntil([&] {
            for (auto it = requests.begin(); it != requests.end(); ++it) {
                if (it->kind != kind) continue;
                found = it->body;
                requests.erase(it);
                return true;
            }
            return false;
        });
        return found;
    }

    // A block as a new one is, with `changes` on top.
    static nlohmann::json block(const nlohmann::json& changes = nlohmann::json::object()) {
        nlohmann::json value = {{"enabled", "false"},
                                {"autostart", "none"},
                                {"type", "continuous"},
                                {"timer", ""},
                                {"startTime", ""},
                                {"pomodoroTime", ""},
                                {"lock", "none"},
                                {"lockUnblock", "true"},
                                {"restartUnblock", "true"},
                                {"break", "none"},
                                {"password", ""},
                                {"randomTextLength", "30"},
                                {"window", "lock@9,0@17,0"},
                                {"users", "all"},
                                {"web", nlohmann::json::array()},
                                {"exceptions", nlohmann::json::array()},
                                {"apps", nlohmann::json::array()},
                                {"schedule", nlohmann::json::array()},
                                {"customUsers", nlohmann::json::array()}};
        value.update(changes);
        return value;
    }

    TempRoot root;
    platform::FakeSerialQueue main{"main"};
    platform::FakeWorkspace workspace;
    std::unique_ptr<platform::PageHost> host = platform::startPageHost({main, workspace, root.paths()});
    std::unique_ptr<HeadlessBrowser> browser;
    std::string session;

    nlohmann::json document = {{"blocks", {{"Work", block({{"web", {"distraction.example"}}})}}},
                               {"settings", {{"weekStart", "monday"}, {"show24hour", "true"}}},
                               {"additional", {{"users", {"tester"}}}}};
    nlohmann::json allowances = nlohmann::json::object();
    std::optional<nlohmann::json> locksAnswer;
    // The moment what holds each block is read at; the clock's now where a test sets none.
    std::optional<Date> locksNow;
    std::string browserList = "@@@";
    nlohmann::json rulesAnswer = rules();
    // Off: the page's question for the rules waits in `requests` for the test to answer.
    bool rulesAnsweredAtOnce = true;
    int loads = 0;
    std::vector<platform::ScriptMessage> messages;
    struct Request {
        std::string kind;
        nlohmann::json body;
    };
    std::vector<Request> requests;
    std::vector<Request> operations;
    std::function<void(const std::string& name, const nlohmann::json& body)> onOperation;
    std::vector<nlohmann::json> savedDocuments;
    std::vector<nlohmann::json> savedBases;
    std::vector<nlohmann::json> savedPasswords;  // what each save set apart from its document; null for nothing
    std::string saveResult = "done";
    std::string saveReason;
    // On: each save's answer, made as the save arrives, waits in `heldSaveAnswers` for the test to
    // give it, as a slow agent's does.
    bool holdSaveAnswers = false;
    std::vector<std::pair<std::string, nlohmann::json>> heldSaveAnswers;  // promise, answer
    std::string operationResult = "done";
    std::string operationReason;
    // The documents the page was sent, numbered.
    SentVersions versions;
    // How many of the next saves sent as changes are answered as outdated, as when the agent no
    // longer holds the document they name.
    int outdatedSaves = 0;
};

}  // namespace stillmoor::testing
