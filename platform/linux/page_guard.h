#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/page_http.h"

// What a request must show before the page host reads any more of it: the host's own address and
// origin, the page's token, a path that stays inside, a method the page uses and a body of a
// stated, bounded length.
namespace stillmoor::platform::page_guard {

// 128 random bits as lower-case hexadecimal; absent when the system gives no randomness.
std::optional<std::string> randomToken();

class Guard {
public:
    Guard(std::string token, int port, std::size_t bodyLimit);

    page_http::Admission admit(const page_http::RequestHead& head) const;
    // The path of an admitted request after "/<token>/".
    std::string_view pathAfterToken(const page_http::RequestHead& head) const;

    const std::string& token() const { return token_; }
    // "127.0.0.1:<port>", the one Host the host answers to.
    const std::string& authority() const { return authority_; }
    // "http://127.0.0.1:<port>", the page's origin.
    const std::string& origin() const { return origin_; }

private:
    std::string token_;
    std::string authority_;
    std::string origin_;
    std::size_t bodyLimit_;
};

}  // namespace stillmoor::platform::page_guard
