#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/descriptor.h"

// A request to the page host and the host's answer, as its parts pass them between each other:
// independent of the server that reads and writes them.
namespace stillmoor::platform::page_http {

inline constexpr int kOk = 200;
inline constexpr int kNoContent = 204;
inline constexpr int kBadRequest = 400;
inline constexpr int kForbidden = 403;
inline constexpr int kNotFound = 404;
inline constexpr int kMethodNotAllowed = 405;
inline constexpr int kConflict = 409;
inline constexpr int kGone = 410;
inline constexpr int kLengthRequired = 411;
inline constexpr int kPayloadTooLarge = 413;
inline constexpr int kServiceUnavailable = 503;

using Fields = std::vector<std::pair<std::string, std::string>>;

// A request as far as it has been read before its body: what every check is made on.
struct RequestHead {
    std::string method;
    std::string path;  // percent-decoded, without the query
    Fields headers;    // as sent, repeated names included
    Fields query;      // decoded

    // Every value of the header `name` (compared without case).
    std::vector<std::string_view> headerValues(std::string_view name) const;
    // The first value of the query parameter `name`; empty when there is none.
    std::string queryValue(std::string_view name) const;
};

// A request's body, and the hold it keeps on the bodies' shared allowance until whoever took it
// over lets it go.
struct Body {
    std::string text;
    std::shared_ptr<const void> hold;
};

struct Reply {
    int status = kOk;
    std::string contentType;
    std::string text;
    // A file to send instead of `text`, `fileSize` bytes from its start.
    std::shared_ptr<Descriptor> file;
    std::uint64_t fileSize = 0;
    // The page session's event stream of this id instead of a body.
    std::optional<std::uint64_t> stream;

    static Reply withStatus(int code) { return Reply{code, {}, {}, {}, 0, {}}; }
    static Reply withContent(std::string text, std::string contentType) {
        return Reply{kOk, std::move(contentType), std::move(text), {}, 0, {}};
    }
};

// What a check of a request's head decided.
struct Admission {
    int status = 0;             // 0: serve it; otherwise the status that refuses it
    std::size_t bodyBytes = 0;  // the length of the body to read first
};

// An event stream's text to send now; `ended` once nothing will follow it.
struct StreamText {
    std::string text;
    bool ended = false;
};

// A decimal number of at most 18 digits, nothing else; absent otherwise.
std::optional<std::uint64_t> numberIn(std::string_view text);

// Large bodies get memory of their own, given back to the system when they are freed. Left to
// itself, the allocator raises the size from which a block is mapped alone each time such a block
// is freed, so after the first large body the next ones come from the heap of the thread that read
// them, which keeps what it got (not even a trim returns the top of a thread's heap): a burst of
// large bodies would leave the host that much larger for good.
void mapLargeBodies();

// Called once a body of `bytes` has been freed: after a large one, the free memory of every arena
// goes back to the system, the many small blocks a large message was read into included.
void bodyFreed(std::size_t bytes);

}  // namespace stillmoor::platform::page_http
