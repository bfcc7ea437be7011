/*
 * Tests the real HTTP client against a local server and a port that refuses connections. A GET
 * yields the body, and each of these yields nullopt instead: a refusal, an address that is not
 * http, a timeout, or a body over the bound. A dropped request never calls back, even when it is
 * dropped from inside its own callback. The update site address comes from the environment. The
 * fake client answers only live requests, and only when the test tells it to.
 */
#include "platform/http_client.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/fake/fake_http_client.h"
#include "tests/support/local_http_server.h"

namespace stillmoor::platform {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpServer;
using testing::RefusingPort;

// A generous bound for an answer that must come: the machine may be loaded.
constexpr auto kAnswerDeadline = 30s;

// One request through the real client, its answer caught.
struct Fetch {
    // The completion callback fulfils this promise. The answer member is initialised from it, so
    // the promise must be declared first: members are initialised in declaration order.
    std::promise<std::optional<std::string>> promise;
    std::future<std::optional<std::string>> answer = promise.get_future();
    // Dropping this abandons the request, as a test below shows, so it has to live until wait()
    // returns.
    std::unique_ptr<HttpClient::Request> request;

    Fetch(const std::string& url, std::chrono::milliseconds timeout = 5s) {
        // The callback captures this, so a Fetch must stay where it is while its request lives.
        request = realHttpClient().get(url, timeout,
                                       [this](std::optional<std::string> body) { promise.set_value(std::move(body)); });
    }

    std::optional<std::string> wait() {
        // A late answer is recorded as a failure, but get() below still blocks until the answer
        // arrives.
        EXPECT_EQ(answer.wait_for(kAnswerDeadline), std::future_status::ready);
        return answer.get();
    }
};

TEST(HttpClient, GetsTheBodyOfTheAddressAskedFor) {
    LocalHttpServer server("5.0\n");
    ASSERT_TRUE(server.listening());
    Fetch fetch(server.address() + "/version/mac/");
    EXPECT_EQ(fetch.wait(), "5.0\n");
    // Exactly one request reaches the server, and it carries the path that was asked for.
    EXPECT_EQ(server.requestedPaths(), (std::vector<std::string>{"/version/mac/"}));

    // An empty body is still an answer, "" and not nullopt.
    LocalHttpServer empty("");
    Fetch nothing(empty.address() + "/");
    EXPECT_EQ(nothing.wait(), "");
}

TEST(HttpClient, NoAnswerWhenNobodyListensOrTheAddressIsNotTheWeb) {
    RefusingPort refusing;
    // A refused port, the file and ftp schemes, a malformed string and an empty string must each
    // end in nullopt rather than hang.
    for (const std::string& url : {refusing.address() + "/version/mac/", std::string("file:///etc/hostname"),
                                   std::string("ftp://127.0.0.1/"), std::string("not an address"), std::string()}) {
        Fetch fetch(url);
        EXPECT_EQ(fetch.wait(), std::nullopt) << url;
    }
}

TEST(HttpClient, AReplyLaterThanTheTimeoutIsNoAnswer) {
    LocalHttpServer server("5.0");
    // Replies are held, so the 300 ms timeout fires before any reply can arrive.
    server.holdReplies();
    Fetch fetch(server.address() + "/version/mac/", 300ms);
    EXPECT_EQ(fetch.wait(), std::nullopt);
    // Only now may the reply go; the request is over and does not answer twice.
    server.releaseReplies();
}

TEST(HttpClient, ABodyOverTheBoundIsNoAnswer) {
    // One byte over kMaxBodyBytes is enough for the body to be refused.
    LocalHttpServer server(std::string(HttpClient::kMaxBodyBytes + 1, '5'));
    Fetch fetch(server.address() + "/");
    EXPECT_EQ(fetch.wait(), std::nullopt);
}

TEST(HttpClient, AnAbandonedRequestNeverCompletes) {
    LocalHttpServer server("5.0");
    server.holdReplies();
    bool completed = false;
    auto request =
        realHttpClient().get(server.address() + "/", 60s, [&](std::optional<std::string>) { completed = true; });
    // Waits until the server has the request, so the reset below abandons a request already in
    // flight rather than one not yet sent.
    ASSERT_TRUE(server.waitForRequests(1));
    request.reset();  // returns without waiting for the time-out
    server.releaseReplies();
    EXPECT_FALSE(completed);
}

TEST(HttpClient, ARequestMayBeDroppedFromItsOwnCompletion) {
    LocalHttpServer server("5.0");
    // Shared: the request's thread may still be inside set_value when the test ends.
    auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
    auto answer = promise->get_future();
    std::unique_ptr<HttpClient::Request> request;
    // The callback may run on the client's thread before get() returns and assigns request.
    // Holding this lock around the assignment makes the callback's reset wait until request is
    // set.
    std::mutex mutex;
    {
        std::lock_guard lock(mutex);
        request = realHttpClient().get(server.address() + "/", 5s, [&, promise](std::optional<std::string> body) {
            {
                std::lock_guard inner(mutex);
                // Destroys the request from inside its own callback; the answer must still arrive
                // afterwards, with no hang.
                request.reset();
            }
            promise->set_value(std::move(body));
        });
    }
    ASSERT_EQ(answer.wait_for(kAnswerDeadline), std::future_status::ready);
    EXPECT_EQ(answer.get(), "5.0");
}

TEST(HttpClient, UpdateSiteIsTheEnvironmentsAddressWithoutTrailingSlashElseTheMakers) {
    unsetenv("STILLMOOR_UPDATE_URL");
    EXPECT_EQ(updateSiteAddress(), "https://stillmoorhq.com");
    setenv("STILLMOOR_UPDATE_URL", "", 1);
    EXPECT_EQ(updateSiteAddress(), "https://stillmoorhq.com");
    // A value ending in two slashes loses both, leaving the host and port alone; an unset or empty
    // variable gives the default.
    setenv("STILLMOOR_UPDATE_URL", "http://127.0.0.1:8123//", 1);
    EXPECT_EQ(updateSiteAddress(), "http://127.0.0.1:8123");
    // Cleared again so that later tests see the default.
    unsetenv("STILLMOOR_UPDATE_URL");
}

TEST(HttpClient, FakeAnswersWhenTheTestSaysAndNotAfterTheRequestIsDropped) {
    FakeHttpClient client;
    std::vector<std::optional<std::string>> answers;
    auto first = client.get("http://a/", 5s, [&](std::optional<std::string> body) { answers.push_back(body); });
    auto second = client.get("http://b/", 3s, [&](std::optional<std::string> body) { answers.push_back(body); });
    // Each get is logged in order with its URL and timeout; complete() takes the index into this
    // log.
    EXPECT_EQ(client.sent(), (std::vector<FakeHttpClient::Sent>{{"http://a/", 5s}, {"http://b/", 3s}}));

    EXPECT_TRUE(client.complete(0, "5.0"));
    // A request answers only once: completing index 0 a second time returns false and calls
    // nothing.
    EXPECT_FALSE(client.complete(0, "again"));
    second.reset();
    // Index 1 no longer completes once its request is dropped, and index 2 was never sent.
    EXPECT_FALSE(client.complete(1, std::nullopt));
    EXPECT_FALSE(client.complete(2, "none"));
    // Only the single successful completion reached a callback.
    EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{"5.0"}));
}

}  // namespace
}  // namespace stillmoor::platform
