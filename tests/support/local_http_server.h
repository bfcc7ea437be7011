#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace stillmoor::testing {

// A small HTTP server on 127.0.0.1, on a free port, for code that fetches a page: every request is
// answered with the same status and body (a HEAD without the body). Replies can be held back until
// the test releases them.
class LocalHttpServer {
public:
    // Where it listens (0: a free port) and the status of every answer.
    struct Options {
        int port = 0;
        int status = 200;
    };
    explicit LocalHttpServer(std::string body) : LocalHttpServer(std::move(body), Options{}) {}
    LocalHttpServer(std::string body, Options options);
    // Stops listening, lets held replies go unanswered and waits for every connection to end.
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    bool listening() const { return listener_ >= 0; }
    // "http://127.0.0.1:<port>".
    std::string address() const;

    // Requests that arrive from now on wait for releaseReplies (or the end of the server).
    void holdReplies();
    void releaseReplies();

    // The paths asked for so far, in order of arrival, and the methods they were asked with.
    std::vector<std::string> requestedPaths() const;
    std::vector<std::string> requestedMethods() const;
    // Waits until `count` requests have arrived, at most `deadline`.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(20));

private:
    void acceptLoop();
    void serve(int connection);

    std::string body_;
    int status_ = 200;
    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool stopping_ = false;
    std::vector<std::string> paths_;
    std::vector<std::string> methods_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// A loopback address at which nothing listens: connections are refused while it lives.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::string address() const;

private:
    int socket_ = -1;
    int port_ = 0;
};

}  // namespace stillmoor::testing
