#pragma once

#include <signal.h>

#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/ui/page_calls.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/local_http_server.h"
#include "tests/support/page_client.h"
#include "tests/support/poll.h"
#include "tests/support/temp_root.h"

namespace stillmoor::testing {

// Posts the message `name` as the page at `address` does, with the promise `id`, and returns the
// agent's answer as `page` receives it; null when none came. Every script the host had the page run
// meanwhile, answers and pushed documents alike, is added to `scripts`.
inline nlohmann::json requestAsPage(const PageAddress& address, PageEventStream& page, const std::string& name,
                                    nlohmann::json body, const std::string& id, std::vector<std::string>& scripts) {
    body["promiseId"] = id;
    EXPECT_EQ(postAsPage(address, page.messagePath(name), body.dump()), 204);
    for (;;) {
        auto event = page.nextOfKind("evaluate");
        if (!event) return nullptr;
        scripts.push_back((*event)["script"].get<std::string>());
        auto answer = resolution(scripts.back());
        if (answer && answer->promiseId == id) return answer->payload;
    }
}

// The body of the page's save of `change` made to `base`, from `base`, with the request's `extra`
// keys.
inline nlohmann::json changeSaveBody(const shared::Settings& base, const std::function<void(shared::Settings&)>& change,
                                     const nlohmann::json& extra = nlohmann::json::object()) {
    shared::Settings edited = base;
    change(edited);
    nlohmann::json body = {{"data", *shared::encodeSettings(edited)}, {"base", *shared::encodeSettings(base)}};
    body.update(extra);
    return body;
}

// The document stored in `root`; an empty one, and a failure, when none reads.
inline shared::Settings storedDocument(const std::filesystem::path& root) {
    auto stored = storedSettings(root);
    EXPECT_TRUE(stored);
    return stored.value_or(shared::Settings{});
}

// The agent running in an installed root, as the settings window's tests need it: started on a
// stored document, asked for the window by the command-line client.
class SettingsAgentTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (agent && agent->signal(SIGTERM)) {
            EXPECT_EQ(agent->waitForExit(kPatience), 0) << agent->output();
        }
    }

    // Starts the agent on `settings`, with `extraEnvironment` added to its environment and its
    // clients'; returns once it runs.
    void startAgent(const shared::Settings& settings, std::map<std::string, std::string> extraEnvironment = {}) {
        ASSERT_TRUE(installRoot(root.path()));
        ASSERT_TRUE(storeSettings(root.path(), settings));
        extraEnvironment_ = std::move(extraEnvironment);
        agent = std::make_unique<ChildProcess>(blockerExecutable(), std::vector<std::string>{"-agent"}, environment(),
                                               root.path() / "agent.log");
        ASSERT_TRUE(agent->started());
        ASSERT_TRUE(pollUntil([&] {
            return agent->output().find("Stillmoor Blocker agent running") != std::string::npos;
        })) << agent->output();
    }

    std::map<std::string, std::string> environment() const {
        auto environment = extraEnvironment_;
        environment["STILLMOOR_ROOT"] = root.path().string();
        environment["STILLMOOR_UPDATE_URL"] = noUpdateSite.address();
        return environment;
    }

    ProgramRun client(std::vector<std::string> arguments) {
        return runProgram(blockerExecutable(), arguments, environment(), root.path() / "client.log");
    }

    // The page's address as the agent prints it on its console when it has no browser to open it
    // in; empty when it never does.
    std::string consolePageAddress() {
        static const std::regex opened(R"(\[workspace\] open (http://127\.0\.0\.1:[0-9]+/[0-9a-f]{32}/index\.html))");
        std::smatch match;
        std::string output;
        EXPECT_TRUE(pollUntil([&] {
            output = agent->output();
            return std::regex_search(output, match, opened);
        })) << output;
        return match.empty() ? std::string() : match[1].str();
    }

    // Asks for the window from the command line; the address the agent printed for it.
    std::string openPage() {
        client({"-open-blocker"});
        return consolePageAddress();
    }

    TempRoot root;
    RefusingPort noUpdateSite;
    std::unique_ptr<ChildProcess> agent;

private:
    std::map<std::string, std::string> extraEnvironment_;
};

// The agent's settings page as the tests play it over HTTP.
class PageAgentTest : public SettingsAgentTest {
protected:
    // Opens the page of the running agent and asks for its numbered document, as the page does.
    void openPageStream() {
        auto parsed = PageAddress::parse(openPage());
        ASSERT_TRUE(parsed);
        address = *parsed;
        page = std::make_unique<PageEventStream>(address);
        ASSERT_TRUE(page->nextOfKind("hello"));
        const auto document = answerTo("GetValue", {{"value", "document"}, {"data", ""}}, "1");
        ASSERT_TRUE(document.contains("version")) << document.dump().substr(0, 300);
        version = document["version"].get<std::uint64_t>();
        firstDocument = document["settings"];
    }

    // Posts `name` as the page does, with the promise `id`, without waiting for its answer.
    void post(const std::string& name, nlohmann::json body, const std::string& id) {
        body["promiseId"] = id;
        ASSERT_EQ(postAsPage(address, page->messagePath(name), body.dump()), 204);
    }
    // The answer to the promise `id`, which may come after others; null when none came.
    nlohmann::json answer(const std::string& id) {
        for (;;) {
            auto event = page->nextOfKind("evaluate", 3 * kPatience);
            if (!event) return nullptr;
            auto resolved = resolution((*event)["script"].get<std::string>());
            if (resolved && resolved->promiseId == id) return resolved->payload;
        }
    }
    nlohmann::json answerTo(const std::string& name, nlohmann::json body, const std::string& id) {
        post(name, std::move(body), id);
        return answer(id);
    }

    PageAddress address;
    std::unique_ptr<PageEventStream> page;
    std::uint64_t version = 0;
    nlohmann::json firstDocument;  // as the page was sent it
};

}  // namespace stillmoor::testing
