#include "platform/linux/page_guard.h"

#include <sys/random.h>

#include <cerrno>

namespace stillmoor::platform::page_guard {

namespace {

constexpr std::size_t kTokenBytes = 16;
constexpr std::string_view kLoopback = "127.0.0.1";

// Takes as long for a near miss as for a far one, so the token cannot be guessed piece by piece.
bool sameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

bool hasClimbingName(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::optional<std::string> randomToken() {
    unsigned char bytes[kTokenBytes];
    std::size_t filled = 0;
    while (filled < kTokenBytes) {
        const auto n = ::getrandom(bytes + filled, kTokenBytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(n);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (const auto byte : bytes) {
        token += kDigits[byte >> 4];
        token += kDigits[byte & 0xf];
    }
    return token;
}

Guard::Guard(std::string token, int port, std::size_t bodyLimit)
    : token_(std::move(token)),
      authority_(std::string(kLoopback) + ":" + std::to_string(port)),
      origin_("http://" + authority_),
      bodyLimit_(bodyLimit) {}

page_http::Admission Guard::admit(const page_http::RequestHead& head) const {
    using namespace page_http;
    // Another name for this address is how a foreign site reaches it (DNS rebinding).
    const auto hosts = head.headerValues("Host");
    if (hosts.size() != 1 || hosts.front() != authority_) return {kForbidden};
    // No other site may send anything; no CORS header ever lets one read an answer either.
    const auto origins = head.headerValues("Origin");
    if (origins.size() > 1 || (origins.size() == 1 && origins.front() != origin_)) return {kForbidden};
    const std::string_view path = head.path;
    const auto tokenEnd = path.find('/', 1);
    if (path.empty() || path.front() != '/' || tokenEnd == std::string_view::npos ||
        !sameSecret(path.substr(1, tokenEnd - 1), token_)) {
        return {kForbidden};
    }
    if (hasClimbingName(path)) return {kBadRequest};
    const bool post = head.method == "POST";
    if (!post && head.method != "GET" && head.method != "HEAD") return {kMethodNotAllowed};
    // A body is only ever read up to a length stated before it, and held against the bound first.
    if (!head.headerValues("Transfer-Encoding").empty()) return {kLengthRequired};
    const auto lengths = head.headerValues("Content-Length");
    if (lengths.size() > 1) return {kBadRequest};
    if (lengths.empty()) return {post ? kLengthRequired : 0};
    const auto length = numberIn(lengths.front());
    if (!length) return {kBadRequest};
    if (*length > bodyLimit_) return {kPayloadTooLarge};
    return {0, post ? static_cast<std::size_t>(*length) : 0};
}

std::string_view Guard::pathAfterToken(const page_http::RequestHead& head) const {
    return std::string_view(head.path).substr(token_.size() + 2);
}

}  // namespace stillmoor::platform::page_guard
