#include "tests/support/page_client.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <regex>
#include <thread>

namespace stillmoor::testing {
namespace {

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

HttpReply parsedReply(const std::string& text) {
    HttpReply reply;
    const auto headerEnd = text.find("\r\n\r\n");
    if (headerEnd == std::string::npos) return reply;
    std::istringstream head(text.substr(0, headerEnd));
    std::string line;
    std::getline(head, line);
    if (line.size() >= 12) reply.status = std::atoi(line.substr(9, 3).c_str());
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        reply.headers[lowerCased(line.substr(0, colon))] = value;
    }
    reply.body = text.substr(headerEnd + 4);
    return reply;
}

httplib::Client pageClient(const PageAddress& address) {
    httplib::Client client("127.0.0.1", address.port);
    client.set_url_encode(false);
    client.set_read_timeout(30, 0);
    client.set_write_timeout(30, 0);
    client.set_connection_timeout(30, 0);
    return client;
}

}  // namespace

std::optional<PageAddress> PageAddress::parse(const std::string& address) {
    static const std::regex pattern(R"(http://127\.0\.0\.1:([0-9]+)/([0-9a-f]+)/(.*))");
    std::smatch match;
    if (!std::regex_match(address, match, pattern)) return std::nullopt;
    return PageAddress{std::stoi(match[1]), match[2], match[3]};
}

HttpReply rawExchange(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval wait{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    std::string received;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        // The host may answer and close before it has read all of a refused body. The request
        // asks for the connection to be closed; a half-close would tell the host nobody listens.
        std::size_t sent = 0;
        while (sent < request.size()) {
            const auto n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        char buffer[65536];
        for (;;) {
            const auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return parsedReply(received);
}

std::string requestText(const PageAddress& address, const std::string& method, const std::string& target,
                        const std::string& body, const std::string& extraHeaders) {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: " + address.authority() +
                       "\r\nConnection: close\r\n" + extraHeaders;
    if (method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

int postAsPage(const PageAddress& address, const std::string& path, const std::string& body) {
    auto client = pageClient(address);
    auto result = client.Post(address.path(path).c_str(), {{"Origin", address.origin()}}, body, "application/json");
    return result ? result->status : 0;
}

HttpReply getAsPage(const PageAddress& address, const std::string& path) {
    auto client = pageClient(address);
    auto result = client.Get(address.path(path).c_str());
    if (!result) return {};
    HttpReply reply{result->status, {}, result->body};
    for (const auto& [name, value] : result->headers) reply.headers[lowerCased(name)] = value;
    return reply;
}

struct PageEventStream::State {
    explicit State(const PageAddress& address) : client(pageClient(address)) {}

    httplib::Client client;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<nlohmann::json> events;
    bool over = false;
    bool stopping = false;
    std::string pending;  // text of an event not complete yet
};

PageEventStream::PageEventStream(const PageAddress& address, bool focused)
    : state_(std::make_shared<State>(address)) {
    const auto path = address.path(".host/events?focus=") + (focused ? "1" : "0");
    state_->reader = std::thread([state = state_, path] {
        state->client.Get(path.c_str(), [&state](const char* data, std::size_t length) {
            std::lock_guard lock(state->mutex);
            state->pending.append(data, length);
            for (auto end = state->pending.find("\n\n"); end != std::string::npos;
                 end = state->pending.find("\n\n")) {
                const auto block = state->pending.substr(0, end);
                state->pending.erase(0, end + 2);
                if (block.rfind("data: ", 0) == 0) state->events.push_back(nlohmann::json::parse(block.substr(6)));
            }
            state->arrived.notify_all();
            return !state->stopping;
        });
        std::lock_guard lock(state->mutex);
        state->over = true;
        state->arrived.notify_all();
    });
}

PageEventStream::~PageEventStream() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->client.stop();
    state_->reader.join();
}

std::optional<nlohmann::json> PageEventStream::next(std::chrono::milliseconds deadline) {
    std::unique_lock lock(state_->mutex);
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
        auto event = next(std::max(left, std::chrono::milliseconds(0)));
        if (!event) return std::nullopt;
        if (event->value("kind", "") == kind) return event;
    }
}

bool PageEventStream::ended(std::chrono::milliseconds deadline) {
    std::unique_lock lock(state_->mutex);
    return state_->arrived.wait_for(lock, deadline, [&] { return state_->over; });
}

}  // namespace stillmoor::testing
