#include "platform/linux/page_server.h"

#include <array>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/console_capture.h"
#include "tests/support/page_client.h"
#include "tests/support/poll.h"

namespace stillmoor::platform {
namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
    return found;
}

// The handler's calls, in the order of the server's failure texts.
enum Call { admitCall, serveCall, streamTextCall, streamClosedCall, tickCall, kCalls };

// A handler whose calls throw while the test says so: an exception with a text of its own, or
// something that is no exception at all.
class ThrowingHandler final : public PageServer::Handler {
public:
    enum class Throw { nothing, exception, unknown };
    std::array<std::atomic<Throw>, kCalls> throws{};
    std::atomic<int> ticks{0};
    std::atomic<bool> timedWork{true};  // what each tick tells

    page_http::Admission admit(const page_http::RequestHead&) override {
        maybeThrow(admitCall, "the head was too odd");
        return {};
    }
    page_http::Reply serve(const page_http::RequestHead& head, page_http::Body) override {
        maybeThrow(serveCall, "no answer for this");
        if (head.path != "/stream") return page_http::Reply::withStatus(page_http::kNoContent);
        page_http::Reply reply = page_http::Reply::withStatus(page_http::kOk);
        reply.contentType = "text/event-stream";
        reply.stream = 7;
        return reply;
    }
    page_http::StreamText takeStreamText(std::uint64_t) override {
        maybeThrow(streamTextCall, "the stream's text is gone");
        return {"data: done\n\n", true};
    }
    void streamClosed(std::uint64_t) override { maybeThrow(streamClosedCall, "the stream was closed twice"); }
    bool tick() override {
        ++ticks;
        maybeThrow(tickCall, "the clock stopped");
        return timedWork;
    }

private:
    void maybeThrow(Call call, const char* what) const {
        switch (throws[call].load()) {
            case Throw::nothing:
                return;
            case Throw::exception:
                throw std::runtime_error(what);
            case Throw::unknown:
                throw 42;
        }
    }
};

// A handler's failure ended a connection or a tick with nothing on the console; now the first of a
// series is told with what was caught, and the first success after it.
TEST(PageServer, AFailingHandlerIsToldOnceWithWhatWasCaughtAndOnceWhenItWorksAgain) {
    PageHostLimits limits;
    limits.streamCheck = std::chrono::milliseconds(100);  // a sweep, and a tick, every 25 ms
    auto server = PageServer::bind(limits, {});
    ASSERT_TRUE(server);
    ThrowingHandler handler;
    testing::ConsoleCapture console;
    server->serve(handler);
    const int port = server->port();
    auto get = [port](const std::string& path) {
        return testing::rawExchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                              "\r\nConnection: close\r\n\r\n");
    };
    const std::string prefix = "Error in the settings page's server while ";

    struct Case {
        Call call;
        ThrowingHandler::Throw thrown;
        std::string path;
        std::string failed;
        std::string again;
    };
    const Case cases[] = {
        {admitCall, ThrowingHandler::Throw::exception, "/file",
         prefix + "taking a request: the head was too odd. The connection was closed.\n",
         "The settings page's server takes requests again.\n"},
        {serveCall, ThrowingHandler::Throw::unknown, "/file",
         prefix + "answering a request: an unknown exception. It was answered with an internal error.\n",
         "The settings page's server answers requests again.\n"},
        {streamTextCall, ThrowingHandler::Throw::exception, "/stream",
         prefix + "writing an event stream: the stream's text is gone. The stream was ended.\n",
         "The settings page's server writes event streams again.\n"},
        {streamClosedCall, ThrowingHandler::Throw::exception, "/stream",
         prefix + "closing an event stream: the stream was closed twice. The stream is gone all the same.\n",
         "The settings page's server closes event streams again.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failed);
        handler.throws[c.call] = c.thrown;
        const auto first = get(c.path);
        if (c.call == serveCall) {
            EXPECT_EQ(first.status, 500);
        }
        ASSERT_TRUE(testing::pollUntil([&] { return console.text().find(c.failed) != std::string::npos; }))
            << console.text();
        (void)get(c.path);
        handler.throws[c.call] = ThrowingHandler::Throw::nothing;
        const auto worked = get(c.path);
        EXPECT_EQ(worked.status, c.call == admitCall || c.call == serveCall ? 204 : 200);
        ASSERT_TRUE(testing::pollUntil([&] { return console.text().find(c.again) != std::string::npos; }))
            << console.text();
        (void)get(c.path);
    }

    // The tick fails every sweep, and is told of once.
    const std::string tickFailed = prefix + "doing its timed work: the clock stopped. It is tried again shortly.\n";
    const std::string tickAgain = "The settings page's server does its timed work again.\n";
    handler.throws[tickCall] = ThrowingHandler::Throw::exception;
    ASSERT_TRUE(testing::pollUntil([&] { return console.text().find(tickFailed) != std::string::npos; }));
    const int failedTicks = handler.ticks + 5;
    ASSERT_TRUE(testing::pollUntil([&] { return handler.ticks > failedTicks; }));
    handler.throws[tickCall] = ThrowingHandler::Throw::nothing;
    ASSERT_TRUE(testing::pollUntil([&] { return console.text().find(tickAgain) != std::string::npos; }));
    server.reset();

    const std::string told = console.finish();
    for (const auto& c : cases) {
        EXPECT_EQ(occurrences(told, c.failed), 1u) << told;
        EXPECT_EQ(occurrences(told, c.again), 1u) << told;
    }
    EXPECT_EQ(occurrences(told, tickFailed), 1u) << told;
    EXPECT_EQ(occurrences(told, tickAgain), 1u) << told;
    EXPECT_EQ(occurrences(told, "\n"), 10u) << told;
}

// The server swept every quarter of its shortest limit, a page open or not: four wake-ups a second
// for an agent that nobody was using. With no connection and nothing timed left it now sleeps,
// until a connection comes or it is woken for timed work.
TEST(PageServer, WithNoConnectionAndNothingTimedItSleepsUntilAConnectionOrAWake) {
    PageHostLimits limits;
    limits.streamCheck = std::chrono::milliseconds(100);  // a sweep every 25 ms while awake
    // Outlives the server, whose end wakes it for a last sweep.
    ThrowingHandler handler;
    handler.timedWork = false;
    auto server = PageServer::bind(limits, {});
    ASSERT_TRUE(server);
    server->serve(handler);
    const int port = server->port();
    ASSERT_TRUE(testing::pollUntil([&] { return handler.ticks > 0; }));
    auto staysAsleep = [&] {
        const int ticks = handler.ticks;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // twenty sweeps, were it awake
        return handler.ticks == ticks;
    };
    EXPECT_TRUE(staysAsleep());

    int ticks = handler.ticks;
    server->wake();
    EXPECT_TRUE(testing::pollUntil([&] { return handler.ticks > ticks; })) << "woken";
    EXPECT_TRUE(staysAsleep());

    ticks = handler.ticks;
    const auto reply = testing::rawExchange(
        port, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.status, 204);
    EXPECT_TRUE(testing::pollUntil([&] { return handler.ticks > ticks; })) << "a connection";
    EXPECT_TRUE(staysAsleep());
}

}  // namespace
}  // namespace stillmoor::platform
