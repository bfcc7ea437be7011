#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The ordinary list and dictionary operations, in one place so that every caller reads them alike.
namespace stillmoor::shared {

// The dictionary has an entry under exactly this key (its own lookup, so a true answer always
// finds the entry). Works with any map keyed by std::string.
template <class Dictionary>
bool hasKey(const Dictionary& dictionary, std::string_view key) {
    if constexpr (requires { dictionary.find(key); }) {
        return dictionary.find(key) != dictionary.end();
    } else {
        return dictionary.find(std::string(key)) != dictionary.end();
    }
}

// The elements after the first min(n, size), in order.
template <class T>
std::vector<T> dropFirstElements(const std::vector<T>& list, std::size_t n) {
    return std::vector<T>(list.begin() + static_cast<std::ptrdiff_t>(std::min(n, list.size())), list.end());
}

// The larger of two integers (a when they are equal).
constexpr std::int64_t maxInt(std::int64_t a, std::int64_t b) { return b > a ? b : a; }

}  // namespace stillmoor::shared
