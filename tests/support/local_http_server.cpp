/*
 * Serves each accepted loopback connection on a thread of its own. The acceptor thread polls the
 * listening socket together with the read end of a pipe. Each connection's thread reads the
 * request head, records its method and path under the mutex, then waits on the condition variable
 * while replies are held. The destructor sets stopping_, wakes the waiting threads and writes one
 * byte to the pipe; nothing ever reads that byte, so every later poll on the pipe sees it
 * readable, which ends the acceptor and any connection still reading.
 */
#include "tests/support/local_http_server.h"

#include "tests/support/socket_send.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace stillmoor::testing {
namespace {

// A loopback socket bound to `port`, a free one when it is 0 (`port` then tells which); -1 on failure.
int boundLoopbackSocket(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A port another server has just given up may still have connections winding down, which
    // took that server's options.
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With port 0 the kernel picks a free port at bind, and getsockname reads back the one it
    // chose.
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    // Written back through the reference, so a caller passing 0 learns the chosen port.
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

LocalHttpServer::LocalHttpServer(std::string body, Options options)
    : body_(std::move(body)), status_(options.status), port_(options.port) {
    int fd = boundLoopbackSocket(port_);
    int wake[2];
    // On any failure listener_ stays -1, so listening() is false, no thread starts and the
    // destructor returns at once.
    if (fd < 0 || ::listen(fd, 16) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
        if (fd >= 0) ::close(fd);
        return;
    }
    listener_ = fd;
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    // Started last, once every descriptor acceptLoop reads is in place.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer() {
    if (listener_ < 0) return;
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so a serve thread's wait predicate cannot miss it between its check
        // and its wait.
        stopping_ = true;
    }
    changed_.notify_all();
    char byte = 0;
    (void)::write(wakeWrite_, &byte, 1);
    // The acceptor is joined before connections_ is walked, because only the acceptor adds to it;
    // after the join the vector no longer grows.
    acceptor_.join();
    for (auto& connection : connections_) connection.join();
    ::close(listener_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

std::string LocalHttpServer::address() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LocalHttpServer::holdReplies() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void LocalHttpServer::releaseReplies() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

std::vector<std::string> LocalHttpServer::requestedPaths() const {
    std::lock_guard lock(mutex_);
    return paths_;
}

std::vector<std::string> LocalHttpServer::requestedMethods() const {
    std::lock_guard lock(mutex_);
    return methods_;
}

bool LocalHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    // Counts only requests whose request line parsed, since serve records nothing for the others.
    return changed_.wait_for(lock, deadline, [&] { return paths_.size() >= count; });
}

void LocalHttpServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Wake pipe readable: the server is ending, and connections still waiting in the backlog
        // are not accepted.
        if (fds[1].revents != 0) return;
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, connection] { serve(connection); });
    }
}

void LocalHttpServer::serve(int connection) {
    std::string request;
    char buffer[4096];
    // Only the head up to the blank line is read; any request body is never looked at.
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno == EINTR) continue;
        // Ending while the head is still incomplete stops the reading; whatever came is still
        // parsed below.
        if (fds[1].revents != 0) break;
        ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    bool answer = false;
    bool head = false;
    {
        std::unique_lock lock(mutex_);
        // "GET /path HTTP/1.1"
        auto start = request.find(' ');
        auto end = start == std::string::npos ? start : request.find(' ', start + 1);
        // A request without two spaces is not recorded and gets no reply, only the close below.
        if (end != std::string::npos) {
            methods_.push_back(request.substr(0, start));
            head = methods_.back() == "HEAD";
            paths_.push_back(request.substr(start + 1, end - start - 1));
            changed_.notify_all();
            changed_.wait(lock, [&] { return !held_ || stopping_; });
            // Released by the destructor rather than by releaseReplies: the connection is closed
            // unanswered.
            answer = !stopping_;
        }
    }
    if (answer) {
        // Any status but 200 is sent with the reason " Refused"; a HEAD reply keeps the full
        // Content-Length but carries no body.
        sendAll(connection, "HTTP/1.1 " + std::to_string(status_) + (status_ == 200 ? " OK" : " Refused") +
                                "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body_.size()) +
                                "\r\nConnection: close\r\n\r\n" + (head ? std::string() : body_));
    }
    ::shutdown(connection, SHUT_RDWR);
    ::close(connection);
}

// Bound but never put to listening, so connections to it are refused, and no other socket can take
// the port while this one holds it.
RefusingPort::RefusingPort() { socket_ = boundLoopbackSocket(port_); }

RefusingPort::~RefusingPort() {
    if (socket_ >= 0) ::close(socket_);
}

std::string RefusingPort::address() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace stillmoor::testing
