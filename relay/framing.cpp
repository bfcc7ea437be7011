#include "relay/framing.h"

#include <algorithm>
#include <array>

#include "shared/text_helpers.h"

namespace stillmoor::relay {
namespace {

// Skipped bodies are read in pieces of this size, so a long frame never needs its whole length.
constexpr std::size_t kSkipChunk = 64 * 1024;

std::uint32_t littleEndian(const std::array<char, 4>& bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    return value;
}

// True when all `length` bytes were read past.
bool skip(ByteSource& input, std::uint32_t length) {
    std::array<char, kSkipChunk> scratch;
    std::size_t left = length;
    while (left > 0) {
        std::size_t want = std::min(left, scratch.size());
        std::size_t got = input.read(scratch.data(), want);
        if (got < want) return false;
        left -= got;
    }
    return true;
}

}  // namespace

std::string encodeFrame(std::string_view body) {
    // Built byte by byte so the order is little-endian whatever the processor.
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(4 + body.size());
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
    frame.append(body);
    return frame;
}

FrameRead readFrame(ByteSource& input) {
    std::array<char, 4> header{};
    if (input.read(header.data(), header.size()) < header.size()) return EndOfInput{};
    const std::uint32_t length = littleEndian(header);
    if (length == 0) return SkippedFrame{};
    if (length > kLongestIncomingFrame) {
        // Its body would otherwise be taken for the frames after it.
        skip(input, length);
        return SkippedFrame{};
    }
    std::string body(length, '\0');
    if (input.read(body.data(), body.size()) < body.size()) return SkippedFrame{};
    if (!shared::isValidUtf8(body)) return SkippedFrame{};
    return IncomingMessage{std::move(body)};
}

}  // namespace stillmoor::relay
