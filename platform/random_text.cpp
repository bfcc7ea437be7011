#include "platform/random_text.h"

#include <array>

#include <openssl/rand.h>

namespace stillmoor::platform {

std::optional<std::string> randomText(std::size_t length, std::string_view alphabet) {
    if (alphabet.empty() || alphabet.size() > 256) return std::nullopt;
    // Bytes at or above the largest multiple of the alphabet's size are drawn again, so that no
    // character comes up more often than another.
    const unsigned limit = 256 - 256 % static_cast<unsigned>(alphabet.size());
    std::string text;
    text.reserve(length);
    std::array<unsigned char, 256> bytes{};
    while (text.size() < length) {
        if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
        for (unsigned char byte : bytes) {
            if (byte >= limit) continue;
            text += alphabet[byte % alphabet.size()];
            if (text.size() == length) break;
        }
    }
    return text;
}

}  // namespace stillmoor::platform
