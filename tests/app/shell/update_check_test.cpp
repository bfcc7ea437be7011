/*
 * Exercises the update check end to end against a local HTTP server. Each run builds a fake shell
 * whose loaded settings already mark an update. It calls checkForUpdate and blocks on
 * ObservedHttpClient until the reply's completion has returned. It then drains the main queue and
 * compares the stored updateAvailable setting and the texts pushed to the page. ObservedHttpClient
 * passes each request to the real client, records URL and timeout under one mutex, and counts an
 * answer only after the wrapped completion finishes. The tests look both before and after the
 * drain, because the marker is reset at once but only the main queue may set it again.
 */
#include "app/shell/update_check.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/shell_state.h"
#include "platform/http_client.h"
#include "tests/support/fake_shell.h"
#include "tests/support/local_http_server.h"

namespace stillmoor::shell {
namespace {

using namespace std::chrono_literals;

// The real client, telling the test when a request's completion has returned.
class ObservedHttpClient final : public platform::HttpClient {
public:
    // Wraps the caller's completion so the answer count rises only after that completion has
    // returned. A waiting test therefore sees everything the completion did on its own thread.
    std::unique_ptr<Request> get(const std::string& url, std::chrono::milliseconds timeout,
                                 Completion completion) override {
        {
            // The accessors take the same mutex, so the copies they return are consistent with
            // whatever thread issued the request.
            std::lock_guard lock(mutex_);
            urls_.push_back(url);
            timeouts_.push_back(timeout);
        }
        // The wrapper captures this, so the client must outlive every request in flight.
        // UpdateAgent declares http before agent, so it is destroyed last.
        return platform::realHttpClient().get(url, timeout, [this, completion](std::optional<std::string> body) {
            completion(std::move(body));
            // The mutex is taken only after completion has run, so the shell's handler never
            // executes while the client's lock is held.
            std::lock_guard lock(mutex_);
            ++answered_;
            changed_.notify_all();
        });
    }

    // Returns false if no answer came within 30 seconds. answered_ is never reset, so once one
    // answer has arrived, later calls return true at once.
    bool waitForAnswer() {
        std::unique_lock lock(mutex_);
        // The predicate form keeps a spurious wakeup from ending the wait early.
        return changed_.wait_for(lock, 30s, [&] { return answered_ > 0; });
    }
    std::vector<std::string> urls() const {
        std::lock_guard lock(mutex_);
        return urls_;
    }
    std::vector<std::chrono::milliseconds> timeouts() const {
        std::lock_guard lock(mutex_);
        return timeouts_;
    }

private:
    // Mutable so the const accessors can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> urls_;
    std::vector<std::chrono::milliseconds> timeouts_;
    int answered_ = 0;
};

// An agent whose update site is `site`, its settings loaded with an update marked from before.
struct UpdateAgent {
    // Settings start with updateAvailable "true", so a test can tell that checkForUpdate itself
    // put it back to "false".
    explicit UpdateAgent(std::string site) : agent(http, std::move(site)) {
        shared::Settings settings;
        settings.additional.updateAvailable = "true";
        agent.setSettings(settings);
        // Replaces the page hook with one that collects every text the shell pushes, in order.
        agent.state->agent.window.pushUpdateAvailable = [this](const std::string& text) { pushed.push_back(text); };
    }
    std::string updateAvailable() const {
        return agent.state->agent.currentSettings.copy()->additional.updateAvailable;
    }

    // Must stay declared before agent: members initialize in declaration order and agent is built
    // from http.
    ObservedHttpClient http;
    testing::FakeShell agent;
    std::vector<std::string> pushed;
};

// The table gives each server body and whether it counts as newer. Whitespace around one number is
// tolerated. "4.91" is above but "4.9" and "4.10" are not, so the reply is compared as one decimal
// number, not as dotted parts. Trailing letters, an empty body, HTML, a leading non-ASCII byte or
// two numbers give no update, while "inf" does.
TEST(UpdateCheck, OnlyANumberAboveThisVersionMarksAnUpdateAndTellsThePage) {
    struct Case {
        std::string reply;
        bool update;
    };
    const Case cases[] = {
        {"5.0\n", true},
        {" \t5.0 \r\n", true},
        {"5", true},
        {"4.91", true},
        {"4.9", false},
        {"4.10", false},
        {"4.0", false},
        {"5.0b", false},
        {"nan", false},
        {"", false},
        {"\n", false},
        {"inf", true},
        {"<html>Not Found</html>", false},
        {"\xff"
         "5.0",
         false},
        {"5.0 5.1", false},
    };
    for (const auto& c : cases) {
        testing::LocalHttpServer server(c.reply);
        UpdateAgent update(server.address());
        checkForUpdate(*update.agent.state);
        // Checked before any waiting: the reset happens synchronously inside checkForUpdate.
        EXPECT_EQ(update.updateAvailable(), "false") << "set back before the page is asked";
        ASSERT_TRUE(update.http.waitForAnswer()) << c.reply;
        // One request only, always to this fixed path on the site.
        EXPECT_EQ(server.requestedPaths(), std::vector<std::string>{"/version/mac/"});

        EXPECT_EQ(update.updateAvailable(), "false") << "only from the main queue";
        EXPECT_TRUE(update.pushed.empty()) << "only from the main queue";
        // Runs the work the completion posted; only after this may the setting and the page
        // change.
        update.agent.dispatch.main().drain();
        EXPECT_EQ(update.updateAvailable(), c.update ? "true" : "false") << c.reply;
        EXPECT_EQ(update.pushed, c.update ? std::vector<std::string>{"true"} : std::vector<std::string>{}) << c.reply;
    }
}

// A refused connection and a reply held past the timeout both still call the completion, so
// waitForAnswer succeeds. Neither case sets the marker or pushes anything, and the single request
// carries kUpdateCheckTimeout.
TEST(UpdateCheck, NoServerOrOneSlowerThanTheTimeoutChangesNothing) {
    testing::RefusingPort refusing;
    testing::LocalHttpServer slow("5.0");
    slow.holdReplies();
    for (const auto& site : {refusing.address(), slow.address()}) {
        UpdateAgent update(site);
        checkForUpdate(*update.agent.state);
        ASSERT_TRUE(update.http.waitForAnswer()) << site;
        EXPECT_EQ(update.http.timeouts(), std::vector<std::chrono::milliseconds>{kUpdateCheckTimeout});
        EXPECT_EQ(update.updateAvailable(), "false");
        update.agent.dispatch.main().drain();
        EXPECT_TRUE(update.pushed.empty());
    }
    slow.releaseReplies();
}

// Calls handleUpdateReply directly with no settings loaded. "5.1" still pushes "true" to the page,
// an absent body pushes nothing, and currentSettings stays empty.
TEST(UpdateCheck, AReplyWithoutSettingsStillTellsThePage) {
    testing::FakeShell agent;
    std::vector<std::string> pushed;
    agent.state->agent.window.pushUpdateAvailable = [&](const std::string& text) { pushed.push_back(text); };
    handleUpdateReply(agent.state->agent, "5.1");
    handleUpdateReply(agent.state->agent, std::nullopt);
    agent.dispatch.main().drain();
    EXPECT_FALSE(agent.state->agent.currentSettings.copy());
    EXPECT_EQ(pushed, std::vector<std::string>{"true"});
}

}  // namespace
}  // namespace stillmoor::shell
