#include <future>
#include <thread>

#include "tests/platform/page_host_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/poll.h"

// What the host reads of a request and how long it waits for it, how many connections and event
// streams it keeps, and the file through which it opens the page.
namespace stillmoor::platform {
namespace {

using testing::RawConnection;
using namespace std::chrono_literals;

constexpr std::size_t kMegabyte = 1024 * 1024;

TEST_F(PageHostTest, ARequestHeadOverTheLimitIsRefusedAndTheConnectionClosed) {
    PageHostLimits limits;
    limits.headerBytes = 16 * 1024;
    ASSERT_NO_FATAL_FAILURE(startHost(limits));
    struct Case {
        std::string name;
        std::string request;
    };
    const std::vector<Case> cases = {
        {"long request line", testing::requestText(address, "GET", address.path(std::string(64 * 1024, 'a')))},
        {"long header", testing::requestText(address, "GET", address.path("index.html"), "",
                                             "X-Filler: " + std::string(64 * 1024, 'a') + "\r\n")},
        {"many headers", testing::requestText(address, "GET", address.path("index.html"), "",
                                              [] {
                                                  std::string headers;
                                                  for (int i = 0; i < 4096; ++i)
                                                      headers += "X-" + std::to_string(i) + ": a\r\n";
                                                  return headers;
                                              }())},
    };
    for (const auto& c : cases) {
        RawConnection connection(address.port);
        connection.send(c.request);
        const auto reply = testing::parsedReply(connection.receiveAll());
        EXPECT_TRUE(reply.status == 414 || reply.status == 431 || reply.status == 0) << c.name << ": " << reply.status;
        EXPECT_TRUE(connection.closedByHost()) << c.name;
    }
    EXPECT_EQ(testing::getAsPage(address, "index.html").status, 200);
}

TEST_F(PageHostTest, ABodyOverTheLimitIsRefusedWithoutReadingAnyOfIt) {
    RawConnection connection(address.port);
    ASSERT_TRUE(connection.send("POST " + address.path(".host/message/GetSettings") +
                                " HTTP/1.1\r\nHost: " + address.authority() + "\r\nOrigin: " + address.origin() +
                                "\r\nContent-Length: " + std::to_string(100 * kMegabyte) + "\r\n\r\n"));
    const auto reply = testing::parsedReply(connection.receiveAll());
    EXPECT_EQ(reply.status, 413);
    EXPECT_TRUE(connection.closedByHost());
    // A host that drained the body would take all of it; this one takes nothing more.
    const std::string part(kMegabyte, 'a');
    bool refused = false;
    for (int i = 0; i < 64 && !refused; ++i) refused = !connection.send(part);
    EXPECT_TRUE(refused);
    main.drain();
    EXPECT_TRUE(messages.empty());
}

TEST_F(PageHostTest, BodiesWaitingToBeHandledCountAgainstOneAllowance) {
    PageHostLimits limits;
    limits.pendingBodyBytes = 1000;
    ASSERT_NO_FATAL_FAILURE(startHost(limits));
    auto page = connectPage();
    const auto message = page->messagePath("GetSettings");
    const json body = {{"data", std::string(500, 'a')}};
    EXPECT_EQ(post(message, body), 204);
    // The first waits on the main queue and still holds its share.
    EXPECT_EQ(post(message, body), 503);
    main.drain();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(post(message, body), 204);
    main.drain();
    EXPECT_EQ(messages.size(), 2u);
}

TEST_F(PageHostTest, ConnectionsThatTakeTooLongOrDoNothingAreClosed) {
    PageHostLimits limits;
    limits.requestTime = 1s;
    limits.idleTime = 1s;
    ASSERT_NO_FATAL_FAILURE(startHost(limits));
    RawConnection silent(address.port);
    RawConnection dripping(address.port);
    ASSERT_TRUE(dripping.send("GET " + address.path("")));
    // Each byte comes before the host would give up waiting for the next, but the whole never does.
    const auto end = std::chrono::steady_clock::now() + testing::kPatience;
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() < end) {
        closed = !dripping.send("a") || dripping.closedByHost(200ms);
    }
    EXPECT_TRUE(closed);
    EXPECT_TRUE(silent.closedByHost());
    EXPECT_EQ(testing::getAsPage(address, "index.html").status, 200);
}

TEST_F(PageHostTest, ConnectionsOverTheLimitWaitUntilOneEnds) {
    PageHostLimits limits;
    limits.connections = 4;
    ASSERT_NO_FATAL_FAILURE(startHost(limits));
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<RawConnection>(address.port));
    auto page = std::async(std::launch::async, [this] { return testing::getAsPage(address, "index.html").status; });
    // A host that took it would have answered by now on any but the busiest machine; the check
    // can only pass wrongly, never fail wrongly.
    EXPECT_EQ(page.wait_for(300ms), std::future_status::timeout);
    held.pop_back();
    EXPECT_EQ(page.get(), 200);
}

TEST_F(PageHostTest, AtTheLimitOfEventStreamsANewPageIsRefusedAndTheWindowStays) {
    PageHostLimits limits;
    limits.eventStreams = 1;
    ASSERT_NO_FATAL_FAILURE(startHost(limits));
    auto page = connectPage();
    PageEventStream later(address);
    EXPECT_EQ(later.status(), 503);
    main.drain();
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(host->webView().isWindowVisible());
    host->webView().evaluate("still();");
    auto event = page->nextOfKind("evaluate");
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["script"], "still();");
}

TEST_F(PageHostTest, APageThatWentAwayUnheardIsFoundOutByTheNextWrite) {
    PageHostLimits limits;
    limits.streamCheck = 100ms;
    ASSERT_NO_FATAL_FAILURE(startHost(limits));
    auto page = connectPage();
    page->drop();
    EXPECT_TRUE(testing::pollUntil([&] {
        main.drain();
        return closes == 1;
    }));
    EXPECT_FALSE(host->webView().isWindowVisible());
}

TEST_F(PageHostTest, APageThatReadsNothingIsLetGoInsteadOfPilingUpEvents) {
    PageHostLimits limits;
    limits.unsentEventBytes = 64 * 1024;
    limits.idleTime = 1s;
    ASSERT_NO_FATAL_FAILURE(startHost(limits));
    RawConnection deaf(address.port);
    ASSERT_TRUE(
        deaf.send("GET " + address.path(".host/events") + " HTTP/1.1\r\nHost: " + address.authority() + "\r\n\r\n"));
    ASSERT_TRUE(testing::pollUntil([&] {
        main.drain();
        return host->webView().isWindowVisible();
    }));
    // More than the connection's buffers hold, and far more than the host keeps.
    const std::string script(256 * 1024, ' ');
    for (int i = 0; i < 64; ++i) host->webView().evaluate(script);
    EXPECT_TRUE(testing::pollUntil([&] {
        main.drain();
        return closes == 1;
    }));
    EXPECT_FALSE(host->webView().isWindowVisible());
}

// An event past what the stream holds was dropped with the stream, unsaid: an import's answer
// larger than that never came.
TEST_F(PageHostTest, AnEventLargerThanTheStreamHoldsReachesThePageInPiecesInItsPlace) {
    PageHostLimits limits;
    limits.unsentEventBytes = 64 * 1024;
    ASSERT_NO_FATAL_FAILURE(startHost(limits));
    auto page = connectPage();
    // Characters of one to four bytes, so that pieces end at every kind of boundary.
    std::string large = "window.large = '";
    while (large.size() < 3 * kMegabyte) large += "a\u00e9\u20ac\U0001F600\\\"";
    large += "';";
    host->webView().evaluate("before();");
    host->webView().evaluate(large);
    // Small ones still fit beside it, in their order.
    for (int i = 0; i < 8; ++i) host->webView().evaluate("after(" + std::to_string(i) + ");");
    std::vector<std::string> scripts;
    while (scripts.size() < 10) {
        auto event = page->nextOfKind("evaluate");
        ASSERT_TRUE(event) << scripts.size() << " scripts came";
        scripts.push_back((*event)["script"].get<std::string>());
    }
    EXPECT_EQ(scripts[0], "before();");
    EXPECT_EQ(scripts[1].size(), large.size());
    EXPECT_TRUE(scripts[1] == large);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(scripts[2 + i], "after(" + std::to_string(i) + ");");
    EXPECT_TRUE(host->webView().isWindowVisible());
}

// A page that took nothing lost its events without a word, on the console or to the page.
TEST_F(PageHostTest, APageThatFellBehindHearsThatItLostItsEventsAndTheConsoleSaysSo) {
    PageHostLimits limits;
    limits.unsentEventBytes = 64 * 1024;
    ASSERT_NO_FATAL_FAILURE(startHost(limits));
    RawConnection late(address.port);
    ASSERT_TRUE(late.send(testing::requestText(address, "GET", address.path(".host/events"))));
    ASSERT_TRUE(testing::pollUntil([&] {
        main.drain();
        return host->webView().isWindowVisible();
    }));
    testing::ConsoleCapture console;
    // Far more than the connection's buffers, the stream and the one event beyond it hold.
    const std::string script(256 * 1024, ' ');
    for (int i = 0; i < 128; ++i) host->webView().evaluate(script);
    const auto told = console.finish();
    EXPECT_NE(told.find("The settings page fell behind: "), std::string::npos) << told;
    EXPECT_NE(told.find("the page is told to load again"), std::string::npos) << told;
    EXPECT_EQ(told.find("The settings page"), told.rfind("The settings page")) << "told more than once";
    // The page reads at last: what was kept, then the word that the rest is lost, then the end.
    const auto reply = testing::parsedReply(late.receiveAll());
    EXPECT_EQ(reply.status, 200);
    const std::string lost = "data: {\"kind\":\"lost\"}\n\n";
    EXPECT_TRUE(reply.body.ends_with(lost))
        << reply.body.substr(reply.body.size() - std::min<std::size_t>(200, reply.body.size()));
    EXPECT_EQ(reply.body.find(lost), reply.body.size() - lost.size());
    EXPECT_TRUE(testing::pollUntil([&] {
        main.drain();
        return closes == 1;
    }));
}

TEST_F(PageHostTest, TheOpenerFileGoesAtTheFirstRequestWithTheTokenOrWhenItsTimeIsUp) {
    PageHostLimits limits;
    limits.openerFileTime = 1s;
    ASSERT_NO_FATAL_FAILURE(startHost(limits));
    host->webView().showWindow();
    ASSERT_EQ(openedFiles().size(), 1u);
    const auto first = openedFiles().back();
    EXPECT_TRUE(fs::exists(first));
    EXPECT_EQ(testing::getAsPage(address, "index.html").status, 200);
    EXPECT_FALSE(fs::exists(first));

    host->webView().showWindow();
    ASSERT_EQ(openedFiles().size(), 2u);
    const auto second = openedFiles().back();
    EXPECT_TRUE(testing::pollUntil([&] { return !fs::exists(second); }));
    // Nothing the host left behind.
    EXPECT_TRUE(fs::is_empty(runtime));
}

TEST_F(PageHostTest, WithoutARuntimeFolderOfTheUsersOwnTheFileGoesToAPrivateOne) {
    fs::permissions(runtime, fs::perms::all);  // anyone may write there
    host->webView().showWindow();
    ASSERT_EQ(openedFiles().size(), 1u);
    const auto folder = root.path() / "Users/tester/Library/Caches/com.stillmoorhq.blocker";
    EXPECT_EQ(openedFiles().back().parent_path(), folder);
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(openedFiles().back()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    host.reset();
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(PageHostTest, WhereNoFileCanBeOpenedTheUserIsLeftTheAddress) {
    workspace.setFails(FakeWorkspace::Action::openFile);
    host->webView().showWindow();
    EXPECT_EQ(host->webView().manualAddress(), host->address());
    EXPECT_EQ(openedFiles().size(), 1u);
    EXPECT_TRUE(fs::is_empty(runtime));

    auto page = connectPage();
    host->webView().showWindow();
    EXPECT_TRUE(page->nextOfKind("focus"));
    EXPECT_EQ(host->webView().manualAddress(), "");
}

}  // namespace
}  // namespace stillmoor::platform
