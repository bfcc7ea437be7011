/*
 * Helpers for reading request heads and handling body memory. It provides case-insensitive header
 * lookup, exact query lookup and a bounded decimal parser. It also handles the allocator for
 * bodies of at least 1 MiB.
 */
#include "platform/linux/page_http.h"

#include <malloc.h>

#include <algorithm>

#include "platform/freed_memory.h"

namespace stillmoor::platform::page_http {
namespace {

// Smaller bodies come from the allocator's ordinary pools, which it reuses.
constexpr std::size_t kLargeBody = 1024 * 1024;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only ASCII letters are folded.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

// Returns every match in order, as views into `headers`, so they are valid only while the head
// lives.
std::vector<std::string_view> RequestHead::headerValues(std::string_view name) const {
    std::vector<std::string_view> values;
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) values.push_back(value);
    }
    return values;
}

std::string RequestHead::queryValue(std::string_view name) const {
    for (const auto& [key, value] : query) {
        // Matching is case-sensitive and the first match wins. A missing key and an empty value
        // both give "".
        if (key == name) return value;
    }
    return {};
}

std::optional<std::uint64_t> numberIn(std::string_view text) {
    // At most 18 digits stays below 2^64, so the loop cannot overflow. Leading zeros are accepted;
    // signs and spaces are not.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

void mapLargeBodies() {
    // Ignored: without it the host only keeps more memory. Set again, it changes nothing.
    (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBody));
}

void bodyFreed(std::size_t bytes) {
    // Uses the same 1 MiB bound that `mapLargeBodies` sets.
    if (bytes >= kLargeBody) returnFreedMemory();
}

}  // namespace stillmoor::platform::page_http
