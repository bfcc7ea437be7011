#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

// The browser's native-messaging framing, the same in both directions: a 4-byte little-endian
// length, then that many bytes of UTF-8 JSON.
namespace stillmoor::relay {

// The longest incoming frame handled.
inline constexpr std::uint32_t kLongestIncomingFrame = 9'999'999;

// Header and body of one outgoing frame; the length is the body's byte count.
std::string encodeFrame(std::string_view body);

// Blocking reads of the host's input.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to `size` bytes, waiting until all have come or the input has ended; returns how
    // many came.
    virtual std::size_t read(char* into, std::size_t size) = 0;
};

// Where outgoing frames go.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(std::string_view bytes) = 0;
};

// What one read of a frame gives.
struct EndOfInput {};
struct SkippedFrame {};  // empty, too long, cut short or not UTF-8: nothing to handle
struct IncomingMessage {
    std::string text;
};
using FrameRead = std::variant<EndOfInput, SkippedFrame, IncomingMessage>;

// Reads at most one frame. A frame longer than kLongestIncomingFrame is read past, so the next
// read starts at the following frame. A body cut short by the end of input is dropped; the next
// read then finds the end.
FrameRead readFrame(ByteSource& input);

}  // namespace stillmoor::relay
