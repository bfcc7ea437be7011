#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// A plain matcher of entries whose one special character is "*" (any run of characters), for
// checking the real matchers: it follows the entry's automaton through the text a byte at a time,
// holding the positions reached in a bit mask.
namespace stillmoor::testing {

// Whether `entry` matches a part of `text` that begins where `mayBegin(i)` and ends where `mayEnd(i)`
// hold, i being a position from 0 to text.size(). The entry has at most 63 characters.
template <class MayBegin, class MayEnd>
bool wildcardMatches(std::string_view entry, std::string_view text, MayBegin mayBegin, MayEnd mayEnd) {
    if (entry.size() > 63) throw std::invalid_argument("entry too long for the reference matcher");
    std::array<std::uint64_t, 256> literal{};
    std::uint64_t star = 0;
    for (std::size_t j = 0; j < entry.size(); ++j) {
        if (entry[j] == '*') {
            star |= std::uint64_t{1} << j;
        } else {
            literal[static_cast<unsigned char>(entry[j])] |= std::uint64_t{1} << j;
        }
    }
    const std::uint64_t whole = std::uint64_t{1} << entry.size();
    // A star may also match nothing.
    const auto closure = [star](std::uint64_t reached) {
        for (std::uint64_t more = reached | ((reached & star) << 1); more != reached;
             more = reached | ((reached & star) << 1))
            reached = more;
        return reached;
    };
    std::uint64_t reached = 0;
    for (std::size_t i = 0;; ++i) {
        if (mayBegin(i)) reached = closure(reached | 1);
        if ((reached & whole) && mayEnd(i)) return true;
        if (i == text.size()) return false;
        const auto c = static_cast<unsigned char>(text[i]);
        reached = closure(((reached & literal[c]) << 1) | (reached & star));
    }
}

// `word` again and again, to at least `bytes` bytes: the long texts to match against.
inline std::string repeated(std::string_view word, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + word.size());
    while (text.size() < bytes) text += word;
    return text;
}

}  // namespace stillmoor::testing
