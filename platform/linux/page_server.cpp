#include "platform/linux/page_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "platform/linux/console.h"
#include "platform/linux/peer_account.h"

namespace stillmoor::platform {
namespace {

using page_http::Body;
using page_http::Fields;
using page_http::kServiceUnavailable;
using page_http::Reply;
using page_http::RequestHead;
using Moment = std::chrono::steady_clock::time_point;

constexpr int kInternalError = 500;
constexpr std::size_t kStreamBlock = 16 * 1024;
// A stream with nothing to send says so this often, the only way to learn that its page has gone.
constexpr std::string_view kStreamCheck = ": waiting\n\n";

Moment now() { return std::chrono::steady_clock::now(); }

MHD_Result collect(void* fields, MHD_ValueKind, const char* key, const char* value) {
    static_cast<Fields*>(fields)->emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
}

// What the console says of each call into the handler (PageServer::HandlerCall), in its order.
struct HandlerCallTexts {
    std::string_view doing;    // while which the call failed
    std::string_view outcome;  // what became of it
    std::string_view again;    // the line of the first success after a failure
};
constexpr std::array<HandlerCallTexts, 5> kHandlerCallTexts{{
    {"taking a request", "The connection was closed.", "The settings page's server takes requests again."},
    {"answering a request", "It was answered with an internal error.",
     "The settings page's server answers requests again."},
    {"writing an event stream", "The stream was ended.", "The settings page's server writes event streams again."},
    {"closing an event stream", "The stream is gone all the same.",
     "The settings page's server closes event streams again."},
    {"doing its timed work", "It is tried again shortly.", "The settings page's server does its timed work again."},
}};

// What the exception being handled says of itself.
std::string caughtText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown exception";
    }
}

}  // namespace

// One TCP connection, from its accept to its close.
struct PageServer::Connection {
    int fd = -1;
    Moment since;          // when the request being read began to be waited for
    bool awaiting = true;  // a request is still being read (its head or its body)
    bool cut = false;      // shut for taking too long
};

// One request, from its head to its answer.
struct PageServer::Request {
    RequestHead head;
    std::size_t bodyBytes = 0;
    std::string body;
    std::shared_ptr<const void> hold;  // on the bodies' allowance
};

// One event stream's answer, while its connection lasts.
struct PageServer::Stream {
    PageServer* server = nullptr;
    MHD_Connection* connection = nullptr;
    std::uint64_t id = 0;
    std::string unsent;       // taken from the handler
    std::size_t written = 0;  // of `unsent`, written already
    bool ended = false;
    bool suspended = false;
    bool checkDue = false;
    Moment lastWrite;
};

struct PageServer::Callbacks {
    // Only this account's processes reach the page; every other connection closes unread.
    static MHD_Result acceptPeer(void* cls, const sockaddr* address, socklen_t length) {
        auto& server = *static_cast<PageServer*>(cls);
        if (address == nullptr || address->sa_family != AF_INET || length < sizeof(sockaddr_in)) return MHD_NO;
        sockaddr_in peer{};
        std::memcpy(&peer, address, sizeof peer);
        const auto account = loopbackPeerAccount(ntohs(peer.sin_port), static_cast<std::uint16_t>(server.port_));
        return account && *account == server.account_ ? MHD_YES : MHD_NO;
    }

    static void connectionEvent(void* cls, MHD_Connection* connection, void** context,
                                MHD_ConnectionNotificationCode event) {
        auto& server = *static_cast<PageServer*>(cls);
        if (event == MHD_CONNECTION_NOTIFY_STARTED) {
            const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            auto* record = new Connection{info ? info->connect_fd : -1, now()};
            server.connections_.insert(record);
            *context = record;
        } else {
            auto* record = static_cast<Connection*>(*context);
            server.connections_.erase(record);
            delete record;
            *context = nullptr;
        }
    }

    static MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                             const char* upload, std::size_t* uploadSize, void** context) {
        auto& server = *static_cast<PageServer*>(cls);
        try {
            auto* request = static_cast<Request*>(*context);
            if (!request) {
                request = new Request;
                *context = request;
                const auto verdict = static_cast<MHD_Result>(server.admit(connection, *request, url, method));
                server.handlerWorked(HandlerCall::take);
                return verdict;
            }
            if (*uploadSize > 0) {
                const auto taken = std::min(*uploadSize, request->bodyBytes - request->body.size());
                request->body.append(upload, taken);
                *uploadSize = 0;
                server.handlerWorked(HandlerCall::take);
                return MHD_YES;
            }
            const auto verdict = static_cast<MHD_Result>(server.respond(connection, *request));
            server.handlerWorked(HandlerCall::take);
            return verdict;
        } catch (...) {
            // Whatever went wrong stays with this connection.
            server.handlerFailed(HandlerCall::take);
            return MHD_NO;
        }
    }

    static void requestEnded(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
        delete static_cast<Request*>(*context);
        *context = nullptr;
        // A connection kept open waits for its next request from now on.
        const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (auto* record = info ? static_cast<Connection*>(info->socket_context) : nullptr) {
            record->since = now();
            record->awaiting = true;
        }
        (void)cls;
    }

    static ssize_t streamText(void* cls, std::uint64_t, char* buffer, std::size_t size) {
        auto& stream = *static_cast<Stream*>(cls);
        auto& server = *stream.server;
        if (server.stopping_) return MHD_CONTENT_READER_END_OF_STREAM;
        try {
            if (stream.written == stream.unsent.size() && !stream.ended) {
                auto taken = server.handler_->takeStreamText(stream.id);
                server.handlerWorked(HandlerCall::streamText);
                stream.unsent = std::move(taken.text);
                stream.written = 0;
                stream.ended = taken.ended;
                if (stream.unsent.empty() && !stream.ended && stream.checkDue) stream.unsent = kStreamCheck;
            }
        } catch (...) {
            server.handlerFailed(HandlerCall::streamText);
            return MHD_CONTENT_READER_END_WITH_ERROR;
        }
        stream.checkDue = false;
        if (stream.written < stream.unsent.size()) {
            const auto written = std::min(size, stream.unsent.size() - stream.written);
            std::memcpy(buffer, stream.unsent.data() + stream.written, written);
            stream.written += written;
            stream.lastWrite = now();
            return static_cast<ssize_t>(written);
        }
        if (stream.ended) return MHD_CONTENT_READER_END_OF_STREAM;
        // Nothing to send: the connection waits, unpolled, until the stream has news or is checked.
        MHD_suspend_connection(stream.connection);
        stream.suspended = true;
        return 0;
    }

    static void streamEnded(void* cls) {
        auto* stream = static_cast<Stream*>(cls);
        stream->server->streams_.erase(stream);
        try {
            stream->server->handler_->streamClosed(stream->id);
            stream->server->handlerWorked(HandlerCall::streamClosed);
        } catch (...) {
            stream->server->handlerFailed(HandlerCall::streamClosed);
        }
        delete stream;
    }
};

std::unique_ptr<PageServer> PageServer::bind(const PageHostLimits& limits, Fields headers) {
    page_http::mapLargeBodies();
    std::unique_ptr<PageServer> server(new PageServer(limits, std::move(headers)));
    if (!server->daemon_ || !server->wakeup_.valid()) return nullptr;
    return server;
}

PageServer::PageServer(const PageHostLimits& limits, Fields headers)
    : limits_(limits),
      headers_(std::move(headers)),
      account_(::geteuid()),
      wakeup_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Polled by the server's own thread, so that it can also keep the deadlines libmicrohttpd has not.
    daemon_ = MHD_start_daemon(
        MHD_USE_EPOLL | MHD_USE_SUSPEND_RESUME, 0, &Callbacks::acceptPeer, this, &Callbacks::answer, this,
        MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(limits.connections),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.headerBytes, MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(std::max<std::int64_t>(limits.idleTime.count(), 1)), MHD_OPTION_NOTIFY_CONNECTION,
        &Callbacks::connectionEvent, this, MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::requestEnded, this, MHD_OPTION_END);
    if (!daemon_) return;
    const auto* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : 0;
}

PageServer::~PageServer() {
    stopping_ = true;
    wake();
    if (thread_.joinable()) {
        thread_.join();
    } else if (daemon_) {
        MHD_stop_daemon(daemon_);
    }
}

void PageServer::serve(Handler& handler) {
    handler_ = &handler;
    thread_ = std::thread([this] { run(); });
}

void PageServer::wake() {
    const std::uint64_t one = 1;
    // A full counter already wakes the thread.
    [[maybe_unused]] const auto written = ::write(wakeup_.get(), &one, sizeof one);
}

void PageServer::run() {
    const auto* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
    const int events = info ? info->epoll_fd : -1;
    // Deadlines are kept to within a fraction of the shortest of them.
    const auto period = std::clamp<std::chrono::milliseconds>(
        std::min<std::chrono::milliseconds>(limits_.requestTime, limits_.streamCheck) / 4,
        std::chrono::milliseconds(20), std::chrono::milliseconds(1000));
    auto nextSweep = now() + period;
    bool timedWork = true;  // the handler's, as its last tick told
    while (!stopping_) {
        // With nothing that has a deadline, the thread waits without a timeout: a page left open
        // all day costs no wake-ups while nobody uses it.
        const bool idle = !timedWork && connections_.empty() && streams_.empty();
        MHD_UNSIGNED_LONG_LONG wait = static_cast<MHD_UNSIGNED_LONG_LONG>(period.count());
        MHD_UNSIGNED_LONG_LONG daemonWait = 0;
        const bool daemonTimed = MHD_get_timeout(daemon_, &daemonWait) == MHD_YES;
        if (daemonTimed) wait = std::min(wait, daemonWait);
        pollfd ready[2] = {{events, POLLIN, 0}, {wakeup_.get(), POLLIN, 0}};
        ::poll(ready, 2, idle && !daemonTimed ? -1 : static_cast<int>(wait));
        if (ready[1].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wakeup_.get(), &count, sizeof count);
            resumeStreams();
            timedWork = true;
        }
        MHD_run(daemon_);
        if (now() >= nextSweep) {
            timedWork = sweep();
            nextSweep = now() + period;
        }
    }
    // No connection may stay suspended when the daemon stops; each ends at its next turn.
    resumeStreams();
    MHD_run(daemon_);
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
}

void PageServer::resumeStreams() {
    for (auto* stream : streams_) {
        if (!stream->suspended) continue;
        stream->suspended = false;
        MHD_resume_connection(stream->connection);
    }
}

bool PageServer::sweep() {
    const auto moment = now();
    for (auto* connection : connections_) {
        if (!connection->awaiting || connection->cut || moment - connection->since < limits_.requestTime) continue;
        // Closed under libmicrohttpd's feet, which sees it at its next turn and lets the connection go.
        ::shutdown(connection->fd, SHUT_RDWR);
        connection->cut = true;
    }
    bool checks = false;
    for (auto* stream : streams_) {
        if (moment - stream->lastWrite < limits_.streamCheck) continue;
        stream->checkDue = true;
        checks = checks || stream->suspended;
    }
    if (checks) resumeStreams();
    try {
        const bool more = handler_->tick();
        handlerWorked(HandlerCall::tick);
        return more;
    } catch (...) {
        // Tried again at the next sweep.
        handlerFailed(HandlerCall::tick);
        return true;
    }
}

void PageServer::handlerFailed(HandlerCall call) noexcept {
    const auto index = static_cast<std::size_t>(call);
    // Told once: a call that keeps failing (the tick, every sweep) would fill the console.
    if (std::exchange(failing_[index], true)) return;
    const auto& texts = kHandlerCallTexts[index];
    try {
        printConsoleLine("Error in the settings page's server while " + std::string(texts.doing) + ": " + caughtText() +
                         ". " + std::string(texts.outcome));
    } catch (...) {
        // Nothing may leave for libmicrohttpd: a line that cannot be made (no memory) goes untold.
    }
}

void PageServer::handlerWorked(HandlerCall call) noexcept {
    const auto index = static_cast<std::size_t>(call);
    if (!std::exchange(failing_[index], false)) return;
    try {
        printConsoleLine(kHandlerCallTexts[index].again);
    } catch (...) {
        // As above.
    }
}

std::shared_ptr<const void> PageServer::holdBodyBytes(std::size_t bytes) {
    auto counter = bodyBytes_;
    auto held = counter->load();
    do {
        if (bytes > limits_.pendingBodyBytes - std::min(held, limits_.pendingBodyBytes)) return nullptr;
    } while (!counter->compare_exchange_weak(held, held + bytes));
    return std::shared_ptr<const void>(counter.get(), [counter, bytes](const void*) { *counter -= bytes; });
}

int PageServer::admit(MHD_Connection* connection, Request& request, const char* url, const char* method) {
    request.head.method = method ? method : "";
    request.head.path = url ? url : "";
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collect, &request.head.headers);
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collect, &request.head.query);
    const auto admission = handler_->admit(request.head);
    if (admission.status != 0) return queue(connection, Reply::withStatus(admission.status));
    if (admission.bodyBytes == 0) return respond(connection, request);
    request.hold = holdBodyBytes(admission.bodyBytes);
    // Too many bodies at once: this one waits for none of them.
    if (!request.hold) return queue(connection, Reply::withStatus(kServiceUnavailable));
    request.bodyBytes = admission.bodyBytes;
    request.body.reserve(admission.bodyBytes);
    return MHD_YES;
}

int PageServer::respond(MHD_Connection* connection, Request& request) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (auto* record = info ? static_cast<Connection*>(info->socket_context) : nullptr) record->awaiting = false;
    Reply reply;
    try {
        reply = handler_->serve(request.head, Body{std::move(request.body), std::move(request.hold)});
        handlerWorked(HandlerCall::serve);
    } catch (...) {
        handlerFailed(HandlerCall::serve);
        reply = Reply::withStatus(kInternalError);
    }
    // Gone by now, unless a message took it on to be handled (which then frees it).
    page_http::bodyFreed(request.bodyBytes);
    if (!reply.stream) return queue(connection, reply);

    auto* stream = new Stream{this, connection, *reply.stream, {}, 0, false, false, false, now()};
    auto* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kStreamBlock, &Callbacks::streamText, stream,
                                                       &Callbacks::streamEnded);
    if (!response) {
        Callbacks::streamEnded(stream);
        return MHD_NO;
    }
    streams_.insert(stream);
    for (const auto& [name, value] : headers_) MHD_add_response_header(response, name.c_str(), value.c_str());
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    const auto queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

int PageServer::queue(MHD_Connection* connection, const Reply& reply) {
    MHD_Response* response = nullptr;
    if (reply.file) {
        // libmicrohttpd closes what it is given; the reply keeps its own.
        const int fd = ::dup(reply.file->get());
        if (fd >= 0) response = MHD_create_response_from_fd(static_cast<std::size_t>(reply.fileSize), fd);
        if (fd >= 0 && !response) ::close(fd);
    } else {
        response = MHD_create_response_from_buffer(reply.text.size(), const_cast<char*>(reply.text.data()),
                                                   MHD_RESPMEM_MUST_COPY);
    }
    if (!response) return MHD_NO;
    for (const auto& [name, value] : headers_) MHD_add_response_header(response, name.c_str(), value.c_str());
    if (!reply.contentType.empty()) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    }
    // A refused client gets no second try on the same connection, which frees its place at once.
    if (reply.status >= 400) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const auto queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

}  // namespace stillmoor::platform
