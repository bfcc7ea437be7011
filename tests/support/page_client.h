#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/poll.h"

// A page of the settings window played by the test over HTTP: its requests to the page host, and
// the event stream through which the host talks to it. Plain sockets, so that a test can also send
// what no well-behaved client would.
namespace stillmoor::testing {

// The parts of a page address "http://127.0.0.1:<port>/<token>/<page>".
struct PageAddress {
    int port = 0;
    std::string token;
    std::string page;

    static std::optional<PageAddress> parse(const std::string& address);
    // "/<token>/" followed by `path`.
    std::string path(const std::string& path) const { return "/" + token + "/" + path; }
    // "127.0.0.1:<port>", the Host the host answers to.
    std::string authority() const { return "127.0.0.1:" + std::to_string(port); }
    std::string origin() const { return "http://" + authority(); }
};

struct HttpReply {
    int status = 0;                              // 0 when no answer came
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;                            // a chunked body already joined
};

// A connection to 127.0.0.1 that the test writes to as it likes; closed when destroyed.
class RawConnection {
public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    // Sends all of `bytes`; false once the host has closed its side (or never accepted).
    bool send(const std::string& bytes);
    // Reads until the host closes the connection or `deadline` passes.
    std::string receiveAll(std::chrono::milliseconds deadline = kPatience);
    // Whether the host has closed the connection, waiting at most `deadline` for it; what it sent
    // meanwhile is read and dropped.
    bool closedByHost(std::chrono::milliseconds deadline = kPatience);

private:
    int fd_ = -1;
};

// The reply in `text`, as a host sent it.
HttpReply parsedReply(const std::string& text);

// Sends `request` exactly as written (an HTTP/1.1 request with "Connection: close") to the port
// on 127.0.0.1 and reads the answer to its end.
HttpReply rawExchange(int port, const std::string& request);

// A request line and headers with the host's own Host header, `extraHeaders` (each ending in CRLF)
// and `body` with its length.
std::string requestText(const PageAddress& address, const std::string& method, const std::string& target,
                        const std::string& body = "", const std::string& extraHeaders = "");

// A POST as the page makes it: its own origin, a JSON body; the status of the answer.
int postAsPage(const PageAddress& address, const std::string& path, const std::string& body);
HttpReply getAsPage(const PageAddress& address, const std::string& path);

// The page's event stream, read on a thread of its own.
class PageEventStream {
public:
    explicit PageEventStream(const PageAddress& address, bool focused = false);
    ~PageEventStream();
    PageEventStream(const PageEventStream&) = delete;
    PageEventStream& operator=(const PageEventStream&) = delete;

    // The status the host answered the stream's request with; 0 when none came within `deadline`.
    int status(std::chrono::milliseconds deadline = kPatience);
    // The next event the host sent; absent when none came within `deadline`.
    std::optional<nlohmann::json> next(std::chrono::milliseconds deadline = kPatience);
    // The next event of `kind`, skipping others; absent when none came within `deadline`.
    std::optional<nlohmann::json> nextOfKind(const std::string& kind, std::chrono::milliseconds deadline = kPatience);
    // The path of the message `name` as this page posts it, naming its stream as the host's
    // greeting did; the greeting must have come.
    std::string messagePath(const std::string& name) const;
    // Whether the host ended the stream (all events read or not).
    bool ended(std::chrono::milliseconds deadline = kPatience);
    // Goes away as a closed tab does: without a word, leaving the host to find out.
    void drop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace stillmoor::testing
