/*
 * Encodes bytes as standard Base64 with OpenSSL's EVP_EncodeBlock, one chunk of whole three-byte
 * groups at a time, appending each chunk's text.
 */
#include "platform/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>

namespace stillmoor::platform {

std::string base64Encode(std::string_view bytes) {
    // Whole groups of three bytes per call, so no padding lands inside the text.
    constexpr std::size_t kChunk = 3 * 16384;
    std::string encoded;
    // Four characters per started group of three: 5 bytes reserve 8.
    encoded.reserve(4 * ((bytes.size() + 2) / 3));
    // The extra byte holds the NUL that EVP_EncodeBlock writes after the text.
    unsigned char block[4 * kChunk / 3 + 1];
    for (std::size_t offset = 0; offset < bytes.size(); offset += kChunk) {
        // Only the last chunk may be shorter, so only it can end in padding.
        auto length = std::min(kChunk, bytes.size() - offset);
        int written = EVP_EncodeBlock(block, reinterpret_cast<const unsigned char*>(bytes.data() + offset),
                                      static_cast<int>(length));
        if (written > 0) encoded.append(reinterpret_cast<const char*>(block), static_cast<std::size_t>(written));
    }
    return encoded;
}

}  // namespace stillmoor::platform
