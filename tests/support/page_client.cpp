/*
 * Speaks HTTP to the local page host over plain loopback sockets. Requests are built as text; each
 * reply is read until the host closes or a deadline passes, then split into a status, lower-cased
 * headers and a body, with chunks joined. PageEventStream keeps one GET open on the host's events
 * path. A reader thread owning a shared State parses the reply head, joins chunks and splits
 * server-sent events into a queue under a mutex. The waiting calls sleep on that State's condition
 * variable until events arrive or the stream ends.
 */
#include "tests/support/page_client.h"

#include "tests/support/socket_send.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <regex>
#include <sstream>
#include <string_view>
#include <thread>

namespace stillmoor::testing {
namespace {

// Each character goes through unsigned char, because std::tolower needs values that fit it.
std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// -1 when the socket cannot be made or the connect fails; callers keep that -1 and treat it as a
// connection that is closed already.
int connectedSocket(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits for `fd` to have something to read (or to be closed) until `end`.
bool readable(int fd, std::chrono::steady_clock::time_point end) {
    // The time left is clamped to zero, so a deadline already passed polls without waiting. poll
    // also reports a hang-up, which the caller's recv then sees as 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd wanted{fd, POLLIN, 0};
    return ::poll(&wanted, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) > 0;
}

// Takes the chunks of a chunked body off the front of `pending` into `body`; true once the last
// chunk has come.
bool takeChunks(std::string& pending, std::string& body) {
    for (;;) {
        const auto lineEnd = pending.find("\r\n");
        if (lineEnd == std::string::npos) return false;
        // The size line is hex: "1a" gives 26. A whole chunk needs the line, its CRLF, the data
        // and a closing CRLF; for "3\r\nabc\r\n" that is 1 + 2 + 3 + 2 = 8 bytes.
        const auto size = std::stoul(pending.substr(0, lineEnd), nullptr, 16);
        // The zero-size chunk ends the body; anything after its size line is left in pending.
        if (size == 0) return true;
        if (pending.size() < lineEnd + 2 + size + 2) return false;
        body.append(pending, lineEnd + 2, size);
        pending.erase(0, lineEnd + 2 + size + 2);
    }
}

// The status and headers of a reply head (without its blank line).
HttpReply parsedHead(const std::string& head) {
    HttpReply reply;
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    // For "HTTP/1.1 200 OK", characters 9 to 11 are "200". A shorter first line leaves the default
    // status.
    if (line.size() >= 12) reply.status = std::atoi(line.substr(9, 3).c_str());
    while (std::getline(lines, line)) {
        // std::getline splits at '\n' only, leaving the '\r' of each CRLF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        auto value = line.substr(colon + 1);
        // Leading spaces are trimmed and lines without a colon are skipped; a repeated header
        // keeps its last value.
        value.erase(0, value.find_first_not_of(' '));
        reply.headers[lowerCased(line.substr(0, colon))] = value;
    }
    return reply;
}

bool isChunked(const HttpReply& reply) {
    auto it = reply.headers.find("transfer-encoding");
    return it != reply.headers.end() && lowerCased(it->second) == "chunked";
}

}  // namespace

std::optional<PageAddress> PageAddress::parse(const std::string& address) {
    static const std::regex pattern(R"(http://127\.0\.0\.1:([0-9]+)/([0-9a-f]+)/(.*))");
    std::smatch match;
    if (!std::regex_match(address, match, pattern)) return std::nullopt;
    return PageAddress{std::stoi(match[1]), match[2], match[3]};
}

RawConnection::RawConnection(int port) : fd_(connectedSocket(port)) {}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(const std::string& bytes) { return sendAll(fd_, bytes); }

// Ends when the host closes, recv fails or the deadline passes, and returns whatever arrived by
// then.
std::string RawConnection::receiveAll(std::chrono::milliseconds deadline) {
    std::string received;
    if (fd_ < 0) return received;
    const auto end = std::chrono::steady_clock::now() + deadline;
    char buffer[65536];
    while (readable(fd_, end)) {
        const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
}

// True when recv reports a close or an error, or when the socket never opened; bytes the host
// sends first are read and dropped. False when the deadline passes with the connection still open.
bool RawConnection::closedByHost(std::chrono::milliseconds deadline) {
    if (fd_ < 0) return true;
    const auto end = std::chrono::steady_clock::now() + deadline;
    char buffer[65536];
    while (readable(fd_, end)) {
        if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
    }
    return false;
}

HttpReply parsedReply(const std::string& text) {
    const auto headEnd = text.find("\r\n\r\n");
    // Without a whole head, the reply is a default HttpReply.
    if (headEnd == std::string::npos) return {};
    auto reply = parsedHead(text.substr(0, headEnd));
    reply.body = text.substr(headEnd + 4);
    if (isChunked(reply)) {
        std::string body;
        // A chunked body that has not ended keeps only its whole chunks.
        takeChunks(reply.body, body);
        reply.body = std::move(body);
    }
    return reply;
}

HttpReply rawExchange(int port, const std::string& request) {
    RawConnection connection(port);
    // The host may answer and close before it has read all of a refused body; the answer is read
    // all the same.
    connection.send(request);
    return parsedReply(connection.receiveAll());
}

std::string requestText(const PageAddress& address, const std::string& method, const std::string& target,
                        const std::string& body, const std::string& extraHeaders) {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: " + address.authority() +
                       "\r\nConnection: close\r\n" + extraHeaders;
    // Only POST states a Content-Length; with any other method a body is sent without one.
    if (method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

int postAsPage(const PageAddress& address, const std::string& path, const std::string& body) {
    const auto headers = "Origin: " + address.origin() + "\r\nContent-Type: application/json\r\n";
    // The Origin header carries the page's own origin, as a browser sending from the page would.
    return rawExchange(address.port, requestText(address, "POST", address.path(path), body, headers)).status;
}

HttpReply getAsPage(const PageAddress& address, const std::string& path) {
    return rawExchange(address.port, requestText(address, "GET", address.path(path)));
}

struct PageEventStream::State {
    int fd = -1;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable arrived;
    int status = 0;
    bool headed = false;
    bool over = false;
    std::deque<nlohmann::json> events;
    std::uint64_t stream = 0;  // as the host's greeting named it
    std::string pieces;        // the start of an event sent in pieces
    std::size_t searched = 0;  // of the text not yet taken, what holds no event's end

    // Takes the events complete in `text` off its front, joining those sent in pieces as the page
    // does.
    void takeEvents(std::string& text) {
        static constexpr std::string_view kPiece = "event: piece\ndata: ";
        static constexpr std::string_view kLast = "event: last\ndata: ";
        static constexpr std::string_view kScript = "event: script\ndata: ";
        static constexpr std::string_view kWhole = "data: ";
        // The first search starts at searched, past text already known to hold no event end; each
        // later search starts at the front again, because the handled event has been erased.
        for (auto end = text.find("\n\n", searched); end != std::string::npos; end = text.find("\n\n")) {
            const std::string_view block(text.data(), end);
            if (block.starts_with(kPiece)) {
                pieces.append(block.substr(kPiece.size()));
            } else if (block.starts_with(kScript)) {
                // "<id> <reply: 0 or 1> <script>", taken as the evaluate event it stands for.
                pieces.append(block.substr(kScript.size()));
                // For "7 1 return 2": the id is 7, reply is true and the script is "return 2",
                // since substr(idEnd + 3) skips the space, the digit and the next space.
                const auto idEnd = pieces.find(' ');
                events.push_back({{"kind", "evaluate"},
                                  {"id", std::stoull(pieces.substr(0, idEnd))},
                                  {"reply", pieces.compare(idEnd + 1, 1, "1") == 0},
                                  {"script", pieces.substr(idEnd + 3)}});
                pieces.clear();
            } else if (block.starts_with(kLast)) {
                pieces.append(block.substr(kLast.size()));
                // The data of every piece event before this one is joined with the data of this
                // last event, and the whole is parsed as one JSON value.
                events.push_back(nlohmann::json::parse(pieces));
                pieces.clear();
            } else if (block.starts_with(kWhole)) {
                // A whole event drops any pieces still waiting for their last.
                pieces.clear();
                events.push_back(nlohmann::json::parse(block.substr(kWhole.size())));
                if (events.back().value("kind", "") == "hello")
                    stream = events.back().value("stream", std::uint64_t{0});
            }
            // An event with none of the known prefixes is dropped.
            text.erase(0, end + 2);
        }
        // The last character is searched again next time, because "\n\n" can straddle two reads: a
        // text "ab\n" gives searched 2.
        searched = text.empty() ? 0 : text.size() - 1;
    }

    void read() {
        std::string received;  // not yet taken apart
        std::string body;      // the body, chunks joined, events not yet complete
        bool chunked = false;
        char buffer[16384];
        for (;;) {
            // recv runs outside the lock, so the waiting calls are not blocked while the reader
            // sleeps here.
            const auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            std::lock_guard lock(mutex);
            received.append(buffer, static_cast<std::size_t>(n));
            if (!headed) {
                const auto headEnd = received.find("\r\n\r\n");
                // Until the whole head has come, nothing else is parsed.
                if (headEnd == std::string::npos) continue;
                const auto head = parsedHead(received.substr(0, headEnd));
                received.erase(0, headEnd + 4);
                status = head.status;
                chunked = isChunked(head);
                headed = true;
            }
            bool last = false;
            if (chunked) {
                last = takeChunks(received, body);
            } else {
                body += received;
                received.clear();
            }
            takeEvents(body);
            arrived.notify_all();
            if (last) break;
        }
        std::lock_guard lock(mutex);
        // Reached on a close, a failed recv or the last chunk; every waiting call then stops
        // waiting.
        over = true;
        arrived.notify_all();
    }
};

PageEventStream::PageEventStream(const PageAddress& address, bool focused) : state_(std::make_shared<State>()) {
    state_->fd = connectedSocket(address.port);
    const auto target = address.path(".host/events?focus=") + (focused ? "1" : "0");
    const auto request =
        "GET " + target + " HTTP/1.1\r\nHost: " + address.authority() + "\r\nAccept: text/event-stream\r\n\r\n";
    // A request that cannot be sent marks the stream over at once with status 0, and no reader
    // starts.
    if (!sendAll(state_->fd, request)) {
        state_->over = true;
        return;
    }
    // The thread holds its own copy of the shared pointer, so the State lives as long as the
    // reader does.
    state_->reader = std::thread([state = state_] { state->read(); });
}

PageEventStream::~PageEventStream() { drop(); }

void PageEventStream::drop() {
    // shutdown makes the reader's blocked recv return, so the join cannot hang. close comes only
    // after the join, so the descriptor is not reused while the reader still uses it.
    if (state_->fd >= 0) ::shutdown(state_->fd, SHUT_RDWR);
    if (state_->reader.joinable()) state_->reader.join();
    if (state_->fd >= 0) ::close(state_->fd);
    state_->fd = -1;
}

int PageEventStream::status(std::chrono::milliseconds deadline) {
    std::unique_lock lock(state_->mutex);
    // Returns 0 when the deadline passes before the head, or when the stream ends without one.
    state_->arrived.wait_for(lock, deadline, [&] { return state_->headed || state_->over; });
    return state_->status;
}

std::optional<nlohmann::json> PageEventStream::next(std::chrono::milliseconds deadline) {
    std::unique_lock lock(state_->mutex);
    // Absent on timeout, or when the stream is over and the queue is empty; events queued before
    // the end are still handed out.
    if (!state_->arrived.wait_for(lock, deadline, [&] { return !state_->events.empty() || state_->over; }) ||
        state_->events.empty()) {
        return std::nullopt;
    }
    auto event = std::move(state_->events.front());
    state_->events.pop_front();
    return event;
}

std::optional<nlohmann::json> PageEventStream::nextOfKind(const std::string& kind, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // Events of other kinds are taken off the queue and lost.
        auto event = next(std::max(left, std::chrono::milliseconds(0)));
        if (!event) return std::nullopt;
        if (event->value("kind", "") == kind) return event;
    }
}

std::string PageEventStream::messagePath(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    // The stream number stays 0 until the host's "hello" event has been read.
    return ".host/message/" + name + "?stream=" + std::to_string(state_->stream);
}

bool PageEventStream::ended(std::chrono::milliseconds deadline) {
    std::unique_lock lock(state_->mutex);
    // True once the reader has finished, whatever the reason it stopped.
    return state_->arrived.wait_for(lock, deadline, [&] { return state_->over; });
}

}  // namespace stillmoor::testing
