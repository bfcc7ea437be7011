#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>

#include "platform/linux/descriptor.h"
#include "platform/linux/page_http.h"
#include "platform/page_host.h"

struct MHD_Connection;
struct MHD_Daemon;

namespace stillmoor::platform {

// The page host's HTTP server on 127.0.0.1 (libmicrohttpd, run on a thread of its own): it takes
// connections only from processes of this account, reads no more of a request than the limits
// allow and for no longer than they allow, and hands each request to its handler, all on its thread.
class PageServer {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        // Decides on a request from its head alone, before its body is read.
        virtual page_http::Admission admit(const page_http::RequestHead& head) = 0;
        virtual page_http::Reply serve(const page_http::RequestHead& head, page_http::Body body) = 0;
        // What the event stream of a reply has to send now.
        virtual page_http::StreamText takeStreamText(std::uint64_t stream) = 0;
        // The connection of the stream is gone: its page ended it, or left, or stopped reading.
        virtual void streamClosed(std::uint64_t stream) = 0;
        // Now and then, for work with a deadline; whether any is left. While none is, nor any
        // connection, the server sleeps until a connection comes or it is woken.
        virtual bool tick() = 0;
    };

    // Bound to a free port; absent when none could be. Nothing is read until `serve`.
    static std::unique_ptr<PageServer> bind(const PageHostLimits& limits, page_http::Fields headers);
    // Waits for the thread to end what it runs; every connection closes.
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    int port() const { return port_; }
    // Starts serving on the server's thread; `handler` must outlive the server.
    void serve(Handler& handler);
    // An event stream has more to send, or ends, or the handler has work with a deadline. Any
    // thread.
    void wake();

private:
    struct Connection;
    struct Request;
    struct Stream;

    PageServer(const PageHostLimits& limits, page_http::Fields headers);
    void run();
    // Whether the handler has work with a deadline left.
    bool sweep();
    void resumeStreams();
    std::shared_ptr<const void> holdBodyBytes(std::size_t bytes);
    // The calls into the handler whose failures the console hears of: the first of a series, with
    // what was caught, and the first success after it.
    enum class HandlerCall { take, serve, streamText, streamClosed, tick };
    // Inside the handler of what the call threw.
    void handlerFailed(HandlerCall call) noexcept;
    void handlerWorked(HandlerCall call) noexcept;
    // Each gives libmicrohttpd's verdict on the connection: whether it may go on.
    int admit(MHD_Connection* connection, Request& request, const char* url, const char* method);
    int respond(MHD_Connection* connection, Request& request);
    int queue(MHD_Connection* connection, const page_http::Reply& reply);

    // libmicrohttpd's callbacks, on the server's thread.
    struct Callbacks;
    friend struct Callbacks;

    // Constant after construction.
    const PageHostLimits limits_;
    const page_http::Fields headers_;  // on every answer
    const unsigned account_;           // the only one whose connections are taken
    MHD_Daemon* daemon_ = nullptr;
    int port_ = 0;
    Descriptor wakeup_;  // an eventfd: streams have news, or the server stops
    Handler* handler_ = nullptr;
    std::thread thread_;

    // Any thread.
    std::atomic<bool> stopping_ = false;
    const std::shared_ptr<std::atomic<std::size_t>> bodyBytes_ = std::make_shared<std::atomic<std::size_t>>(0);

    // The server's thread only.
    std::set<Connection*> connections_;
    std::set<Stream*> streams_;
    std::array<bool, 5> failing_{};  // by HandlerCall: its last call failed
};

}  // namespace stillmoor::platform
