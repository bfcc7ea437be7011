#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace stillmoor::platform {

// Plain GET requests over HTTP or HTTPS, each on a thread of its own.
class HttpClient {
public:
    // The body of the reply whatever its status; absent when no whole reply came.
    using Completion = std::function<void(std::optional<std::string> body)>;

    // A request under way. Destroying it abandons the transfer and waits for a completion that is
    // running; the completion is never called afterwards. It may be destroyed from its own completion.
    class Request {
    public:
        virtual ~Request() = default;
    };

    virtual ~HttpClient() = default;

    // Starts a GET of `url` and returns at once. `completion` runs once, on the request's thread, with
    // the body, or with nothing when the address is not an http or https one, the host does not
    // answer, the exchange takes longer than `timeout` or the body exceeds kMaxBodyBytes.
    virtual std::unique_ptr<Request> get(const std::string& url, std::chrono::milliseconds timeout,
                                         Completion completion) = 0;

    // Replies are small texts; a larger body is not taken in.
    static constexpr std::size_t kMaxBodyBytes = 1 << 20;
};

// The maker's web site as scheme, host and port, without a trailing slash: STILLMOOR_UPDATE_URL
// when it is set, else the maker's secure address.
std::string updateSiteAddress();

// libcurl on this machine.
HttpClient& realHttpClient();

}  // namespace stillmoor::platform
